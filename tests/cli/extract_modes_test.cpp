// End to end: the built program's `extract` in all six search modes, on our PE32 fixture and on
// real Windows programs that nobody here wrote (the installer stubs of Debian's nsis package).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

using ::testing::HasSubstr;
using testing::readBytes;
using testing::TempDir;

const std::filesystem::path stubsFolder = "/usr/share/nsis/Stubs";

struct Entry {
    std::uint64_t offset;
    std::string text;  // unescaped
};

// The comparison lines of a comparison file, their texts unescaped (no GBK here).
std::vector<Entry> readEntries(const std::string& comparison) {
    std::vector<Entry> entries;
    std::size_t at = 0;
    while ((at = comparison.find("\r\n", at)) != std::string::npos) {
        at += 2;
        const std::size_t colon = comparison.find(':', at);
        const std::size_t end = comparison.find("\r\n", at);
        if (colon == std::string::npos || end == std::string::npos || colon > end) break;
        std::string text;
        for (std::size_t k = colon + 1; k < end; ++k) {
            if (comparison[k] != '\\' || k + 1 == end) {
                text.push_back(comparison[k]);
                continue;
            }
            const char escaped = comparison[++k];
            text.push_back(escaped == 't' ? '\t' : escaped == 'r' ? '\r' : escaped == 'n' ? '\n' : escaped);
        }
        entries.push_back({std::stoull(comparison.substr(at, colon - at)), text});
        const std::size_t translationEnd = comparison.find("\r\n", end + 2);
        if (translationEnd == std::string::npos) break;
        at = translationEnd + 2;
    }
    return entries;
}

std::string utf16le(std::string_view ascii) {
    std::string units;
    for (const char c : ascii) units += {c, '\0'};
    return units;
}

struct Mode {
    const char* name;
    const char* kindWord;
};
const Mode allModes[] = {{"ascii-va", "ASCII"},     {"ascii-all", "ASCII"},     {"delphi", "Delphi"},
                         {"unicode-va", "UniCode"}, {"unicode-all", "UniCode"}, {"vb", "VB"}};

std::filesystem::path stub(const char* name) {
    const auto path = stubsFolder / name;
    return std::filesystem::exists(path) ? path : std::filesystem::path();
}

void expectAllModesComplete(const std::filesystem::path& program) {
    TempDir dir;
    for (const Mode& mode : allModes) {
        const auto comparison = dir / (std::string(mode.name) + ".txt");
        const testing::CommandResult result = testing::runVarnel(
            {"extract", program.string(), comparison.string(), "--mode", mode.name, "--gbk", "--english"});
        EXPECT_EQ(result.exitStatus, 0) << mode.name << ": " << result.err;
        EXPECT_THAT(result.out, HasSubstr(std::string("查找 ") + mode.kindWord + " 字串完毕，共用时: ")) << mode.name;
        EXPECT_TRUE(std::filesystem::exists(comparison)) << mode.name;
    }
}

TEST(ExtractModes, AllSixModesCompleteOnOurFixture) {
    expectAllModesComplete(std::string(VARNEL_FIXTURES_DIR) + "/strings_demo.exe");
}

TEST(ExtractModes, AllSixModesCompleteOnARealPe32Program) {
    const auto program = stub("zlib-x86-ansi");
    if (program.empty()) GTEST_SKIP() << "nsis stubs are not installed";
    expectAllModesComplete(program);
}

TEST(ExtractModes, AsciiVaListsTheProgramsStringsAtTheOffsetsWhereTheyStand) {
    const auto program = stub("zlib-x86-ansi");
    if (program.empty()) GTEST_SKIP() << "nsis stubs are not installed";
    TempDir dir;
    const auto comparison = dir / "out.a.txt";
    ASSERT_EQ(testing::runVarnel({"extract", program.string(), comparison.string()}).exitStatus, 0);
    const std::string bytes = readBytes(program);
    const std::vector<Entry> entries = readEntries(readBytes(comparison));
    ASSERT_GT(entries.size(), 20u);
    std::vector<std::string> texts;
    for (const Entry& entry : entries) {
        ASSERT_LT(entry.offset + entry.text.size(), bytes.size());
        EXPECT_EQ(bytes.substr(entry.offset, entry.text.size()), entry.text) << entry.offset;
        EXPECT_EQ(bytes[entry.offset + entry.text.size()], '\0') << entry.offset;
        texts.push_back(entry.text);
    }
    for (const char* known :
         {"verifying installer: %d%%", "Error launching installer", "NSIS Error", "SeShutdownPrivilege"})
        EXPECT_THAT(texts, ::testing::Contains(std::string(known)));
}

TEST(ExtractModes, UnicodeModesFindTheWideStringsOfAUnicodeProgram) {
    const auto program = stub("zlib-x86-unicode");
    if (program.empty()) GTEST_SKIP() << "nsis stubs are not installed";
    const std::string bytes = readBytes(program);
    for (const char* mode : {"unicode-va", "unicode-all"}) {
        TempDir dir;
        const auto comparison = dir / "out.u.txt";
        ASSERT_EQ(testing::runVarnel({"extract", program.string(), comparison.string(), "--mode", mode}).exitStatus, 0);
        std::vector<std::string> texts;
        for (const Entry& entry : readEntries(readBytes(comparison))) {
            EXPECT_EQ(bytes.substr(entry.offset, 2 * entry.text.size()), utf16le(entry.text))
                << mode << " " << entry.offset;
            texts.push_back(entry.text);
        }
        for (const char* known : {"Error launching installer", "NSIS Error", "SeShutdownPrivilege"})
            EXPECT_THAT(texts, ::testing::Contains(std::string(known))) << mode;
    }
}

TEST(ExtractModes, A64BitProgramIsRefusedInTheVaModesOnly) {
    const auto program = stub("zlib-amd64-unicode");
    if (program.empty()) GTEST_SKIP() << "nsis stubs are not installed";
    TempDir dir;
    const auto comparison = dir / "out.txt";
    for (const char* mode : {"ascii-va", "unicode-va"}) {
        testing::writeBytes(comparison, "earlier content");
        const testing::CommandResult result =
            testing::runVarnel({"extract", program.string(), comparison.string(), "--mode", mode});
        EXPECT_EQ(result.exitStatus, 1) << mode;
        EXPECT_THAT(result.err, HasSubstr("此文件为 64 位 PE 格式，“VA方式”只适用于 32 位 PE 文件！")) << mode;
        EXPECT_EQ(readBytes(comparison), "earlier content") << mode;
    }
    for (const char* mode : {"ascii-all", "unicode-all", "delphi", "vb"}) {
        const testing::CommandResult result =
            testing::runVarnel({"extract", program.string(), comparison.string(), "--mode", mode});
        EXPECT_EQ(result.exitStatus, 0) << mode << ": " << result.err;
    }
    testing::runVarnel({"extract", program.string(), comparison.string(), "--mode", "unicode-all"});
    std::vector<std::string> texts;
    for (const Entry& entry : readEntries(readBytes(comparison))) texts.push_back(entry.text);
    EXPECT_THAT(texts, ::testing::Contains(std::string("Error launching installer")));
}

}  // namespace
}  // namespace varnel
