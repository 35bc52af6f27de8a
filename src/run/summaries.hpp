#pragma once

#include <string>

#include "run/run_host.hpp"

namespace varnel {

// The counts of a completed run in words, one function per job: the command line prints them
// beside the run's message, the window shows them under it.
std::string extractSummary(const RunCounts& counts);
std::string writeBackSummary(const RunCounts& counts);
std::string checkSummary(const RunCounts& counts);
std::string toIniSummary(const RunCounts& counts);
std::string fromIniSummary(const RunCounts& counts);
std::string carrySummary(const RunCounts& counts);

// What a completion message adds when the run kept the file it replaced (someone's work) as
// `backupPath`; empty otherwise.
std::string keptOldFileNote(const RunCounts& counts, const std::string& backupPath);

}  // namespace varnel
