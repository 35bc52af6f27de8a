#include "writeback/safety_copies.hpp"

#include <random>
#include <system_error>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "writeback/writeback_run.hpp"

namespace varnel {
namespace {

constexpr std::string_view undoCopyName = "wevo731.tmp";
constexpr std::string_view untouched = "程序文件未被修改。";

// Makes `to` hold what the program file `from` holds now, replacing `to` atomically. The program
// file is only ever replaced by a rename, never rewritten in place, so a second name for the
// same file is as good as a copy: nothing is copied and its data is on the disk already. Where
// the system refuses the link (another file system, no links there, a symlink), it is copied.
bool preserveProgramFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(from, error))) {
        std::random_device seed;
        std::filesystem::path temporary = to;
        temporary += ".tmp" + std::to_string(std::mt19937_64(seed())() % 1000000000ULL);
        if (std::filesystem::create_hard_link(from, temporary, error), !error) {
            std::filesystem::rename(temporary, to, error);
            const bool renamed = !error;
            // A rename onto another name of the same file does nothing: the temporary stays.
            std::filesystem::remove(temporary, error);
            if (renamed) return true;
        }
    }
    return copyFile(from, to);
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

std::optional<std::string> makeSafetyCopies(const std::string& programPath, bool backupOriginal, bool undoCopy) {
    const std::filesystem::path program = pathFromUtf8(programPath);
    if (backupOriginal) {
        const std::string backup = backupPathFor(programPath);
        if (!preserveProgramFile(program, pathFromUtf8(backup)))
            return "备份文件“" + backup + "”写入失败！" + std::string(untouched);
    }
    if (undoCopy) {
        const std::optional<std::filesystem::path> undo = undoCopyPath();
        if (!undo)
            return "无法建立存放还原副本“" + std::string(undoCopyName) + "”的私有临时文件夹！" +
                   std::string(untouched);
        if (!preserveProgramFile(program, *undo)) return "还原副本“" + pathToUtf8(*undo) + "”写入失败！" + std::string(untouched);
    }
    return std::nullopt;
}

RunOutcome restoreProgramFile(const std::string& programPath, RunHost& host) {
    const std::optional<std::filesystem::path> undo = undoCopyPath();
    if (programPath.empty() || !undo || !fileExists(*undo) || !copyFile(*undo, pathFromUtf8(programPath)))
        return stopRun(host, "还原失败！请检验文件是否正在被使用。");
    deleteFile(pathFromUtf8(backupPathFor(programPath)));
    return completeRun(host, "还原成功！");
}

RunOutcome restoreFromBackupCopy(const std::string& programPath, RunHost& host) {
    const std::string backup = backupPathFor(programPath);
    if (!fileExists(pathFromUtf8(backup)))
        return stopRun(host, "没有找到备份文件“" + backup + "”，无法还原！");
    if (!copyFile(pathFromUtf8(backup), pathFromUtf8(programPath)))
        return stopRun(host, "还原失败！请检验文件是否正在被使用。");
    deleteFile(pathFromUtf8(backup));
    return completeRun(host, "还原成功！");
}

RunOutcome testRunProgramFile(const std::string& programPath, RunHost& host) {
    if (!startDetachedProcess(pathFromUtf8(programPath))) return stopRun(host, "此文件不能被运行！");
    // A started program shows nothing here; the outcome carries no message to show.
    return RunOutcome{true, {}};
}

}  // namespace varnel
