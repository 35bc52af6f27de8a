// A test run of the program file on Windows, which starts Windows programs itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.hpp"
#include "support/environment.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"
#include "writeback/child_process_win32.hpp"
#include "writeback/safety_copies.hpp"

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
    for (const std::string& path :
         {pathToUtf8(notAProgram), pathToUtf8(dir / "missing.exe"), pathToUtf8(dir.path()), std::string()}) {
        RecordingRunHost host;
        EXPECT_FALSE(testRunProgramFile(path, host).completed) << path;
        EXPECT_EQ(host.messages, std::vector<std::string>{"此文件不能被运行！"}) << path;
    }
}

}  // namespace
}  // namespace varnel
