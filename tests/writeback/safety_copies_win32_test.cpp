// A test run of the program file on Windows, which starts Windows programs itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.hpp"
#include "support/child_process_win32.hpp"
#include "support/environment.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"
#include "writeback/safety_copies.hpp"
#include "writeback/test_run_fixture.hpp"
#include "writeback/writeback_run.hpp"

namespace varnel {
namespace {

using varnel::testing::TempDir;
using varnel::testing::writeBytes;

TEST(TestRunProgramFile, StartsTheFileDirectlyWithItsPathAlone) {
    TempDir dir;
    // Spaces, shell syntax and characters outside the ANSI code page are only a name: no shell
    // ever sees it, and the wide path reaches the program whole.
    const std::filesystem::path program = dir.path() / std::filesystem::path(u8"汉化 版 & echo injected.exe");
    std::filesystem::copy_file(testing::thisTestProgram(), program);
    const testing::ScopedEnvironment role(testing::childRoleVariable, testing::recordCommandLineRole);
    const testing::ScopedEnvironment report(testing::childReportVariable, pathToUtf8(dir / "ran"));
    RecordingRunHost host;
    EXPECT_TRUE(testRunProgramFile(pathToUtf8(program), host).completed);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(testing::waitForReport(dir / "ran"), pathToUtf8(program) + "\n");
}

TEST(TestRunProgramFile, SaysWhenTheFileCannotBeRun) {
    TempDir dir;
    const std::filesystem::path notAProgram = dir / "plain.exe";
    writeBytes(notAProgram, "echo should not run\r\n");
    // A document is not opened with the program its name belongs to.
    const std::filesystem::path document = dir / "readme.txt";
    writeBytes(document, "not a program\r\n");
    for (const std::string& path : {pathToUtf8(notAProgram), pathToUtf8(document), pathToUtf8(dir / "missing.exe"),
                                    pathToUtf8(dir.path()), std::string()}) {
        RecordingRunHost host;
        EXPECT_FALSE(testRunProgramFile(path, host).completed) << path;
        EXPECT_EQ(host.messages, std::vector<std::string>{"此文件不能被运行！"}) << path;
    }
}

// Started from another folder, by its whole path or one relative to that folder, the program's
// current folder is its own: the folder of the files it opens beside itself.
TEST(TestRunProgramFile, StartsTheProgramInItsOwnFolder) {
    TempDir dir;
    const std::filesystem::path folder = dir.path() / "a" / std::filesystem::path(u8"汉化 版");
    std::filesystem::create_directories(folder);
    std::filesystem::create_directory(dir / "elsewhere");
    std::filesystem::copy_file(testing::workingFolderDemo(), folder / "demo.exe");
    const testing::WorkingFolder startedFrom(dir / "elsewhere");
    for (const std::string& path : {pathToUtf8(folder / "demo.exe"), std::string("..\\a\\汉化 版\\demo.exe")}) {
        RecordingRunHost host;
        const bool completed = testRunProgramFile(path, host).completed;
        const std::optional<testing::WorkingFolderReport> report =
            completed ? testing::waitForWorkingFolderReport(folder, dir / "elsewhere") : std::nullopt;
        EXPECT_TRUE(completed) << path;
        EXPECT_TRUE(host.messages.empty()) << path;
        ASSERT_TRUE(report) << path;
        EXPECT_EQ(report->folder, folder) << path;
        EXPECT_TRUE(std::filesystem::equivalent(pathFromUtf8(report->text), folder)) << report->text;
        std::filesystem::remove(report->folder / testing::workingFolderReport);
    }
}

// Windows replaces no running program: the write-back stops before it changes anything and says
// why, and once the program has ended, the write-back and the restore both work.
TEST(SafetyCopies, ARunningProgramStopsTheWriteBackBeforeAnythingChanges) {
    TempDir dir;
    const std::filesystem::path program = dir / "demo.exe";
    std::filesystem::copy_file(testing::thisTestProgram(), program);
    const std::string original = testing::readBytes(program);
    writeBytes(dir / "demo.exe.a.txt", "\r\n0:MZ\r\nZM\r\n");
    writeBytes(dir / "demo.exe.BAK", "the previous backup");
    const std::filesystem::path undoCopy = dir / "wevo731.tmp";
    WriteBackOptions options;
    options.programPath = pathToUtf8(program);
    options.comparisonPath = pathToUtf8(dir / "demo.exe.a.txt");
    options.undoCopyPath = undoCopy;
    {
        const testing::ScopedEnvironment role(testing::childRoleVariable, testing::runUntilKilledRole);
        const testing::ScopedEnvironment report(testing::childReportVariable, pathToUtf8(dir / "ready"));
        testing::ChildProcess running(program);
        ASSERT_EQ(testing::waitForReport(dir / "ready"), "ready");
        RecordingRunHost host;
        const RunOutcome outcome = runWriteBack(options, host);
        EXPECT_EQ(outcome.stopReason, StopReason::FileBusy) << outcome.message;
        EXPECT_NE(outcome.message.find("正在运行"), std::string::npos) << outcome.message;
        EXPECT_TRUE(testing::readBytes(program) == original);
        EXPECT_EQ(testing::readBytes(dir / "demo.exe.BAK"), "the previous backup");
        EXPECT_FALSE(std::filesystem::exists(undoCopy));
        running.kill();
        ASSERT_TRUE(running.waitForExit());
    }
    RecordingRunHost host;
    ASSERT_TRUE(runWriteBack(options, host).completed) << host.messages.back();
    EXPECT_EQ(testing::readBytes(program).substr(0, 2), "ZM");
    EXPECT_TRUE(testing::readBytes(dir / "demo.exe.BAK") == original);
    EXPECT_TRUE(restoreProgramFile(pathToUtf8(program), undoCopy, host).completed) << host.messages.back();
    EXPECT_TRUE(testing::readBytes(program) == original);
}

}  // namespace
}  // namespace varnel
