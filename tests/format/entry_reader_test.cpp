#include "format/entry_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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

// hasTranslatedEntry on a heap copy of exactly the text's size, so that the address sanitizer
// reports any read past its end (a std::string may hold spare bytes after it).
bool hasTranslatedEntryInExactCopy(std::string_view text) {
    const std::unique_ptr<char[]> copy(new char[text.size()]);
    std::copy(text.begin(), text.end(), copy.get());
    return hasTranslatedEntry(std::string_view(copy.get(), text.size()));
}

std::string writtenEntry(std::size_t digits, const std::string& original, const std::string& translation) {
    return "\r\n" + std::string(digits, '7') + ":" + original + "\r\n" + translation + "\r\n";
}

// Texts of 1 to 130 bytes after offsets of 1 to 18 digits, so that the text's CR falls at every
// distance from the entry's start: a translation that differs in its last byte only or in its
// length only (a lone CR after the text too) is found, first in the text or last, near its end.
TEST(HasTranslatedEntry, FindsTranslationsThatDifferInTheLastByteOrTheLengthOnly) {
    std::string padding;
    for (int k = 0; k < 5; ++k) padding += writtenEntry(4, "Untranslated", "Untranslated");
    // An entry right after the translation line, without the blank line: where a walk that misjudged
    // the translation's end would land as well.
    const std::string unspaced = "4444:Untranslated\r\nUntranslated\r\n" + padding;
    for (std::size_t size = 1; size <= 130; ++size) {
        std::string original;
        for (std::size_t k = 0; k < size; ++k) original += "Open file:\n1"[k % 13];
        for (std::size_t digits = 1; digits <= 18; ++digits) {
            const struct {
                std::string translation;
                bool translated;
            } cases[] = {{original, false},       {original.substr(0, size - 1) + "!", true},
                         {original + "!", true},  {original.substr(0, size - 1), true},
                         {original + "!!", true}, {original + "\r!", true}};
            for (const auto& c : cases) {
                const std::string entry = writtenEntry(digits, original, c.translation);
                for (const std::string& text :
                     {entry + padding, entry + unspaced, padding + entry, padding + entry + padding})
                    ASSERT_EQ(hasTranslatedEntryInExactCopy(text), c.translated)
                        << size << "-byte text, " << digits << " digits, translation " << c.translation << " in "
                        << text;
            }
        }
    }
}

// Long texts of written entries with all the text lengths and offset lengths above, now and then a
// translated one, a lone CR or LF in a text (a CR that may fall on a block edge), a blank line
// before the translation, an empty text, a letter in the offset or none (the text may read
// as a comparison line then), a zero byte (where a file's text ends, a translation's too), and cut anywhere in their
// last 120 bytes.
std::string randomWrittenText(std::mt19937& random) {
    std::string text;
    for (auto entries = 1 + random() % 12; entries > 0; --entries) {
        std::string original;
        for (auto size = 1 + random() % (random() % 4 == 0 ? 200 : 40); size > 0; --size)
            original += "ab:1 "[random() % 5];
        std::string translation = original;
        const auto kind = random() % 26;
        switch (kind) {
            case 0: translation.back() = 'z'; break;
            case 1: translation += 'z'; break;
            case 2: translation.pop_back(); break;
            case 3:
            case 4:
                original[random() % original.size()] = kind == 3 ? '\r' : '\n';
                translation = original;
                break;
            case 5: translation = "\r\n" + translation; break;
            case 6:
                original.clear();
                translation.clear();
                break;
            case 9: original[random() % original.size()] = '\0'; break;
            case 10: translation[random() % translation.size()] = '\0'; break;
            case 11: translation += '\0'; break;
            default: break;
        }
        std::string offset(1 + random() % 18, '4');
        if (kind == 7) offset[random() % offset.size()] = 'a';
        if (kind == 8) offset.clear();
        text += "\r\n" + offset + ":" + original + "\r\n" + translation + "\r\n";
    }
    if (random() % 3 == 0) text.resize(text.size() - random() % std::min<std::size_t>(text.size(), 120));
    return text;
}

// The general reader's answer for the text of a file of these bytes.
bool translatedInTextOf(std::string_view bytes) {
    for (const ComparisonEntry& entry : readComparisonEntries(comparisonTextOf(bytes)))
        if (entry.originalText != entry.translationText) return true;
    return false;
}

TEST(HasTranslatedEntry, AnswersAsTheGeneralReaderOnLongWrittenTexts) {
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        std::string text = randomWrittenText(random);
        text = std::string(comparisonTextOf(text));
        ASSERT_EQ(hasTranslatedEntryInExactCopy(text), translatedInTextOf(text)) << "round " << round << ": " << text;
    }
}

}  // namespace
}  // namespace varnel
