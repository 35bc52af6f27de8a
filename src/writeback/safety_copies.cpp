#include "writeback/safety_copies.hpp"

#include "platform/file_messages.hpp"
#include "platform/process.hpp"

namespace varnel {
namespace {

constexpr std::string_view restoreFailed = "还原失败！请检验文件是否正在被使用。";

// Copies `from` over the program file while holding the program, then deletes `copyToDelete`.
RunOutcome restoreFrom(const std::filesystem::path& from, const std::string& programPath,
                       const std::filesystem::path& copyToDelete, RunHost& host) {
    std::optional<FileLock> lock;
    if (const std::optional<RunStop> refusal = lockProgramFile(programPath, lock))
        return stopRun(host, StopReason::RestoreFailed, std::string(restoreFailed) + "\r\n\r\n" + refusal->message);
    if (!copyFile(from, lock ? lock->path() : pathFromUtf8(programPath))) {
        // The copy itself may be what cannot be read.
        const FileCause cause = readFailureCause(pathToUtf8(from));
        return stopRun(host, StopReason::RestoreFailed,
                       std::string(restoreFailed) +
                           (cause == FileCause::ReadError ? std::string() : fileCauseNote(cause, pathToUtf8(from))));
    }
    deleteFile(copyToDelete);
    return completeRun(host, "还原成功！");
}

}  // namespace

std::string backupPathFor(std::string_view programPath) { return std::string(programPath) + ".BAK"; }

std::optional<std::string> SafetyCopies::publish() {
    if (backup.file) {
        if (!backup.file->publishRevertibly()) return backup.failedMessage;
        backupPublished = true;
    }
    if (undo.file) {
        // The old record must not vouch for the new copy: until this run has saved the program
        // file and recorded it, the copy has none and a restore is refused.
        oldUndoRecord = readWholeFile(undoOriginPath(undoPath));
        deleteFile(undoOriginPath(undoPath));
        if (!undo.file->publishRevertibly()) {
            revert();
            return undo.failedMessage;
        }
        undoPublished = true;
    }
    return std::nullopt;
}

bool SafetyCopies::revert() {
    // In the reverse order of publish(). The old record goes back only with its old copy: a new
    // copy without a record is one that no restore takes.
    bool ok = !undoPublished || undo.file->revert();
    if (ok && oldUndoRecord)
        ok = writeFileAtomically(undoOriginPath(undoPath), *oldUndoRecord, StagedFile::Target::Derived);
    if (backupPublished && !backup.file->revert()) ok = false;
    oldUndoRecord.reset();
    undoPublished = backupPublished = false;
    return ok;
}

void SafetyCopies::recordUndoOrigin(const std::string& programPath, const std::filesystem::path& programFile) {
    if (!undo.file) return;
    const std::optional<UndoOrigin> origin = originOf(programPath, programFile);
    if (!origin || !recordUndoCopy(UndoCopy{undoPath, *origin})) deleteUndoCopy(undoPath);
}

std::optional<std::string> stageSafetyCopies(const std::string& programPath, const std::filesystem::path& programFile,
                                             bool backupOriginal, const std::optional<std::filesystem::path>& undoCopy,
                                             SafetyCopies& copies) {
    if (backupOriginal) {
        const std::string backup = backupPathFor(programPath);
        copies.backup.failedMessage = "备份文件“" + backup + "”写入失败！" + std::string(programUntouched);
        copies.backup.file = StagedFile::preserve(programFile, pathFromUtf8(backup), StagedFile::Target::Derived);
        if (!copies.backup.file) return copies.backup.failedMessage;
    }
    if (undoCopy) {
        if (undoCopy->empty())
            return "无法建立存放还原副本“" + std::string(firstUndoCopyName) + "”的私有临时文件夹！" +
                   std::string(programUntouched);
        copies.undoPath = *undoCopy;
        copies.undo.failedMessage = "还原副本“" + pathToUtf8(*undoCopy) + "”写入失败！" + std::string(programUntouched);
        copies.undo.file = StagedFile::preserve(programFile, *undoCopy, StagedFile::Target::Derived);
        if (!copies.undo.file) return copies.undo.failedMessage;
    }
    return std::nullopt;
}

std::optional<RunStop> lockProgramFile(const std::string& programPath, std::optional<FileLock>& lock) {
    LockFailure failure = LockFailure::None;
    lock = FileLock::acquire(pathFromUtf8(programPath), failure);
    switch (failure) {
        case LockFailure::None:
            // Windows replaces no running program: stopped here, before any copy is made, rather
            // than at the last rename.
            if (!lock->replaceableNow()) {
                lock.reset();
                return RunStop{StopReason::FileBusy, "程序文件“" + programPath +
                                                         "”正在运行或已被其他程序打开，无法替换。请关闭它后再试。" +
                                                         std::string(programUntouched)};
            }
            return std::nullopt;
        case LockFailure::Missing: return std::nullopt;
        case LockFailure::Busy:
            return RunStop{StopReason::FileBusy,
                           lockFailedMessage(programPath, failure) + std::string(programUntouched)};
        case LockFailure::ReadOnly:
            return RunStop{StopReason::WriteFailed,
                           lockFailedMessage(programPath, failure) + std::string(programUntouched)};
        case LockFailure::NotRegular:
        case LockFailure::Unavailable: break;
    }
    return RunStop{StopReason::ReadFailed, lockFailedMessage(programPath, failure) + std::string(programUntouched)};
}

RunOutcome restoreProgramFile(const std::string& programPath, const std::filesystem::path& undoCopyPath,
                              RunHost& host) {
    const auto refuse = [&host] { return stopRun(host, StopReason::RestoreFailed, std::string(restoreFailed)); };
    const std::optional<UndoCopy> undo = findUndoCopy(undoCopyPath);
    if (programPath.empty() || !undo) return refuse();
    std::optional<FileLock> lock;
    if (const std::optional<RunStop> refusal = lockProgramFile(programPath, lock))
        return stopRun(host, StopReason::RestoreFailed, std::string(restoreFailed) + "\r\n\r\n" + refusal->message);
    if (!lock)
        return stopRun(host, StopReason::RestoreFailed,
                       std::string(restoreFailed) + fileCauseNote(FileCause::Missing, programPath));
    // Only onto the file the write-back left, as it left it: any other file, or this one changed
    // since, would lose what it holds now.
    const std::optional<UndoOrigin> now = originOf(programPath, lock->path());
    if (!now || !now->sameFileAs(undo->origin) || !copyFile(undo->path, lock->path())) return refuse();
    deleteFile(pathFromUtf8(backupPathFor(programPath)));
    // The copy stays for another restore, which must now find the file as restored. Should the
    // record not be rewritten, the old one refuses that restore, as the file has changed.
    if (const std::optional<UndoOrigin> restored = originOf(programPath, lock->path()))
        recordUndoCopy(UndoCopy{undo->path, *restored});
    return completeRun(host, "还原成功！");
}

RunOutcome restoreFromBackupCopy(const std::string& programPath, RunHost& host) {
    const std::string backup = backupPathFor(programPath);
    if (!fileExists(pathFromUtf8(backup)))
        return stopRun(host, StopReason::FileMissing, "没有找到备份文件“" + backup + "”，无法还原！");
    return restoreFrom(pathFromUtf8(backup), programPath, pathFromUtf8(backup), host);
}

RunOutcome testRunProgramFile(const std::string& programPath, RunHost& host) {
    switch (startProgramFile(pathFromUtf8(programPath))) {
        case ProgramStart::Started: break;
        case ProgramStart::Failed: return stopRun(host, StopReason::CannotRun, "此文件不能被运行！");
        case ProgramStart::NeedsWine:
            return stopRun(host, StopReason::CannotRun,
                           "此文件不能被运行！\r\n\r\n在 Linux 上运行 Windows 程序需要安装 Wine。");
        case ProgramStart::Cancelled:
            // The user turned down the administrator prompt just now: there is nothing to tell.
            return RunOutcome{false, {}, {}, StopReason::CannotRun};
    }
    // A started program shows nothing here; the outcome carries no message to show.
    return RunOutcome{true, {}};
}

}  // namespace varnel
