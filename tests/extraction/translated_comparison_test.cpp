#include "extraction/translated_comparison.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "format/entry_reader.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

std::string entry(std::uint64_t offset, const std::string& text, const std::string& translation) {
    return "\r\n" + std::to_string(offset) + ":" + text + "\r\n" + translation + "\r\n";
}

// `count` untranslated entries of varied lengths, as an extraction writes them.
std::string untranslatedEntries(int count, std::uint64_t firstOffset = 0) {
    std::string bytes;
    for (int k = 0; k < count; ++k) {
        const std::string text = "text " + std::string(static_cast<std::size_t>(k % 37), 'x') + std::to_string(k);
        bytes += entry(firstOffset + static_cast<std::uint64_t>(k) * 64, text, text);
    }
    return bytes;
}

// What the general reader finds in a whole file's bytes, entry by entry (its text ends at the
// first zero byte).
bool generalReaderFindsTranslation(std::string_view bytes) {
    for (const ComparisonEntry& found : readComparisonEntries(comparisonTextOf(bytes)))
        if (found.originalText != found.translationText) return true;
    return false;
}

class TranslatedComparisonTest : public ::testing::Test {
protected:
    bool holds(const std::string& bytes) {
        testing::writeBytes(file, bytes);
        return holdsTranslations(file);
    }

    testing::TempDir dir;
    const std::filesystem::path file = dir / "old.txt";
};

TEST_F(TranslatedComparisonTest, FindsATranslationWhereverItIs) {
    const std::string half = untranslatedEntries(2000);
    const std::string translated = entry(999, "Hello", "\xC4\xE3\xBA\xC3");
    const std::string handEdited = "5:Hello\r\nHello\r\n";  // no empty line first: the general reader's to judge
    const struct {
        const char* what;
        std::string bytes;
        bool holds;
    } cases[] = {
        {"no translations", half + half, false},
        {"a translation early in the first half", translated + half + half, true},
        {"a translation late in the first half", half + translated + half, true},
        {"a translation in the second half", half + half + translated + half, true},
        {"a translation last", half + half + translated, true},
        {"an empty translation line at the middle, no entry start there", half + entry(7, "abc", "") + half, true},
        // The text ends at the zero byte.
        {"a zero byte in the first half, a translation in the second", half + '\0' + half + translated, false},
        {"a hand-edited first half, nothing translated", handEdited + half + half, false},
        {"a hand-edited first half, a translation in the second", handEdited + half + half + translated, true},
        {"no entry start near the middle", half + entry(9, std::string(20000, 'y'), std::string(20000, 'y')) + half,
         false},
        {"an entry cut at the end", half + half + "\r\n12:abc\r\nab", true},
    };
    for (const auto& c : cases) EXPECT_EQ(holds(c.bytes), c.holds) << c.what;
}

TEST_F(TranslatedComparisonTest, NoFileHoldsNoTranslations) { EXPECT_FALSE(holdsTranslations(dir / "missing.txt")); }

// Written entries with random damage of the kinds that move the walk's answer (line ends, zero
// bytes, changed translations) at random places: the walk of the written form and the general
// reader agree.
TEST_F(TranslatedComparisonTest, RandomDamageAnywhereGivesTheGeneralReadersAnswer) {
    std::mt19937 random(20261215);
    const std::string clean = untranslatedEntries(600);
    const char damage[] = {'\r', '\n', '\0', 'Z', ':'};
    for (int round = 0; round < 300; ++round) {
        std::string bytes = clean;
        const int changes = static_cast<int>(random() % 3);
        for (int k = 0; k < changes; ++k) {
            bytes[random() % bytes.size()] = damage[random() % sizeof damage];
        }
        ASSERT_EQ(holds(bytes), generalReaderFindsTranslation(bytes)) << "round " << round;
    }
}

}  // namespace
}  // namespace varnel
