#pragma once

#include <string>
#include <string_view>

#include "run/run_host.hpp"
#include "writeback/writeback_run.hpp"

namespace varnel {

// The write-back's own verification and fitting on the image in memory, with the rules of
// translation_rules on every translated entry; writes nothing but the check report beside the
// comparison file. Completes when every entry verified; the counts say whether errors were found.
RunOutcome runCheck(const WriteBackOptions& options, RunHost& host);

// The report's file beside the comparison file: its whole path with "_检查报告.txt" appended.
std::string checkReportPath(std::string_view comparisonPath);

}  // namespace varnel
