/*
 * Turns hex text into bytes for the tests. Each pair of hex digits in either case becomes one
 * byte, and spaces are skipped anywhere, even inside a pair. Any other character, or a lone
 * trailing digit, throws std::invalid_argument.
 */
#pragma once
// Byte strings written as hex text in the tests ("90 00 20").

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "sim/responder.hpp"

namespace sim::test {

inline Bytes hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (const char c : text) {
    int nibble = -1;
    if (c >= '0' && c <= '9') nibble = c - '0';
    if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    if (nibble < 0) {
      if (c != ' ') throw std::invalid_argument("bad hex text");
      continue;
    }
    if (high < 0) {
      high = nibble;
    } else {
      // The high nibble waits for the next digit, so "9 0" also gives 0x90 because the space
      // between the digits is skipped.
      out.push_back(static_cast<uint8_t>(high * 16 + nibble));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd hex text");
  return out;
}

}  // namespace sim::test
