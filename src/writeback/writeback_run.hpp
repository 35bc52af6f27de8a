#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/run_host.hpp"

namespace varnel {

// What the write-back button hands over, taken once when the run starts.
struct WriteBackOptions {
    std::string programPath, comparisonPath;
    bool padWithSpaces = false, wholeSentence = false, adjustLengthMarker = false, useRange = false;
    std::string rangeMin, rangeMax;  // as typed
    bool unicodeWriteBack = false, borrowZeroBytes = true, backupOriginal = true;
    // The window keeps an undo copy for its restore button; the command line has no use for one
    // and leaves the window's alone.
    bool makeUndoCopy = true;
};

// Checks the inputs in their fixed order, verifies and places every selected entry in memory,
// and only when all have passed writes the report, the backup, the undo copy and then the
// program file. Shows exactly one message.
RunOutcome runWriteBack(const WriteBackOptions& options, RunHost& host);

// Copies the undo copy back over the program file and deletes its ".BAK" copy.
RunOutcome restoreProgramFile(const std::string& programPath, RunHost& host);

// Starts the program as a new process, its path the only argument; a message only on failure.
RunOutcome testRunProgramFile(const std::string& programPath, RunHost& host);

// "wevo731.tmp" in the private per-user folder; none when no such folder can be had.
std::optional<std::filesystem::path> undoCopyPath();
// Deletes the undo copy; a missing one is no error.
void deleteUndoCopy();

// The write-back method and length-marker box that the comparison file's name stands for.
struct WriteBackSettings {
    bool unicodeWriteBack;
    bool adjustLengthMarker;
};
WriteBackSettings writeBackSettingsForComparisonPath(std::string_view path);

}  // namespace varnel
