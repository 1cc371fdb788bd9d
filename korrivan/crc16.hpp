// CRC-16/X-25 of the uplink frames and of the node's sample download messages.
// Holds nothing of the schema, so that the tool's download side can use it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace korrivan {

constexpr std::array<uint16_t, 256> make_crc_table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        auto crc = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
        table[i] = crc;
    }
    return table;
}

// Byte table of the reflected polynomial 0x8408 (0x1021 with its bits reversed).
inline constexpr std::array<uint16_t, 256> CRC_TABLE = make_crc_table();

namespace detail {

// CRC_TABLE and the tables of a byte followed by one to seven zero bytes, so that eight
// bytes take eight independent lookups.
constexpr std::array<std::array<uint16_t, 256>, 8> make_crc_slices() {
    std::array<std::array<uint16_t, 256>, 8> t{};
    t[0] = CRC_TABLE;
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ CRC_TABLE[t[k - 1][i] & 0xFF]);
    return t;
}
inline constexpr std::array<std::array<uint16_t, 256>, 8> CRC_SLICES = make_crc_slices();

}  // namespace detail

// CRC-16/X-25 of `data` from `seed`: the reflected table step per byte, then XOR 0xFFFF.
// The one CRC function: uplink frames are encoded and checked with it (low byte first),
// the node's sample messages too (high byte first).
constexpr uint16_t crc16_x25(std::span<const uint8_t> data, uint16_t seed = 0xFFFF) noexcept {
    uint16_t crc = seed;
    const uint8_t* p = data.data();
    std::size_t n = data.size();
    if (!std::is_constant_evaluated()) {
        const auto& t = detail::CRC_SLICES;
        for (; n >= 8; p += 8, n -= 8) {
            const auto x = static_cast<uint16_t>(crc ^ (p[0] | (p[1] << 8)));
            crc = static_cast<uint16_t>(t[7][x & 0xFF] ^ t[6][x >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
                                        t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
        }
    }
    for (; n > 0; ++p, --n) crc = static_cast<uint16_t>((crc >> 8) ^ CRC_TABLE[(crc ^ *p) & 0xFF]);
    return static_cast<uint16_t>(crc ^ 0xFFFF);
}

}  // namespace korrivan
