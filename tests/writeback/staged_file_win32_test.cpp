// The staged save's cleanup after killed runs, with a process of Windows's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/staged_file.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"
#include "writeback/child_process_win32.hpp"
#include "writeback/test_files.hpp"

namespace varnel {
namespace {

using varnel::testing::namesIn;
using varnel::testing::TempDir;
using varnel::testing::writeBytes;

TEST(StagedFile, ANewRunRemovesTheTemporariesOfRunsThatAreGone) {
    TempDir dir;
    const std::filesystem::path target = dir / "demo.exe";
    writeBytes(target, "old");
    const testing::ScopedEnvironment role(testing::childRoleVariable, testing::exitAtOnceRole);
    testing::ChildProcess gone(testing::thisTestProgram());
    ASSERT_TRUE(gone.started());
    ASSERT_TRUE(gone.waitForExit());
    // Its handle, still held, keeps the id from passing to another process meanwhile.
    const std::string orphan = "demo.exe.varnel-" + std::to_string(gone.id()) + "-42.tmp";
    const std::string live = "demo.exe.varnel-" + std::to_string(GetCurrentProcessId()) + "-42.tmp";
    const std::string notOurs = "demo.exe.varnel-notes.tmp";
    for (const std::string& name : {orphan, live, notOurs}) writeBytes(dir / name, "x");
    // Created and dropped: its own temporary goes with it.
    EXPECT_TRUE(StagedFile::create(target));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"demo.exe", live, notOurs}));
}

}  // namespace
}  // namespace varnel
