#include "platform/code_page_936.hpp"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include "platform/run_frame.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

using testing::bytes;

TEST(CodePage936Table, ConvertsUnitsAsWindowsDoes) {
    struct Case {
        std::uint16_t unit;
        std::string expected;
    };
    const Case cases[] = {
        {0x0041, "A"},
        {0x0000, bytes({0x00})},
        {0x4E2D, bytes({0xD6, 0xD0})},  // 中
        {0x8868, bytes({0xB1, 0xED})},  // 表
        {0x20AC, bytes({0x80})},        // the euro sign is one byte in this code page
        {0x3000, bytes({0xA1, 0xA1})},  // ideographic space
        {0xE000, bytes({0xAA, 0xA1})},  // private use area maps too
        {0x00A2, bytes({0xA1, 0xE9})},  // best fit: cent sign to the full-width cent
        {0x0E01, "?"},                  // Thai: unmappable, one default byte
        {0xD800, "?"},                  // a lone surrogate
        {0xDC00, "?"},
    };
    const CodePage936Table& table = codePage936Table();
    for (const Case& c : cases) {
        const CodePage936Bytes& converted = table[c.unit];
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(converted.bytes), converted.length), c.expected)
            << std::hex << c.unit;
    }
}

// The table is made by one conversion of all units; each entry must be what converting that
// unit alone gives (surrogates aside, which have no character of their own).
TEST(CodePage936Table, HoldsWhatConvertingEachUnitAloneGives) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("windows-936-2000", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    ucnv_setSubstChars(converter, "?", 1, &status);
    ucnv_setFallback(converter, true);
    const CodePage936Table& table = codePage936Table();
    for (std::uint32_t unit = 0; unit < 65536; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;
        const UChar source = static_cast<UChar>(unit);
        char target[8];
        status = U_ZERO_ERROR;
        ucnv_resetFromUnicode(converter);
        const int32_t length = ucnv_fromUChars(converter, target, sizeof target, &source, 1, &status);
        // Units that give no byte at all (the ignorable ones) get the default character too.
        const bool oneOrTwoBytes = U_SUCCESS(status) && length >= 1 && length <= 2;
        const std::string expected = oneOrTwoBytes ? std::string(target, static_cast<std::size_t>(length)) : "?";
        const CodePage936Bytes& converted = table[unit];
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(converted.bytes), converted.length), expected)
            << std::hex << unit;
    }
    ucnv_close(converter);
}

TEST(CodePage936, ConvertsWholeTextsBothWays) {
    const std::string utf16 = bytes({0x41, 0x00, 0x2D, 0x4E, 0x87, 0x65});  // A中文
    const std::string gbk = bytes({0x41, 0xD6, 0xD0, 0xCE, 0xC4});
    EXPECT_EQ(utf16leToCodePage936(utf16), gbk);
    EXPECT_EQ(codePage936ToUtf16le(gbk), utf16);
    EXPECT_EQ(codePage936ToUtf16le(""), "");
}

TEST(FormatElapsedSeconds, PlainDecimalText) {
    EXPECT_EQ(formatElapsedSeconds(0), "0");
    EXPECT_EQ(formatElapsedSeconds(500), "0.5");
    EXPECT_EQ(formatElapsedSeconds(12375), "12.375");
    EXPECT_EQ(formatElapsedSeconds(1), "0.001");
    EXPECT_EQ(formatElapsedSeconds(3600000), "3600");
}

}  // namespace
}  // namespace varnel
