// Carrying translations between two arbitrary comparison texts (OLD, then NEW, split by a
// 2-byte length in front of OLD).
//
// Invariants: NEW's entries are read alike before and after, with the same offsets and comparison
// lines; an entry whose translation line differed from its text keeps it; every changed line was
// untranslated and now holds the translation of an OLD entry of the same text; putting NEW's own
// translation lines back gives NEW byte for byte; every NEW entry is counted once, as already
// translated, carried, ambiguous or a new text; no changed translation line opens with other
// "digits:" groups than its comparison line (the write-back would take it for a lost line); the
// texts read in pieces of a few bytes give the same result as read whole.

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "carry/carry_run.hpp"
#include "format/entry_reader.hpp"
#include "fuzz_support.hpp"
#include "writeback/write_forms.hpp"

namespace {

using namespace varnel;

class QuietHost final : public RunHost {
public:
    void showInfoMessage(std::string_view) override {}
    void setProgressMaximum(std::int64_t maximum) override { maximum_ = maximum; }
    void setProgressPosition(std::int64_t position) override { FUZZ_CHECK(position >= 0 && position <= maximum_); }
    void processEvents() override {}
    void setBusyCursor(bool) override {}
    std::uint64_t tickCount() override { return 0; }

private:
    std::int64_t maximum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    varnel::fuzz::InputReader input(data, size);
    const auto [old, fresh] = input.split();
    QuietHost host;
    const CarryResult result = carryTranslationText(old, fresh, host);
    const CarryResult inPieces = carryTranslationText(old, fresh, host, 1 + size % 7);
    FUZZ_CHECK(inPieces.text == result.text && inPieces.carried == result.carried &&
               inPieces.ambiguous.size() == result.ambiguous.size() &&
               inPieces.unplaced.size() == result.unplaced.size());

    const std::vector<ComparisonEntry> before = readComparisonEntries(comparisonTextOf(fresh));
    const std::vector<ComparisonEntry> after = readComparisonEntries(comparisonTextOf(result.text));
    FUZZ_CHECK(before.size() == after.size());
    FUZZ_CHECK(static_cast<std::int64_t>(before.size()) == result.newEntries);

    // OLD's translations by decoded text.
    std::set<std::pair<std::string, std::string_view>> oldTranslations;
    for (const ComparisonEntry& entry : readComparisonEntries(comparisonTextOf(old)))
        oldTranslations.emplace(decodeComparisonText(entry.originalText), entry.translationText);

    std::string restored;
    std::size_t copied = 0;
    std::int64_t changed = 0;
    for (std::size_t k = 0; k < before.size(); ++k) {
        const ComparisonEntry& was = before[k];
        const ComparisonEntry& now = after[k];
        FUZZ_CHECK(was.offsetText == now.offsetText);
        FUZZ_CHECK(was.originalText == now.originalText);
        if (was.translationText != was.originalText) FUZZ_CHECK(now.translationText == was.translationText);
        if (now.translationText != was.translationText) {
            ++changed;
            FUZZ_CHECK(was.translationText == was.originalText);
            FUZZ_CHECK(!now.translationText.empty());
            FUZZ_CHECK(now.translationPrefix.empty() || now.translationPrefix == now.originalPrefix);
            FUZZ_CHECK(oldTranslations.contains({decodeComparisonText(was.originalText), now.translationText}));
        }
        const auto at = static_cast<std::size_t>(now.translationText.data() - result.text.data());
        restored.append(result.text, copied, at - copied);
        restored.append(was.translationText);
        copied = at + now.translationText.size();
    }
    restored.append(result.text, copied);
    FUZZ_CHECK(restored == fresh);

    FUZZ_CHECK(changed == result.carried);
    FUZZ_CHECK(result.alreadyTranslated + result.carried + static_cast<std::int64_t>(result.ambiguous.size()) +
                   result.newTexts ==
               result.newEntries);
    for (const CarryAmbiguity& ambiguity : result.ambiguous) FUZZ_CHECK(ambiguity.translations.size() >= 2);
    FUZZ_CHECK(static_cast<std::int64_t>(result.unplaced.size()) <= result.oldTranslations);
    // The report quotes texts through the code page: it must take any bytes.
    (void)carryReportText(result);
    return 0;
}
