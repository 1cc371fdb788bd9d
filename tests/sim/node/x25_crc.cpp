/*
 * Computes CRC-16/X-25 byte by byte from a 256-entry table built at compile time. The CRC starts
 * at 0xFFFF, folds each byte through the table of the reflected polynomial, and is inverted at the
 * end.
 */
#include "sim/node/x25_crc.hpp"

#include <array>

namespace sim {
namespace {

// Byte-wise table of the reflected polynomial 0x8408.
constexpr std::array<uint16_t, 256> make_table() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t value = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 1U) ? static_cast<uint16_t>((value >> 1) ^ 0x8408U) : static_cast<uint16_t>(value >> 1);
    }
    table[i] = value;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kTable = make_table();

}  // namespace

uint16_t crc16_x25(const uint8_t* data, std::size_t size) {
  uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    // The low byte of crc, xored with the data byte, picks the table entry, and the high byte
    // shifts down into its place.
    crc = static_cast<uint16_t>((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFFU]);
  }
  return static_cast<uint16_t>(crc ^ 0xFFFF);
}

}  // namespace sim
