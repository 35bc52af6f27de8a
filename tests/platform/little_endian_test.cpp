/*
 * Checks the conversions between integers and bytes stored low byte first, in both directions. The
 * unchecked load and the bounds-checked read over a span run on one shared array of nine bytes;
 * the checked read is then tried on text, and the writers on a growing string. A checked read that
 * does not fit gives an empty optional. Expected values are literals, so they do not depend on the
 * byte order of the machine.
 */
#include "platform/little_endian.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnel {
namespace {

// Up to 0x08 each byte is its index plus one, so a wrong result tells which bytes were read. The
// last one has its high bit set, which would expose a sign extension.
constexpr std::array<unsigned char, 9> fieldBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xF9};

TEST(LittleEndian, LoadsTheLowByteFirstAtAnyAlignment) {
    EXPECT_EQ(loadLittleEndian<std::uint16_t>(fieldBytes.data()), 0x0201u);
    EXPECT_EQ(loadLittleEndian<std::uint32_t>(fieldBytes.data() + 1), 0x05040302u);
    EXPECT_EQ(loadLittleEndian<std::uint64_t>(fieldBytes.data() + 1), 0xF908070605040302u);
}

TEST(LittleEndian, CheckedReadsOnlyFieldsWhollyInside) {
    const std::span<const unsigned char> bytes(fieldBytes);
    // With the eight bytes of a 64-bit field added, this offset wraps to 7 and `huge - 7` wraps to
    // 0; both would pass a plain comparison with the span's nine bytes.
    constexpr std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    // The last field that fits ends at the last byte; one further is outside.
    EXPECT_EQ(readLittleEndian<std::uint32_t>(bytes, 5), 0xF9080706u);
    EXPECT_EQ(readLittleEndian<std::uint32_t>(bytes, 6), std::nullopt);
    EXPECT_EQ(readLittleEndian<std::uint8_t>(bytes, 8), 0xF9u);
    EXPECT_EQ(readLittleEndian<std::uint8_t>(bytes, 9), std::nullopt);
    EXPECT_EQ(readLittleEndian<std::uint64_t>(bytes, 1), 0xF908070605040302u);
    // 2 + 8 is 10, one more than the nine bytes there are, while offset 1 above ends exactly at 9.
    EXPECT_EQ(readLittleEndian<std::uint64_t>(bytes, 2), std::nullopt);
    EXPECT_EQ(readLittleEndian<std::uint16_t>(bytes.first(1), 0), std::nullopt);
    EXPECT_EQ(readLittleEndian<std::uint16_t>(std::span<const unsigned char>(), 0), std::nullopt);
    // Offsets from a file may be anything: offset + size must not wrap into the span.
    for (const std::uint64_t offset : {huge, huge - 1, huge - 3, huge - 7, std::uint64_t{1} << 63})
        EXPECT_EQ(readLittleEndian<std::uint64_t>(bytes, offset), std::nullopt) << offset;
}

TEST(LittleEndian, TextBytesReadAsUnsigned) {
    const std::string_view text("\x41\xFF\xFE\x80", 4);
    // Where char is signed, 0xFF widened without a cast to unsigned becomes all ones and would
    // turn the result into 0xFFFF.
    EXPECT_EQ(readLittleEndian<std::uint16_t>(text, 1), 0xFEFFu);
    EXPECT_EQ(readLittleEndian<std::uint32_t>(text, 0), 0x80FEFF41u);
    EXPECT_EQ(readLittleEndian<std::uint16_t>(text, 3), std::nullopt);
    EXPECT_EQ(readLittleEndian<std::uint16_t>(text, std::numeric_limits<std::uint64_t>::max()), std::nullopt);
}

TEST(LittleEndian, WritesTheLowByteFirstWhereverItStoresOrAppends) {
    std::string out = "ab";
    appendLittleEndian<std::uint16_t>(out, 0x0201);
    appendLittleEndian<std::uint32_t>(out, 0x05040302);
    appendLittleEndian<std::uint64_t>(out, 0xF908070605040302);
    // The length is 2 for "ab" plus 2, 4 and 8 for the three fields.
    EXPECT_EQ(out, std::string("ab\x01\x02\x02\x03\x04\x05\x02\x03\x04\x05\x06\x07\x08\xF9", 16));
    // In place at an odd offset, leaving the bytes around it alone.
    storeLittleEndian<std::uint32_t>(out.data() + 3, 0xF9080706);
    // The store covered indexes 3 to 6; 0x01 at index 2 and 0x05 at index 7 are the untouched
    // neighbours.
    EXPECT_EQ(out.substr(2, 6), std::string("\x01\x06\x07\x08\xF9\x05", 6));
    EXPECT_EQ(littleEndianBytes<std::uint16_t>(0xFEFF), std::string("\xFF\xFE", 2));
    EXPECT_EQ(readLittleEndian<std::uint64_t>(littleEndianBytes<std::uint64_t>(0x8000000000000001), 0),
              0x8000000000000001u);
}

}  // namespace
}  // namespace varnel
