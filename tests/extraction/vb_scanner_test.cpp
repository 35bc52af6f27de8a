#include "extraction/vb_scanner.hpp"

#include <gtest/gtest.h>

#include "extraction/scan_test_support.hpp"

namespace varnel {
namespace {

using testing::bytes;
using testing::Entry;
using testing::runScan;
using testing::utf16le;
using Entries = std::vector<Entry>;

std::string prefix(std::uint32_t count) {
    return {static_cast<char>(count), static_cast<char>(count >> 8), '\0', '\0'};
}
const std::string zeroUnit(2, '\0');

TEST(VbScanner, TakesTextsWhoseByteCountMatchesTheirZeroUnit) {
    struct Case {
        const char* name;
        std::string program;
        ExtractionOptions options;
        Entries expected;
    };
    const ExtractionOptions english = testing::englishOptions(SearchMode::VbString);
    const ExtractionOptions gbk = testing::mixedOptions(SearchMode::VbString, EncodingClass::Gbk);
    std::string longText;  // 300 bytes: the count needs both of its low bytes
    for (int k = 0; k < 75; ++k) longText += "AB";
    const Case cases[] = {
        {"one-byte count at 200", std::string(200, 'x') + prefix(10) + utf16le("Hello") + zeroUnit, english,
         {{204, "Hello"}}},
        {"two-byte count (300)", prefix(300) + utf16le(longText) + zeroUnit, english, {{4, longText}}},
        {"odd count", prefix(11) + utf16le("Hello") + "!" + zeroUnit, english, {}},
        {"count two bytes too large", prefix(12) + utf16le("Hello") + zeroUnit + zeroUnit, english, {}},
        {"zero unit inside the text", prefix(6) + utf16le("A") + zeroUnit + utf16le("B") + zeroUnit, english, {}},
        {"count 0", zeroUnit + zeroUnit + utf16le("Hi") + zeroUnit, english, {}},
        {"file starting with two zero bytes", bytes({0x00, 0x00, 0x08, 0x00}) + utf16le("AB") + zeroUnit, english, {}},
        {"GBK text with a 0x5C trail byte", prefix(4) + bytes({0x1E, 0x66, 0x2D, 0x4E}) + zeroUnit, gbk,
         {{4, "\x95\x5C\xD6\xD0"}}},
        {"a unit that does not convert", prefix(4) + bytes({0x01, 0x00, 0x2D, 0x4E}) + zeroUnit, gbk, {}},
        {"text starting with a zero low byte: mixed scope", prefix(4) + bytes({0x00, 0x4E}) + utf16le("A") + zeroUnit,
         gbk, {{4, "\xD2\xBB" "A"}}},
        {"text starting with a zero low byte: english", prefix(4) + bytes({0x00, 0x4E}) + utf16le("A") + zeroUnit,
         english, {}},
        {"text cut off by the end of the file", prefix(10) + utf16le("Hel"), english, {}},
    };
    for (const Case& c : cases) {
        const auto result = runScan(c.program, c.options);
        EXPECT_EQ(result.entries, c.expected) << c.name;
        EXPECT_THAT(result.outcome.message, testing::IsCompletionMessage("VB")) << c.name;
    }
}

TEST(VbScanner, StepsTheProgressBarOncePerRecord) {
    const std::string program = prefix(4) + utf16le("OK") + zeroUnit + prefix(4) + bytes({0x01, 0x00, 0x41, 0x00}) + zeroUnit;
    const auto result = runScan(program, testing::englishOptions(SearchMode::VbString));
    EXPECT_EQ(result.entries, (Entries{{4, "OK"}}));
    EXPECT_EQ(result.host.maximums, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(result.host.positions, (std::vector<std::int64_t>{1, 2, 0}));
}

}  // namespace
}  // namespace varnel
