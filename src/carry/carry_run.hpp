#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_host.hpp"

namespace varnel {

// Carrying the translations of one version's comparison file over to the next version's.

// OLD's texts that a result quotes, kept beyond the reads of OLD.
struct CarryStorage;

// A NEW entry left untranslated because its candidates carry different translations and
// neither their neighbours nor their offsets tell them apart.
struct CarryAmbiguity {
    std::string offsetText;                          // of the NEW entry
    std::string text;                                // still escaped
    std::span<const std::string_view> translations;  // the candidates' translations, each once, OLD's order
};

// A translated OLD entry whose text stands nowhere in NEW: the new version dropped or changed it.
struct CarryUnplaced {
    std::string_view offsetText;
    std::string_view text;
    std::string_view translation;
};

// Every view and span points into `storage`.
struct CarryResult {
    std::shared_ptr<const CarryStorage> storage;
    std::string text;  // NEW's bytes with the carried translation lines (carryTranslationText only)
    std::int64_t oldEntries = 0;
    std::int64_t oldTranslations = 0;  // OLD entries whose translation differs from their text
    std::int64_t newEntries = 0;
    std::int64_t alreadyTranslated = 0;  // NEW entries left alone: their translation line differs
    std::int64_t carried = 0;
    std::int64_t newTexts = 0;  // untranslated NEW entries without any candidate
    std::vector<CarryAmbiguity> ambiguous;
    std::vector<CarryUnplaced> unplaced;
};

// Matches every untranslated NEW entry (translation line equal to its comparison line's text)
// with the translated OLD entries of the same text, and writes the chosen translation into its
// translation line. Every other byte of NEW stays as it was, also past a first zero byte. Texts are
// compared as the write-back reads them: escapes undone. Drives the host's progress bar over
// its passes over the two texts. Besides the text it returns, it holds what matching needs of OLD
// and a piece of NEW at a time; `readSize` is the largest piece read at once (tests cut the texts
// small).
CarryResult carryTranslationText(std::string_view oldBytes, std::string_view newBytes, RunHost& host,
                                 std::size_t readSize = std::size_t{1} << 20);

// The report of a carry: the counts, each ambiguous entry with its candidates' translations, the
// OLD translations that found no place. UTF-8 with CR LF line ends; the comparison texts in it are
// read as code page 936.
std::string carryReportText(const CarryResult& result);

struct CarryRequest {
    std::string oldPath;         // the translated comparison file of the previous version; only read
    std::string newPath;         // the comparison file of the new version; rewritten in place
    bool backupOriginal = true;  // NEW + ".BAK" before NEW is replaced
    std::string reportPath;      // where the report goes; empty: nowhere
};

struct CarryOutcome {
    RunOutcome outcome;
    std::string report;  // empty when the run stopped before matching
};

// The "移植翻译" button and `carry`: shows exactly one message. NEW is replaced only when at least
// one translation was carried, and only after its backup and the report are complete. NEW is read
// twice and written as it is read the second time; running out of memory stops the run with a
// message and changes nothing.
CarryOutcome carryTranslations(const CarryRequest& request, RunHost& host);

// NEW + "_移植报告.txt", where the window puts the report.
std::string carryReportPath(std::string_view newPath);

}  // namespace varnel
