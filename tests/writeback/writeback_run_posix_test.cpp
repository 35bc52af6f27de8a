// Write-backs against what only POSIX has: permission bits, a file-size limit, symlinks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/file_size_limit.hpp"
#include "writeback/writeback_run_fixture.hpp"

namespace varnel {
namespace {

using namespace std::string_literals;
using varnel::testing::FileSizeLimit;
using varnel::testing::readBytes;
using varnel::testing::writeBytes;

// A new file usually gets neither execute bits nor this mix of rights, so 0751 shows whether the
// mode was carried over to the saved file.
TEST_F(WriteBackRunTest, TheSavedFileKeepsItsPermissionBits) {
    writeBytes(program, "aa\0"s);
    ::chmod(program.c_str(), 0751);
    writeBytes(comparison, entry(0, "aa", "AA"));
    ASSERT_TRUE(run(options()).completed);
    struct stat info {};
    ASSERT_EQ(::stat(program.c_str(), &info), 0);
    // The mask drops the file type, which st_mode holds as well.
    EXPECT_EQ(info.st_mode & 07777, 0751u);
}

TEST_F(WriteBackRunTest, AProgramThatCannotBeWrittenLeavesTheOldBackupAndUndoCopy) {
    const std::string original(64 << 10, 'a');
    writeBytes(program, original + '\0');
    // The translation is as long as the original, so it is not over-long and the run gets as far
    // as saving.
    writeBytes(comparison, entry(0, original, std::string(original.size(), 'b')));
    writeBytes(backup, "earlier backup");
    writeBytes(undo, "earlier undo copy");
    RunOutcome outcome;
    {
        // The limit covers the run alone. The program needs 65537 bytes and cannot be saved under
        // 4096, while the files above are already written.
        const FileSizeLimit limit(4096);
        outcome = run(options());
    }
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(host.messages,
              std::vector<std::string>{"写入“" + program + "”失败！请检查磁盘空间和写入权限。程序文件未被修改。"});
    EXPECT_EQ(readBytes(program), original + '\0');
    EXPECT_EQ(readBytes(backup), "earlier backup");
    EXPECT_EQ(undoCopy(), "earlier undo copy");
    // Lists the folder to show that no half-written file stays behind.
    std::vector<std::string> left;
    for (const auto& item : std::filesystem::directory_iterator(dir.path())) left.push_back(item.path().filename());
    EXPECT_THAT(left, ::testing::UnorderedElementsAre("demo.exe", "demo.exe.a.txt", "demo.exe.BAK"));
}

TEST_F(WriteBackRunTest, ASymlinkedProgramIsWrittenThroughTheLink) {
    const std::filesystem::path real = dir / "real.exe";
    writeBytes(real, "ab\0"s);
    // The link's target is a bare file name, which is resolved from the link's own folder.
    std::filesystem::create_symlink(real.filename(), pathFromUtf8(program));
    writeBytes(comparison, entry(0, "ab", "AB"));
    ASSERT_TRUE(run(options()).completed) << host.messages.at(0);
    // Replacing the link's own name would have left a plain file here and real.exe unchanged.
    EXPECT_TRUE(std::filesystem::is_symlink(pathFromUtf8(program)));
    EXPECT_EQ(readBytes(real), "AB\0"s);
    EXPECT_EQ(readBytes(backup), "ab\0"s);
}

}  // namespace
}  // namespace varnel
