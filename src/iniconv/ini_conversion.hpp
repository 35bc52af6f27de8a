#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "iniconv/byte_sink.hpp"
#include "run/run_host.hpp"

namespace varnel {

// The "转为 ini 格式" button: writes the ini file of offset=text lines made from the comparison
// file's comparison lines, and shows exactly one message.
RunOutcome comparisonToIni(const std::string& comparisonPath, const std::string& iniPath, RunHost& host);
// As above; when backupOriginal is on and the existing ini file differs from the new one (it holds
// translations, or belongs to another comparison file), it is kept as ini path + ".BAK", put in
// place just before the new ini.
RunOutcome comparisonToIni(const std::string& comparisonPath, const std::string& iniPath, bool backupOriginal,
                           RunHost& host);

// The "写回Varnel文件" button: rewrites the comparison file with the ini file's values as the
// translations of the entries whose offsets they name (a copy to comparison path + ".BAK" first
// when backupOriginal is on), and shows exactly one message.
RunOutcome iniToComparison(const std::string& comparisonPath, const std::string& iniPath, bool backupOriginal,
                           RunHost& host);

// The ini name that goes with a comparison file: its final ".txt" (any letter case) replaced by
// ".ini"; ".ini" appended when it has none, so that the two never name the same file.
std::string derivedIniPath(std::string_view comparisonPath);

// ---- the conversions over in-memory text (the file operations above wrap them) ----

// Writes the ini text of a comparison text: one CR LF ended "offset=text" line per converted
// comparison line. Sets the host's progress maximum to the number of comparison lines and advances
// it one step per comparison line (the host hears of a step when the bar can visibly move).
// Flushes the sink at the end.
void writeIniText(std::string_view comparisonText, RunHost& host, ByteSink& out);
std::string comparisonTextToIni(std::string_view comparisonText, RunHost& host);

// Writes the rewritten comparison text: one entry per kept comparison line, its translation taken
// from the ini entry of the same key (or its own text). Writes nothing and returns false when
// there is nothing to write: the comparison text holds no comparison line or the ini text no
// entry. Drives the progress and flushes the sink as above.
bool writeMergedComparisonText(std::string_view comparisonText, std::string_view iniText, RunHost& host, ByteSink& out);
std::optional<std::string> mergeIniIntoComparisonText(std::string_view comparisonText, std::string_view iniText,
                                                      RunHost& host);

}  // namespace varnel
