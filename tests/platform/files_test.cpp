#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;

TEST(LockedOutputFile, SecondRunIsRefusedAndTheOldFileStaysUntilTheCommit) {
    testing::TempDir dir;
    const fs::path path = dir / "demo.exe.a.txt";
    testing::writeBytes(path, "last run's entries");
    auto first = LockedOutputFile::createLocked(path);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->write("new entries"));
    LockFailure failure = LockFailure::None;
    EXPECT_FALSE(LockedOutputFile::createLocked(path, &failure)) << "the lock is exclusive";
    EXPECT_EQ(failure, LockFailure::Busy);
    EXPECT_EQ(testing::readBytes(path), "last run's entries") << "nothing is truncated or written in place";
    ASSERT_TRUE(first->commit());
    EXPECT_EQ(testing::readBytes(path), "new entries");
    EXPECT_TRUE(LockedOutputFile::createLocked(path)) << "the lock goes with the commit";
}

TEST(LockedOutputFile, WithoutACommitTheOldFileStaysAndAFileItCreatedGoes) {
    testing::TempDir dir;
    const fs::path existing = dir / "old.txt";
    testing::writeBytes(existing, "old");
    const fs::path fresh = dir / "new.txt";
    {
        auto old = LockedOutputFile::createLocked(existing);
        auto created = LockedOutputFile::createLocked(fresh);
        ASSERT_TRUE(old && created);
        old->write("half");
        created->write("half");
    }
    EXPECT_EQ(testing::readBytes(existing), "old");
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(FileLock, RefusesWhatMustNotBeReplacedAndFollowsSymlinks) {
    testing::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    testing::writeBytes(dir / "read-only", "x");
    ASSERT_EQ(::chmod((dir / "read-only").c_str(), 0444), 0);
    const struct {
        fs::path path;
        LockFailure expected;
    } cases[] = {
        {dir / "missing", LockFailure::Missing},
        {dir.path(), LockFailure::NotRegular},
        {dir / "fifo", LockFailure::NotRegular},  // opened without waiting for a writer
        {dir / "read-only", LockFailure::ReadOnly},
    };
    for (const auto& item : cases) {
        LockFailure failure = LockFailure::None;
        EXPECT_FALSE(FileLock::acquire(item.path, failure)) << item.path;
        EXPECT_EQ(failure, item.expected) << item.path;
    }

    testing::writeBytes(dir / "program.exe", "x");
    fs::create_symlink("program.exe", dir / "link.exe");
    LockFailure failure = LockFailure::None;
    const std::optional<FileLock> lock = FileLock::acquire(dir / "link.exe", failure);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->path(), fs::canonical(dir / "program.exe"));
    EXPECT_FALSE(FileLock::acquire(dir / "program.exe", failure));
    EXPECT_EQ(failure, LockFailure::Busy);
}

TEST(WriteFileAtomically, ReplacesContentKeepsPermissionsLeavesNoTemporary) {
    testing::TempDir dir;
    const fs::path path = dir / "program.exe";
    testing::writeBytes(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0751), 0);
    ASSERT_TRUE(writeFileAtomically(path, std::string("new\0bytes", 9)));
    EXPECT_EQ(testing::readBytes(path), std::string("new\0bytes", 9));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0751u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomically, FailureLeavesTheTargetUnchanged) {
    testing::TempDir dir;
    const fs::path missingFolder = dir / "no-such-folder" / "file.ini";
    EXPECT_FALSE(writeFileAtomically(missingFolder, "x"));
    EXPECT_FALSE(fs::exists(missingFolder));
}

TEST(CopyFile, CopiesOverAnExistingTargetAndFailsOnMissingSource) {
    testing::TempDir dir;
    std::string content(3 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131);
    testing::writeBytes(dir / "a", content);
    testing::writeBytes(dir / "b", "to be replaced");
    ASSERT_TRUE(copyFile(dir / "a", dir / "b"));
    EXPECT_EQ(testing::readBytes(dir / "b"), content);
    EXPECT_FALSE(copyFile(dir / "missing", dir / "b"));
    EXPECT_EQ(testing::readBytes(dir / "b"), content);
}

TEST(WholeFiles, ReadExistsDeleteAndMap) {
    testing::TempDir dir;
    const fs::path path = dir / "f";
    EXPECT_FALSE(readWholeFile(path));
    EXPECT_FALSE(fileExists(path));
    testing::writeBytes(path, std::string("a\0b", 3));
    EXPECT_EQ(readWholeFile(path), std::string("a\0b", 3));
    EXPECT_TRUE(fileExists(path));
    EXPECT_FALSE(fileExists(dir.path())) << "a folder is not a file";
    auto mapped = MappedFile::open(path);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->bytes(), std::string_view("a\0b", 3));
    EXPECT_TRUE(deleteFile(path));
    EXPECT_FALSE(deleteFile(path));
    testing::writeBytes(path, "");
    auto empty = MappedFile::open(path);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->bytes().empty());
    EXPECT_NE(empty->bytes().data(), nullptr) << "memchr and memcmp must never see a null pointer";
}

TEST(WholeFiles, AFifoIsRefusedWithoutWaitingForAWriter) {
    testing::TempDir dir;
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(InputFile::open(fifo));
    EXPECT_FALSE(MappedFile::open(fifo));
    EXPECT_FALSE(readWholeFile(fifo));
}

TEST(InputFile, ReadsSeeksAndStopsAtTheEnd) {
    testing::TempDir dir;
    testing::writeBytes(dir / "f", "0123456789");
    auto file = InputFile::open(dir / "f");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->length(), 10);
    char buffer[16];
    EXPECT_EQ(file->read(buffer, 4), 4u);
    EXPECT_TRUE(file->seekBy(-1));
    EXPECT_EQ(file->read(buffer, 16), 7u);
    EXPECT_EQ(std::string(buffer, 7), "3456789");
    EXPECT_EQ(file->readAt(8, buffer, 4), 2u);
    EXPECT_EQ(file->readAt(20, buffer, 4), 0u);
    EXPECT_FALSE(InputFile::open(dir / "missing"));
    EXPECT_FALSE(InputFile::open(dir.path()));
    EXPECT_FALSE(file->failed());  // the end of the file is no error
}

// /proc/self/mem is a regular file whose first page cannot be read (EIO): a real read error that
// would otherwise look like the end of the file.
TEST(InputFile, AReadErrorIsToldApartFromTheEnd) {
    auto file = InputFile::open("/proc/self/mem");
    ASSERT_TRUE(file);
    char buffer[16];
    EXPECT_EQ(file->read(buffer, sizeof buffer), 0u);
    EXPECT_TRUE(file->failed());
    auto again = InputFile::open("/proc/self/mem");
    EXPECT_EQ(again->readAt(0, buffer, sizeof buffer), 0u);
    EXPECT_TRUE(again->failed());
    EXPECT_FALSE(readWholeFile("/proc/self/mem"));
}

class PrivateUserFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        oldTmpdir = old ? old : "";
        hadTmpdir = old != nullptr;
        setenv("TMPDIR", dir.path().c_str(), 1);
    }
    void TearDown() override {
        if (hadTmpdir)
            setenv("TMPDIR", oldTmpdir.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    testing::TempDir dir;
    std::string oldTmpdir;
    bool hadTmpdir = false;
};

TEST_F(PrivateUserFolderTest, IsCreatedPrivateAndRepairedWhenTooOpen) {
    auto folder = privateUserFolder();
    ASSERT_TRUE(folder);
    struct stat info {};
    ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::chmod(folder->c_str(), 0777), 0);
    ASSERT_EQ(privateUserFolder(), folder);
    ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PrivateUserFolderTest, RefusesASymlinkPlantedUnderItsName) {
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, dir / ("varnel-assistant-" + std::to_string(::getuid())));
    EXPECT_FALSE(privateUserFolder());
}

}  // namespace
}  // namespace varnel
