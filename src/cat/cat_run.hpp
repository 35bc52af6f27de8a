#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cat/cat_formats.hpp"
#include "run/run_host.hpp"

namespace varnel {

struct CatExportRequest {
    std::string comparisonPath, outputPath;
    // With a program, every unit carries its room: the check's figure for the write method that
    // the comparison file's name stands for.
    std::string programPath;
    std::string sourceLanguage = "en", targetLanguage = "zh-CN";
    bool big5 = false;
    // An existing output that differs from the new one is kept as output + ".BAK".
    bool backupOriginal = true;
    // What an entry is (for a resource string: its type, ID, language and item), shown in its
    // note; none gives no such words.
    std::function<std::string(const CatEntry&)> describeEntry;
};

// to-xliff, to-po, to-tmx: writes the exchange file of the comparison file's entries; one message.
RunOutcome comparisonToCat(CatFormat format, const CatExportRequest& request, RunHost& host);

struct CatImportRequest {
    std::string comparisonPath, catPath;
    bool big5 = false;
    bool backupOriginal = true;  // the comparison file is copied to comparison + ".BAK" first
};

// from-xliff, from-po: writes the targets of a translated exchange file as translation lines of
// the comparison file it came from. A unit that does not belong to it (unknown id, a source that
// differs from the entry's text) or a target the code page cannot hold stops the run naming the
// units, with nothing written. One message.
RunOutcome catToComparison(CatFormat format, const CatImportRequest& request, RunHost& host);

// The exchange file's name beside the comparison file: its final ".txt" replaced by the
// format's suffix (".xlf", ".po", ".tmx"), or that suffix appended.
std::string derivedCatPath(std::string_view comparisonPath, CatFormat format);
std::string_view catFormatName(CatFormat format);  // "XLIFF", "PO", "TMX"

// ---- over text in memory, for the runs, the tests and the fuzzers ----

// The exchange document of a comparison text (no rooms).
std::string catDocumentOfText(CatFormat format, std::string_view comparisonText, const CatDocumentInfo& info);

// What importing units into a comparison text gives.
struct CatMerge {
    std::string text;  // the new comparison text (the old one when nothing changed)
    bool changed = false;
    std::int64_t taken = 0, kept = 0;
    std::vector<std::string> refusals;  // one line per refused unit; empty when the merge can be written
};
CatMerge mergeCatUnits(std::string_view comparisonText, const std::vector<CatUnit>& units, CatCodePage codePage);

// The summaries of the two kinds of run.
std::string catExportSummary(const RunCounts& counts);
std::string catImportSummary(const RunCounts& counts);

}  // namespace varnel
