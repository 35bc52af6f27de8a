#include "iniconv/ini_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel {
namespace {

std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    LfLineReader reader(text);
    for (std::string_view line; reader.next(line);) lines.emplace_back(line);
    return lines;
}

// The rule stated plainly: split at LF, drop one CR right before each LF.
std::vector<std::string> referenceLinesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        std::size_t end = feed;
        if (end > start && text[end - 1] == '\r') --end;
        lines.emplace_back(text.substr(start, end - start));
        start = feed + 1;
    }
    return lines;
}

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
        {"a\rb\r\n", {"a\rb"}},     // a lone CR is an ordinary character
        {"a\r\r\n", {"a\r"}},       // only the CR right before the LF is the break's
        {"a\r", {"a\r"}},           // no LF, no break
        {"\n", {""}},
        {"\r\n", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(linesOf(c.text), c.lines) << c.text;
}

TEST(LfLineReader, AgreesWithThePlainRuleAcrossBlockBoundaries) {
    // Short and long lines, breaks and CRs at every position around the 64-byte blocks.
    for (std::size_t length = 0; length < 200; ++length) {
        std::string text;
        for (std::size_t k = 0; k < length; ++k) {
            const std::size_t pick = (k * 7 + length * 13) % 11;
            text.push_back(pick == 0 ? '\n' : pick == 1 ? '\r' : static_cast<char>('a' + pick));
        }
        ASSERT_EQ(linesOf(text), referenceLinesOf(text)) << "length " << length;
        text.assign(length, 'x');
        if (length > 0) text[length - 1] = '\n';
        ASSERT_EQ(linesOf(text), referenceLinesOf(text)) << "one line of " << length;
    }
}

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
        if (!match) continue;
        EXPECT_EQ(match->line, c.line);
        EXPECT_EQ(match->offset, c.offset) << c.line;
        EXPECT_EQ(match->text, c.text) << c.line;
        EXPECT_EQ(match->prefixed, c.prefixed) << c.line;
    }
}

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

TEST(DecimalKey, ComparesByValueWhateverTheLeadingZerosAndLength) {
    EXPECT_EQ(DecimalKey("0100"), DecimalKey("100"));
    EXPECT_EQ(DecimalKey("0"), DecimalKey("000"));
    EXPECT_LT(DecimalKey("99"), DecimalKey("0100"));
    EXPECT_LT(DecimalKey("100"), DecimalKey("101"));
    EXPECT_GT(DecimalKey("1000"), DecimalKey("999"));
    // Offsets beyond 32 bits keep their identity: 2^32 + 5 is not 5.
    EXPECT_NE(DecimalKey("4294967301"), DecimalKey("5"));
    EXPECT_LT(DecimalKey("2147483647"), DecimalKey("2147483648"));
    EXPECT_LT(DecimalKey("18446744073709551615"), DecimalKey("18446744073709551616"));
}

TEST(TextBeforeZeroByte, CutsAtTheFirstZeroByte) {
    using namespace std::string_literals;
    EXPECT_EQ(textBeforeZeroByte("1:a\r\n\0" "2:b"s), "1:a\r\n");
    EXPECT_EQ(textBeforeZeroByte("1:a"), "1:a");
    EXPECT_EQ(textBeforeZeroByte(""), "");
    EXPECT_EQ(textBeforeZeroByte("\0x"s), "");
}

}  // namespace
}  // namespace varnel
