// The program file's save: a staged replacement that only a commit puts in place.
#include "platform/staged_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/temp_dir.hpp"

namespace varnel {
namespace {

using varnel::testing::readBytes;
using varnel::testing::TempDir;
using varnel::testing::writeBytes;

std::size_t filesIn(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

TEST(StagedFile, CommitReplacesTheTargetKeepingItsPermissionBits) {
    TempDir dir;
    const std::filesystem::path target = dir / "demo.exe";
    writeBytes(target, "old");
    ::chmod(target.c_str(), 0710);
    std::optional<StagedFile> staged = StagedFile::create(target);
    ASSERT_TRUE(staged);
    // Small pieces through the buffer, and one larger than it.
    const std::string large(3 << 20, 'L');
    ASSERT_TRUE(staged->write("a") && staged->write(large) && staged->write("z"));
    EXPECT_EQ(readBytes(target), "old");  // nothing shows before the commit
    ASSERT_TRUE(staged->commit());
    EXPECT_EQ(readBytes(target), "a" + large + "z");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0710u);
    EXPECT_EQ(filesIn(dir.path()), 1u);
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
    EXPECT_EQ(filesIn(dir.path()), 1u);
    EXPECT_FALSE(StagedFile::create(dir / "no such folder" / "demo.exe"));
}

}  // namespace
}  // namespace varnel
