#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "run/run_host.hpp"
#include "platform/staged_file.hpp"
#include "writeback/undo_copy.hpp"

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
    std::filesystem::path undoPath;  // the undo copy's name, for its record
    // Puts the copies in place over the old ones, after which the program file may be replaced;
    // the message that stops the run when one could not be put in place, after the copies already
    // put in place have been put back.
    std::optional<std::string> publish();
    // Puts the old copies and the old undo record back, when the program file could not be
    // replaced after publish(); false when one of them could not be.
    bool revert();
    // Once the program file is saved: records it beside the undo copy as the file that the copy
    // may be restored onto. A copy that cannot be recorded is deleted, as no restore would take it.
    void recordUndoOrigin(const std::string& programPath, const std::filesystem::path& programFile);

private:
    std::optional<std::string> oldUndoRecord;  // the record publish() deleted, for revert()
    bool backupPublished = false;
    bool undoPublished = false;
};

// Stages the copies that were asked for of the program file at `programFile` (named `programPath`
// by the user: the backup goes beside that name). `undoCopy` is the name the window holds for its
// undo copy; none when no copy is wanted, an empty path when no name could be had. Returns the
// message that stops the run when a copy could not be made; nothing has then been changed.
std::optional<std::string> stageSafetyCopies(const std::string& programPath, const std::filesystem::path& programFile,
                                             bool backupOriginal, const std::optional<std::filesystem::path>& undoCopy,
                                             SafetyCopies& copies);

// Holds the program file for a write-back or restore; none, with the message that stops the run,
// when another run holds it or the file cannot be written. A program file that does not exist is
// no stop: `lock` stays empty and the run goes on as before.
std::optional<RunStop> lockProgramFile(const std::string& programPath, std::optional<FileLock>& lock);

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
