#include "writeback/safety_copies.hpp"

#include "platform/process.hpp"

namespace varnel {
namespace {

constexpr std::string_view undoCopyName = "wevo731.tmp";
constexpr std::string_view restoreFailed = "还原失败！请检验文件是否正在被使用。";

// Copies `from` over the program file while holding the program, then deletes `copyToDelete`.
RunOutcome restoreFrom(const std::filesystem::path& from, const std::string& programPath,
                       const std::filesystem::path& copyToDelete, RunHost& host) {
    std::optional<FileLock> lock;
    if (lockProgramFile(programPath, lock)) return stopRun(host, StopReason::RestoreFailed, std::string(restoreFailed));
    if (!copyFile(from, lock ? lock->path() : pathFromUtf8(programPath)))
        return stopRun(host, StopReason::RestoreFailed, std::string(restoreFailed));
    deleteFile(copyToDelete);
    return completeRun(host, "还原成功！");
}

}  // namespace

std::string backupPathFor(std::string_view programPath) { return std::string(programPath) + ".BAK"; }

std::optional<std::filesystem::path> undoCopyPath() {
    // Never a shared temporary folder: another user could plant the file there or read it.
    std::optional<std::filesystem::path> folder = privateUserFolder();
    if (!folder) return std::nullopt;
    return *folder / undoCopyName;
}

void deleteUndoCopy() {
    if (const std::optional<std::filesystem::path> path = undoCopyPath()) deleteFile(*path);
}

std::optional<std::string> SafetyCopies::publish() {
    for (Copy* copy : {&backup, &undo})
        if (copy->file && !copy->file->publish()) return copy->failedMessage;
    return std::nullopt;
}

std::optional<std::string> stageSafetyCopies(const std::string& programPath, const std::filesystem::path& programFile,
                                             bool backupOriginal, bool undoCopy, SafetyCopies& copies) {
    if (backupOriginal) {
        const std::string backup = backupPathFor(programPath);
        copies.backup.failedMessage = "备份文件“" + backup + "”写入失败！" + std::string(programUntouched);
        copies.backup.file = StagedFile::preserve(programFile, pathFromUtf8(backup));
        if (!copies.backup.file) return copies.backup.failedMessage;
    }
    if (undoCopy) {
        const std::optional<std::filesystem::path> undo = undoCopyPath();
        if (!undo)
            return "无法建立存放还原副本“" + std::string(undoCopyName) + "”的私有临时文件夹！" +
                   std::string(programUntouched);
        copies.undo.failedMessage = "还原副本“" + pathToUtf8(*undo) + "”写入失败！" + std::string(programUntouched);
        copies.undo.file = StagedFile::preserve(programFile, *undo);
        if (!copies.undo.file) return copies.undo.failedMessage;
    }
    return std::nullopt;
}

std::optional<RunStop> lockProgramFile(const std::string& programPath, std::optional<FileLock>& lock) {
    LockFailure failure = LockFailure::None;
    lock = FileLock::acquire(pathFromUtf8(programPath), failure);
    switch (failure) {
        case LockFailure::None:
        case LockFailure::Missing: return std::nullopt;
        case LockFailure::Busy:
            return RunStop{StopReason::FileBusy, "程序文件“" + programPath +
                                                     "”正在被另一个回写或还原操作使用，请等它结束后再试。" +
                                                     std::string(programUntouched)};
        case LockFailure::ReadOnly:
            return RunStop{StopReason::WriteFailed,
                           "写入“" + programPath + "”失败！请检查磁盘空间和写入权限。" + std::string(programUntouched)};
        case LockFailure::NotRegular:
        case LockFailure::Unavailable: break;
    }
    return RunStop{StopReason::ReadFailed,
                   "读取“" + programPath + "”失败！请检查文件的读取权限。" + std::string(programUntouched)};
}

RunOutcome restoreProgramFile(const std::string& programPath, RunHost& host) {
    const std::optional<std::filesystem::path> undo = undoCopyPath();
    if (programPath.empty() || !undo || !fileExists(*undo))
        return stopRun(host, StopReason::RestoreFailed, std::string(restoreFailed));
    return restoreFrom(*undo, programPath, pathFromUtf8(backupPathFor(programPath)), host);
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
    }
    // A started program shows nothing here; the outcome carries no message to show.
    return RunOutcome{true, {}};
}

}  // namespace varnel
