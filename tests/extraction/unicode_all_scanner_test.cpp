#include "extraction/unicode_all_scanner.hpp"

#include <gtest/gtest.h>

#include "extraction/scan_test_support.hpp"

namespace varnel {
namespace {

using testing::bytes;
using testing::Entry;
using testing::runScan;
using testing::utf16le;
using Entries = std::vector<Entry>;

ExtractionOptions english(int minLength = 1) { return testing::englishOptions(SearchMode::UnicodeAll, minLength); }
ExtractionOptions gbk(int minLength = 1) {
    return testing::mixedOptions(SearchMode::UnicodeAll, EncodingClass::Gbk, minLength);
}

TEST(ConvertUnicodeCandidate, KeepsTheTrailingRunOfConvertibleUnits) {
    struct Case {
        const char* name;
        std::string candidate;
        TextScope scope;
        std::string text;        // empty: no entry
        std::uint64_t startShift;  // how far the start moves on success
    };
    const Case cases[] = {
        {"ASCII units", utf16le("Hello"), TextScope::EnglishOnly, "Hello", 0},
        {"ASCII units, mixed scope", utf16le("Hello"), TextScope::Mixed, "Hello", 0},
        {"junk unit before the run", bytes({0x01, 0x02}) + utf16le("AB"), TextScope::EnglishOnly, "AB", 2},
        {"junk byte shifts the alignment", bytes({0x7F}) + utf16le("AB"), TextScope::EnglishOnly, "AB", 1},
        {"odd byte left over", utf16le("AB") + bytes({0x41}), TextScope::EnglishOnly, "", 0},
        {"odd zero byte dropped", bytes({0x2D, 0x4E, 0x87, 0x65, 0x00}), TextScope::Mixed, "\xD6\xD0\xCE\xC4", 0},
        {"odd non-zero byte", bytes({0x2D, 0x4E, 0x87, 0x65, 0x41}), TextScope::Mixed, "", 0},
        {"CJK only in mixed scope", bytes({0x2D, 0x4E}), TextScope::EnglishOnly, "", 0},
        {"ASCII after CJK", bytes({0x2D, 0x4E}) + utf16le("A"), TextScope::EnglishOnly, "A", 2},
        {"trail byte 0x5C protected", bytes({0x1E, 0x66}) + utf16le("\\"), TextScope::Mixed, "\x95\x08\\", 0},
        // U+0001 converts to one byte, and so does U+2100 that the walk meets one byte further on.
        {"unconvertible unit restarts the run", utf16le("x") + bytes({0x01, 0x00}) + utf16le("!!"),
         TextScope::Mixed, "!!", 4},
        {"empty", "", TextScope::Mixed, "", 0},
        {"single byte", bytes({0x41}), TextScope::Mixed, "", 0},
    };
    for (const Case& c : cases) {
        ExtractionOptions options = c.scope == TextScope::Mixed ? gbk() : english();
        std::uint64_t start = 1000;
        EXPECT_EQ(convertUnicodeCandidate(c.candidate, start, options), c.text) << c.name;
        EXPECT_EQ(start, c.text.empty() ? 1000 : 1000 + c.startShift) << c.name;
    }
}

TEST(UnicodeAllScanner, FindsStringsEndingAtAPairOfZeroBytes) {
    struct Case {
        const char* name;
        std::string program;
        ExtractionOptions options;
        Entries expected;
    };
    const std::string hello = utf16le("Hello") + bytes({0x00, 0x00, 0x41});
    const std::string singleUnit = bytes({0x41, 0x00, 0x00, 0x00, 0x42, 0x43});
    const std::string cjk = bytes({0x01, 0x00, 0x00, 0x2D, 0x4E, 0x87, 0x65, 0x00, 0x00, 0x00, 0x00});
    const Case cases[] = {
        {"string at offset 0, english", hello, english(), {{0, "Hello"}}},
        {"string at offset 0, mixed", hello, gbk(), {{0, "Hello"}}},
        {"single unit, mixed", singleUnit, gbk(), {{0, "A"}}},
        {"single unit, minimum length 2", singleUnit, gbk(2), {}},
        {"single unit, english: no candidate", singleUnit, english(), {}},
        {"two CJK units and a long terminator", cjk, gbk(), {{3, "\xD6\xD0\xCE\xC4"}}},
        {"junk before the string", bytes({0x7F, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00}), english(), {{1, "AB"}}},
        {"only zero byte is the last", bytes({0x41, 0x42, 0x43, 0x00}), english(), {}},
        {"only zero byte is the last, mixed", bytes({0x41, 0x42, 0x43, 0x00}), gbk(), {}},
        {"no terminator before the end", bytes({0x00, 0x00}) + utf16le("Open"), gbk(), {}},
        {"two strings", bytes({0x00, 0x00}) + utf16le("One") + bytes({0x00, 0x00, 0x00, 0x00}) + utf16le("Two") +
                            bytes({0x00, 0x00}),
         english(), {{2, "One"}, {12, "Two"}}},
        {"empty file", "", english(), {}},
        {"zeros only", std::string(100, '\0'), gbk(), {}},
    };
    for (const Case& c : cases) {
        const auto result = runScan(c.program, c.options);
        EXPECT_EQ(result.entries, c.expected) << c.name;
        EXPECT_THAT(result.outcome.message, testing::IsCompletionMessage("UniCode")) << c.name;
    }
}

TEST(UnicodeAllScanner, StepsTheProgressBarAtMostOncePerCandidate) {
    // 3 blocks of 'A' bytes with zero pairs (candidate ends) at the given places.
    struct Case {
        std::vector<std::size_t> pairs;
        std::vector<std::int64_t> positions;  // the last two: the maximum at the end, the run frame's reset
    };
    const Case cases[] = {
        {{100, 5000, 5100, 9000}, {1, 2, 3, 0}},
        {{9000}, {1, 3, 0}},  // one candidate across two thresholds: one step
        {{}, {3, 0}},
    };
    for (const Case& c : cases) {
        std::string program(3 * 4096, 'A');
        for (const std::size_t pair : c.pairs) program[pair] = program[pair + 1] = '\0';
        const auto result = runScan(program, gbk());
        EXPECT_EQ(result.host.maximums, (std::vector<std::int64_t>{3}));
        EXPECT_EQ(result.host.positions, c.positions);
    }
}

}  // namespace
}  // namespace varnel
