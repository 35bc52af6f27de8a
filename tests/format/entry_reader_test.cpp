#include "format/entry_reader.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace varnel {
namespace {

using namespace std::string_literals;

struct ExpectedEntry {
    std::string offsetText, originalText, originalPrefix, translationText, translationPrefix;
};

struct ReaderCase {
    const char* name;
    std::string text;
    std::vector<ExpectedEntry> expected;
};

class EntryReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(EntryReaderTest, FindsExactlyTheEntriesOfTheLinePattern) {
    const ReaderCase& c = GetParam();
    const std::string_view text = comparisonTextOf(c.text);
    const std::vector<ComparisonEntry> entries = readComparisonEntries(text);
    ASSERT_EQ(entries.size(), c.expected.size());
    EXPECT_EQ(countComparisonEntries(text), entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE("entry " + std::to_string(k + 1));
        const ComparisonEntry& got = entries[k];
        const ExpectedEntry& want = c.expected[k];
        EXPECT_EQ(got.offsetText, want.offsetText);
        EXPECT_EQ(got.originalText, want.originalText);
        EXPECT_EQ(got.originalPrefix, want.originalPrefix);
        EXPECT_EQ(got.translationText, want.translationText);
        EXPECT_EQ(got.translationPrefix, want.translationPrefix);
        // The whole match runs from the offset's first digit to the translation line's end.
        EXPECT_EQ(got.entryText.data(), got.offsetText.data());
        EXPECT_EQ(got.entryText.data() + got.entryText.size(), got.translationText.data() + got.translationText.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryReaderTest,
    ::testing::Values(
        ReaderCase{"TwoEntriesAsWritten",
                   "\r\n1234:Open\r\nOeffnen\r\n\r\n1300:Save\r\nSave\r\n",
                   {{"1234", "Open", "", "Oeffnen", ""}, {"1300", "Save", "", "Save", ""}}},
        ReaderCase{"FirstLineWithoutLeadingBlank", "5:a\r\nb", {{"5", "a", "", "b", ""}}},
        ReaderCase{"BlankLinesBeforeTheTranslation", "\r\n5:abc\r\n\r\n\r\nxyz\r\n", {{"5", "abc", "", "xyz", ""}}},
        ReaderCase{"EndsRightAfterTheComparisonLine", "\r\n5:abc\r\n\r\n", {{"5", "abc", "", "", ""}}},
        ReaderCase{"LastComparisonLineWithoutLineBreak", "\r\n5:abc\r\nx\r\n\r\n6:def", {{"5", "abc", "", "x", ""}}},
        ReaderCase{"LineFeedsOnly", "\n5:abc\nabc\n\n6:def\ndef\n", {}},
        ReaderCase{"LoneCrAndLfAreOrdinary", "\r\n5:a\rb\nc\r\nd\re\r\n", {{"5", "a\rb\nc", "", "d\re", ""}}},
        ReaderCase{"CrBeforeTheLineEnd", "\r\n5:abc\r\r\nxyz\r\n", {{"5", "abc\r", "", "xyz", ""}}},
        ReaderCase{"TextsOpeningWithDigitGroups",
                   "\r\n4096:12:30:x\r\n12:30:y\r\n",
                   {{"4096", "12:30:x", "12:30:", "12:30:y", "12:30:"}}},
        ReaderCase{"TextThatIsOnlyDigitGroups", "\r\n7:1:2:\r\n1:2:\r\n", {{"7", "1:2:", "1:2:", "1:2:", "1:2:"}}},
        ReaderCase{"TranslationLineIsAnotherComparisonLine",
                   "\r\n10:abc\r\n20:def\r\n20:def\r\n",
                   {{"10", "abc", "", "20:def", "20:"}, {"20", "def", "", "", ""}}},
        ReaderCase{
            "LinesThatAreNoComparisonLines", "\r\nabc:1\r\n12ab\r\n:5\r\n7:x\r\ny\r\n", {{"7", "x", "", "y", ""}}},
        ReaderCase{"EmptyOriginal", "\r\n5:\r\nx\r\n", {{"5", "", "", "x", ""}}},
        ReaderCase{"ZeroByteEndsTheText", "\r\n5:abc\r\nxyz\0tail\r\n\r\n6:q\r\nq\r\n"s, {{"5", "abc", "", "xyz", ""}}},
        ReaderCase{"ZeroByteInsideTheComparisonLine", "\r\n5:ab\0c\r\nabc\r\n"s, {}}, ReaderCase{"Empty", "", {}}),
    [](const ::testing::TestParamInfo<ReaderCase>& test) { return std::string(test.param.name); });

TEST(EntryReader, SearchResumesAtTheNextLineStart) {
    const std::string_view text = "\r\n5:a\r\nb\r\n\r\n6:c\r\nd\r\n";
    // From inside the first comparison line, and from between a CR and its LF.
    for (const std::size_t from : {std::size_t{3}, text.find("\r\n\r\n6") + 1}) {
        const std::optional<FoundEntry> found = findComparisonEntry(text, from);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->entry.offsetText, "6");
        EXPECT_EQ(found->end, text.size() - 2);
    }
    EXPECT_FALSE(findComparisonEntry(text, text.size() + 1));
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

// Comparison texts built from written entries, translated ones and what breaks the written form
// (empty texts and lines, lone CR and LF, lines without an offset, a missing last line break):
// the answer is whether any entry the general reader finds has a translation of its own.
TEST(HasTranslatedEntry, AnswersAsTheGeneralReaderOnTextsOfAndNearTheWrittenForm) {
    std::mt19937 random(7);
    const std::string texts[] = {"Open", "a", "\\r\\n", "12:34", "x\ry", "x\ny", ""};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (auto entries = random() % 6; entries > 0; --entries) {
            const std::string& original = texts[random() % 5];  // written texts: never empty, no CR or LF
            const auto kind = random() % 12;
            std::string translation = original;
            if (kind == 0) translation = texts[random() % std::size(texts)];
            if (kind == 1) translation += "!";
            text += "\r\n" + std::to_string(random() % 1000) + ":" + (kind == 2 ? texts[5 + random() % 2] : original) +
                    "\r\n" + (kind == 3 ? "\r\n" : "") + translation + "\r\n";
            if (kind == 4) text += "junk line\r\n";
            if (kind == 5) text.pop_back();
        }
        if (random() % 4 == 0 && !text.empty()) text.resize(random() % text.size());
        bool translated = false;
        for (const ComparisonEntry& entry : readComparisonEntries(text))
            translated = translated || entry.originalText != entry.translationText;
        ASSERT_EQ(hasTranslatedEntry(text), translated) << "round " << round << ": " << text;
    }
}

}  // namespace
}  // namespace varnel
