// The staged save against what only POSIX has: permission bits, nameless files, fork, symlinks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/staged_file.hpp"
#include "support/temp_dir.hpp"
#include "writeback/test_files.hpp"

namespace varnel {
namespace {

using varnel::testing::namesIn;
using varnel::testing::readBytes;
using varnel::testing::TempDir;
using varnel::testing::writeBytes;

TEST(StagedFile, CommitKeepsTheTargetsPermissionBits) {
    TempDir dir;
    const std::filesystem::path target = dir / "demo.exe";
    writeBytes(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0710), 0);
    std::optional<StagedFile> staged = StagedFile::create(target);
    ASSERT_TRUE(staged && staged->write("new") && staged->commit());
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so a commit that added
    // one of those would fail too.
    EXPECT_EQ(info.st_mode & 07777, 0710u);
}

// A kill before the publish leaves nothing but the old files (the backup's second name aside,
// which carries this process's id for the next run to clear).
TEST(StagedFile, FinishedFilesHaveNoNameBeforeTheyArePublished) {
    TempDir dir;
    const std::filesystem::path program = dir / "demo.exe";
    const std::filesystem::path backup = dir / "demo.exe.BAK";
    writeBytes(program, "old");
    writeBytes(backup, "older");
    std::optional<StagedFile> saved = StagedFile::create(program);
    std::optional<StagedFile> copy = StagedFile::preserve(program, backup);
    ASSERT_TRUE(saved && copy);
    ASSERT_TRUE(saved->write("new") && saved->finish());
    const std::vector<std::string> names = namesIn(dir.path());
    // Only the backup's second name is filtered out. A named temporary of the program itself would
    // be counted as a third file and fail the test.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& name) { return !name.starts_with("demo.exe.BAK.varnel-"); }),
              2);
}

TEST(StagedFile, ANewRunRemovesTheTemporariesOfRunsThatAreGone) {
    TempDir dir;
    const std::filesystem::path target = dir / "demo.exe";
    writeBytes(target, "old");
    pid_t gone = ::fork();  // a process id that is certainly free once reaped
    // _exit stops the child here, without exit handlers or a second flush of inherited output
    // buffers; otherwise it would run the rest of the test as well.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string orphan = "demo.exe.varnel-" + std::to_string(gone) + "-42.tmp";
    const std::string live = "demo.exe.varnel-" + std::to_string(::getpid()) + "-42.tmp";
    // Has the prefix and suffix of a temporary but no process id between them, so the cleanup must
    // leave it alone.
    const std::string notOurs = "demo.exe.varnel-notes.tmp";
    for (const std::string& name : {orphan, live, notOurs}) writeBytes(dir / name, "x");
    std::optional<StagedFile> staged = StagedFile::create(target);
    ASSERT_TRUE(staged);
    // `staged` is still open here, yet its own file must not show up in the folder. The expected
    // order is the sorted one: the digits of an id come before the "n" of "notes".
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"demo.exe", live, notOurs}));
}

TEST(StagedFile, ASymlinkedTargetIsReplacedBehindTheLink) {
    TempDir dir;
    writeBytes(dir / "real.ini", "old");
    // The link's text is relative and resolves against the link's own folder, not the working
    // directory.
    std::filesystem::create_symlink("real.ini", dir / "link.ini");
    std::optional<StagedFile> staged = StagedFile::create(dir / "link.ini");
    ASSERT_TRUE(staged && staged->write("new") && staged->commit());
    // Renaming a new file onto the link's path would have replaced the link itself and left
    // real.ini with its old content.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(readBytes(dir / "real.ini"), "new");

    ::chmod((dir / "real.ini").c_str(), 0444);
    // POSIX lets a rename replace a read-only file if its folder is writable, so the refusal has
    // to come from StagedFile, and before anything is written.
    EXPECT_FALSE(StagedFile::create(dir / "link.ini")) << "a read-only file is not replaced";
    EXPECT_FALSE(StagedFile::preserve(dir / "link.ini", dir / "real.ini"));
    EXPECT_EQ(readBytes(dir / "real.ini"), "new");
}

}  // namespace
}  // namespace varnel
