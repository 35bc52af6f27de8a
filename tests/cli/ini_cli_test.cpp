#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "format/entry_reader.hpp"

#include "cli/version_pair.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::runVarnel;
using testing::writeBytes;

std::map<std::string, std::string> translationsByOffset(const std::string& text) {
    std::map<std::string, std::string> translations;
    for (const ComparisonEntry& entry : readComparisonEntries(text))
        translations[std::string(entry.offsetText)] = std::string(entry.translationText);
    return translations;
}

TEST(IniCommands, ToIniWritesTheDerivedIniAndFromIniMergesItBackWithABackup) {
    testing::TempDir dir;
    // The upper-case extension shows that the derived ini name does not depend on the case of
    // ".txt".
    const std::string comparison = (dir / "demo.exe.a.TXT").string();
    const std::string original = "\r\n100:Open\r\nOpen\r\n\r\n200:Save\r\nSave\r\n";
    writeBytes(comparison, original);

    const testing::CommandResult toIni = runVarnel({"to-ini", comparison});
    ASSERT_EQ(toIni.exitStatus, 0) << toIni.err;
    EXPECT_TRUE(toIni.out.starts_with("转为 ini 格式完毕，共用时： ")) << toIni.out;
    EXPECT_TRUE(toIni.out.ends_with(" 秒！\n")) << toIni.out;
    const fs::path ini = dir / "demo.exe.a.ini";
    EXPECT_EQ(readBytes(ini), "100=Open\r\n200=Save\r\n");

    // Plays the part of a translator who edits the values and leaves the keys alone; the keys are
    // what ties a line to its entry.
    writeBytes(ini, "100=打开\r\n200=保存\r\n");
    const testing::CommandResult fromIni = runVarnel({"from-ini", comparison, ini.string()});
    ASSERT_EQ(fromIni.exitStatus, 0) << fromIni.err;
    EXPECT_TRUE(fromIni.out.starts_with("写回Varnel对照文件完毕，共用时： ")) << fromIni.out;
    EXPECT_EQ(readBytes(comparison), "\r\n100:Open\r\n打开\r\n\r\n200:Save\r\n保存\r\n");
    EXPECT_EQ(readBytes(comparison + ".BAK"), original);

    // The first `from-ini` made this backup. It has to go, or the last check could not tell
    // whether `--no-backup` was obeyed.
    fs::remove(comparison + ".BAK");
    const fs::path otherIni = dir / "other.ini";
    // Key 100 is missing here, so its entry returns to "Open" and does not keep the translation
    // merged a moment ago.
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
    // `--backup` is refused because only `--no-backup` exists. `to-ini` takes one or two files,
    // `from-ini` exactly two, so "a.txt" alone is a mistake for `from-ini` only.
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
        // The hint has to name the help of the subcommand that was used, not the general help.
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

TEST(IniCommands, AUtf16IniIsMergedAndAReplacedIniIsNamedAsKept) {
    testing::TempDir dir;
    const std::string comparison = (dir / "demo.txt").string();
    writeBytes(comparison, "\r\n100:Open\r\nOpen\r\n");
    const fs::path ini = dir / "demo.ini";
    // Notepad's "Unicode": 100=打开 in UTF-16LE with its byte order mark.
    writeBytes(ini, std::string("\xFF\xFE"
                                "1\0"
                                "0\0"
                                "0\0"
                                "=\0"
                                "\x53\x62\x00\x5F\r\0\n\0",
                                18));
    const testing::CommandResult merged = runVarnel({"from-ini", comparison, ini.string()});
    ASSERT_EQ(merged.exitStatus, 0) << merged.err;
    EXPECT_EQ(readBytes(comparison), "\r\n100:Open\r\n\xB4\xF2\xBF\xAA\r\n");
    EXPECT_NE(merged.err.find("ini 文件按 UTF-16 读取"), std::string::npos) << merged.err;

    // The translated ini is replaced by the texts: its copy is named after the message.
    const testing::CommandResult exported = runVarnel({"to-ini", comparison, ini.string()});
    ASSERT_EQ(exported.exitStatus, 0) << exported.err;
    EXPECT_TRUE(exported.out.ends_with(" 秒！\n被替换的原有文件已备份为“" + ini.string() + ".BAK”。\n"))
        << exported.out;
    EXPECT_NE(exported.err.find("已备份为 .BAK"), std::string::npos) << exported.err;
    EXPECT_EQ(readBytes(ini), "100=Open\r\n");
}

// The round a translator makes after a new version: carry the old translations over, export the
// new file for the ini tool, translate what is new, merge it back.
TEST(IniCommands, CarryThenToIniThenFromIniKeepsEveryCarriedTranslation) {
    testing::TempDir dir;
    const auto [v1, v2, oldPath, newPath] = testing::extractVersionPair(dir);
    ASSERT_FALSE(::testing::Test::HasFailure());
    std::string translated;
    const std::string extracted = readBytes(oldPath);
    for (const ComparisonEntry& entry : readComparisonEntries(extracted))
        translated += "\r\n" + std::string(entry.offsetText) + ":" + std::string(entry.originalText) + "\r\n[" +
                      std::string(entry.originalText) + "]\r\n";
    writeBytes(oldPath, translated);
    const testing::CommandResult carry = runVarnel({"carry", oldPath, newPath});
    ASSERT_EQ(carry.exitStatus, 0) << carry.err;
    const std::map<std::string, std::string> carried = translationsByOffset(readBytes(newPath));

    ASSERT_EQ(runVarnel({"to-ini", newPath}).exitStatus, 0);
    const fs::path ini = dir / "demo2.exe.a.ini";
    std::string iniText = readBytes(ini);
    // The one new string the carry left untranslated.
    const std::string newKey = "1595=Welcome to version two\r\n";
    const std::size_t at = iniText.find(newKey);
    ASSERT_NE(at, std::string::npos) << iniText;
    iniText.replace(at, newKey.size(), "1595=WELCOME\r\n");
    writeBytes(ini, iniText);

    const testing::CommandResult merged = runVarnel({"from-ini", newPath, ini.string()});
    ASSERT_EQ(merged.exitStatus, 0) << merged.err;
    std::size_t carriedCount = 0;
    std::map<std::string, std::string> expected = carried;
    for (const auto& [offset, translation] : carried)
        if (translation.starts_with("[")) ++carriedCount;
    ASSERT_GE(carriedCount, 10u);
    expected["1595"] = "WELCOME";
    EXPECT_EQ(translationsByOffset(readBytes(newPath)), expected);
    EXPECT_NE(merged.err.find("保留已有译文 " + std::to_string(carriedCount) + " 条"), std::string::npos) << merged.err;
}

}  // namespace
}  // namespace varnel
