#include "run/messages.hpp"

#include <filesystem>
#include <system_error>

namespace varnel {

namespace {

struct LockCause {
    FileCause cause;
    std::string path;      // the file, or its folder when that is what is missing
    bool writing = false;  // the permission missing is the one to write
};

// A missing file named by its folder when that is missing too: the file would have been made.
LockCause missingCauseOf(const std::string& path) {
    const std::filesystem::path folder = pathFromUtf8(path).parent_path();
    std::error_code error;
    if (folder.empty() || std::filesystem::exists(folder, error)) return {FileCause::Missing, path};
    return {FileCause::Missing, pathToUtf8(folder)};
}

LockCause lockCauseOf(const std::string& path, LockFailure failure) {
    switch (failure) {
        case LockFailure::Missing: return missingCauseOf(path);
        case LockFailure::Busy: return {FileCause::Held, path};
        case LockFailure::ReadOnly: return {FileCause::NoPermission, path, true};
        case LockFailure::None:
        case LockFailure::NotRegular:
        case LockFailure::Unavailable: break;
    }
    const FileCause cause = readFailureCause(path);
    // A file that opens for reading and yet cannot be locked: what is refused is writing it.
    if (cause == FileCause::ReadError) return {FileCause::NoPermission, path, true};
    if (cause == FileCause::Missing) {
        // Not made, in a folder that is there: for want of permission.
        const std::filesystem::path folder = pathFromUtf8(path).parent_path();
        std::error_code error;
        if (folder.empty() || std::filesystem::is_directory(folder, error))
            return {FileCause::NoPermission, path, true};
        return missingCauseOf(path);
    }
    return {cause, path};
}

}  // namespace

std::string fileCauseText(FileCause cause, const std::string& path, bool writing) {
    const std::string quoted = "“" + path + "”";
    switch (cause) {
        case FileCause::Missing: return quoted + "不存在。";
        case FileCause::Folder: return quoted + "是一个文件夹，不是文件。";
        case FileCause::NotRegular: return quoted + "不是普通文件。";
        case FileCause::Held: return quoted + "正在被其它程序使用，请关闭它或等它结束后再试。";
        case FileCause::NoPermission: return std::string(writing ? "没有写入" : "没有读取") + quoted + "的权限。";
        case FileCause::ReadError: break;
    }
    return "读取" + quoted + "时出错，文件未能读完！";
}

std::string readFailedMessage(const std::string& path) { return fileCauseText(readFailureCause(path), path); }

std::string lockFailedMessage(const std::string& path, LockFailure failure) {
    const LockCause why = lockCauseOf(path, failure);
    return fileCauseText(why.cause, why.path, why.writing);
}

std::string fileCauseNote(FileCause cause, const std::string& path, bool writing) {
    return "\r\n\r\n" + fileCauseText(cause, path, writing);
}

std::string lockFailureNote(const std::string& path, LockFailure failure) {
    return "\r\n\r\n" + lockFailedMessage(path, failure);
}

std::string writeFailedMessage(const std::string& path) { return "写入“" + path + "”失败！请检查磁盘空间和写入权限。"; }

std::string backupFailedMessage(const std::string& backupPath, std::string_view untouched) {
    return "写入备份文件“" + backupPath + "”失败！" + std::string(untouched);
}

std::string missingInputMessage(std::string_view text, const std::string& path) {
    const FileCause cause = readFailureCause(path);
    return std::string(text) + (cause == FileCause::Missing ? std::string() : fileCauseNote(cause, path));
}

std::string programOpenFailedMessage(const std::string& programPath) {
    return "读取“" + programPath + "”失败！请检查文件是否正在被其它程序使用，并且共享方式设置为“禁止读”。" +
           fileCauseNote(readFailureCause(programPath), programPath);
}

std::string comparisonLockedMessage(const std::string& comparisonPath, LockFailure failure) {
    return " 请检查文件“" + comparisonPath + "”是否正在被其它程序使用，并且共享方式设置为“禁止写”。" +
           lockFailureNote(comparisonPath, failure);
}

std::string programReadFailedMessage(const std::string& programPath) {
    return readFailedMessage(programPath) + std::string(programUntouched);
}

std::string programWriteFailedMessage(const std::string& programPath) {
    return writeFailedMessage(programPath) + std::string(programUntouched);
}

std::string outOfMemoryReadingMessage(const std::string& path) {
    return "内存不足，无法读入“" + path + "”！" + std::string(programUntouched);
}

std::string programInUseMessage(const std::string& programPath) {
    return "程序文件“" + programPath + "”正在运行或已被其他程序打开，无法替换。请关闭它后再试。" +
           std::string(programUntouched);
}

std::string programBackupFailedMessage(const std::string& backupPath) {
    return "备份文件“" + backupPath + "”写入失败！" + std::string(programUntouched);
}

std::string undoCopyFailedMessage(const std::string& undoCopyPath) {
    return "还原副本“" + undoCopyPath + "”写入失败！" + std::string(programUntouched);
}

std::string undoFolderMissingMessage(std::string_view undoCopyName) {
    return "无法建立存放还原副本“" + std::string(undoCopyName) + "”的私有临时文件夹！" + std::string(programUntouched);
}

std::string backupMissingMessage(const std::string& backupPath) {
    return "没有找到备份文件“" + backupPath + "”，无法还原！";
}

StopReason lockStopReason(LockFailure failure, StopReason otherwise) {
    switch (failure) {
        case LockFailure::Busy: return StopReason::FileBusy;
        case LockFailure::ReadOnly: return StopReason::WriteFailed;
        case LockFailure::None:
        case LockFailure::Missing:
        case LockFailure::NotRegular:
        case LockFailure::Unavailable: break;
    }
    return otherwise;
}

RunStop lockStop(const std::string& path, LockFailure failure, StopReason otherwise, std::string_view untouched) {
    return {lockStopReason(failure, otherwise), lockFailedMessage(path, failure) + std::string(untouched)};
}

}  // namespace varnel
