#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::readBytes;
using testing::runVarnel;
using testing::writeBytes;

// The output is compared whole, so this text has to change together with the program's version
// number.
TEST(CommandLine, VersionPrintsTheProjectVersion) {
    const CommandResult result = runVarnel({"--version"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "varnel-assistant 1.20\n");
    EXPECT_TRUE(result.err.empty());
}

// Three words of lower-case ASCII letters in a row: a sentence of English, not a flag, a mode
// word or a placeholder.
bool holdsEnglishProse(const std::string& text) {
    int wordsInARow = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
        const std::string_view token = std::string_view(text).substr(at, end - at);
        const bool word =
            !token.empty() && std::all_of(token.begin(), token.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        wordsInARow = word ? wordsInARow + 1 : 0;
        if (wordsInARow == 3) return true;
        if (end < text.size() && text[end] == '\n') wordsInARow = 0;
        at = end + 1;
    }
    return false;
}

// Every help speaks Chinese, and "-h" and the Windows "/?" show it as "--help" does, for the
// program as for each subcommand.
TEST(CommandLine, EveryHelpIsChineseAndAlsoAnswersShortFlagAndSlashQuestionMark) {
    ASSERT_TRUE(holdsEnglishProse("Usage: varnel-assistant\n  -h, --help   show this help\n"));
    ASSERT_FALSE(holdsEnglishProse("  --mode MODE   ascii-va（默认）\n  --ascii  “ASCII”\n"));
    for (const char* subcommand : {"", "extract", "write-back", "restore", "check", "to-ini", "from-ini", "carry"}) {
        SCOPED_TRACE(subcommand);
        const auto arguments = [&](const char* flag) {
            return *subcommand ? std::vector<std::string>{subcommand, flag} : std::vector<std::string>{flag};
        };
        const CommandResult help = runVarnel(arguments("--help"));
        EXPECT_EQ(help.exitStatus, 0);
        EXPECT_TRUE(help.err.empty()) << help.err;
        const std::string usage = *subcommand ? std::string("用法：varnel-assistant ") + subcommand + " "
                                              : std::string("用法：varnel-assistant [子命令");
        EXPECT_TRUE(help.out.starts_with(usage)) << help.out;
        EXPECT_FALSE(holdsEnglishProse(help.out)) << help.out;
        EXPECT_NE(help.out.find("/?"), std::string::npos);
        for (const char* flag : {"-h", "/?"}) {
            const CommandResult other = runVarnel(arguments(flag));
            EXPECT_EQ(other.exitStatus, 0) << flag;
            EXPECT_EQ(other.out, help.out) << flag;
        }
    }
    // After "--" it is a file name like any other.
    const CommandResult path = runVarnel({"restore", "--", "/?"});
    EXPECT_EQ(path.exitStatus, 1);
    EXPECT_TRUE(path.out.empty()) << path.out;
    // Help given twice is one flag given twice, whichever way it is written.
    EXPECT_EQ(runVarnel({"extract", "/?", "--help"}).exitStatus, 2);
}

TEST(CommandLine, AValueMayBeJoinedToItsFlagWithAnEqualsSign) {
    testing::TempDir dir;
    const fs::path program = dir / "p.bin";
    // The length is given because the text holds zero bytes, at which a plain literal would end.
    // "Hi" and its zero byte fill 0 to 2, so "Hello" starts at 3; with a minimum of 3 letters "Hi"
    // is left out.
    writeBytes(program, std::string("Hi\0Hello\0", 9));
    const std::string separate = (dir / "separate.txt").string();
    const std::string joined = (dir / "joined.txt").string();
    ASSERT_EQ(
        runVarnel({"extract", program.string(), separate, "--mode", "ascii-all", "--min-english", "3"}).exitStatus, 0);
    ASSERT_EQ(runVarnel({"extract", program.string(), joined, "--mode=ascii-all", "--min-english=3"}).exitStatus, 0);
    EXPECT_EQ(readBytes(joined), "\r\n3:Hello\r\nHello\r\n");
    EXPECT_EQ(readBytes(joined), readBytes(separate));
}

TEST(CommandLine, UsageErrorsAreInChineseAndNameTheFlag) {
    const struct {
        std::vector<std::string> arguments;
        std::string firstLine;
    } cases[] = {
        {{"extract", "a.exe", "--foo"}, "varnel-assistant extract：未知选项 --foo"},
        {{"extract", "a.exe", "--mode"}, "varnel-assistant extract：选项 --mode 需要一个值"},
        {{"extract", "a.exe", "--english=yes"}, "varnel-assistant extract：选项 --english 不接受值"},
        {{"extract", "a.exe", "--min-english=0"},
         "varnel-assistant extract：选项 --min-english 需要 1 到 2048 之间的整数"},
        {{"write-back", "a.exe", "a.txt", "--range", "1"}, "varnel-assistant write-back：选项 --range 需要 2 个值"},
        {{"write-back", "a.exe", "a.txt", "--range=1"},
         "varnel-assistant write-back：选项 --range 的 2 个值须分开给出"},
        // A flag is never taken for a value, and a bound must be a number.
        {{"write-back", "a.exe", "a.txt", "--range", "5", "--no-backup"},
         "varnel-assistant write-back：选项 --range 需要 2 个值（--no-backup 是选项，不是值）"},
        {{"write-back", "a.exe", "a.txt", "--range", "-h", "5"},
         "varnel-assistant write-back：选项 --range 需要 2 个值（-h 是选项，不是值）"},
        {{"write-back", "a.exe", "a.txt", "--range", "abc", "5"},
         "varnel-assistant write-back：选项 --range 的值 abc 不是数字"},
        {{"write-back", "a.exe", "a.txt", "--range", "5", "1e3"},
         "varnel-assistant write-back：选项 --range 的值 1e3 不是数字"},
        {{"extract", "a.exe", "--mode", "--english"},
         "varnel-assistant extract：选项 --mode 需要一个值（--english 是选项，不是值）"},
        {{"extract", "a.exe", "--min-english", "abc"},
         "varnel-assistant extract：选项 --min-english 需要 1 到 2048 之间的整数"},
        {{"carry", "old.txt", "new.txt", "--report", "--no-backup"},
         "varnel-assistant carry：选项 --report 需要一个值（--no-backup 是选项，不是值）"},
        {{"carry", "old.txt", "new.txt", "--report", "--no-bakup"},
         "varnel-assistant carry：选项 --report 需要一个值（--no-bakup 是选项，不是值）"},
        {{"to-ini", "a.txt", "--no-backup", "--no-backup"}, "varnel-assistant to-ini：选项 --no-backup 只能给出一次"},
        {{"from-ini", "a.txt"}, "varnel-assistant from-ini：缺少Varnel对照文件 COMPARISON 或 ini 文件 INI"},
        {{"extract", "a.exe", "--language", "2052"},
         "varnel-assistant extract：--language 只用于资源字串（--mode resources）"},
        {{"extract", "a.exe", "--mode", "resources", "--language", "chinese"},
         "varnel-assistant extract：--language 需要 0 到 65535 之间的语言编号或 all"},
        {{"write-back", "a.exe", "a.txt", "--resources", "--unicode"},
         "varnel-assistant write-back：--ascii、--unicode、--resources 和 --dotnet 只能选一个"},
        {{"write-back", "a.exe", "a.txt", "--as-language", "2052"},
         "varnel-assistant write-back：--as-language 只用于资源回写（--resources）"},
        {{"write-back", "a.exe", "a.r.txt", "--as-language", "70000"},
         "varnel-assistant write-back：--as-language 需要 0 到 65535 之间的语言编号"},
        {{"frobnicate"}, "varnel-assistant：未知的子命令 frobnicate"},
        // Read and written back as UTF-8 on every system, whatever the ANSI code page.
        {{"演示"}, "varnel-assistant：未知的子命令 演示"},
    };
    for (const auto& c : cases) {
        const CommandResult result = runVarnel(c.arguments);
        EXPECT_EQ(result.exitStatus, 2) << c.firstLine;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.firstLine);
        EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
}

TEST(CommandLine, EachJobEndsWithASummaryOnStandardError) {
    testing::TempDir dir;
    const fs::path program = dir / "p.bin";
    writeBytes(program, std::string("Open\0Save\0Quit\0", 15));
    const std::string comparison = (dir / "p.bin.a.txt").string();

    const CommandResult extract = runVarnel({"extract", program.string(), "--mode=ascii-all"});
    ASSERT_EQ(extract.exitStatus, 0) << extract.err;
    EXPECT_TRUE(extract.out.starts_with("查找 ASCII 字串完毕，共用时: ")) << extract.out;
    EXPECT_EQ(extract.err, "写入 3 个条目。\n");

    // Keys out of order: 0 comes after 5 and is passed over, 99 names no entry.
    const fs::path ini = dir / "p.ini";
    writeBytes(ini, "5=Keep\r\n0=Open!\r\n99=x\r\n");
    const CommandResult fromIni = runVarnel({"from-ini", comparison, ini.string(), "--no-backup"});
    ASSERT_EQ(fromIni.exitStatus, 0) << fromIni.err;
    EXPECT_TRUE(fromIni.out.starts_with("写回Varnel对照文件完毕")) << fromIni.out;
    EXPECT_EQ(fromIni.err,
              "取用 ini 译文 1 条，恢复原文 2 条，未用到的 ini 键 2 个。\n"
              "注意：ini 文件的键未按升序排列，排在较大键之后的较小键不会被取用。\n");

    writeBytes(comparison, "\r\n0:Open\r\nOK\r\n\r\n5:Save\r\nSave\r\n\r\n10:Quit\r\nLeave now\r\n");
    const CommandResult writeBack =
        runVarnel({"write-back", program.string(), comparison, "--no-backup", "--no-borrow"});
    ASSERT_EQ(writeBack.exitStatus, 0) << writeBack.err;
    EXPECT_TRUE(writeBack.out.starts_with("写回程序文件完毕")) << writeBack.out;
    EXPECT_EQ(writeBack.err, "检查 3 个条目：回写 1 个，未翻译 1 个，超长 1 个。\n");

    // A stopped job prints its message alone.
    const CommandResult stopped = runVarnel({"extract", (dir / "missing.exe").string()});
    EXPECT_EQ(stopped.exitStatus, 1);
    EXPECT_TRUE(stopped.err.ends_with("\r\n\r\n“" + (dir / "missing.exe").string() + "”不存在。\n")) << stopped.err;
}

TEST(CommandLine, ExtractAndToIniKeepTranslatedFilesUnlessNoBackupIsGiven) {
    testing::TempDir dir;
    const fs::path program = dir / "p.bin";
    writeBytes(program, std::string("Open\0", 5));
    const std::string comparison = (dir / "p.bin.a.txt").string();
    const std::string translated = "\r\n0:Open\r\n\xB4\xF2\xBF\xAA\r\n";
    const std::string fresh = "\r\n0:Open\r\nOpen\r\n";

    // The same translated file is put in place before each run, because the first `extract`
    // replaces it. The run with `--no-backup` goes first, so that the check for a missing .BAK is
    // not upset by the other run.
    writeBytes(comparison, translated);
    ASSERT_EQ(runVarnel({"extract", program.string(), "--mode=ascii-all", "--no-backup"}).exitStatus, 0);
    EXPECT_FALSE(fs::exists(comparison + ".BAK"));
    writeBytes(comparison, translated);
    ASSERT_EQ(runVarnel({"extract", program.string(), "--mode=ascii-all"}).exitStatus, 0);
    EXPECT_EQ(readBytes(comparison + ".BAK"), translated);
    EXPECT_EQ(readBytes(comparison), fresh);

    // The name `to-ini` derives when none is given: the last extension of the comparison file is
    // replaced, so p.bin.a.txt leads to p.bin.a.ini.
    const std::string ini = (dir / "p.bin.a.ini").string();
    writeBytes(ini, "0=\xB4\xF2\xBF\xAA\r\n");
    ASSERT_EQ(runVarnel({"to-ini", comparison, "--no-backup"}).exitStatus, 0);
    EXPECT_FALSE(fs::exists(ini + ".BAK"));
    writeBytes(ini, "0=\xB4\xF2\xBF\xAA\r\n");
    ASSERT_EQ(runVarnel({"to-ini", comparison}).exitStatus, 0);
    EXPECT_EQ(readBytes(ini + ".BAK"), "0=\xB4\xF2\xBF\xAA\r\n");
    // The last `extract` left "Open" as its own translation, so that is the value the new ini file
    // gets.
    EXPECT_EQ(readBytes(ini), "0=Open\r\n");
}

}  // namespace
}  // namespace varnel
