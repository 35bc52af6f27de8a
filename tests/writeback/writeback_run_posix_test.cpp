// Write-backs against what only POSIX has: permission bits, a file-size limit, symlinks, a file
// shortened by another program while it is read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Shortens a file, as another program would, when the run processes events for the n-th time.
class ShorteningRunHost final : public RunHost {
public:
    ShorteningRunHost(std::string path, int atCall, off_t newSize)
        : path_(std::move(path)), atCall_(atCall), newSize_(newSize) {}
    void showInfoMessage(std::string_view) override {}
    void setProgressMaximum(std::int64_t) override {}
    void setProgressPosition(std::int64_t) override {}
    void processEvents() override {
        if (++calls_ == atCall_) shortened = ::truncate(path_.c_str(), newSize_) == 0;
    }
    void setBusyCursor(bool) override {}
    std::uint64_t tickCount() override { return 0; }
    bool shortened = false;

private:
    std::string path_;
    int atCall_, calls_ = 0;
    off_t newSize_;
};

// A mapped file that shrinks faults (SIGBUS) on the next touch past its new end: read instead,
// the run stops with a read failure and leaves every file as the other program left it.
TEST_F(WriteBackRunTest, AFileShortenedDuringTheRunStopsItWithAReadFailure) {
    std::string programBytes(400 * 600, '\x01');
    std::string entries;
    for (int k = 0; k < 400; ++k) {
        const std::string text = "text " + std::to_string(1000 + k);
        programBytes.replace(static_cast<std::size_t>(k) * 600 + 100, text.size() + 1, text + '\0');
        entries += entry(static_cast<std::uint64_t>(k) * 600 + 100, text, "TEXT " + std::to_string(k));
    }
    struct Case {
        const char* name;
        std::string path;
        off_t newSize;
    };
    const Case cases[] = {
        {"ProgramCut", program, 4096}, {"ProgramEmptied", program, 0}, {"ComparisonEmptied", comparison, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(program, programBytes);
        writeBytes(comparison, entries);
        writeBytes(backup, "earlier backup");
        writeBytes(undo, "earlier undo copy");
        ShorteningRunHost shortening(c.path, 20, c.newSize);
        const RunOutcome outcome = runWriteBack(options(), shortening);
        ASSERT_TRUE(shortening.shortened);
        EXPECT_FALSE(outcome.completed);
        EXPECT_EQ(outcome.stopReason, StopReason::ReadFailed) << outcome.message;
        EXPECT_EQ(readBytes(program),
                  c.path == program ? programBytes.substr(0, static_cast<std::size_t>(c.newSize)) : programBytes);
        EXPECT_EQ(readBytes(backup), "earlier backup");
        EXPECT_EQ(undoCopy(), "earlier undo copy");
    }
}

}  // namespace
}  // namespace varnel
