#include "extraction/delphi_scanner.hpp"

#include <gtest/gtest.h>

#include "extraction/scan_test_support.hpp"

namespace varnel {
namespace {

using testing::bytes;
using testing::Entry;
using testing::runScan;
using Entries = std::vector<Entry>;

const std::string marker = "\xFF\xFF\xFF\xFF";

std::string lengthField(std::uint32_t n) {
    return {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16), static_cast<char>(n >> 24)};
}

// FF FF FF FF, the stored length, the characters and a zero byte.
std::string record(std::string_view text, std::uint32_t storedLength) {
    return marker + lengthField(storedLength) + std::string(text) + std::string(1, '\0');
}
std::string record(std::string_view text) { return record(text, static_cast<std::uint32_t>(text.size())); }

TEST(DelphiScanner, TakesStringsWhoseStoredLengthMatchesTheirZeroByte) {
    struct Case {
        const char* name;
        std::string program;
        ExtractionOptions options;
        Entries expected;
    };
    const ExtractionOptions english = testing::englishOptions(SearchMode::DelphiString);
    const ExtractionOptions gbk = testing::mixedOptions(SearchMode::DelphiString, EncodingClass::Gbk);
    const std::string filler(100, 'x');
    const Case cases[] = {
        {"header at offset 100", filler + record("Hello"), english, {{108, "Hello"}}},
        {"stored length one too long", filler + record("Hello", 6), english, {}},
        {"stored length zero", record(""), english, {}},
        {"eight FF bytes: examined at the first and four bytes later", "\xFF\xFF\xFF\xFF" + record("Hello"), english,
         {{12, "Hello"}}},
        {"five FF bytes: the search resumes at the fifth", "\xFF" + record("Hello"), english, {}},
        {"a byte that does not qualify spoils the whole string", record("Bad\x7F" "tail"), english, {}},
        {"GBK trail byte 0x5C stays a single backslash", record("\x95\x5C" "a\\b\xD6\xD0"), gbk,
         {{8, "\x95\x5C" "a\\\\b\xD6\xD0"}}},
        {"GBK string under plain English", record("\xD6\xD0\xCE\xC4"), english, {}},
        {"characters run to the end of the file", record("First") + marker + lengthField(3) + "ABC", english,
         {{8, "First"}}},
        {"length field cut off by the end of the file", marker + "\x05", english, {}},
        {"two records in order", record("One") + filler + record("Two"), english, {{8, "One"}, {120, "Two"}}},
    };
    for (const Case& c : cases) {
        const auto result = runScan(c.program, c.options);
        EXPECT_EQ(result.entries, c.expected) << c.name;
        EXPECT_THAT(result.outcome.message, testing::IsCompletionMessage("Delphi")) << c.name;
    }
}

TEST(DelphiScanner, StepsTheProgressBarOncePerRecord) {
    // Three records: one accepted, one rejected by qualification, one of length 0.
    const auto result =
        runScan(record("Good") + record("Bad\x01") + record(""), testing::englishOptions(SearchMode::DelphiString));
    EXPECT_EQ(result.entries, (Entries{{8, "Good"}}));
    EXPECT_EQ(result.host.maximums, (std::vector<std::int64_t>{3}));
    EXPECT_EQ(result.host.positions, (std::vector<std::int64_t>{1, 2, 3, 0}));
    EXPECT_EQ(findDelphiStrings(record("") + record("Hi")).size(), 2u);
}

}  // namespace
}  // namespace varnel
