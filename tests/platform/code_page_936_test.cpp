#include "platform/code_page_936.hpp"

#include <gtest/gtest.h>

#include "run/run_frame.hpp"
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
