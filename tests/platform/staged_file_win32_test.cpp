// The staged save's cleanup after killed runs, with a process of Windows's own, and symlinks at
// derived names.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/staged_file.hpp"
#include "support/child_process_win32.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"
#include "writeback/test_files.hpp"

namespace varnel {
namespace {

using varnel::testing::namesIn;
using varnel::testing::readBytes;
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

// A name the program makes up never leads the write elsewhere: a link planted there is replaced
// itself, and a revert puts the link back.
TEST(StagedFile, ASymlinkAtADerivedNameIsReplacedItself) {
    TempDir dir;
    writeBytes(dir / "victim", "precious");
    std::error_code error;
    std::filesystem::create_symlink(dir / "victim", dir / "demo.exe.BAK", error);
    if (error) GTEST_SKIP() << "no symlink can be made here: " << error.message();
    std::optional<StagedFile> staged = StagedFile::create(dir / "demo.exe.BAK", StagedFile::Target::Derived);
    ASSERT_TRUE(staged && staged->write("program") && staged->finish() && staged->publishRevertibly());
    EXPECT_EQ(readBytes(dir / "victim"), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "demo.exe.BAK"));
    EXPECT_EQ(readBytes(dir / "demo.exe.BAK"), "program");
    ASSERT_TRUE(staged->revert());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "demo.exe.BAK"));
    EXPECT_EQ(readBytes(dir / "victim"), "precious");
    staged.reset();
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"demo.exe.BAK", "victim"}));
}

}  // namespace
}  // namespace varnel
