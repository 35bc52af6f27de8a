#include "run/summaries.hpp"

#include <gtest/gtest.h>

namespace varnel {
namespace {

// What the summaries add to the counts: the kept translations and .BAK, and how a file was read.
TEST(Summaries, SayWhatWasKeptAndHowTheFileWasRead) {
    RunCounts counts;
    EXPECT_EQ(fromIniSummary(counts), "取用 ini 译文 0 条，恢复原文 0 条，未用到的 ini 键 0 个。");
    counts.translationsKept = 13;
    counts.iniValuesTaken = 1;
    counts.inputReading = InputReading::Utf16;
    EXPECT_EQ(fromIniSummary(counts),
              "取用 ini 译文 1 条，保留已有译文 13 条，恢复原文 0 条，未用到的 ini 键 0 个。\n"
              "ini 文件按 UTF-16 读取，其文本已转换为 GBK。");
    counts.inputReading = InputReading::CodePageNotUtf8;
    EXPECT_NE(writeBackSummary(counts).find("\nVarnel对照文件既可读作 GBK 也可读作 UTF-8，已按 GBK 读取。"),
              std::string::npos);
    counts.inputReading = InputReading::Utf8;
    EXPECT_NE(writeBackSummary(counts).find("\nVarnel对照文件按 UTF-8 读取，其文本已转换为 GBK。"), std::string::npos);

    EXPECT_EQ(toIniSummary(counts), "");
    EXPECT_EQ(keptOldFileNote(counts, "a.ini.BAK"), "");
    counts.oldFileKept = true;
    EXPECT_EQ(toIniSummary(counts), "被替换的原有文件已备份为 .BAK 文件。");
    EXPECT_EQ(extractSummary(counts), "写入 0 个条目。被替换的原有文件已备份为 .BAK 文件。");
    EXPECT_EQ(keptOldFileNote(counts, "a.ini.BAK"), "\n被替换的原有文件已备份为“a.ini.BAK”。");
}

}  // namespace
}  // namespace varnel
