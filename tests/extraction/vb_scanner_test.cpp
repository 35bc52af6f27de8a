#include "extraction/vb_scanner.hpp"

#include <gtest/gtest.h>

#include <random>

#include "extraction/qualification.hpp"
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
        {"one-byte count at 200",
         std::string(200, 'x') + prefix(10) + utf16le("Hello") + zeroUnit,
         english,
         {{204, "Hello"}}},
        {"two-byte count (300)", prefix(300) + utf16le(longText) + zeroUnit, english, {{4, longText}}},
        {"odd count", prefix(11) + utf16le("Hello") + "!" + zeroUnit, english, {}},
        {"count two bytes too large", prefix(12) + utf16le("Hello") + zeroUnit + zeroUnit, english, {}},
        {"zero unit inside the text", prefix(6) + utf16le("A") + zeroUnit + utf16le("B") + zeroUnit, english, {}},
        {"count 0", zeroUnit + zeroUnit + utf16le("Hi") + zeroUnit, english, {}},
        {"file starting with two zero bytes", bytes({0x00, 0x00, 0x08, 0x00}) + utf16le("AB") + zeroUnit, english, {}},
        {"GBK text with a 0x5C trail byte",
         prefix(4) + bytes({0x1E, 0x66, 0x2D, 0x4E}) + zeroUnit,
         gbk,
         {{4, "\x95\x5C\xD6\xD0"}}},
        {"a unit that does not convert", prefix(4) + bytes({0x01, 0x00, 0x2D, 0x4E}) + zeroUnit, gbk, {}},
        {"text starting with a zero low byte: mixed scope",
         prefix(4) + bytes({0x00, 0x4E}) + utf16le("A") + zeroUnit,
         gbk,
         {{4,
           "\xD2\xBB"
           "A"}}},
        {"text starting with a zero low byte: english",
         prefix(4) + bytes({0x00, 0x4E}) + utf16le("A") + zeroUnit,
         english,
         {}},
        {"text cut off by the end of the file", prefix(10) + utf16le("Hel"), english, {}},
    };
    for (const Case& c : cases) {
        const auto result = runScan(c.program, c.options);
        EXPECT_EQ(result.entries, c.expected) << c.name;
        EXPECT_THAT(result.outcome.message, testing::IsCompletionMessage("VB")) << c.name;
    }
}

TEST(VbScanner, StepsTheProgressBarOncePerRecord) {
    const std::string program =
        prefix(4) + utf16le("OK") + zeroUnit + prefix(4) + bytes({0x01, 0x00, 0x41, 0x00}) + zeroUnit;
    const auto result = runScan(program, testing::englishOptions(SearchMode::VbString));
    EXPECT_EQ(result.entries, (Entries{{4, "OK"}}));
    EXPECT_EQ(result.host.maximums, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(result.host.positions, (std::vector<std::int64_t>{1, 2, 0}));
}

// The rule of the prefix walk, one byte at a time: find the first zero pair at or after pos,
// read the count before it (one byte when a third zero follows, else two; bytes before the
// file count as zero), check the text's first byte(s), the even count, the zero unit at its
// end and that the first zero pair from the text's start is that unit or one byte before it;
// resume at the text's start.
std::vector<testing::Span> plainVbWalk(const std::string& image, TextScope scope) {
    const std::size_t size = image.size();
    const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(image[i])); };
    const auto firstZeroPair = [&](std::size_t from) {
        for (std::size_t i = from; i + 1 < size; ++i)
            if (image[i] == 0 && image[i + 1] == 0) return i;
        return size;  // none
    };
    std::vector<testing::Span> spans;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t pair = firstZeroPair(pos);
        if (pair == size) return spans;
        std::size_t length;
        if (pair + 2 < size && image[pair + 2] == 0) {
            length = pair >= 1 ? byte(pair - 1) : 0;
            pos = pair + 3;
        } else {
            length = (pair >= 2 ? byte(pair - 2) : 0) + 256 * (pair >= 1 ? byte(pair - 1) : 0);
            pos = pair + 2;
        }
        const bool lowZero = pos < size && image[pos] == 0;
        const bool highZero = pos + 1 < size && image[pos + 1] == 0;
        if (scope == TextScope::EnglishOnly ? lowZero : lowZero && highZero) continue;
        if (length % 2 != 0) continue;
        const std::size_t end = pos + length;
        if (!(end + 1 < size && image[end] == 0 && image[end + 1] == 0)) continue;
        const std::size_t first = firstZeroPair(pos);
        if (first + 1 == end || first == end) spans.push_back({pos, length});
    }
}

// Pieces of a VB program: good strings with one- and two-byte counts, counts a little off,
// texts ending in a unit with a zero high byte (the pair found one byte early), texts holding
// a zero unit, units with a zero low byte, strings whose end is read as the next prefix, long
// runs of zeros and of text, random bytes.
std::string randomVbFile(std::mt19937& random, std::size_t size) {
    const auto units = [&](std::size_t count) {
        std::string text;
        for (std::size_t k = 0; k < count; ++k) {
            switch (random() % 10) {
                case 0: text += bytes({0x2D, 0x4E}); break;  // 中
                case 1: text += bytes({0x1E, 0x66}); break;  // GBK pair with a 0x5C trail byte
                case 2: text += bytes({0x00, 0x4E}); break;  // zero low byte
                case 3: text += bytes({0x01, 0x00}); break;  // does not qualify
                case 4: text += zeroUnit; break;
                default: text += utf16le(std::string(1, static_cast<char>(' ' + random() % 95)));
            }
        }
        // Most texts hold no zero pair at either alignment, so that they can be taken.
        if (random() % 3 != 0)
            for (std::size_t k = 0; k + 1 < text.size(); ++k)
                if (text[k] == 0 && text[k + 1] == 0) text[k % 2 == 0 ? k : k + 1] = 'z';
        return text;
    };
    const auto unitCount = [&] { return random() % 6 == 0 ? 128 + random() % 2000 : random() % 20; };
    const auto vbString = [&](int countOffBy) {
        const std::string text = units(unitCount());
        return prefix(static_cast<std::uint32_t>(static_cast<int>(text.size()) + countOffBy)) + text + zeroUnit;
    };
    // A string whose end doubles as the prefix of a text that follows it: its zero unit (with
    // the last unit's zero high byte, or one more zero byte) is read as a count's upper half.
    const auto chained = [&] {
        const auto count = static_cast<std::uint32_t>(2 * (1 + random() % 60));
        const std::string text = units(random() % 8);
        const bool highByteCount = random() % 2;
        const std::string last =
            highByteCount ? std::string{'A', static_cast<char>(count)} : std::string{static_cast<char>(count), '\0'};
        return prefix(static_cast<std::uint32_t>(text.size() + 2)) + text + last + zeroUnit +
               (highByteCount ? std::string(1, '\0') : std::string()) + utf16le(std::string(count / 2, 'c')) + zeroUnit;
    };
    std::string file;
    // Half the files begin with a string at offset 0.
    if (random() % 2) file += vbString(0);
    while (file.size() < size) {
        switch (random() % 10) {
            case 0:
            case 1:
            case 2: file += vbString(0); break;
            case 3: {
                const int offBy[] = {-2, -1, 1, 2};
                file += vbString(offBy[random() % 4]);
                break;
            }
            case 4: file.append(random() % 4 == 0 ? 1 + random() % 1000 : 1 + random() % 5, '\0'); break;
            case 5:
                file += utf16le(std::string(random() % 4 == 0 ? 1 + random() % 3000 : 1 + random() % 6, 'a'));
                break;
            case 6:
                file.append(random() % 4 == 0 ? 1 + random() % 2000 : 1 + random() % 6,
                            static_cast<char>(1 + random() % 255));
                break;
            case 7: file += chained(); break;
            default: file.push_back(static_cast<char>(random() % 2 ? random() : 0));
        }
    }
    // Some end right after a string, some cut one short, some end in a lone zero or a prefix.
    switch (random() % 5) {
        case 0: file += vbString(0); break;
        case 1: file.resize(size); break;
        case 2: file += vbString(0).substr(0, random() % 12); break;
        case 3: file += prefix(4) + utf16le("A") + std::string(1, '\0'); break;
        default: break;
    }
    return file;
}

TEST(VbScanner, FindsWhatThePlainPrefixWalkFindsOnRandomFiles) {
    std::mt19937 random(20261214);
    const ExtractionOptions english = testing::englishOptions(SearchMode::VbString);
    const ExtractionOptions gbk = testing::mixedOptions(SearchMode::VbString, EncodingClass::Gbk);
    for (int round = 0; round < 300; ++round) {
        const std::size_t size = round % 10 == 0 ? 20000 + random() % 20000 : random() % 600;
        const std::string file = randomVbFile(random, size);
        for (const TextScope scope : {TextScope::EnglishOnly, TextScope::Mixed})
            ASSERT_EQ(testing::spansOf(findVbStrings(file, scope)), plainVbWalk(file, scope))
                << "round " << round << (scope == TextScope::Mixed ? ", mixed" : ", english");
        // The whole scan of the large files: the texts taken from the image and qualified.
        if (round % 10 == 0) {
            const ExtractionOptions& options = round % 20 == 0 ? english : gbk;
            ASSERT_EQ(
                runScan(file, options).comparison,
                testing::comparisonOfSpans(file, plainVbWalk(file, options.textScope), qualifyUnicodeString, options))
                << "round " << round;
        }
    }
}

}  // namespace
}  // namespace varnel
