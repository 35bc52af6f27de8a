#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::runVarnel;
using testing::writeBytes;

TEST(IniCommands, ToIniWritesTheDerivedIniAndFromIniMergesItBackWithABackup) {
    testing::TempDir dir;
    const std::string comparison = (dir / "demo.exe.a.TXT").string();
    const std::string original = "\r\n100:Open\r\nOpen\r\n\r\n200:Save\r\nSave\r\n";
    writeBytes(comparison, original);

    const testing::CommandResult toIni = runVarnel({"to-ini", comparison});
    ASSERT_EQ(toIni.exitStatus, 0) << toIni.err;
    EXPECT_TRUE(toIni.out.starts_with("转为 ini 格式完毕，共用时： ")) << toIni.out;
    EXPECT_TRUE(toIni.out.ends_with(" 秒！\n")) << toIni.out;
    const fs::path ini = dir / "demo.exe.a.ini";
    EXPECT_EQ(readBytes(ini), "100=Open\r\n200=Save\r\n");

    writeBytes(ini, "100=打开\r\n200=保存\r\n");
    const testing::CommandResult fromIni = runVarnel({"from-ini", comparison, ini.string()});
    ASSERT_EQ(fromIni.exitStatus, 0) << fromIni.err;
    EXPECT_TRUE(fromIni.out.starts_with("写回Varnel对照文件完毕，共用时： ")) << fromIni.out;
    EXPECT_EQ(readBytes(comparison), "\r\n100:Open\r\n打开\r\n\r\n200:Save\r\n保存\r\n");
    EXPECT_EQ(readBytes(comparison + ".BAK"), original);

    fs::remove(comparison + ".BAK");
    const fs::path otherIni = dir / "other.ini";
    writeBytes(otherIni, "200=另存\r\n");
    ASSERT_EQ(runVarnel({"from-ini", comparison, otherIni.string(), "--no-backup"}).exitStatus, 0);
    EXPECT_EQ(readBytes(comparison), "\r\n100:Open\r\nOpen\r\n\r\n200:Save\r\n另存\r\n");
    EXPECT_FALSE(fs::exists(comparison + ".BAK"));
}

TEST(IniCommands, AStoppedRunPrintsItsMessageOnStandardErrorAndExitsWithOne) {
    testing::TempDir dir;
    const std::string comparison = (dir / "demo.txt").string();
    writeBytes(comparison, "\r\n1:a\r\nA\r\n");
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"from-ini", comparison, (dir / "missing.ini").string()}, "ini 文件不存在，请重新选择！\n"},
        {{"to-ini", comparison, comparison}, "ini 文件不能与Varnel对照文件相同，请重新选择！\n"},
        // Merged from itself, every translation would become its own text again.
        {{"from-ini", comparison, comparison}, "ini 文件不能与Varnel对照文件相同，请重新选择！\n"},
        {{"from-ini", comparison, (dir / "." / "demo.txt").string()},
         "ini 文件不能与Varnel对照文件相同，请重新选择！\n"},
        {{"to-ini", comparison, ""}, "请先选择转换后的 ini 文件！\n"},
    };
    for (const auto& c : cases) {
        const testing::CommandResult result = runVarnel(c.arguments);
        EXPECT_EQ(result.exitStatus, 1) << c.message;
        EXPECT_EQ(result.err, c.message);
        EXPECT_TRUE(result.out.empty());
    }
    EXPECT_EQ(readBytes(comparison), "\r\n1:a\r\nA\r\n");
    EXPECT_FALSE(fs::exists(comparison + ".BAK"));
}

TEST(IniCommands, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> mistakes = {
        {"to-ini"},
        {"to-ini", "a.txt", "a.ini", "b"},
        {"to-ini", "a.txt", "--backup"},
        {"from-ini"},
        {"from-ini", "a.txt"},
        {"from-ini", "a.txt", "a.ini", "b"},
        {"from-ini", "a.txt", "a.ini", "--backup"},
    };
    for (const auto& arguments : mistakes) {
        const testing::CommandResult result = runVarnel(arguments);
        EXPECT_EQ(result.exitStatus, 2) << arguments.size();
        EXPECT_NE(result.err.find("varnel-assistant " + arguments[0] + " --help"), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
}

TEST(IniCommands, HelpDocumentsEachCommand) {
    const testing::CommandResult toIni = runVarnel({"to-ini", "--help"});
    EXPECT_EQ(toIni.exitStatus, 0);
    EXPECT_NE(toIni.out.find("用法：varnel-assistant to-ini COMPARISON [INI] [--no-backup]"), std::string::npos);
    const testing::CommandResult fromIni = runVarnel({"from-ini", "--help"});
    EXPECT_EQ(fromIni.exitStatus, 0);
    EXPECT_NE(fromIni.out.find("用法：varnel-assistant from-ini COMPARISON INI [--no-backup]"), std::string::npos);
    EXPECT_NE(fromIni.out.find("--no-backup"), std::string::npos);
    const testing::CommandResult general = runVarnel({"--help"});
    EXPECT_NE(general.out.find("to-ini"), std::string::npos);
    EXPECT_NE(general.out.find("from-ini"), std::string::npos);
}

}  // namespace
}  // namespace varnel
