// A test run of the program file on POSIX: scripts, execute bits, the working folder, the console
// and Wine for Windows programs; and the copies of a write-back whose last rename fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.hpp"
#include "support/append_only_posix.hpp"
#include "support/environment.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"
#include "support/wine_prefix.hpp"
#include "writeback/safety_copies.hpp"
#include "writeback/test_files.hpp"
#include "writeback/test_run_fixture.hpp"
#include "writeback/writeback_run.hpp"

namespace varnel {
namespace {

using testing::setAppendOnly;

using varnel::testing::readBytes;
using varnel::testing::TempDir;
using varnel::testing::writeBytes;

std::string waitForFile(const std::filesystem::path& path) {
    for (int k = 0; k < 500 && !fileExists(path); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return readBytes(path);
}

TEST(TestRunProgramFile, StartsTheFileDirectlyWithItsPathAlone) {
    TempDir dir;
    // Spaces and shell syntax in the name are only a name: no shell ever sees it.
    const std::filesystem::path program = dir / "my prog; touch injected";
    writeBytes(program,
               "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$0\" > \"$(dirname \"$0\")/ran.tmp\"\n"
               "mv \"$(dirname \"$0\")/ran.tmp\" \"$(dirname \"$0\")/ran\"\n");
    ::chmod(program.c_str(), 0755);
    RecordingRunHost host;
    EXPECT_TRUE(testRunProgramFile(pathToUtf8(program), host).completed);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(waitForFile(dir / "ran"), "0|" + program.string());
    EXPECT_FALSE(fileExists(dir / "injected"));
    EXPECT_FALSE(fileExists(std::filesystem::current_path() / "injected"));
}

TEST(TestRunProgramFile, SaysWhenTheFileCannotBeRun) {
    TempDir dir;
    const std::filesystem::path notExecutable = dir / "plain.exe";
    writeBytes(notExecutable, "#!/bin/sh\ntouch should-not-run\n");
    // Executable but no program: a shell would run it as a script; a direct start refuses it.
    const std::filesystem::path noProgram = dir / "script without interpreter";
    writeBytes(noProgram, "touch \"$(dirname \"$0\")/shell-ran\"\n");
    ::chmod(noProgram.c_str(), 0755);
    for (const std::string& path : {pathToUtf8(notExecutable), pathToUtf8(noProgram), pathToUtf8(dir / "missing"),
                                    pathToUtf8(dir.path()), std::string()}) {
        RecordingRunHost host;
        EXPECT_FALSE(testRunProgramFile(path, host).completed) << path;
        EXPECT_EQ(host.messages, std::vector<std::string>{"此文件不能被运行！"}) << path;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fileExists(dir / "shell-ran"));
}

// What this process writes to its standard output and error while the object lives goes to a
// file instead; release() puts the two back and returns what the file holds by then.
class CapturedOutput {
public:
    explicit CapturedOutput(const std::filesystem::path& file) : file_(file) {
        std::fflush(stdout);
        std::fflush(stderr);
        const int capture = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        savedOut_ = ::dup(STDOUT_FILENO);
        savedError_ = ::dup(STDERR_FILENO);
        ::dup2(capture, STDOUT_FILENO);
        ::dup2(capture, STDERR_FILENO);
        ::close(capture);
    }
    ~CapturedOutput() { release(); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::string release() {
        if (savedOut_ >= 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(savedOut_, STDOUT_FILENO);
            ::dup2(savedError_, STDERR_FILENO);
            ::close(savedOut_);
            ::close(savedError_);
            savedOut_ = savedError_ = -1;
        }
        return readBytes(file_);
    }

private:
    std::filesystem::path file_;
    int savedOut_ = -1;
    int savedError_ = -1;
};

// Started from another folder, by its whole path or one relative to that folder, the program runs
// in its own folder, its input and output on the null device, nothing of it on this console.
TEST(TestRunProgramFile, StartsAProgramInItsOwnFolderAwayFromThisConsole) {
    TempDir dir;
    const std::filesystem::path folder = dir / "a" / "程序 folder";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directory(dir / "elsewhere");
    const std::filesystem::path program = folder / "run.sh";
    writeBytes(program,
               "#!/bin/sh\necho printed; echo complained >&2\n"
               "printf '%s\\n%s' \"$(pwd -P)\" \"$(readlink /proc/$$/fd/0)\" > working-folder.tmp\n"
               "mv working-folder.tmp working-folder.txt\n");
    ::chmod(program.c_str(), 0755);
    const std::string expected = std::filesystem::canonical(folder).string() + "\n/dev/null";
    const testing::WorkingFolder startedFrom(dir / "elsewhere");
    for (const std::string& path : {pathToUtf8(program), std::string("../a/程序 folder/run.sh")}) {
        CapturedOutput output(dir / "output");
        RecordingRunHost host;
        const bool completed = testRunProgramFile(path, host).completed;
        const std::optional<testing::WorkingFolderReport> report =
            completed ? testing::waitForWorkingFolderReport(folder, dir / "elsewhere", std::chrono::seconds(10))
                      : std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string printed = output.release();
        EXPECT_TRUE(completed) << path;
        EXPECT_TRUE(host.messages.empty()) << path;
        ASSERT_TRUE(report) << path;
        EXPECT_EQ(report->folder, folder) << path;
        EXPECT_EQ(report->text, expected) << path;
        EXPECT_EQ(printed, "") << path;
        std::filesystem::remove(report->folder / testing::workingFolderReport);
    }
}

// The Windows program itself, through the real Wine: its current folder is its own, and what it
// prints stays off this console.
TEST(TestRunProgramFile, AWindowsProgramRunsThroughWineInItsOwnFolder) {
    const std::optional<std::filesystem::path> prefix =
        testing::sharedWinePrefix(std::filesystem::path(VARNEL_EXECUTABLE).parent_path().parent_path());
    if (!prefix) GTEST_SKIP() << "Wine is not installed, or its prefix could not be made";
    TempDir dir;
    const std::filesystem::path folder = dir / "汉化 版";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(dir / "elsewhere");
    const std::filesystem::path program = folder / "demo.exe";
    std::filesystem::copy_file(testing::workingFolderDemo(), program);
    const testing::ScopedEnvironment winePrefix("WINEPREFIX", prefix->string());
    const testing::ScopedEnvironment wineDebug("WINEDEBUG", "-all");
    const testing::WorkingFolder startedFrom(dir / "elsewhere");
    CapturedOutput output(dir / "output");
    RecordingRunHost host;
    const bool completed = testRunProgramFile(pathToUtf8(program), host).completed;
    const std::optional<testing::WorkingFolderReport> report =
        completed ? testing::waitForWorkingFolderReport(folder, dir / "elsewhere") : std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string printed = output.release();
    EXPECT_TRUE(completed);
    EXPECT_TRUE(host.messages.empty());
    ASSERT_TRUE(report) << "the program wrote no report";
    EXPECT_EQ(report->folder, folder);
    // Wine's drive Z: is the root of the file system.
    std::string windowsFolder = "Z:" + folder.string();
    std::replace(windowsFolder.begin(), windowsFolder.end(), '/', '\\');
    EXPECT_EQ(report->text, windowsFolder);
    EXPECT_EQ(printed, "");
}

// A Windows program as it arrives from Windows: "MZ" header, no execute permission.
std::filesystem::path writeWindowsProgram(const std::filesystem::path& path) {
    writeBytes(path, std::string("MZ\x90\0\x03\0\0\0", 8) + "This program cannot be run in DOS mode.");
    return path;
}

TEST(TestRunProgramFile, StartsAWindowsProgramThroughWineOnThePath) {
    TempDir dir;
    std::filesystem::create_directory(dir / "bin");
    // The fake wine records its arguments, one per line, then their count.
    writeBytes(dir / "bin" / "wine", "#!/bin/sh\nPATH=/usr/bin:/bin\nout=\"" + (dir / "ran").string() +
                                         "\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
                                         "printf '%s' \"$#\" >> \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n");
    ::chmod((dir / "bin" / "wine").c_str(), 0755);
    const std::filesystem::path program = writeWindowsProgram(dir / "汉化 版; touch injected.exe");
    const testing::ScopedEnvironment path("PATH", (dir / "bin").string());
    RecordingRunHost host;
    EXPECT_TRUE(testRunProgramFile(pathToUtf8(program), host).completed);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(waitForFile(dir / "ran"), program.string() + "\n1");
    EXPECT_FALSE(fileExists(dir / "injected"));
}

TEST(TestRunProgramFile, AWindowsProgramWithoutWineSaysWineIsNeeded) {
    TempDir dir;
    std::filesystem::create_directory(dir / "empty");
    const std::filesystem::path program = writeWindowsProgram(dir / "demo.exe");
    const std::filesystem::path executable = writeWindowsProgram(dir / "executable.exe");
    ::chmod(executable.c_str(), 0755);
    // Not a Windows program: the plain message, as before.
    const std::filesystem::path text = dir / "notes.exe";
    writeBytes(text, "MY notes");
    const testing::ScopedEnvironment path("PATH", (dir / "empty").string());
    const std::string needsWine = "此文件不能被运行！\r\n\r\n在 Linux 上运行 Windows 程序需要安装 Wine。";
    for (const auto& [file, message] : std::vector<std::pair<std::filesystem::path, std::string>>{
             {program, needsWine}, {executable, needsWine}, {text, "此文件不能被运行！"}}) {
        RecordingRunHost host;
        EXPECT_FALSE(testRunProgramFile(pathToUtf8(file), host).completed) << file;
        EXPECT_EQ(host.messages, std::vector<std::string>{message}) << file;
    }
}

// The program file is checked, staged and its copies put in place, and only its own rename
// fails: the old backup, the old undo copy and its record are as they were, not this run's.
TEST(SafetyCopies, AProgramThatCannotBeReplacedAtTheLastStepLeavesTheOldCopies) {
    TempDir dir;
    const std::filesystem::path program = dir / "demo.exe";
    const std::filesystem::path undoCopy = dir / "wevo731.tmp";
    writeBytes(program, std::string("MZ\0Hello\0", 9));
    writeBytes(dir / "demo.exe.a.txt", "\r\n3:Hello\r\nhELLO\r\n");
    writeBytes(dir / "demo.exe.BAK", "the previous backup");
    writeBytes(undoCopy, "the previous undo copy");
    writeBytes(undoOriginPath(undoCopy), "the previous record");
    if (!setAppendOnly(program, true)) GTEST_SKIP() << "no append-only attribute here (needs CAP_LINUX_IMMUTABLE)";

    WriteBackOptions options;
    options.programPath = pathToUtf8(program);
    options.comparisonPath = pathToUtf8(dir / "demo.exe.a.txt");
    options.undoCopyPath = undoCopy;
    RecordingRunHost host;
    const RunOutcome outcome = runWriteBack(options, host);
    setAppendOnly(program, false);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.stopReason, StopReason::WriteFailed);
    EXPECT_EQ(readBytes(program), std::string("MZ\0Hello\0", 9));
    EXPECT_EQ(readBytes(dir / "demo.exe.BAK"), "the previous backup");
    EXPECT_EQ(readBytes(undoCopy), "the previous undo copy");
    EXPECT_EQ(readBytes(undoOriginPath(undoCopy)), "the previous record");
    std::vector<std::string> expected = {"demo.exe", "demo.exe.BAK", "demo.exe.a.txt", "wevo731.tmp",
                                         undoOriginPath(undoCopy).filename().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testing::namesIn(dir.path()), expected) << "nothing left behind";
}

}  // namespace
}  // namespace varnel
