#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using ::testing::HasSubstr;
using testing::readBytes;
using testing::runVarnel;
using testing::writeBytes;

// Scripts gate the write-back on the check's exit status; the check never touches the program.
TEST(CheckCommand, ExitsWithOneOnAnErrorNamingTheEntryAndWritesOnlyItsReport) {
    testing::TempDir dir;
    const fs::path program = dir / "p.exe";
    const std::string original("xx\0Processed %d records in %s\n\0Open\0\0", 37);
    writeBytes(program, original);
    const std::string comparison = (dir / "p.exe.a.txt").string();
    const std::string swapped = "\r\n3:Processed %d records in %s\\n\r\n\xD2\xD1\xB4\xA6\xC0\xED %s \xD6\xD0 %d\\n\r\n";
    const std::string open = "\r\n31:Open\r\n\xB4\xF2\xBF\xAA\r\n";
    writeBytes(comparison, swapped + open);

    const CommandResult found = runVarnel({"check", program.string(), comparison, "--no-borrow"});
    EXPECT_EQ(found.exitStatus, 1) << found.err;
    EXPECT_TRUE(found.out.starts_with("检查译文完毕")) << found.out;
    EXPECT_TRUE(found.err.starts_with("格式符不一致 1 个，程序可能崩溃。")) << found.err;
    const std::string report = readBytes(dir.path() / fs::path(u8"p.exe.a.txt_检查报告.txt"));
    EXPECT_THAT(report, HasSubstr("3:Processed %d records in %s\\n\r\n"));
    EXPECT_THAT(report, HasSubstr("错误：格式符不一致"));
    EXPECT_EQ(readBytes(program), original);
    EXPECT_FALSE(fs::exists(program.string() + ".BAK"));

    writeBytes(comparison, open);
    const CommandResult clean = runVarnel({"check", program.string(), comparison});
    EXPECT_EQ(clean.exitStatus, 0) << clean.err;
    EXPECT_THAT(clean.err, HasSubstr("可回写 1 个"));

    writeBytes(comparison, swapped + open);
    const CommandResult refused = runVarnel({"write-back", program.string(), comparison, "--strict"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_THAT(refused.err, HasSubstr("3:Processed %d records in %s\\n"));
    EXPECT_EQ(readBytes(program), original);
    EXPECT_FALSE(fs::exists(program.string() + ".BAK"));

    EXPECT_EQ(runVarnel({"check", program.string()}).exitStatus, 2);
}

}  // namespace
}  // namespace varnel
