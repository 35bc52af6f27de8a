#include "writeback/check_run.hpp"

#include <memory>

#include "platform/code_page_936.hpp"
#include "platform/files.hpp"
#include "run/messages.hpp"
#include "run/run_frame.hpp"
#include "run/summaries.hpp"
#include "writeback/writeback_plan.hpp"

namespace varnel {
namespace {

constexpr std::string_view reportSuffix = "_检查报告.txt";

std::string fileName(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

// What the relocation would make of an over-long entry.
std::string relocationLine(const WriteBackOptions& options, const WriteBackPlan& plan, const PlannedEntry& entry) {
    if (options.wholeSentence || options.adjustLengthMarker) return "超长：全句替换或修改长度标识时不能移入新节";
    if (!plan.relocationRefusal.empty()) return "超长：无法移入新节（" + plan.relocationRefusal + "）";
    if (!plan.relocationUsable) return "超长：程序不是 PE32/PE32+ 文件，无法移入新节";
    if (!entry.relocated) return "超长：程序中未找到对它的引用，--relocate-overlong 也无法移入新节";
    return options.relocateOverlong ? "超长：将移入新节“.varnel”" : "超长：加 --relocate-overlong 可移入新节“.varnel”";
}

std::string reportText(const WriteBackOptions& options, const WriteBackPlan& plan) {
    std::string text = "\xEF\xBB\xBF";  // Notepad takes a file without the mark for the ANSI code page
    text += "检查报告：" + options.programPath + "\r\nVarnel文件：" + options.comparisonPath + "\r\n" +
            checkSummary(plan.counts) + "\r\n";
    for (const PlannedEntry& entry : plan.entries) {
        text += "\r\n" + std::string(entry.offsetText) + ":" + codePage936ToUtf8(entry.originalText) + "\r\n" +
                codePage936ToUtf8(entry.translationText) + "\r\n" + roomText(entry.room, entry.size) + "\r\n";
        if (entry.overlong) text += relocationLine(options, plan, entry) + "\r\n";
        for (const TranslationFinding& finding : entry.findings)
            text += (finding.error ? "错误：" : "警告：") + finding.detail + "\r\n";
    }
    return text;
}

}  // namespace

std::string checkReportPath(std::string_view comparisonPath) {
    return std::string(comparisonPath) + std::string(reportSuffix);
}

RunOutcome runCheck(const WriteBackOptions& options, RunHost& host) {
    if (options.programPath.empty() || options.comparisonPath.empty())
        return stopRun(host, StopReason::MissingChoice, std::string(writeBackChoicesMissing));
    if (!fileExists(pathFromUtf8(options.comparisonPath)))
        return stopRun(host, StopReason::FileMissing,
                       missingInputMessage(comparisonMissingText, options.comparisonPath));

    RunFrame frame(host);
    // Nothing is written, so the relocation is tried whether or not it was asked for: the report
    // says which over-long entries it would move. The check reports errors instead of stopping.
    WriteBackOptions planned = options;
    planned.strict = false;
    planned.relocateOverlong = !options.wholeSentence && !options.adjustLengthMarker;
    const auto plan = std::make_unique<WriteBackPlan>();  // built in place: views into its files
    if (Result<void> done = planWriteBack(planned, pathFromUtf8(options.programPath), false, host,
                                          {.keepEntries = true, .relocationRefusalStops = false}, *plan);
        !done)
        return frame.stop(done.stop());

    RunCounts& counts = plan->counts;
    counts.entriesRelocatable = static_cast<std::int64_t>(plan->relocated);
    // Over-long counts every entry that does not fit in place; a move happens only when asked.
    counts.entriesOverlong += counts.entriesRelocatable;
    counts.translationsWritten -= counts.entriesRelocatable;
    if (options.relocateOverlong && relocationUsable(options)) {
        counts.translationsWritten += counts.entriesRelocatable;
    }

    const std::string reportPath = checkReportPath(options.comparisonPath);
    if (!writeFileAtomically(pathFromUtf8(reportPath), reportText(options, *plan), StagedFile::Target::Derived))
        return frame.stop(StopReason::WriteFailed, writeFailedMessage(reportPath) + std::string(programUntouched));

    std::string message = "检查译文完毕，共用时： " + frame.elapsedSecondsText() + " 秒！\r\n\r\n";
    if (counts.entriesWithErrors > 0)
        message +=
            std::to_string(counts.entriesWithErrors) + " 个条目的格式符或格式项与原文不一致，写回后程序可能崩溃。";
    else
        message += "未发现可能使程序崩溃的错误。";
    if (counts.entriesOverlong > 0) message += "超长字串 " + std::to_string(counts.entriesOverlong) + " 个。";
    if (counts.entriesWithWarnings > 0)
        message += "仅有警告的条目 " + std::to_string(counts.entriesWithWarnings) + " 个。";
    message += "\r\n\r\n程序文件未被修改。详细信息请查看Varnel文件所在目录下文件: “" + fileName(reportPath) + "”";
    RunOutcome outcome = frame.complete(std::move(message));
    outcome.counts = counts;
    return outcome;
}

}  // namespace varnel
