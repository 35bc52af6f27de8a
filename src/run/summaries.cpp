#include "run/summaries.hpp"

namespace varnel {

namespace {

constexpr std::string_view keptOldFileWords = "被替换的原有文件已备份为 .BAK 文件。";

// How the input in more than one encoding was read; empty when it was taken as it stands.
std::string readingNote(InputReading reading, std::string_view file) {
    std::string_view how;
    switch (reading) {
        case InputReading::AsWritten: return {};
        case InputReading::Utf8: how = "按 UTF-8 读取，其文本已转换为 GBK。"; break;
        case InputReading::Utf16: how = "按 UTF-16 读取，其文本已转换为 GBK。"; break;
        case InputReading::CodePageNotUtf8: how = "既可读作 GBK 也可读作 UTF-8，已按 GBK 读取。"; break;
    }
    std::string note(1, '\n');
    note.append(file).append(how);
    return note;
}

}  // namespace

std::string extractSummary(const RunCounts& counts) {
    std::string summary = "写入 " + std::to_string(counts.entriesWritten) + " 个条目。";
    if (counts.oldFileKept) summary += keptOldFileWords;
    return summary;
}

std::string toIniSummary(const RunCounts& counts) { return counts.oldFileKept ? std::string(keptOldFileWords) : ""; }

std::string keptOldFileNote(const RunCounts& counts, const std::string& backupPath) {
    return counts.oldFileKept ? "\n被替换的原有文件已备份为“" + backupPath + "”。" : "";
}

namespace {

// Named first: these may crash the program.
std::string errorsFirst(const RunCounts& counts) {
    if (counts.entriesWithErrors == 0) return {};
    return "格式符不一致 " + std::to_string(counts.entriesWithErrors) + " 个，程序可能崩溃。";
}

}  // namespace

std::string writeBackSummary(const RunCounts& counts) {
    return errorsFirst(counts) + "检查 " + std::to_string(counts.entriesChecked) + " 个条目：回写 " +
           std::to_string(counts.translationsWritten) + " 个，未翻译 " + std::to_string(counts.entriesUnchanged) +
           " 个，超长 " + std::to_string(counts.entriesOverlong) + " 个。" +
           (counts.resourcesRebuilt > 0 ? "重建资源 " + std::to_string(counts.resourcesRebuilt) + " 个。" : "") +
           readingNote(counts.inputReading, "Varnel对照文件");
}

std::string checkSummary(const RunCounts& counts) {
    return errorsFirst(counts) + "检查 " + std::to_string(counts.entriesChecked) + " 个条目：可回写 " +
           std::to_string(counts.translationsWritten) + " 个，未翻译 " + std::to_string(counts.entriesUnchanged) +
           " 个，超长 " + std::to_string(counts.entriesOverlong) + " 个（其中可移入新节 " +
           std::to_string(counts.entriesRelocatable) + " 个），有错误 " + std::to_string(counts.entriesWithErrors) +
           " 个，仅有警告 " + std::to_string(counts.entriesWithWarnings) + " 个。" +
           readingNote(counts.inputReading, "Varnel对照文件");
}

std::string fromIniSummary(const RunCounts& counts) {
    std::string summary = "取用 ini 译文 " + std::to_string(counts.iniValuesTaken) + " 条，";
    // Only when it happened: a merge of a freshly exported ini keeps nothing.
    if (counts.translationsKept > 0) summary += "保留已有译文 " + std::to_string(counts.translationsKept) + " 条，";
    summary += "恢复原文 " + std::to_string(counts.ownTextsKept) + " 条，未用到的 ini 键 " +
               std::to_string(counts.iniKeysUnused) + " 个。";
    summary += readingNote(counts.inputReading, "ini 文件");
    if (counts.iniKeysOutOfOrder) summary += "\n注意：ini 文件的键未按升序排列，排在较大键之后的较小键不会被取用。";
    return summary;
}

std::string carrySummary(const RunCounts& counts) {
    return "移植译文 " + std::to_string(counts.translationsCarried) + " 条，有歧义 " +
           std::to_string(counts.entriesAmbiguous) + " 条，未翻译的新字串 " + std::to_string(counts.newTextsLeft) +
           " 条，旧版中找不到位置的译文 " + std::to_string(counts.unplacedTexts) + " 条。";
}

}  // namespace varnel
