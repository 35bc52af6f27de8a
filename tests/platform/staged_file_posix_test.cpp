// The staged save against what only POSIX has: permission bits, nameless files, fork, symlinks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/staged_file.hpp"
#include "support/append_only_posix.hpp"
#include "support/temp_dir.hpp"
#include "writeback/test_files.hpp"

namespace varnel {
namespace {

using testing::setAppendOnly;

using varnel::testing::namesIn;
using varnel::testing::readBytes;
using varnel::testing::TempDir;
using varnel::testing::writeBytes;

TEST(StagedFile, CommitKeepsTheTargetsPermissionBits) {
    TempDir dir;
    const std::filesystem::path target = dir / "demo.exe";
    writeBytes(target, "old");
    // Not a mode that a new file gets by default, so finding it after the commit means it was
    // taken from the old file.
    ASSERT_EQ(::chmod(target.c_str(), 0710), 0);
    std::optional<StagedFile> staged = StagedFile::create(target);
    ASSERT_TRUE(staged && staged->write("new") && staged->commit());
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0710u);
}

// A kill before the publish leaves nothing but the old files: the backup too gets its second
// name only when it is published.
TEST(StagedFile, FinishedFilesHaveNoNameBeforeTheyArePublished) {
    TempDir dir;
    const std::filesystem::path program = dir / "demo.exe";
    const std::filesystem::path backup = dir / "demo.exe.BAK";
    writeBytes(program, "old");
    writeBytes(backup, "older");
    std::optional<StagedFile> saved = StagedFile::create(program);
    // Preserved while demo.exe still holds "old"; both files are staged before either is
    // published, so the folder can be looked at in between.
    std::optional<StagedFile> copy = StagedFile::preserve(program, backup, StagedFile::Target::Derived);
    ASSERT_TRUE(saved && copy);
    ASSERT_TRUE(saved->write("new") && saved->finish());
    // The new content is complete at this point, yet the listing shows just the two old names, and
    // no temporary one.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"demo.exe", "demo.exe.BAK"}));
    // The backup goes first: as long as demo.exe is still the old file, it can be given a second
    // name. Once the program is replaced, its old content would have to be copied.
    ASSERT_TRUE(copy->publish() && saved->publish());
    EXPECT_EQ(readBytes(backup), "old");
    EXPECT_EQ(readBytes(program), "new");
    struct stat info {};
    ASSERT_EQ(::stat(backup.c_str(), &info), 0);
    // The old file bears both names between the two publishes. Replacing demo.exe takes one away,
    // so a count of 2 here would mean a stray name was left somewhere.
    EXPECT_EQ(info.st_nlink, 1u) << "the backup is the old program file itself, not a copy";
}

TEST(StagedFile, ANewRunRemovesTheTemporariesOfRunsThatAreGone) {
    TempDir dir;
    const std::filesystem::path target = dir / "demo.exe";
    writeBytes(target, "old");
    pid_t gone = ::fork();  // a process id that is certainly free once reaped
    // _exit ends the child without running the exit handlers or flushing the output buffers it
    // shares a copy of with the test program. Until the parent has waited for it, the child
    // remains as a zombie and its id still counts as in use.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // Three names that differ in one respect each: the process in the first is gone, the one in
    // the second is this test and still runs, and the third has no process id where one belongs.
    // Only the first may be removed.
    const std::string orphan = "demo.exe.varnel-" + std::to_string(gone) + "-42.tmp";
    const std::string live = "demo.exe.varnel-" + std::to_string(::getpid()) + "-42.tmp";
    const std::string notOurs = "demo.exe.varnel-notes.tmp";
    for (const std::string& name : {orphan, live, notOurs}) writeBytes(dir / name, "x");
    std::optional<StagedFile> staged = StagedFile::create(target);
    ASSERT_TRUE(staged);
    // `staged` is still open here, but does not show up in the listing because it has no name yet.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"demo.exe", live, notOurs}));
}

TEST(StagedFile, ASymlinkedTargetIsReplacedBehindTheLink) {
    TempDir dir;
    writeBytes(dir / "real.ini", "old");
    // The link is relative, so it has to be resolved against its own folder and not the working
    // directory.
    std::filesystem::create_symlink("real.ini", dir / "link.ini");
    std::optional<StagedFile> staged = StagedFile::create(dir / "link.ini");
    ASSERT_TRUE(staged && staged->write("new") && staged->commit());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(readBytes(dir / "real.ini"), "new");

    ::chmod((dir / "real.ini").c_str(), 0444);
    // Replacing a file by a rename needs write permission on the folder, not on the file, so mode
    // 0444 alone would not stop it; the refusal has to come from a check, made on the file behind
    // the link.
    EXPECT_FALSE(StagedFile::create(dir / "link.ini")) << "a read-only file is not replaced";
    EXPECT_FALSE(StagedFile::preserve(dir / "link.ini", dir / "real.ini", StagedFile::Target::Named));
    EXPECT_EQ(readBytes(dir / "real.ini"), "new");
}

// The backup is what the source held when it was preserved, even when no second name can be had
// at the publish: the source replaced meanwhile, or one that the system refuses a link.
TEST(StagedFile, APreservedSourceThatCannotBeLinkedAtThePublishIsCopied) {
    TempDir dir;
    const std::filesystem::path source = dir / "demo.exe";
    const std::filesystem::path backup = dir / "demo.exe.BAK";
    {
        SCOPED_TRACE("replaced meanwhile");
        writeBytes(source, "old");
        std::optional<StagedFile> copy = StagedFile::preserve(source, backup, StagedFile::Target::Derived);
        ASSERT_TRUE(copy);
        writeBytes(dir / "other", "new");
        // The name demo.exe now belongs to another file. A link made by name at the publish would
        // give "new" as the backup, so the content must come from the file that was opened by
        // preserve.
        std::filesystem::rename(dir / "other", source);
        ASSERT_TRUE(copy->publish());
        EXPECT_EQ(readBytes(backup), "old");
        EXPECT_EQ(readBytes(source), "new");
    }
    {
        SCOPED_TRACE("append-only");
        writeBytes(dir / "appended", "appended");
        // Linux refuses a hard link to an append-only file, which forces the copy. Setting the
        // attribute takes privileges and a file system that supports it, hence the skip.
        if (!setAppendOnly(dir / "appended", true)) GTEST_SKIP() << "no append-only attribute here";
        std::optional<StagedFile> copy = StagedFile::preserve(dir / "appended", backup, StagedFile::Target::Derived);
        // The result is kept instead of asserted at once: an assertion that returned here would
        // leave the attribute set, and an append-only file cannot be deleted when the folder is
        // cleaned up.
        const bool published = copy && copy->publish();
        setAppendOnly(dir / "appended", false);
        ASSERT_TRUE(published);
        EXPECT_EQ(readBytes(backup), "appended");
        struct stat info {};
        ASSERT_EQ(::stat(backup.c_str(), &info), 0);
        // A link would make it 2, since "appended" keeps its own name.
        EXPECT_EQ(info.st_nlink, 1u) << "a copy, not a link";
    }
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"appended", "demo.exe", "demo.exe.BAK"}));
}

// A reverted file is the old one in full, its permission bits too, not those of the source whose
// second name had taken its place.
TEST(StagedFile, ARevertedBackupKeepsItsOwnPermissionBits) {
    TempDir dir;
    writeBytes(dir / "demo.exe", "program");
    ASSERT_EQ(::chmod((dir / "demo.exe").c_str(), 0755), 0);
    writeBytes(dir / "demo.exe.BAK", "the previous backup");
    // Differs from the source's 0755, so the check after the revert can tell whose bits the backup
    // carries.
    ASSERT_EQ(::chmod((dir / "demo.exe.BAK").c_str(), 0640), 0);
    std::optional<StagedFile> copy =
        StagedFile::preserve(dir / "demo.exe", dir / "demo.exe.BAK", StagedFile::Target::Derived);
    ASSERT_TRUE(copy && copy->publishRevertibly());
    ASSERT_TRUE(copy->revert());
    EXPECT_EQ(readBytes(dir / "demo.exe.BAK"), "the previous backup");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "demo.exe.BAK").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // While published, the backup name may stand for the very file that demo.exe names, so setting
    // bits through it would change the source too. The source must still have its own.
    ASSERT_EQ(::stat((dir / "demo.exe").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}

// A name the program makes up never leads the write elsewhere: a link planted there is replaced
// itself, the new file gets a new file's bits, and a revert puts the link back as it was.
TEST(StagedFile, ASymlinkAtADerivedNameIsReplacedItself) {
    TempDir dir;
    writeBytes(dir / "victim", "precious");
    // The victim's 0755 and the program's 0700 both differ from what a new file gets by default,
    // so bits taken over from the link's target would show.
    ASSERT_EQ(::chmod((dir / "victim").c_str(), 0755), 0);
    writeBytes(dir / "demo.exe", "program");
    ASSERT_EQ(::chmod((dir / "demo.exe").c_str(), 0700), 0);
    for (const bool preserved : {false, true}) {
        SCOPED_TRACE(preserved ? "preserved" : "written");
        // Removes the link itself and not the victim. In the first round there is nothing to
        // remove; in the second it is the link that the revert put back.
        std::filesystem::remove(dir / "demo.exe.BAK");
        std::filesystem::create_symlink(dir / "victim", dir / "demo.exe.BAK");
        std::optional<StagedFile> staged =
            preserved ? StagedFile::preserve(dir / "demo.exe", dir / "demo.exe.BAK", StagedFile::Target::Derived)
                      : StagedFile::create(dir / "demo.exe.BAK", StagedFile::Target::Derived);
        ASSERT_TRUE(staged);
        // A preserved file already has its content from the source; one that is written must be
        // finished before it can be published.
        if (!preserved) {
            ASSERT_TRUE(staged->write("program") && staged->finish());
        }
        ASSERT_TRUE(staged->publishRevertibly());
        EXPECT_EQ(readBytes(dir / "victim"), "precious");
        EXPECT_FALSE(std::filesystem::is_symlink(dir / "demo.exe.BAK"));
        EXPECT_EQ(readBytes(dir / "demo.exe.BAK"), "program");
        struct stat info {};
        // stat follows links, but the name was just shown to be no link, so these are the bits of
        // the new file.
        ASSERT_EQ(::stat((dir / "demo.exe.BAK").c_str(), &info), 0);
        EXPECT_NE(info.st_mode & 07777, 0755u) << "the link target's bits";
        ASSERT_TRUE(staged->revert());
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "demo.exe.BAK"));
        // The link has to hold the same path as before, not merely be some link.
        EXPECT_EQ(std::filesystem::read_symlink(dir / "demo.exe.BAK"), dir / "victim");
        EXPECT_EQ(readBytes(dir / "victim"), "precious");
    }
    // Checked after both rounds: neither the publishes nor the reverts may have changed the
    // victim's bits through the link.
    struct stat info {};
    ASSERT_EQ(::stat((dir / "victim").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"demo.exe", "demo.exe.BAK", "victim"}));
}

}  // namespace
}  // namespace varnel
