#include "run/file_transaction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/messages.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

const RunStop targetFailed{StopReason::WriteFailed, "target"};

// Stages a copy of `source` at `copy` whose companion logs its two steps as "before NAME" and
// "after NAME".
void stageLoggedCopy(FileTransaction& files, const std::filesystem::path& source, const std::filesystem::path& copy,
                     const std::string& name, std::vector<std::string>& log) {
    FileTransaction::Companion companion{[&log, name] { log.push_back("before " + name); },
                                         [&log, name] {
                                             log.push_back("after " + name);
                                             return true;
                                         }};
    ASSERT_TRUE(files.stageCopy(source, copy, {StopReason::BackupFailed, name}, std::move(companion)).ok());
}

TEST(FileTransaction, ATargetThatFailsToGoInPlacePutsEveryCopyBackInReverseOrder) {
    TempDir dir;
    writeBytes(dir / "a.txt", "new content of a");
    writeBytes(dir / "a.txt.BAK", "old backup");
    std::vector<std::string> log;
    {
        FileTransaction files;
        stageLoggedCopy(files, dir / "a.txt", dir / "a.txt.BAK", "backup", log);
        stageLoggedCopy(files, dir / "a.txt", dir / "undo", "undo", log);
        bool targetAsked = false;
        const Result<void> published = files.publish(
            [&] {
                // The copies are in place when the target goes.
                EXPECT_EQ(readBytes(dir / "a.txt.BAK"), "new content of a");
                EXPECT_TRUE(std::filesystem::exists(dir / "undo"));
                targetAsked = true;
                return false;
            },
            targetFailed);
        EXPECT_TRUE(targetAsked);
        ASSERT_FALSE(published.ok());
        EXPECT_EQ(published.stop().reason, StopReason::WriteFailed);
        EXPECT_EQ(published.stop().message, "target");
    }
    EXPECT_EQ(log, (std::vector<std::string>{"before backup", "before undo", "after undo", "after backup"}));
    EXPECT_EQ(readBytes(dir / "a.txt.BAK"), "old backup");
    EXPECT_FALSE(std::filesystem::exists(dir / "undo"));
    EXPECT_EQ(readBytes(dir / "a.txt"), "new content of a");
}

TEST(FileTransaction, ATargetTheLockCreatedStaysOnlyOncePublished) {
    TempDir dir;
    for (const bool publish : {false, true}) {
        const std::filesystem::path target = dir / (publish ? "published.ini" : "dropped.ini");
        {
            FileTransaction files;
            ASSERT_TRUE(files.lockTarget(pathToUtf8(target), StopReason::WriteFailed, iniUntouched, true).ok());
            EXPECT_TRUE(std::filesystem::exists(target));
            if (publish) {
                EXPECT_TRUE(files.publish([] { return true; }, targetFailed).ok());
            }
        }
        EXPECT_EQ(std::filesystem::exists(target), publish) << target;
    }
}

TEST(FileTransaction, ATargetThatCannotBeLockedStopsWithItsCause) {
    TempDir dir;
    const std::string missing = pathToUtf8(dir / "missing.txt");
    FileTransaction files;
    const Result<void> locked = files.lockTarget(missing, StopReason::ReadFailed, comparisonUntouched);
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.stop().reason, StopReason::ReadFailed);
    EXPECT_EQ(locked.stop().message, "“" + missing + "”不存在。" + std::string(comparisonUntouched));
}

}  // namespace
}  // namespace varnel
