// The program file's save: a staged replacement that only a commit puts in place.
#include "platform/staged_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "writeback/test_files.hpp"

namespace varnel {
namespace {

using varnel::testing::namesIn;
using varnel::testing::readBytes;
using varnel::testing::TempDir;
using varnel::testing::writeBytes;

TEST(StagedFile, CommitReplacesTheTarget) {
    TempDir dir;
    const std::filesystem::path target = dir / "demo.exe";
    writeBytes(target, "old");
    std::optional<StagedFile> staged = StagedFile::create(target);
    ASSERT_TRUE(staged);
    // Small pieces through the buffer, and one larger than it.
    const std::string large(3 << 20, 'L');
    ASSERT_TRUE(staged->write("a") && staged->write(large) && staged->write("z"));
    EXPECT_EQ(readBytes(target), "old");  // nothing shows before the commit
    ASSERT_TRUE(staged->commit());
    EXPECT_EQ(readBytes(target), "a" + large + "z");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"demo.exe"});
}

// Large files are flushed to the disk while they are written; the writes and the file are those
// of any other.
TEST(StagedFile, ALargeFileFlushedWhileWrittenArrivesWhole) {
    TempDir dir;
    const std::filesystem::path target = dir / "demo.a.txt";
    std::string content;
    for (int k = 0; content.size() < (20u << 20); ++k) content += std::to_string(k) + ":text\r\n";
    for (const bool committed : {false, true}) {
        writeBytes(target, "old");
        {
            std::optional<StagedFile> staged = StagedFile::create(target);
            ASSERT_TRUE(staged);
            for (std::size_t at = 0; at < content.size(); at += 40000)
                ASSERT_TRUE(staged->write(std::string_view(content).substr(at, 40000)));
            if (committed) {
                ASSERT_TRUE(staged->commit());
            }
        }
        EXPECT_EQ(readBytes(target), committed ? content : "old");
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"demo.a.txt"});
    }
}

TEST(StagedFile, WithoutACommitTheTargetStaysAndNothingIsLeft) {
    TempDir dir;
    const std::filesystem::path target = dir / "demo.exe";
    writeBytes(target, "old");
    {
        std::optional<StagedFile> staged = StagedFile::create(target);
        ASSERT_TRUE(staged);
        staged->write("new");
    }
    EXPECT_EQ(readBytes(target), "old");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"demo.exe"});
    EXPECT_FALSE(StagedFile::create(dir / "no such folder" / "demo.exe"));
}

TEST(StagedFile, FinishedFilesOfOneRunArePublishedTogether) {
    TempDir dir;
    const std::filesystem::path program = dir / "demo.exe";
    const std::filesystem::path backup = dir / "demo.exe.BAK";
    writeBytes(program, "old");
    writeBytes(backup, "older");
    std::optional<StagedFile> saved = StagedFile::create(program);
    std::optional<StagedFile> copy = StagedFile::preserve(program, backup);
    ASSERT_TRUE(saved && copy);
    ASSERT_TRUE(saved->write("new") && saved->finish());
    EXPECT_EQ(readBytes(program), "old");
    EXPECT_EQ(readBytes(backup), "older");
    ASSERT_TRUE(copy->publish() && saved->publish());
    EXPECT_EQ(readBytes(program), "new");
    EXPECT_EQ(readBytes(backup), "old");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"demo.exe", "demo.exe.BAK"}));
}

// A read-only file is the user's word that it stays as it is.
TEST(StagedFile, AReadOnlyTargetIsNotReplaced) {
    TempDir dir;
    const std::filesystem::path target = dir / "demo.exe";
    writeBytes(target, "old");
    writeBytes(dir / "source", "new");
    const testing::ReadOnly readOnly(target);
    EXPECT_FALSE(StagedFile::create(target));
    EXPECT_FALSE(StagedFile::preserve(dir / "source", target));
    EXPECT_EQ(readBytes(target), "old");
}

}  // namespace
}  // namespace varnel
