#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "run/file_transaction.hpp"
#include "run/messages.hpp"
#include "run/result.hpp"
#include "run/run_host.hpp"
#include "writeback/undo_copy.hpp"

namespace varnel {

// The backup copy beside the program file: its whole path with ".BAK" appended.
std::string backupPathFor(std::string_view programPath);

// The backup and undo copies of the program file as it is on disk, staged in `files` before the
// program file, which goes in place after them.
struct SafetyCopies {
    FileTransaction files;
    std::filesystem::path undoPath;  // the undo copy's name, for its record; empty when none is made
    // Once the program file is saved: records it beside the undo copy as the file that the copy
    // may be restored onto. A copy that cannot be recorded is deleted, as no restore would take it.
    void recordUndoOrigin(const std::string& programPath, const std::filesystem::path& programFile);
};

// Stages the copies that were asked for of the program file at `programFile` (named `programPath`
// by the user: the backup goes beside that name). `undoCopy` is the name the window holds for its
// undo copy; none when no copy is wanted, an empty path when no name could be had. Stops the run
// when a copy could not be made; nothing has then been changed.
Result<void> stageSafetyCopies(const std::string& programPath, const std::filesystem::path& programFile,
                               bool backupOriginal, const std::optional<std::filesystem::path>& undoCopy,
                               SafetyCopies& copies);

// Holds the program file for a write-back or restore; stops the run when another run holds it or
// the file cannot be written. A program file that does not exist is no stop: there is no lock then
// and the run goes on as before.
Result<std::optional<FileLock>> lockProgramFile(const std::string& programPath);

// Copies the undo copy at `undoCopyPath` back over the program file and deletes its ".BAK" copy;
// refused when the program file is not the one the copy's record names, or has changed since the
// write-back saved it. The copy stays, so that the restore can be repeated.
RunOutcome restoreProgramFile(const std::string& programPath, const std::filesystem::path& undoCopyPath, RunHost& host);

// Starts the program as a new process in its own folder, its path the only argument; a message
// only on failure, none when the user turns down the administrator prompt.
RunOutcome testRunProgramFile(const std::string& programPath, RunHost& host);

// The command line's restore: puts the program file back from its ".BAK" copy and deletes
// that copy, or says that there is none.
RunOutcome restoreFromBackupCopy(const std::string& programPath, RunHost& host);

}  // namespace varnel
