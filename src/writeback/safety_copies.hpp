#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "platform/run_host.hpp"
#include "platform/staged_file.hpp"

namespace varnel {

// Said after every stop of a write-back: the program file is as it was.
inline constexpr std::string_view programUntouched = "程序文件未被修改。";

// The backup copy beside the program file: its whole path with ".BAK" appended.
std::string backupPathFor(std::string_view programPath);

// The backup and undo copies of the program file as it is on disk, finished but not yet in place.
struct SafetyCopies {
    struct Copy {
        std::optional<StagedFile> file;
        std::string failedMessage;
    };
    Copy backup;
    Copy undo;
    // Puts the copies in place over the old ones, after which the program file may be replaced;
    // the message that stops the run when one could not be put in place.
    std::optional<std::string> publish();
};

// Stages the copies that were asked for of the program file at `programFile` (named `programPath`
// by the user: the backup goes beside that name). Returns the message that stops the run when a
// copy could not be made; nothing has then been changed.
std::optional<std::string> stageSafetyCopies(const std::string& programPath, const std::filesystem::path& programFile,
                                             bool backupOriginal, bool undoCopy, SafetyCopies& copies);

// Holds the program file for a write-back or restore; none, with the message that stops the run,
// when another run holds it or the file cannot be written. A program file that does not exist is
// no stop: `lock` stays empty and the run goes on as before.
std::optional<RunStop> lockProgramFile(const std::string& programPath, std::optional<FileLock>& lock);

// Copies the undo copy back over the program file and deletes its ".BAK" copy.
RunOutcome restoreProgramFile(const std::string& programPath, RunHost& host);

// Starts the program as a new process, its path the only argument; a message only on failure.
RunOutcome testRunProgramFile(const std::string& programPath, RunHost& host);

// "wevo731.tmp" in the private per-user folder; none when no such folder can be had.
std::optional<std::filesystem::path> undoCopyPath();
// Deletes the undo copy; a missing one is no error.
void deleteUndoCopy();

// The command line's restore: puts the program file back from its ".BAK" copy and deletes
// that copy, or says that there is none.
RunOutcome restoreFromBackupCopy(const std::string& programPath, RunHost& host);

}  // namespace varnel
