#include "writeback/safety_copies.hpp"

#include <memory>
#include <new>
#include <utility>

#include "platform/process.hpp"
#include "run/messages.hpp"
#include "run/run_frame.hpp"

namespace varnel {
namespace {

// Copies `from` over the program file while holding the program, then deletes `copyToDelete`.
RunOutcome restoreFrom(const std::filesystem::path& from, const std::string& programPath,
                       const std::filesystem::path& copyToDelete, RunHost& host) {
    Result<std::optional<FileLock>> locked = lockProgramFile(programPath);
    if (!locked)
        return stopRun(host, StopReason::RestoreFailed,
                       std::string(restoreFailedMessage) + "\r\n\r\n" + locked.stop().message);
    const std::optional<FileLock>& lock = *locked;
    if (!copyFile(from, lock ? lock->path() : pathFromUtf8(programPath))) {
        // The copy itself may be what cannot be read.
        const FileCause cause = readFailureCause(pathToUtf8(from));
        return stopRun(host, StopReason::RestoreFailed,
                       std::string(restoreFailedMessage) +
                           (cause == FileCause::ReadError ? std::string() : fileCauseNote(cause, pathToUtf8(from))));
    }
    deleteFile(copyToDelete);
    return completeRun(host, std::string(restoreSucceededMessage));
}

// Whether both files can be read and hold the same bytes.
bool sameContent(const std::filesystem::path& first, const std::filesystem::path& second) {
    try {
        const std::optional<LoadedFile> a = LoadedFile::open(first);
        if (!a) return false;
        const std::optional<LoadedFile> b = LoadedFile::open(second);
        return b && a->bytes() == b->bytes();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

std::string backupPathFor(std::string_view programPath) { return std::string(programPath) + ".BAK"; }

void SafetyCopies::recordUndoOrigin(const std::string& programPath, const std::filesystem::path& programFile) {
    if (undoPath.empty()) return;
    const std::optional<UndoOrigin> origin = originOf(programPath, programFile);
    if (!origin || !recordUndoCopy(UndoCopy{undoPath, *origin})) deleteUndoCopy(undoPath);
}

Result<void> stageSafetyCopies(const std::string& programPath, const std::filesystem::path& programFile,
                               bool backupOriginal, const std::optional<std::filesystem::path>& undoCopy,
                               SafetyCopies& copies) {
    if (backupOriginal) {
        const std::string backup = backupPathFor(programPath);
        if (Result<void> staged = copies.files.stageCopy(
                programFile, pathFromUtf8(backup), {StopReason::BackupFailed, programBackupFailedMessage(backup)});
            !staged)
            return staged;
    }
    if (undoCopy) {
        if (undoCopy->empty()) return RunStop{StopReason::BackupFailed, undoFolderMissingMessage(firstUndoCopyName)};
        // The old record must not vouch for the new copy: until this run has saved the program
        // file and recorded it, the copy has none and a restore is refused. The old record goes
        // back only with its old copy: a new copy without a record is one that no restore takes.
        const std::filesystem::path record = undoOriginPath(*undoCopy);
        auto oldRecord = std::make_shared<std::optional<std::string>>();
        FileTransaction::Companion companion{
            [record, oldRecord] {
                *oldRecord = readWholeFile(record);
                deleteFile(record);
            },
            [record, oldRecord] {
                const std::optional<std::string> old = std::exchange(*oldRecord, std::nullopt);
                return !old || writeFileAtomically(record, *old, StagedFile::Target::Derived);
            }};
        if (Result<void> staged = copies.files.stageCopy(
                programFile, *undoCopy, {StopReason::BackupFailed, undoCopyFailedMessage(pathToUtf8(*undoCopy))},
                std::move(companion));
            !staged)
            return staged;
        copies.undoPath = *undoCopy;
    }
    return {};
}

Result<std::optional<FileLock>> lockProgramFile(const std::string& programPath) {
    LockFailure failure = LockFailure::None;
    std::optional<FileLock> lock = FileLock::acquire(pathFromUtf8(programPath), failure);
    switch (failure) {
        case LockFailure::None:
            // Windows replaces no running program: stopped here, before any copy is made, rather
            // than at the last rename.
            if (!lock->replaceableNow()) return RunStop{StopReason::FileBusy, programInUseMessage(programPath)};
            return {std::move(lock)};
        case LockFailure::Missing: return std::optional<FileLock>();
        case LockFailure::Busy:
        case LockFailure::ReadOnly:
        case LockFailure::NotRegular:
        case LockFailure::Unavailable: break;
    }
    return lockStop(programPath, failure, StopReason::ReadFailed, programUntouched);
}

RunOutcome restoreProgramFile(const std::string& programPath, const std::filesystem::path& undoCopyPath,
                              RunHost& host) {
    const auto refuse = [&host] { return stopRun(host, StopReason::RestoreFailed, std::string(restoreFailedMessage)); };
    const std::optional<UndoCopy> undo = findUndoCopy(undoCopyPath);
    if (programPath.empty() || !undo) return refuse();
    Result<std::optional<FileLock>> locked = lockProgramFile(programPath);
    if (!locked)
        return stopRun(host, StopReason::RestoreFailed,
                       std::string(restoreFailedMessage) + "\r\n\r\n" + locked.stop().message);
    const std::optional<FileLock>& lock = *locked;
    if (!lock)
        return stopRun(host, StopReason::RestoreFailed,
                       std::string(restoreFailedMessage) + fileCauseNote(FileCause::Missing, programPath));
    // Only onto the file the write-back left, as it left it: any other file, or this one changed
    // since, would lose what it holds now.
    const std::optional<UndoOrigin> now = originOf(programPath, lock->path());
    if (!now || !now->sameFileAs(undo->origin) || !copyFile(undo->path, lock->path())) return refuse();
    // The backup goes only when it is what was just put back: one that holds an older state (a
    // run from the original, or one without a backup) is the last copy of that state.
    const std::filesystem::path backup = pathFromUtf8(backupPathFor(programPath));
    if (sameContent(backup, lock->path())) deleteFile(backup);
    // The copy stays for another restore, which must now find the file as restored. Should the
    // record not be rewritten, the old one refuses that restore, as the file has changed.
    if (const std::optional<UndoOrigin> restored = originOf(programPath, lock->path()))
        recordUndoCopy(UndoCopy{undo->path, *restored});
    return completeRun(host, std::string(restoreSucceededMessage));
}

RunOutcome restoreFromBackupCopy(const std::string& programPath, RunHost& host) {
    const std::string backup = backupPathFor(programPath);
    if (!fileExists(pathFromUtf8(backup))) return stopRun(host, StopReason::FileMissing, backupMissingMessage(backup));
    return restoreFrom(pathFromUtf8(backup), programPath, pathFromUtf8(backup), host);
}

RunOutcome testRunProgramFile(const std::string& programPath, RunHost& host) {
    switch (startProgramFile(pathFromUtf8(programPath))) {
        case ProgramStart::Started: break;
        case ProgramStart::Failed: return stopRun(host, StopReason::CannotRun, std::string(cannotRunMessage));
        case ProgramStart::NeedsWine:
            return stopRun(host, StopReason::CannotRun, std::string(cannotRunMessage) + std::string(needsWineNote));
        case ProgramStart::Cancelled:
            // The user turned down the administrator prompt just now: there is nothing to tell.
            return RunOutcome{false, {}, {}, StopReason::CannotRun};
    }
    // A started program shows nothing here; the outcome carries no message to show.
    return RunOutcome{true, {}};
}

}  // namespace varnel
