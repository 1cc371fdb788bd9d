// Unsigned big-endian numbers in byte strings, most significant byte first: the
// KVX header, the diagnostics bodies, and on the tool's side the sample download
// messages, the parameters and the readers' block numbers. Standard headers only,
// so that every layer of the tool may include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korrivan {

// The bytes as one number. T must hold them: a longer run loses its leading bytes.
template <typename T = std::uint64_t>
constexpr T read_big_endian(std::span<const std::uint8_t> bytes) noexcept {
    T value = 0;
    for (const std::uint8_t b : bytes) value = static_cast<T>(value << 8 | b);
    return value;
}

// The low out.size() bytes of `value` into `out`. `value` is not negative.
template <typename T>
constexpr void write_big_endian(T value, std::span<std::uint8_t> out) noexcept {
    for (std::size_t i = out.size(); i-- > 0;) {
        out[i] = static_cast<std::uint8_t>(value & 0xFF);
        value = static_cast<T>(value >> 8);
    }
}

// The low `width` bytes of `value`.
template <typename T>
std::vector<std::uint8_t> big_endian_bytes(T value, std::size_t width) {
    std::vector<std::uint8_t> out(width);
    write_big_endian(value, std::span<std::uint8_t>(out));
    return out;
}

// The fewest bytes that hold `value`, at least one.
template <typename T>
std::vector<std::uint8_t> minimal_big_endian_bytes(T value) {
    std::size_t width = 1;
    for (T rest = static_cast<T>(value >> 8); rest != 0; rest = static_cast<T>(rest >> 8)) ++width;
    return big_endian_bytes(value, width);
}

}  // namespace korrivan
