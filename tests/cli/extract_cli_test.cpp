#include <gtest/gtest.h>

#include <set>

#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing::runVarnel;

// Comes with the system's nsis package; the test that needs it is skipped where the package is not
// installed.
const fs::path nsisStub = "/usr/share/nsis/Stubs/zlib-x86-ansi";

TEST(ExtractCommand, AsciiAllOnARealProgramFindsItsStringsWhereTheyStand) {
    if (!fs::exists(nsisStub)) GTEST_SKIP() << "nsis is not installed";
    testing::TempDir dir;
    const fs::path program = dir / "stub.exe";
    // Work on a copy, because the output goes into the program's own folder.
    fs::copy_file(nsisStub, program);
    const testing::CommandResult result =
        runVarnel({"extract", program.string(), "--mode", "ascii-all", "--min-english", "4"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("查找 ASCII 字串完毕，共用时: ")) << result.out;
    EXPECT_TRUE(result.out.ends_with(" 秒!\n")) << result.out;

    const std::string comparison = testing::readBytes(program.string() + ".a.txt");
    const std::string image = testing::readBytes(program);
    // Every entry's text stands in the program at its offset, followed by a zero byte.
    std::size_t entries = 0;
    // `at` stands on the CRLF that opens an entry, so the offset's digits begin at `at + 2`.
    for (std::size_t at = comparison.find("\r\n"); at != std::string::npos && at + 2 < comparison.size();) {
        const std::size_t colon = comparison.find(':', at + 2);
        const std::size_t lineEnd = comparison.find("\r\n", colon);
        const std::uint64_t offset = std::stoull(comparison.substr(at + 2, colon - at - 2));
        const std::string text = comparison.substr(colon + 1, lineEnd - colon - 1);
        // A backslash marks an escaped character, so such a text is not byte for byte what the
        // program holds and is left out of the comparison.
        if (text.find('\\') == std::string::npos) {
            ASSERT_EQ(image.compare(offset, text.size(), text), 0) << offset << " " << text;
            ASSERT_EQ(image[offset + text.size()], '\0');
        }
        ++entries;
        // Searching from the translation line finds its line end together with the empty line
        // after it; two bytes further is the CRLF that opens the next entry. In
        // "\r\n6:AB\r\nAB\r\n\r\n11:" the line end is at 6, the match at 10 and the new `at` is
        // 12. After the last entry there is no match, which ends the loop.
        at = comparison.find("\r\n\r\n", lineEnd + 2);
        if (at != std::string::npos) at += 2;
    }
    // Guards against a list so short that the loop above would have checked next to nothing.
    EXPECT_GT(entries, 20u);
    EXPECT_NE(comparison.find("This program cannot be run in DOS mode."), std::string::npos);
}

TEST(ExtractCommand, AProgramWithAChineseNameGetsAComparisonFileOfTheSameName) {
    testing::TempDir dir;
    // u8: a narrow literal would be read byte by byte as the ANSI code page on Windows.
    const fs::path program = dir.path() / fs::path(u8"演示.exe");
    fs::copy_file(fs::path(VARNEL_FIXTURES_DIR) / "strings_demo.exe", program);
    const testing::CommandResult result = runVarnel({"extract", program.string(), "--mode", "ascii-all"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(fs::is_regular_file(dir.path() / fs::path(u8"演示.exe.a.txt")));
    // The whole folder is compared, so a backup or temporary file left behind would fail here.
    EXPECT_EQ(testing::folderEntries(dir.path()), (std::set<std::string>{"演示.exe", "演示.exe.a.txt"}));

    // A message names the file as it was given.
    const fs::path missing = dir.path() / fs::path(u8"缺失.exe");
    const testing::CommandResult stopped = runVarnel({"extract", missing.string(), "--mode", "ascii-all"});
    EXPECT_EQ(stopped.exitStatus, 1);
    EXPECT_NE(stopped.err.find("“" + missing.string() + "”"), std::string::npos) << stopped.err;
}

TEST(ExtractCommand, UsageErrorsExitWithTwo) {
    // The limits are tried just outside their range, 0 below and 2049 above, and `--gbk` with
    // `--big5` is refused as a pair. No file named here is created by the test.
    const std::vector<std::vector<std::string>> mistakes = {
        {"extract"},
        {"extract", "a.exe", "b.txt", "c"},
        {"extract", "a.exe", "--mode", "nonsense"},
        {"extract", "a.exe", "--gbk", "--big5"},
        {"extract", "a.exe", "--min-english", "0"},
        {"extract", "a.exe", "--min-mixed", "2049"},
        {"extract", "a.exe", "--frobnicate"},
        {"no-such-command"},
    };
    for (const auto& arguments : mistakes) {
        const testing::CommandResult result = runVarnel(arguments);
        EXPECT_EQ(result.exitStatus, 2) << arguments.back();
        EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
}

TEST(ExtractCommand, StoppedRunReportsOnStandardErrorWithOne) {
    testing::TempDir dir;
    const testing::CommandResult result = runVarnel({"extract", (dir / "missing.exe").string(), "--mode", "ascii-all"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(result.out.empty());
    EXPECT_NE(result.err.find("失败！"), std::string::npos) << result.err;
    // A run that stops must not leave an empty comparison file behind.
    EXPECT_FALSE(fs::exists(dir / "missing.exe.a.txt"));
}

// The comparison file must never take the program's place, by any of the program's names.
TEST(ExtractCommand, TheProgramItselfIsRefusedAsTheComparisonFile) {
    testing::TempDir dir;
    const fs::path program = dir / "demo.exe";
    fs::copy_file(fs::path(VARNEL_FIXTURES_DIR) / "strings_demo.exe", program);
    fs::create_hard_link(program, dir / "link.exe");
    const std::string original = testing::readBytes(program);
    for (const fs::path& comparison : {program, dir / "." / "demo.exe", dir / "link.exe"}) {
        SCOPED_TRACE(comparison.string());
        const testing::CommandResult result =
            runVarnel({"extract", program.string(), comparison.string(), "--mode", "ascii-all"});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "Varnel对照文件不能与程序文件相同，请重新选择！\n");
        EXPECT_EQ(testing::readBytes(program), original);
        EXPECT_EQ(testing::folderEntries(dir.path()), (std::set<std::string>{"demo.exe", "link.exe"}));
    }
}

TEST(ExtractCommand, HelpDocumentsEveryFlag) {
    const testing::CommandResult result = runVarnel({"extract", "--help"});
    EXPECT_EQ(result.exitStatus, 0);
    // A new option of `extract` has to be added here by hand; the list is not taken from the
    // program.
    for (const char* flag : {"--mode", "--english", "--gb2312", "--gbk", "--big5", "--min-english", "--min-mixed",
                             "--no-overlap-filter", "--garbage-filter", "--escape-quotes", "--no-backup", "-h"})
        EXPECT_NE(result.out.find(flag), std::string::npos) << flag;
    EXPECT_EQ(runVarnel({"--help"}).exitStatus, 0);
}

TEST(ExtractCommand, EncodingFlagsSelectTheClass) {
    testing::TempDir dir;
    const fs::path program = dir / "p.bin";
    // "Hello", then GBK 中文, then GBK 中 with "ab".
    testing::writeBytes(program, std::string("Hello\0\xD6\xD0\xCE\xC4\0ab\xD6\xD0\0", 16));
    const std::string comparison = (dir / "out.txt").string();
    // With no encoding option only the English string is listed.
    ASSERT_EQ(runVarnel({"extract", program.string(), comparison, "--mode", "ascii-all"}).exitStatus, 0);
    EXPECT_EQ(testing::readBytes(comparison), "\r\n0:Hello\r\nHello\r\n");
    // Naming `--gbk` alone replaces that default, so "Hello" is no longer listed.
    ASSERT_EQ(runVarnel({"extract", program.string(), comparison, "--mode", "ascii-all", "--gbk"}).exitStatus, 0);
    EXPECT_EQ(testing::readBytes(comparison),
              "\r\n6:\xD6\xD0\xCE\xC4\r\n\xD6\xD0\xCE\xC4\r\n\r\n11:ab\xD6\xD0\r\nab\xD6\xD0\r\n");
    // Both classes are on, but the two strings with Chinese are four bytes long and fall below the
    // minimum of 5, so "Hello" alone remains.
    ASSERT_EQ(runVarnel({"extract", program.string(), comparison, "--mode", "ascii-all", "--gbk", "--english",
                         "--min-mixed", "5"})
                  .exitStatus,
              0);
    EXPECT_EQ(testing::readBytes(comparison), "\r\n0:Hello\r\nHello\r\n");
}

}  // namespace
}  // namespace varnel
