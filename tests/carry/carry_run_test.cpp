#include "carry/carry_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "format/entry_reader.hpp"
#include "platform/files.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"
#include "writeback/write_forms.hpp"

namespace varnel {
namespace {

using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

struct Entry {
    std::string offset;
    std::string text;
    std::string translation;  // empty: the text itself (untranslated)
};

std::string comparisonText(const std::vector<Entry>& entries) {
    std::string text;
    for (const Entry& entry : entries)
        text += "\r\n" + entry.offset + ":" + entry.text + "\r\n" +
                (entry.translation.empty() ? entry.text : entry.translation) + "\r\n";
    return text;
}

struct MatchCase {
    const char* name;
    std::vector<Entry> old;
    std::vector<Entry> fresh;
    std::vector<Entry> expected;  // NEW after the carry
    std::int64_t carried;
    std::size_t ambiguous;
};

class CarryMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(CarryMatching, WritesTheChosenTranslations) {
    const MatchCase& c = GetParam();
    RecordingRunHost host;
    const CarryResult result = carryTranslationText(comparisonText(c.old), comparisonText(c.fresh), host);
    EXPECT_EQ(result.text, comparisonText(c.expected));
    EXPECT_EQ(result.carried, c.carried);
    EXPECT_EQ(result.ambiguous.size(), c.ambiguous);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CarryMatching,
    ::testing::Values(
        MatchCase{"MovedStringsFollowTheirText",
                  {{"100", "Open", "[Open]"}, {"200", "Save", "[Save]"}},
                  {{"150", "Save", ""}, {"300", "Open", ""}, {"400", "Quit", ""}},
                  {{"150", "Save", "[Save]"}, {"300", "Open", "[Open]"}, {"400", "Quit", ""}},
                  2,
                  0},
        MatchCase{"SeveralCandidatesWithOneTranslation",
                  {{"100", "OK", "[OK]"}, {"200", "OK", "[OK]"}, {"300", "OK", "OK"}},
                  {{"500", "OK", ""}},
                  {{"500", "OK", "[OK]"}},
                  1,
                  0},
        MatchCase{"TwoTranslationsOfOneTextSeparatedByTheirNeighbours",
                  {{"10", "File", "[File]"},
                   {"20", "Open", "[open file]"},
                   {"30", "Save", "[Save]"},
                   {"100", "Edit", "[Edit]"},
                   {"110", "Open", "[open editor]"},
                   {"120", "Undo", "[Undo]"}},
                  {{"50", "Edit", ""},
                   {"60", "Open", ""},
                   {"70", "Undo", ""},
                   {"200", "File", ""},
                   {"210", "Open", ""},
                   {"220", "Save", ""}},
                  {{"50", "Edit", "[Edit]"},
                   {"60", "Open", "[open editor]"},
                   {"70", "Undo", "[Undo]"},
                   {"200", "File", "[File]"},
                   {"210", "Open", "[open file]"},
                   {"220", "Save", "[Save]"}},
                  6,
                  0},
        MatchCase{"OneAgreeingNeighbourBeatsNone",
                  {{"10", "A", "[A]"}, {"20", "X", "[x one]"}, {"30", "B", "[B]"}, {"40", "X", "[x two]"}},
                  {{"10", "B", ""}, {"20", "X", ""}, {"30", "Q", ""}},
                  {{"10", "B", "[B]"}, {"20", "X", "[x two]"}, {"30", "Q", ""}},
                  2,
                  0},
        MatchCase{"TheMedianShiftDecidesWhereNeighboursDoNot",
                  {{"100", "A", "[A]"},
                   {"200", "X", "[x one]"},
                   {"300", "B", "[B]"},
                   {"400", "X", "[x two]"},
                   {"500", "C", "[C]"}},
                  {{"1100", "A", ""}, {"1150", "Y", ""}, {"1400", "X", ""}, {"1450", "Z", ""}, {"1500", "C", ""}},
                  {{"1100", "A", "[A]"},
                   {"1150", "Y", ""},
                   {"1400", "X", "[x two]"},
                   {"1450", "Z", ""},
                   {"1500", "C", "[C]"}},
                  3,
                  0},
        MatchCase{"AnEqualDistanceLeavesTheEntryAmbiguous",
                  {{"100", "X", "[x one]"}, {"300", "X", "[x two]"}},
                  {{"200", "X", ""}},
                  {{"200", "X", ""}},
                  0,
                  1},
        MatchCase{"ATranslationAlreadyInNewIsNeverTouched",
                  {{"100", "Open", "[Open]"}},
                  {{"100", "Open", "[mine]"}},
                  {{"100", "Open", "[mine]"}},
                  0,
                  0},
        MatchCase{"APrefixedComparisonLineCarriesItsTranslation",
                  {{"4096", "12:30", "12:30 [pm]"}},
                  {{"5000", "12:30", ""}},
                  {{"5000", "12:30", "12:30 [pm]"}},
                  1,
                  0},
        MatchCase{"TextsAreComparedWithTheirEscapesUndone",
                  {{"100", "a\\tb", "[a]\\t[b]"}, {"200", "say \\\"hi\\\"", "[say \"hi\"]"}, {"300", "\x95\\", "[x]"}},
                  {{"100", "a\\tb", ""}, {"200", "say \"hi\"", ""}, {"300", "\x95\\", ""}, {"400", "a\\\\tb", ""}},
                  {{"100", "a\\tb", "[a]\\t[b]"},
                   {"200", "say \"hi\"", "[say \"hi\"]"},
                   {"300", "\x95\\", "[x]"},
                   {"400", "a\\\\tb", ""}},
                  3,
                  0},
        MatchCase{"AnOldTextWhoseTranslationIsOnlyItsEscapedFormIsNoTranslation",
                  {{"100", "say \\\"hi\\\"", "say \"hi\""}},
                  {{"100", "say \\\"hi\\\"", ""}},
                  {{"100", "say \\\"hi\\\"", ""}},
                  0,
                  0}),
    [](const ::testing::TestParamInfo<MatchCase>& param) { return std::string(param.param.name); });

TEST(CarryTranslationText, KeepsEveryByteOfNewButTheChangedTranslationLines) {
    // Blank lines before a translation line, a line that is no entry, bytes past a zero byte, and
    // a last translation line without its line end.
    const std::string fresh = std::string("junk\r\n\r\n10:Open\r\n\r\n\r\nOpen\r\nnote\n\r\n20:Save\r\nSave\r\n") +
                              std::string("\0\r\n30:Open\r\nOpen", 17);
    const std::string old = comparisonText({{"1", "Open", "[Open]"}, {"2", "Save", "[Save]"}});
    RecordingRunHost host;
    const CarryResult result = carryTranslationText(old, fresh, host);
    EXPECT_EQ(result.text, std::string("junk\r\n\r\n10:Open\r\n\r\n\r\n[Open]\r\nnote\n\r\n20:Save\r\n[Save]\r\n") +
                               std::string("\0\r\n30:Open\r\nOpen", 17));
    EXPECT_EQ(result.carried, 2);
    // The bar counts the bytes of the passes: OLD twice at most, NEW twice at most.
    EXPECT_EQ(host.progressMaximums,
              std::vector<std::int64_t>{static_cast<std::int64_t>(2 * old.size() + 2 * fresh.size())});
    EXPECT_EQ(host.progressPosition, host.progressMaximums.front());
}

TEST(CarryTranslationText, AnOldEntryWhoseTranslationLineIsTheNextComparisonLineIsNoCandidate) {
    // "100:Open" lost its translation line: the reader takes "200:Save" for it.
    const std::string old = "\r\n100:Open\r\n200:Save\r\n[Save]\r\n";
    RecordingRunHost host;
    const CarryResult result = carryTranslationText(old, comparisonText({{"5", "Open", ""}}), host);
    EXPECT_EQ(result.carried, 0);
    EXPECT_EQ(result.oldTranslations, 0);
}

TEST(CarryTranslationText, AnEmptyTranslationAtTheEndOfOldIsNoCandidate) {
    // Written into NEW, the empty line would make the next comparison line this entry's translation.
    RecordingRunHost host;
    const std::string fresh = comparisonText({{"5", "Open", ""}, {"6", "Save", ""}});
    const CarryResult result = carryTranslationText("\r\n100:Open\r\n", fresh, host);
    EXPECT_EQ(result.text, fresh);
    EXPECT_EQ(result.oldTranslations, 0);
}

TEST(CarryTranslationText, CountsAndReportsWhatStillNeedsWork) {
    const std::string old = comparisonText({{"100", "X", "[x one]"},
                                            {"300", "X", "[x two]"},
                                            {"400", "Gone", "[gone]"},
                                            {"500", "Kept", "[kept]"},
                                            {"600", "Untranslated", ""}});
    const std::string fresh = comparisonText({{"150", "Intro", ""},
                                              {"200", "X", ""},
                                              {"500", "Kept", ""},
                                              {"800", "Brand new", ""},
                                              {"900", "Untranslated", ""},
                                              {"950", "Y", "[y]"}});
    RecordingRunHost host;
    const CarryResult result = carryTranslationText(old, fresh, host);
    EXPECT_EQ(result.carried, 1);
    EXPECT_EQ(result.newTexts, 3);
    EXPECT_EQ(result.alreadyTranslated, 1);
    ASSERT_EQ(result.ambiguous.size(), 1u);
    EXPECT_EQ(result.ambiguous[0].offsetText, "200");
    EXPECT_EQ(
        std::vector<std::string_view>(result.ambiguous[0].translations.begin(), result.ambiguous[0].translations.end()),
        (std::vector<std::string_view>{"[x one]", "[x two]"}));
    ASSERT_EQ(result.unplaced.size(), 1u);
    EXPECT_EQ(result.unplaced[0].text, "Gone");
    EXPECT_EQ(carryReportText(result),
              "移植的译文: 1 条\r\n"
              "有歧义、未移植的字串: 1 条\r\n"
              "    200:X\r\n"
              "        候选译文: [x one]\r\n"
              "        候选译文: [x two]\r\n"
              "未翻译的新字串: 3 条\r\n"
              "旧版中在新版里找不到位置的译文: 1 条\r\n"
              "    400:Gone => [gone]\r\n");
}

// The matching rule written plainly, as a reference for the indexed matcher: every candidate of
// an undecided entry is scored against its neighbours one by one.
namespace reference {

struct Ambiguity {
    std::string offsetText, text;
    std::vector<std::string> translations;
    bool operator==(const Ambiguity&) const = default;
};
struct Unplaced {
    std::string offsetText, text, translation;
    bool operator==(const Unplaced&) const = default;
};
struct Result {
    std::string text;
    std::int64_t oldEntries = 0, oldTranslations = 0, newEntries = 0, alreadyTranslated = 0, carried = 0, newTexts = 0;
    std::vector<Ambiguity> ambiguous;
    std::vector<Unplaced> unplaced;
    bool operator==(const Result&) const = default;
};

struct Side {
    std::vector<ComparisonEntry> entries;
    std::deque<std::string> keys;
    std::vector<std::int64_t> offsets;
};

std::int64_t offsetValue(std::string_view digits) {
    constexpr std::int64_t ceiling = 1'000'000'000'000'000'000;
    std::int64_t value = 0;
    for (const char digit : digits) {
        if (value >= ceiling / 10) return ceiling;
        value = value * 10 + (digit - '0');
    }
    return value;
}

Side readSide(std::string_view bytes) {
    Side side;
    side.entries = readComparisonEntries(comparisonTextOf(bytes));
    for (const ComparisonEntry& entry : side.entries) {
        side.keys.push_back(decodeComparisonText(entry.originalText));
        side.offsets.push_back(offsetValue(entry.offsetText));
    }
    return side;
}

bool holdsTranslation(const ComparisonEntry& entry, const std::string& key) {
    if (entry.translationText == entry.originalText || entry.translationText.empty()) return false;
    if (!entry.translationPrefix.empty() && entry.translationPrefix != entry.originalPrefix) return false;
    return decodeComparisonText(entry.translationText) != key;
}

std::optional<std::string> neighbourKey(const Side& side, std::size_t index, int step) {
    if (step < 0 && index == 0) return std::nullopt;
    if (step > 0 && index + 1 >= side.keys.size()) return std::nullopt;
    return side.keys[step < 0 ? index - 1 : index + 1];
}

std::optional<std::string_view> sharedTranslation(const Side& old, const std::vector<std::size_t>& candidates) {
    const std::string_view first = old.entries[candidates.front()].translationText;
    for (const std::size_t candidate : candidates)
        if (old.entries[candidate].translationText != first) return std::nullopt;
    return first;
}

std::optional<std::string_view> chooseByContext(const Side& old, const Side& fresh, std::size_t index,
                                                const std::vector<std::size_t>& candidates, std::int64_t shift) {
    const std::optional<std::string> before = neighbourKey(fresh, index, -1);
    const std::optional<std::string> after = neighbourKey(fresh, index, +1);
    std::vector<std::size_t> best;
    int bestScore = -1;
    for (const std::size_t candidate : candidates) {
        const int score =
            (neighbourKey(old, candidate, -1) == before ? 1 : 0) + (neighbourKey(old, candidate, +1) == after ? 1 : 0);
        if (score > bestScore) {
            bestScore = score;
            best.clear();
        }
        if (score == bestScore) best.push_back(candidate);
    }
    if (const std::optional<std::string_view> shared = sharedTranslation(old, best)) return shared;
    std::vector<std::size_t> nearest;
    std::int64_t nearestDistance = 0;
    for (const std::size_t candidate : best) {
        const std::int64_t moved = old.offsets[candidate] + shift;
        const std::int64_t distance =
            moved > fresh.offsets[index] ? moved - fresh.offsets[index] : fresh.offsets[index] - moved;
        if (nearest.empty() || distance < nearestDistance) {
            nearestDistance = distance;
            nearest.clear();
        }
        if (distance == nearestDistance) nearest.push_back(candidate);
    }
    return sharedTranslation(old, nearest);
}

Result carry(std::string_view oldBytes, std::string_view newBytes) {
    Result result;
    const Side old = readSide(oldBytes);
    const Side fresh = readSide(newBytes);
    result.oldEntries = static_cast<std::int64_t>(old.entries.size());
    result.newEntries = static_cast<std::int64_t>(fresh.entries.size());
    std::unordered_map<std::string, std::vector<std::size_t>> candidatesOf;
    for (std::size_t k = 0; k < old.entries.size(); ++k) {
        if (!holdsTranslation(old.entries[k], old.keys[k])) continue;
        ++result.oldTranslations;
        candidatesOf[old.keys[k]].push_back(k);
    }
    std::vector<std::optional<std::string_view>> chosen(fresh.entries.size());
    std::vector<std::size_t> undecided;
    std::vector<std::int64_t> shifts;
    for (std::size_t k = 0; k < fresh.entries.size(); ++k) {
        if (fresh.entries[k].translationText != fresh.entries[k].originalText) {
            ++result.alreadyTranslated;
            continue;
        }
        const auto found = candidatesOf.find(fresh.keys[k]);
        if (found == candidatesOf.end()) {
            ++result.newTexts;
            continue;
        }
        if (found->second.size() == 1) shifts.push_back(fresh.offsets[k] - old.offsets[found->second.front()]);
        chosen[k] = sharedTranslation(old, found->second);
        if (!chosen[k]) undecided.push_back(k);
    }
    std::int64_t shift = 0;
    if (!shifts.empty()) {
        std::sort(shifts.begin(), shifts.end());
        shift = shifts[(shifts.size() - 1) / 2];
    }
    for (const std::size_t k : undecided) {
        const std::vector<std::size_t>& candidates = candidatesOf.at(fresh.keys[k]);
        chosen[k] = chooseByContext(old, fresh, k, candidates, shift);
        if (chosen[k]) continue;
        Ambiguity ambiguity{std::string(fresh.entries[k].offsetText), std::string(fresh.entries[k].originalText), {}};
        for (const std::size_t candidate : candidates) {
            const std::string translation(old.entries[candidate].translationText);
            if (std::find(ambiguity.translations.begin(), ambiguity.translations.end(), translation) ==
                ambiguity.translations.end())
                ambiguity.translations.push_back(translation);
        }
        result.ambiguous.push_back(std::move(ambiguity));
    }
    std::size_t copied = 0;
    for (std::size_t k = 0; k < fresh.entries.size(); ++k) {
        if (!chosen[k]) continue;
        const std::string_view line = fresh.entries[k].translationText;
        const auto at = static_cast<std::size_t>(line.data() - newBytes.data());
        result.text.append(newBytes.substr(copied, at - copied));
        result.text.append(*chosen[k]);
        copied = at + line.size();
        ++result.carried;
    }
    result.text.append(newBytes.substr(copied));
    const std::unordered_set<std::string> newKeys(fresh.keys.begin(), fresh.keys.end());
    for (std::size_t k = 0; k < old.entries.size(); ++k) {
        const ComparisonEntry& entry = old.entries[k];
        if (!newKeys.contains(old.keys[k]) && holdsTranslation(entry, old.keys[k]))
            result.unplaced.push_back(Unplaced{std::string(entry.offsetText), std::string(entry.originalText),
                                               std::string(entry.translationText)});
    }
    return result;
}

Result of(const CarryResult& carried) {
    Result result{carried.text,
                  carried.oldEntries,
                  carried.oldTranslations,
                  carried.newEntries,
                  carried.alreadyTranslated,
                  carried.carried,
                  carried.newTexts,
                  {},
                  {}};
    for (const CarryAmbiguity& ambiguity : carried.ambiguous)
        result.ambiguous.push_back(Ambiguity{
            ambiguity.offsetText, ambiguity.text, {ambiguity.translations.begin(), ambiguity.translations.end()}});
    for (const CarryUnplaced& unplaced : carried.unplaced)
        result.unplaced.push_back(
            Unplaced{std::string(unplaced.offsetText), std::string(unplaced.text), std::string(unplaced.translation)});
    return result;
}

}  // namespace reference

// A random comparison file over a few texts, many of them repeated: entries with their texts'
// neighbours shared, offsets close enough to tie, translations that differ or agree, escaped
// texts equal to plain ones once decoded, and now and then bytes that are no entry, blank
// lines, a zero byte or a last line without its line end.
std::string randomComparison(std::mt19937_64& random, std::size_t entries, std::size_t textCount, bool translated) {
    static const std::vector<std::string> texts = {"OK",        "Open",   "a\\tb", "a\tb", "12:30", "say \\\"x\\\"",
                                                   "say \"x\"", "\x95\\", "Quit",  "File", "Edit",  "x"};
    static const std::vector<std::string> translations = {"[OK]",    "[ok]", "[Open]", "[a]\\t[b]", "12:30 [pm]",
                                                          "99:oops", "[x]",  "OK",     "a\\tb"};
    const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    std::string text;
    std::int64_t offset = static_cast<std::int64_t>(pick(50));
    for (std::size_t k = 0; k < entries; ++k) {
        switch (pick(40)) {
            case 0: text += "junk line\r\n"; break;
            case 1: text += "\r\n\r\n"; break;
            case 2: text += "7:"; break;  // a comparison line without its translation line
            default: break;
        }
        offset += static_cast<std::int64_t>(pick(4) * pick(20));
        const std::string& original = texts[pick(std::min(textCount, texts.size()))];
        std::string translation = original;
        if (translated ? pick(4) != 0 : pick(8) == 0) translation = translations[pick(translations.size())];
        text += std::to_string(offset) + ":" + original + "\r\n" + translation + "\r\n";
    }
    switch (pick(12)) {
        case 0:
            text.push_back('\0');
            text += "\r\n5:OK\r\nOK\r\n";
            break;
        case 1:  // the last translation line without its line end
            if (text.size() >= 2) text.resize(text.size() - 2);
            break;
        case 2: text += "8:OK\r\n"; break;  // an empty translation at the end
        default: break;
    }
    return text;
}

TEST(CarryTranslationText, ChoosesExactlyAsThePlainRuleOnRandomFiles) {
    for (std::uint64_t seed = 1; seed <= 1500; ++seed) {
        std::mt19937_64 random(seed);
        const std::size_t textCount = 1 + random() % 12;
        const std::string old = randomComparison(random, random() % 60, textCount, true);
        const std::string fresh = randomComparison(random, random() % 60, textCount, false);
        const reference::Result expected = reference::carry(old, fresh);
        // Pieces of every size up to a few entries, so that entries and line ends fall across reads.
        for (const std::size_t readSize :
             {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{61}, std::size_t{1} << 20}) {
            RecordingRunHost host;
            const reference::Result found = reference::of(carryTranslationText(old, fresh, host, readSize));
            ASSERT_EQ(found, expected) << "seed " << seed << ", pieces of " << readSize << "\nOLD:\n"
                                       << old << "\nNEW:\n"
                                       << fresh;
        }
    }
}

TEST(CarryTranslationText, ChoosesExactlyAsThePlainRuleAmongThousandsOfCandidatesOfOneText) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        std::mt19937_64 random(seed);
        const std::string old = randomComparison(random, 3000, 3, true);
        const std::string fresh = randomComparison(random, 3000, 3, false);
        RecordingRunHost host;
        const CarryResult carried = carryTranslationText(old, fresh, host, 4096);
        EXPECT_GT(carried.carried, 0);
        EXPECT_EQ(reference::of(carried), reference::carry(old, fresh)) << "seed " << seed;
    }
}

class CarryRun : public ::testing::Test {
protected:
    TempDir dir;
    std::string oldPath = (dir / "v1.exe.a.txt").string();
    std::string newPath = (dir / "v2.exe.a.txt").string();
    std::string oldText = comparisonText({{"100", "Open", "[Open]"}, {"200", "Save", "[Save]"}});
    std::string newText = comparisonText({{"300", "Save", ""}, {"400", "Quit", ""}});
    RecordingRunHost host;

    void SetUp() override {
        writeBytes(oldPath, oldText);
        writeBytes(newPath, newText);
    }
    CarryOutcome run(bool backup = true, std::string report = {}) {
        return carryTranslations(CarryRequest{oldPath, newPath, backup, std::move(report)}, host);
    }
    void expectNewUntouched() {
        EXPECT_EQ(readBytes(newPath), newText);
        EXPECT_FALSE(fileExists(pathFromUtf8(newPath + ".BAK")));
        EXPECT_EQ(readBytes(oldPath), oldText);
    }
};

TEST_F(CarryRun, RewritesNewWithItsBackupAndTheReport) {
    const std::string reportPath = carryReportPath(newPath);
    const CarryOutcome carry = run(true, reportPath);
    ASSERT_TRUE(carry.outcome.completed) << carry.outcome.message;
    EXPECT_EQ(readBytes(newPath), comparisonText({{"300", "Save", "[Save]"}, {"400", "Quit", ""}}));
    EXPECT_EQ(readBytes(newPath + ".BAK"), newText);
    EXPECT_EQ(readBytes(oldPath), oldText);
    EXPECT_EQ(readBytes(pathFromUtf8(reportPath)), carry.report);  // a UTF-8 name, also on Windows
    EXPECT_EQ(host.messages, std::vector<std::string>{carry.outcome.message});
    EXPECT_EQ(carry.outcome.message,
              "移植翻译完毕，共用时： 0 秒！\r\n\r\n移植译文 1 条，有歧义 0 条，未翻译的新字串 1 条，"
              "旧版中找不到位置的译文 1 条。\r\n详细信息请查看文件: “v2.exe.a.txt_移植报告.txt”");
    EXPECT_EQ(carry.outcome.counts.translationsCarried, 1);
    EXPECT_EQ(carry.outcome.counts.newTextsLeft, 1);
    EXPECT_EQ(carry.outcome.counts.unplacedTexts, 1);
    EXPECT_EQ(host.busyCursorChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(host.progressPosition, 0);
}

TEST_F(CarryRun, WithoutBackupNoBakIsWritten) {
    ASSERT_TRUE(run(false).outcome.completed);
    EXPECT_FALSE(fileExists(pathFromUtf8(newPath + ".BAK")));
}

TEST_F(CarryRun, NothingToCarryLeavesNewAlone) {
    oldText = comparisonText({{"100", "Open", "[Open]"}});
    writeBytes(oldPath, oldText);
    const CarryOutcome carry = run();
    EXPECT_TRUE(carry.outcome.completed);
    EXPECT_NE(carry.outcome.message.find("新版Varnel对照文件未作改动"), std::string::npos);
    expectNewUntouched();
}

TEST_F(CarryRun, BadInputStopsAndChangesNothing) {
    struct Case {
        const char* name;
        std::string oldPath, newPath, oldText, newText;
        StopReason reason;
        std::string messageStart;
    };
    const std::vector<Case> cases = {
        {"same file", oldPath, (dir / "." / "v1.exe.a.txt").string(), oldText, newText, StopReason::InvalidChoice,
         "旧版和新版的Varnel对照文件不能是同一个文件"},
        {"no path", "", newPath, oldText, newText, StopReason::MissingChoice, "请先选择旧版和新版的Varnel对照文件"},
        {"missing old", (dir / "none.txt").string(), newPath, oldText, newText, StopReason::FileMissing,
         "旧版Varnel对照文件“"},
        {"new is no comparison file", oldPath, newPath, oldText, "MZ\x90\0\3", StopReason::InvalidContent,
         "请验证Varnel对照文件格式的正确性！"},
        {"old is no comparison file", oldPath, newPath, "[a]=b\r\n", newText, StopReason::InvalidContent,
         "请验证Varnel对照文件格式的正确性！"},
        {"old without translations", oldPath, newPath, comparisonText({{"100", "Save", ""}}), newText,
         StopReason::InvalidContent, "旧版Varnel对照文件“" + oldPath + "”中没有任何译文"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(oldPath, c.oldText);
        writeBytes(newPath, c.newText);
        RecordingRunHost caseHost;
        const CarryOutcome carry = carryTranslations(CarryRequest{c.oldPath, c.newPath, true, {}}, caseHost);
        EXPECT_FALSE(carry.outcome.completed);
        EXPECT_EQ(carry.outcome.stopReason, c.reason);
        EXPECT_EQ(carry.outcome.message.rfind(c.messageStart, 0), 0u) << carry.outcome.message;
        EXPECT_EQ(caseHost.messages.size(), 1u);
        EXPECT_EQ(readBytes(newPath), c.newText);
        EXPECT_EQ(readBytes(oldPath), c.oldText);
        EXPECT_FALSE(fileExists(pathFromUtf8(newPath + ".BAK")));
    }
}

TEST_F(CarryRun, ALockedNewIsRefused) {
    LockFailure failure = LockFailure::None;
    const std::optional<FileLock> otherRun = FileLock::acquire(pathFromUtf8(newPath), failure);
    ASSERT_TRUE(otherRun);
    const CarryOutcome carry = run();
    EXPECT_EQ(carry.outcome.stopReason, StopReason::FileBusy);
    EXPECT_EQ(carry.outcome.message,
              "“" + newPath + "”正在被其它程序使用，请关闭它或等它结束后再试。Varnel对照文件未作改动。");
    expectNewUntouched();
}

TEST_F(CarryRun, AReportThatCannotBeWrittenStopsBeforeNewIsReplaced) {
    const CarryOutcome carry = run(true, (dir / "no-such-folder" / "report.txt").string());
    EXPECT_EQ(carry.outcome.stopReason, StopReason::WriteFailed);
    expectNewUntouched();
}

TEST_F(CarryRun, TheReportMayNotNameAComparisonFile) {
    EXPECT_EQ(run(true, oldPath).outcome.stopReason, StopReason::InvalidChoice);
    expectNewUntouched();
}

}  // namespace
}  // namespace varnel
