// A copy's folder that goes away between staging and publishing: a name POSIX lets a test take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/file_transaction.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

TEST(FileTransaction, ACopyThatCannotGoInPlaceStopsWithItsOwnStopBeforeTheTarget) {
    TempDir dir;
    writeBytes(dir / "a.txt", "content");
    writeBytes(dir / "a.txt.BAK", "old backup");
    std::filesystem::create_directory(dir / "gone");
    std::vector<std::string> log;
    FileTransaction files;
    FileTransaction::Companion companion{[&log] { log.push_back("before"); },
                                         [&log] {
                                             log.push_back("after");
                                             return true;
                                         }};
    ASSERT_TRUE(
        files.stageCopy(dir / "a.txt", dir / "a.txt.BAK", {StopReason::BackupFailed, "backup"}, std::move(companion))
            .ok());
    ASSERT_TRUE(files.stageCopy(dir / "a.txt", dir / "gone" / "copy", {StopReason::BackupFailed, "second copy"}).ok());
    std::filesystem::remove_all(dir / "gone");

    bool targetAsked = false;
    const Result<void> published = files.publish(
        [&] {
            targetAsked = true;
            return true;
        },
        {StopReason::WriteFailed, "target"});
    EXPECT_FALSE(targetAsked);
    ASSERT_FALSE(published.ok());
    EXPECT_EQ(published.stop().message, "second copy");
    EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(readBytes(dir / "a.txt.BAK"), "old backup");
}

}  // namespace
}  // namespace varnel
