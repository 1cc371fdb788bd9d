// Big-endian numbers in byte strings, as every layer reads and writes them.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "korrivan/big_endian.hpp"
#include "korrivan/pytypes.hpp"

namespace korrivan {
namespace {

using Bytes = std::vector<uint8_t>;

// read_big_endian can run at compile time and takes a fixed-size array as well as a vector.
static_assert(read_big_endian(std::array<uint8_t, 3>{0x01, 0x02, 0x03}) == 0x010203);

struct Case {
    uint64_t value;
    std::size_t width;
    Bytes bytes;
};

TEST(BigEndian, WritesTheLowBytesMostSignificantFirstAndReadsThemBack) {
    const Case cases[] = {
        {0, 0, {}},
        {0x1234, 2, {0x12, 0x34}},
        {0x1234, 4, {0x00, 0x00, 0x12, 0x34}},                      // wider: leading zeros
        {0x123456, 2, {0x34, 0x56}},                                // narrower: the low bytes
        {0xFFFFFFFFFF, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},          // the 40-bit start field
        {0x0102030405060708, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(big_endian_bytes(c.value, c.width), c.bytes) << c.value;
        // Only the low width bytes survive a round trip: 0x123456 in two bytes reads back as
        // 0x3456. The width >= 8 branch avoids shifting a 64-bit one by 64, which is undefined.
        const uint64_t kept = c.width >= 8 ? c.value : c.value & ((uint64_t{1} << (8 * c.width)) - 1);
        EXPECT_EQ(read_big_endian(c.bytes), kept) << c.value;
    }
}

TEST(BigEndian, SixteenBytesInA128BitValue) {
    const Bytes key{0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFF};
    // With UInt as the target type all sixteen bytes are read, and the first byte lands in the top
    // bits.
    const auto value = read_big_endian<UInt>(key);
    EXPECT_EQ(static_cast<uint64_t>(value >> 64), 0x8001020304050607u);
    EXPECT_EQ(static_cast<uint64_t>(value), 0x08090A0B0C0D0EFFu);
    EXPECT_EQ(big_endian_bytes(value, 16), key);
}

TEST(BigEndian, TheFewestBytesThatHoldAValue) {
    // Zero still takes one byte rather than none.
    EXPECT_EQ(minimal_big_endian_bytes(0u), Bytes{0});
    EXPECT_EQ(minimal_big_endian_bytes(0xFFu), Bytes{0xFF});
    EXPECT_EQ(minimal_big_endian_bytes(0x100u), (Bytes{0x01, 0x00}));
    EXPECT_EQ(minimal_big_endian_bytes(UInt{1} << 120), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(BigEndian, WritesIntoPartOfABuffer) {
    Bytes apdu{0xFF, 0xB0, 0x00, 0x00, 0x04};
    // Only the two bytes of the subspan change; the bytes before and after keep their values.
    write_big_endian(0x01F0, std::span(apdu).subspan(2, 2));
    EXPECT_EQ(apdu, (Bytes{0xFF, 0xB0, 0x01, 0xF0, 0x04}));
}

}  // namespace
}  // namespace korrivan
