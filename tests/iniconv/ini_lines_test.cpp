/*
 * Checks the line finders and grammars beneath the ini conversions, and the numeric keys that
 * compare offsets. Hand-written tables pin the rules first. Then generated texts, crowded around
 * 64-byte block boundaries, are run through each finder and compared with slow reference functions
 * that apply the same rules one line at a time. The references rely on matchComparisonLine and
 * matchIniEntry, so those tests show that a finder agrees with the grammar, while the grammar
 * tables show that the grammar itself is right.
 */
#include "iniconv/ini_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel {
namespace {

using namespace std::string_literals;

std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    LfLineReader reader(text);
    for (std::string_view line; reader.next(line);) lines.emplace_back(line);
    return lines;
}

// The rule stated plainly: cut at the first zero byte, split at LF, drop one CR right before each LF.
std::vector<std::string> referenceLinesOf(std::string_view text) {
    // Without a zero byte, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The loop stops once start reaches the end, so a text ending in LF yields no extra empty line
    // after it.
    while (start < text.size()) {
        std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        std::size_t end = feed;
        // The check on end protects an empty line: for a text that begins with LF, end is 0 and
        // end - 1 would wrap round.
        if (end > start && text[end - 1] == '\r') --end;
        lines.emplace_back(text.substr(start, end - start));
        start = feed + 1;
    }
    return lines;
}

// Breaks at the start count as empty lines, so a text opening with two of them gives two empty
// lines before 1:x. The zero byte is applied before the breaks: in a, CR, zero, LF the LF is
// already outside the text, so the CR has no break to belong to and stays.
TEST(LfLineReader, EndsLinesAtLfWithTheCrBeforeItBelongingToTheBreak) {
    using Lines = std::vector<std::string>;
    const struct {
        std::string text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"\r\n\r\n1:x\r\n", {"", "", "1:x"}},
        {"a\rb\r\n", {"a\rb"}},  // a lone CR is an ordinary character
        {"a\r\r\n", {"a\r"}},    // only the CR right before the LF is the break's
        {"a\r", {"a\r"}},        // no LF, no break
        {"\n", {""}},
        {"\r\n", {""}},
        {"a\nb\0c\nd"s, {"a", "b"}},  // the text ends at its first zero byte
        {"a\n\0b"s, {"a"}},
        {"a\r\0\n"s, {"a\r"}},
        {"\0a\n"s, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(linesOf(c.text), c.lines) << c.text;
}

// Texts of short and long lines with breaks, CRs, digits, colons and now and then a zero byte,
// at every position around the 64-byte blocks.
std::vector<std::string> blockBoundaryTexts() {
    std::vector<std::string> texts;
    // The fixed seed makes each run use the same texts, so a failure can be repeated. The shift
    // drops the low bits, which repeat after short periods in a generator of this kind.
    std::uint32_t state = 12345;
    const auto random = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
    // LF and the colon appear twice to make breaks and matches more frequent. The bytes b9 and ba
    // are the characters 9 and : with the top bit set, so a finder that ignored that bit would
    // take them for a digit and a separator.
    const std::string_view alphabet = "\n\n\r1234567890::ab=\xb9\xba";
    for (std::size_t length = 0; length < 300; ++length) {
        for (int variant = 0; variant < 4; ++variant) {
            std::string text;
            for (std::size_t k = 0; k < length; ++k) text.push_back(alphabet[random() % alphabet.size()]);
            if (variant == 1 && length > 0) text[random() % length] = '\0';
            // Up to 299 digits before the colon make an offset that runs through several blocks,
            // so a finder has to carry its state from one block to the next.
            if (variant == 2) text = std::string(length, '7') + ":" + text;  // one long line
            texts.push_back(text);
        }
    }
    return texts;
}

TEST(LfLineReader, AgreesWithThePlainRuleAcrossBlockBoundaries) {
    for (const std::string& text : blockBoundaryTexts()) ASSERT_EQ(linesOf(text), referenceLinesOf(text)) << text;
}

// Each match is flattened to offset, text and a mark for the prefixed form, so one comparison
// covers all three fields as well as the order and number of matches. The separate count must
// agree with what the finder delivers.
TEST(ForEachComparisonLine, FindsExactlyTheLinesThatMatchTheGrammar) {
    for (const std::string& text : blockBoundaryTexts()) {
        std::vector<std::string> expected;
        for (const std::string& line : referenceLinesOf(text)) {
            const std::optional<ComparisonLine> match = matchComparisonLine(line);
            if (match)
                expected.push_back(std::string(match->offset) + "|" + std::string(match->text) +
                                   (match->prefixed ? "|p" : ""));
        }
        std::vector<std::string> found;
        forEachComparisonLine(text, [&found](const ComparisonLine& line) {
            found.push_back(std::string(line.offset) + "|" + std::string(line.text) + (line.prefixed ? "|p" : ""));
        });
        ASSERT_EQ(found, expected) << text;
        ASSERT_EQ(countComparisonLines(text), expected.size());
    }
}

// Each line of the plain rule with its break as the text has it ("\r\n", "\n" or none).
std::vector<std::string> referenceLinesWithBreaks(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t feed = text.find('\n', start);
        // Stepping one past the LF keeps the break with its line, so the pieces joined together
        // give back the text up to its zero byte.
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
        lines.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

TEST(ForEachComparisonLine, GivesEachLineWithItsBreakAsTheTextHasIt) {
    for (const std::string& text : blockBoundaryTexts()) {
        std::vector<std::string> expected;
        for (const std::string& withBreak : referenceLinesWithBreaks(text)) {
            // A piece has at most one LF, at its end, so the plain rule returns just that line
            // without its break, which is the form the grammar expects.
            const std::vector<std::string> line = referenceLinesOf(withBreak);
            if (!line.empty() && matchComparisonLine(line[0])) expected.push_back(withBreak);
        }
        std::vector<std::string> found;
        forEachComparisonLine(text, [&found](const ComparisonLine& line) {
            EXPECT_EQ(line.lineAndBreak.substr(0, line.line.size()), line.line);
            found.emplace_back(line.lineAndBreak);
        });
        ASSERT_EQ(found, expected) << text;
    }
}

TEST(IniEntryFinder, FindsExactlyTheEntryLinesOfTheGrammar) {
    // Each text is taken as a copy because its separators are rewritten below.
    for (std::string text : blockBoundaryTexts()) {
        for (char& c : text) c = c == ':' ? '=' : c;  // the same texts with "=" for ":"
        std::vector<std::string> expected;
        for (const std::string& withBreak : referenceLinesWithBreaks(text)) {
            const std::vector<std::string> line = referenceLinesOf(withBreak);
            const std::optional<IniEntry> entry = line.empty() ? std::nullopt : matchIniEntry(line[0]);
            // Cutting the key and its equals sign off the raw line leaves the value with its
            // break. For 1=a with CR LF, the expected string is 1, a, and then a with CR LF.
            if (entry)
                expected.push_back(std::string(entry->key) + "|" + std::string(entry->value) + "|" +
                                   withBreak.substr(entry->key.size() + 1));
        }
        std::vector<std::string> found;
        IniEntryFinder finder(text);
        for (IniEntry entry; finder.next(entry);)
            found.push_back(std::string(entry.key) + "|" + std::string(entry.value) + "|" +
                            std::string(entry.valueAndBreak));
        ASSERT_EQ(found, expected) << text;
    }
}

// A line is prefixed when its text again starts with digits and a colon. That makes 300:10:
// prefixed, even with nothing after the second colon, but not 300:10, which lacks that colon, nor
// 300::, which has no digits between the two.
TEST(ComparisonLineGrammar, RecognisesDigitsColonAndThePrefixedForm) {
    const struct {
        std::string_view line;
        bool matches;
        std::string_view offset, text;
        bool prefixed;
    } cases[] = {
        {"1234:Open", true, "1234", "Open", false},
        {"0100:Open", true, "0100", "Open", false},
        {"12:", true, "12", "", false},
        {"12:a:b=c", true, "12", "a:b=c", false},
        {"300:10:30", true, "300", "10:30", true},
        {"300:10:", true, "300", "10:", true},
        {"300:10", true, "300", "10", false},
        {"300::", true, "300", ":", false},
        {":Open", false, "", "", false},
        {" 12:Open", false, "", "", false},
        {"\t12:Open", false, "", "", false},
        {"12 :Open", false, "", "", false},
        {"12=Open", false, "", "", false},
        {"12", false, "", "", false},
        {"Open", false, "", "", false},
        {"", false, "", "", false},
    };
    for (const auto& c : cases) {
        const std::optional<ComparisonLine> match = matchComparisonLine(c.line);
        ASSERT_EQ(match.has_value(), c.matches) << c.line;
        // A line that rightly fails to match has no fields to look at.
        if (!match) continue;
        EXPECT_EQ(match->line, c.line);
        EXPECT_EQ(match->offset, c.offset) << c.line;
        EXPECT_EQ(match->text, c.text) << c.line;
        EXPECT_EQ(match->prefixed, c.prefixed) << c.line;
    }
}

// The digits must start the line and touch the equals sign, so a space before either rules the
// line out. A space after the sign belongs to the value, and later equals signs do too: 7=a=b
// gives key 7 and value a=b.
TEST(IniEntryGrammar, TakesDigitsBeforeTheFirstEqualsSignAsTheKey) {
    const struct {
        std::string_view line;
        bool matches;
        std::string_view key, value;
    } cases[] = {
        {"0100=打开", true, "0100", "打开"},
        {"7=a=b", true, "7", "a=b"},
        {"100= x", true, "100", " x"},
        {"12=", true, "12", ""},
        {"12=a:b", true, "12", "a:b"},
        {"100 = x", false, "", ""},
        {" 100=x", false, "", ""},
        {"[strings]", false, "", ""},
        {"=x", false, "", ""},
        {"12:x", false, "", ""},
        {"12", false, "", ""},
    };
    for (const auto& c : cases) {
        const std::optional<IniEntry> entry = matchIniEntry(c.line);
        ASSERT_EQ(entry.has_value(), c.matches) << c.line;
        if (!entry) continue;
        EXPECT_EQ(entry->key, c.key);
        EXPECT_EQ(entry->value, c.value);
    }
}

// Keys are ordered as numbers, not as text, which would put 0100 before 99 and 1000 before 999.
// Length sets no limit either, so numbers too large for 64 bits still have to compare correctly.
TEST(DecimalKey, ComparesByValueWhateverTheLeadingZerosAndLength) {
    EXPECT_EQ(DecimalKey("0100"), DecimalKey("100"));
    EXPECT_EQ(DecimalKey("0"), DecimalKey("000"));
    EXPECT_LT(DecimalKey("99"), DecimalKey("0100"));
    EXPECT_LT(DecimalKey("100"), DecimalKey("101"));
    EXPECT_GT(DecimalKey("1000"), DecimalKey("999"));
    // Offsets beyond 32 bits keep their identity: 2^32 + 5 is not 5.
    EXPECT_NE(DecimalKey("4294967301"), DecimalKey("5"));
    // These pairs straddle the limits of signed 32-bit and unsigned 64-bit numbers, where a plain
    // integer would turn negative or wrap to 0.
    EXPECT_LT(DecimalKey("2147483647"), DecimalKey("2147483648"));
    EXPECT_LT(DecimalKey("18446744073709551615"), DecimalKey("18446744073709551616"));
    // Around the largest number of 19 digits, with and without leading zeros.
    EXPECT_LT(DecimalKey("9999999999999999999"), DecimalKey("10000000000000000000"));
    EXPECT_EQ(DecimalKey("00000000000000000000009999999999999999999"), DecimalKey("9999999999999999999"));
    EXPECT_EQ(DecimalKey("0000000000000000000000001"), DecimalKey("1"));
    EXPECT_LT(DecimalKey("0000000000000000000000001"), DecimalKey("2"));
    EXPECT_EQ(DecimalKey("000010000000000000000000000"), DecimalKey("10000000000000000000000"));
    EXPECT_GT(DecimalKey("10000000000000000000000"), DecimalKey("0999999999999999999999"));
    // All digits after the first are zeros, so a key that kept only the low digits would equal 0.
    EXPECT_NE(DecimalKey("10000000000000000000"), DecimalKey("0"));
}

TEST(DecimalKey, ReadingEightBytesAtATimeGivesTheSameKeys) {
    std::vector<std::string> numbers = {"0",
                                        "7",
                                        "00",
                                        "0100",
                                        "12345678",
                                        "012345678",
                                        "99999999",
                                        "100000000",
                                        "1234567890123456",
                                        "9999999999999999",
                                        "00000000000000001",
                                        "12345678901234567",
                                        "9999999999999999999",
                                        "10000000000000000000"};
    std::uint32_t state = 99;
    for (int k = 0; k < 2000; ++k) {
        std::string number;
        // Lengths run from 1 to 22, which covers numbers shorter than one eight-byte read, those
        // needing two or more, and those longer than 19 digits.
        const std::size_t length = 1 + (state = state * 1103515245u + 12345u) % 22;
        for (std::size_t d = 0; d < length; ++d)
            number.push_back(static_cast<char>('0' + (state = state * 1103515245u + 12345u) % 10));
        numbers.push_back(number);
    }
    for (const std::string& number : numbers) {
        // The digits as a line has them, with other bytes and more digits behind.
        const std::string line = number + ":12345678abcdefgh";
        // The second argument marks the end of the bytes that may be read, which lies beyond the
        // number. For 7, eight bytes from its start are 7:123456, so the digits after the colon
        // must not leak into the key. The digits are cut from a view because a substr of the
        // string itself would be a temporary copy, unrelated to that end.
        const DecimalKey quick(std::string_view(line).substr(0, number.size()), line.data() + line.size());
        EXPECT_EQ(quick, DecimalKey(number)) << number;
        // Equality alone would not show a wrong order, so both keys are also ranked against a
        // one-digit and a nine-digit number.
        EXPECT_EQ(quick <=> DecimalKey("5"), DecimalKey(number) <=> DecimalKey("5")) << number;
        EXPECT_EQ(quick <=> DecimalKey("123456789"), DecimalKey(number) <=> DecimalKey("123456789")) << number;
        // Without bytes to spare behind them, the same.
        const DecimalKey tight(number, number.data() + number.size());
        // Here the readable bytes stop at the last digit, so the key has to be built without
        // reading past it and still come out equal.
        EXPECT_EQ(tight, DecimalKey(number)) << number;
    }
}

}  // namespace
}  // namespace varnel
