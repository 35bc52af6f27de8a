/*
 * Checks on real files in a temporary folder that a restore puts the content of the .BAK file back
 * into the program and uses the backup up.
 */
#include "writeback/safety_copies.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

using varnel::testing::readBytes;
using varnel::testing::TempDir;
using varnel::testing::writeBytes;

TEST(RestoreFromBackupCopy, RestoresAndDeletesTheBackupOrSaysThereIsNone) {
    TempDir dir;
    const std::string program = pathToUtf8(dir / "demo.exe");
    writeBytes(program, "after");
    writeBytes(program + ".BAK", "before");
    RecordingRunHost host;
    EXPECT_TRUE(restoreFromBackupCopy(program, host).completed);
    EXPECT_EQ(readBytes(program), "before");
    EXPECT_FALSE(fileExists(pathFromUtf8(program + ".BAK")));

    // The first restore consumed the backup, so the same call now fails, names the missing file
    // and leaves the program as it was.
    RecordingRunHost none;
    EXPECT_FALSE(restoreFromBackupCopy(program, none).completed);
    EXPECT_EQ(none.messages, std::vector<std::string>{"没有找到备份文件“" + program + ".BAK”，无法还原！"});
    EXPECT_EQ(readBytes(program), "before");
}

}  // namespace
}  // namespace varnel
