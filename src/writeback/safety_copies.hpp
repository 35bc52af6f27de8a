#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/run_host.hpp"

namespace varnel {

// The backup copy beside the program file: its whole path with ".BAK" appended.
std::string backupPathFor(std::string_view programPath);

// Copies the program file, still unchanged on disk, to its backup (when asked) and to the undo
// copy (when asked), each written in full before the program file may be replaced. Returns the
// message that stops the run when a copy could not be made; the program file is never touched.
std::optional<std::string> makeSafetyCopies(const std::string& programPath, bool backupOriginal, bool undoCopy);

// The command line's restore: puts the program file back from its ".BAK" copy and deletes
// that copy, or says that there is none.
RunOutcome restoreFromBackupCopy(const std::string& programPath, RunHost& host);

}  // namespace varnel
