#include "extraction/delphi_scanner.hpp"

#include <gtest/gtest.h>

#include <random>

#include "extraction/qualification.hpp"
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
        {"eight FF bytes: examined at the first and four bytes later",
         "\xFF\xFF\xFF\xFF" + record("Hello"),
         english,
         {{12, "Hello"}}},
        {"five FF bytes: the search resumes at the fifth", "\xFF" + record("Hello"), english, {}},
        {"a byte that does not qualify spoils the whole string",
         record("Bad\x7F"
                "tail"),
         english,
         {}},
        {"GBK trail byte 0x5C stays a single backslash",
         record("\x95\x5C"
                "a\\b\xD6\xD0"),
         gbk,
         {{8,
           "\x95\x5C"
           "a\\\\b\xD6\xD0"}}},
        {"GBK string under plain English", record("\xD6\xD0\xCE\xC4"), english, {}},
        {"characters run to the end of the file",
         record("First") + marker + lengthField(3) + "ABC",
         english,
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

// The rule of the header walk, one byte at a time: find FF FF FF FF at or after pos, read the
// length behind it (zero past the end), find the first zero byte after it, keep the string
// when the two agree, and resume right behind the four FF bytes.
std::vector<testing::Span> plainDelphiWalk(const std::string& image) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(image[i]); };
    std::vector<testing::Span> spans;
    std::size_t pos = 0;
    for (;;) {
        std::size_t header = pos;
        while (header + 3 < image.size() &&
               !(at(header) == 0xFF && at(header + 1) == 0xFF && at(header + 2) == 0xFF && at(header + 3) == 0xFF))
            ++header;
        if (header + 3 >= image.size()) return spans;
        pos = header + 4;
        std::uint32_t field = 0;
        for (std::size_t k = 0; k < 4; ++k)
            if (pos + k < image.size()) field |= std::uint32_t{at(pos + k)} << (8 * k);
        const std::int64_t length = static_cast<std::int32_t>(field);
        const std::size_t start = pos + 4;
        std::size_t zero = start;
        while (zero < image.size() && image[zero] != 0) ++zero;
        if (zero >= image.size()) return spans;
        if (static_cast<std::int64_t>(zero - start) == length) spans.push_back({start, zero - start});
    }
}

// Pieces of a Delphi program: good headers, headers whose length is a little off or negative,
// runs of FF of every length (overlapping headers), long runs of zeros and of characters, and
// characters of every kind (printable, 0x7F, GBK pairs with a 0x5C trail byte).
std::string randomDelphiFile(std::mt19937& random, std::size_t size) {
    const auto characters = [&](std::size_t count) {
        std::string text;
        while (text.size() < count) {
            switch (random() % 8) {
                case 0: text += "\x95\x5C"; break;
                case 1: text += "\xD6\xD0"; break;
                case 2: text.push_back(static_cast<char>(1 + random() % 255)); break;
                default: text.push_back(static_cast<char>(' ' + random() % 95));
            }
        }
        text.resize(count);
        return text;
    };
    const auto textLength = [&] { return random() % 5 == 0 ? random() % 3000 : random() % 24; };
    std::string file;
    // Half the files begin with a header at offset 0.
    if (random() % 2) file += record(characters(textLength()));
    while (file.size() < size) {
        switch (random() % 10) {
            case 0:
            case 1:
            case 2: file += record(characters(textLength())); break;
            case 3: {
                const std::string text = characters(textLength());
                const int offBy[] = {-2, -1, 1, 4, -static_cast<int>(text.size()) - 1};
                file += record(text, static_cast<std::uint32_t>(static_cast<int>(text.size()) + offBy[random() % 5]));
                break;
            }
            case 4: file.append(random() % 4 == 0 ? 1 + random() % 1000 : 1 + random() % 12, '\xFF'); break;
            case 5: file.append(random() % 4 == 0 ? 1 + random() % 1000 : 1 + random() % 4, '\0'); break;
            case 6: file += characters(random() % 4 == 0 ? 1 + random() % 4000 : 1 + random() % 8); break;
            case 7: file += marker + lengthField(static_cast<std::uint32_t>(random() % 8)); break;
            default: file.push_back(static_cast<char>(random()));
        }
    }
    // Some end on a whole string, some cut a header, its length field or its characters short.
    switch (random() % 4) {
        case 0: file += record(characters(textLength())); break;
        case 1: file.resize(size); break;
        case 2: file += record(characters(1 + textLength())).substr(0, 4 + random() % 9); break;
        default: break;
    }
    return file;
}

TEST(DelphiScanner, FindsWhatThePlainHeaderWalkFindsOnRandomFiles) {
    std::mt19937 random(20261214);
    const ExtractionOptions english = testing::englishOptions(SearchMode::DelphiString);
    const ExtractionOptions gbk = testing::mixedOptions(SearchMode::DelphiString, EncodingClass::Gbk);
    for (int round = 0; round < 300; ++round) {
        const std::size_t size = round % 10 == 0 ? 20000 + random() % 20000 : random() % 600;
        const std::string file = randomDelphiFile(random, size);
        const std::vector<testing::Span> expected = plainDelphiWalk(file);
        ASSERT_EQ(testing::spansOf(findDelphiStrings(file)), expected) << "round " << round;
        // The whole scan of the large files: the strings taken from the image and qualified.
        if (round % 10 == 0) {
            const ExtractionOptions& options = round % 20 == 0 ? english : gbk;
            ASSERT_EQ(runScan(file, options).comparison,
                      testing::comparisonOfSpans(file, expected, qualifyAnsiString, options))
                << "round " << round;
        }
    }
}

}  // namespace
}  // namespace varnel
