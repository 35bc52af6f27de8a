// The file services against what only POSIX has: FIFOs, symlinks, permission bits, /proc.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;

TEST(FileLock, RefusesAFifoAndFollowsSymlinks) {
    testing::TempDir dir;
    // Nobody holds the other end of this FIFO, so an ordinary blocking open for reading would hang
    // the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    LockFailure failure = LockFailure::None;
    EXPECT_FALSE(FileLock::acquire(dir / "fifo", failure)) << "opened without waiting for a writer";
    EXPECT_EQ(failure, LockFailure::NotRegular);

    testing::writeBytes(dir / "program.exe", "x");
    fs::create_symlink("program.exe", dir / "link.exe");
    // The link holds a bare relative name, which resolves against the link's own folder. The path
    // of the lock has to be the real file, not the link it was asked for by.
    const std::optional<FileLock> lock = FileLock::acquire(dir / "link.exe", failure);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->path(), fs::canonical(dir / "program.exe"));
    // `lock` is still held here. Asking by the real name after locking through the link shows that
    // both names lead to one lock.
    EXPECT_FALSE(FileLock::acquire(dir / "program.exe", failure));
    EXPECT_EQ(failure, LockFailure::Busy);
}

TEST(WriteFileAtomically, KeepsPermissionBits) {
    testing::TempDir dir;
    const fs::path path = dir / "program.exe";
    testing::writeBytes(path, "old");
    // A new file gets 0644 under the common umask 022, so 0751 can survive the replacement only if
    // it is carried over on purpose.
    ASSERT_EQ(::chmod(path.c_str(), 0751), 0);
    ASSERT_TRUE(writeFileAtomically(path, "new"));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0751u);
}

TEST(WholeFiles, AFifoIsRefusedWithoutWaitingForAWriter) {
    testing::TempDir dir;
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(InputFile::open(fifo));
    EXPECT_FALSE(MappedFile::open(fifo));
    EXPECT_FALSE(readWholeFile(fifo));
}

// /proc/self/mem is a regular file whose first page cannot be read (EIO): a real read error that
// would otherwise look like the end of the file.
TEST(InputFile, AReadErrorIsToldApartFromTheEnd) {
    auto file = InputFile::open("/proc/self/mem");
    ASSERT_TRUE(file);
    char buffer[16];
    EXPECT_EQ(file->read(buffer, sizeof buffer), 0u);
    EXPECT_TRUE(file->failed());
    // A fresh object, so that failed() below can come only from readAt and not from the read
    // above.
    auto again = InputFile::open("/proc/self/mem");
    EXPECT_EQ(again->readAt(0, buffer, sizeof buffer), 0u);
    EXPECT_TRUE(again->failed());
    EXPECT_FALSE(readWholeFile("/proc/self/mem"));
}

// The order of the members matters: `base` takes its value from `dir`, so `dir` has to be
// constructed first, and it is destroyed last.
class PrivateUserFolderTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::ScopedEnvironment base{testing::privateFolderBaseVariable, dir.path().string()};
};

TEST_F(PrivateUserFolderTest, IsCreatedPrivateAndRepairedWhenTooOpen) {
    auto folder = privateUserFolder();
    ASSERT_TRUE(folder);
    struct stat info {};
    ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // chmod is not subject to the umask, so the folder really is open to all before the second
    // call, which must return the same path and tighten it again.
    ASSERT_EQ(::chmod(folder->c_str(), 0777), 0);
    ASSERT_EQ(privateUserFolder(), folder);
    ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PrivateUserFolderTest, RefusesASymlinkPlantedUnderItsName) {
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);
    // The link leads to an existing folder, so a check that followed it would be satisfied. The
    // name has to equal the one privateUserFolder() builds from the user id; otherwise the call
    // would not meet the link.
    fs::create_directory_symlink(elsewhere, dir / ("varnel-assistant-" + std::to_string(::getuid())));
    EXPECT_FALSE(privateUserFolder());
}

}  // namespace
}  // namespace varnel
