/*
 * Checks the file services on behaviour that POSIX and Windows share: exclusive locks, replacement
 * of a file in one step, copying, whole reads, mappings and positioned reads. Each test works in a
 * temporary folder of its own and compares what is on the disk before and after a call. Locked
 * output and atomic writes follow one rule: new content shows under the target name only once the
 * operation has succeeded, and no helper file stays behind. Lock refusals are told apart by the
 * `LockFailure` value that the caller passes in.
 */
#include "platform/files.hpp"

#include <gtest/gtest.h>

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
    // `first` still holds the lock, and a second request from the same process must be refused
    // like one from another run.
    EXPECT_FALSE(LockedOutputFile::createLocked(path, &failure)) << "the lock is exclusive";
    EXPECT_EQ(failure, LockFailure::Busy);
    EXPECT_EQ(testing::readBytes(path), "last run's entries") << "nothing is truncated or written in place";
    ASSERT_TRUE(first->commit());
    EXPECT_EQ(testing::readBytes(path), "new entries");
    // `first` is still in scope, so it is the commit, not the destructor, that has to release the
    // lock.
    EXPECT_TRUE(LockedOutputFile::createLocked(path)) << "the lock goes with the commit";
}

TEST(LockedOutputFile, WithoutACommitTheOldFileStaysAndAFileItCreatedGoes) {
    testing::TempDir dir;
    const fs::path existing = dir / "old.txt";
    testing::writeBytes(existing, "old");
    const fs::path fresh = dir / "new.txt";
    {
        // The inner block ends without a commit, so the destructors do the cleaning up: they
        // discard the half-written text, keep old.txt and remove new.txt.
        auto old = LockedOutputFile::createLocked(existing);
        auto created = LockedOutputFile::createLocked(fresh);
        ASSERT_TRUE(old && created);
        old->write("half");
        created->write("half");
    }
    EXPECT_EQ(testing::readBytes(existing), "old");
    EXPECT_FALSE(fs::exists(fresh));
    // One entry, old.txt, may be left; a forgotten temporary or lock file would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Write permission taken away the portable way: mode 0444 on POSIX, the read-only attribute on
// Windows.
void makeReadOnly(const fs::path& path) {
    // `remove` clears just the named bits and leaves the read bits alone: 0644 becomes 0444.
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

TEST(FileLock, RefusesWhatMustNotBeReplaced) {
    testing::TempDir dir;
    testing::writeBytes(dir / "read-only", "x");
    makeReadOnly(dir / "read-only");
    testing::writeBytes(dir / "held", "x");
    LockFailure failure = LockFailure::None;
    // `held` must outlive the loop below, or the last case would find the file free.
    const std::optional<FileLock> held = FileLock::acquire(dir / "held", failure);
    ASSERT_TRUE(held);
    const struct {
        fs::path path;
        LockFailure expected;
    } cases[] = {
        {dir / "missing", LockFailure::Missing},
        {dir.path(), LockFailure::NotRegular},
        {dir / "read-only", LockFailure::ReadOnly},
        {dir / "held", LockFailure::Busy},
    };
    // `failure` is carried from case to case. The four expected values all differ, so a refusal
    // that forgot to set it would show up as the value of the case before.
    for (const auto& item : cases) {
        EXPECT_FALSE(FileLock::acquire(item.path, failure)) << item.path;
        EXPECT_EQ(failure, item.expected) << item.path;
    }
    // Windows deletes no read-only file: the folder's removal needs it writable again.
    fs::permissions(dir / "read-only", fs::perms::owner_write, fs::perm_options::add);
}

TEST(WriteFileAtomically, ReplacesContentLeavesNoTemporary) {
    testing::TempDir dir;
    const fs::path path = dir / "program.exe";
    testing::writeBytes(path, "old");
    // The length is given because a plain C string would end at the zero byte: 3 + 1 + 5 = 9 bytes
    // must arrive, not 3.
    ASSERT_TRUE(writeFileAtomically(path, std::string("new\0bytes", 9)));
    EXPECT_EQ(testing::readBytes(path), std::string("new\0bytes", 9));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomically, FailureLeavesTheTargetUnchanged) {
    testing::TempDir dir;
    // The parent folder does not exist, so the write has nowhere to go; it must report that and
    // not create the folder.
    const fs::path missingFolder = dir / "no-such-folder" / "file.ini";
    EXPECT_FALSE(writeFileAtomically(missingFolder, "x"));
    EXPECT_FALSE(fs::exists(missingFolder));
}

TEST(CopyFile, CopiesOverAnExistingTargetAndFailsOnMissingSource) {
    testing::TempDir dir;
    std::string content(3 << 20, '\0');
    // 131 is odd, so the low byte takes all 256 values before it repeats (0, 131, 6, 137, ...).
    // Lost or shifted bytes then show up, which a constant fill would hide.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131);
    testing::writeBytes(dir / "a", content);
    testing::writeBytes(dir / "b", "to be replaced");
    ASSERT_TRUE(copyFile(dir / "a", dir / "b"));
    EXPECT_EQ(testing::readBytes(dir / "b"), content);
    EXPECT_FALSE(copyFile(dir / "missing", dir / "b"));
    // The missing source must be noticed before the target is touched: b still holds the earlier
    // copy.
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
    {
        // Released before the delete: Windows deletes no mapped file.
        auto mapped = MappedFile::open(path);
        ASSERT_TRUE(mapped);
        EXPECT_EQ(mapped->bytes(), std::string_view("a\0b", 3));
    }
    EXPECT_TRUE(deleteFile(path));
    EXPECT_FALSE(deleteFile(path));
    // The system calls refuse to map zero bytes, so an empty file needs a path of its own that
    // still counts as success.
    testing::writeBytes(path, "");
    auto empty = MappedFile::open(path);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->bytes().empty());
    EXPECT_NE(empty->bytes().data(), nullptr) << "memchr and memcmp must never see a null pointer";
}

TEST(InputFile, ReadsSeeksAndStopsAtTheEnd) {
    testing::TempDir dir;
    testing::writeBytes(dir / "f", "0123456789");
    auto file = InputFile::open(dir / "f");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->length(), 10);
    char buffer[16];
    EXPECT_EQ(file->read(buffer, 4), 4u);
    // The position goes from 4 back to 3, so of the 16 bytes asked for, 10 - 3 = 7 are left. A
    // short count is the normal sign of the end.
    EXPECT_TRUE(file->seekBy(-1));
    EXPECT_EQ(file->read(buffer, 16), 7u);
    EXPECT_EQ(std::string(buffer, 7), "3456789");
    // Offset 8 leaves two of the ten bytes; an offset past the end gives 0 and is not an error
    // either.
    EXPECT_EQ(file->readAt(8, buffer, 4), 2u);
    EXPECT_EQ(file->readAt(20, buffer, 4), 0u);
    EXPECT_FALSE(InputFile::open(dir / "missing"));
    EXPECT_FALSE(InputFile::open(dir.path()));
    EXPECT_FALSE(file->failed());  // the end of the file is no error
}

}  // namespace
}  // namespace varnel
