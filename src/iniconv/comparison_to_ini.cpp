#include <optional>

#include "format/text_encoding.hpp"
#include "iniconv/conversion_files.hpp"
#include "iniconv/ini_conversion.hpp"
#include "iniconv/ini_lines.hpp"
#include "iniconv/line_progress.hpp"
#include "iniconv/line_runs.hpp"
#include "platform/files.hpp"
#include "run/file_transaction.hpp"
#include "run/messages.hpp"
#include "run/run_frame.hpp"
#include "run/summaries.hpp"

namespace varnel {

std::string derivedIniPath(std::string_view comparisonPath) {
    constexpr std::string_view txt = ".txt";
    bool endsInTxt = comparisonPath.size() >= txt.size();
    for (std::size_t k = 0; endsInTxt && k < txt.size(); ++k) {
        char c = comparisonPath[comparisonPath.size() - txt.size() + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        endsInTxt = c == txt[k];
    }
    std::string ini(endsInTxt ? comparisonPath.substr(0, comparisonPath.size() - txt.size()) : comparisonPath);
    return ini += ".ini";
}

namespace {

// The convert pass over the comparison lines of `runs`, from the start of the text.
void writeIniLines(LineRuns& runs, LineProgress& progress, ByteSink& out) {
    bool skipNext = false;
    for (std::string_view run; runs.next(run);) {
        const char* readableEnd = runs.readableEnd();
        forEachComparisonLine(run, [&](const ComparisonLine& line) {
            if (skipNext) {
                skipNext = false;  // the translation line of a prefixed comparison line
            } else {
                skipNext = line.prefixed;
                // Mostly the line and its CR LF as they stand: one copy.
                if (line.lineAndBreak.size() == line.line.size() + 2) {
                    out.writeReplacing(line.lineAndBreak, line.offset.size(), '=', readableEnd);
                } else {
                    out.writeReplacing(line.line, line.offset.size(), '=', readableEnd);
                    out.write("\r\n");
                }
            }
            progress.step();
        });
    }
    out.flush();
}

}  // namespace

void writeIniText(std::string_view comparisonText, RunHost& host, ByteSink& out) {
    const std::size_t count = countComparisonLines(comparisonText);
    if (count == 0) return;
    LineProgress progress(host, static_cast<std::int64_t>(count));
    TextLineRuns runs(comparisonText);
    writeIniLines(runs, progress, out);
    progress.finish();
}

std::string comparisonTextToIni(std::string_view comparisonText, RunHost& host) {
    StringSink ini;
    writeIniText(comparisonText, host, ini);
    return std::move(ini.text);
}

RunOutcome comparisonToIni(const std::string& comparisonPath, const std::string& iniPath, RunHost& host) {
    return comparisonToIni(comparisonPath, iniPath, false, host);
}

RunOutcome comparisonToIni(const std::string& comparisonPath, const std::string& iniPath, bool backupOriginal,
                           RunHost& host) {
    if (comparisonPath.empty()) return stopRun(host, StopReason::MissingChoice, std::string(toIniComparisonMissing));
    if (iniPath.empty()) return stopRun(host, StopReason::MissingChoice, std::string(toIniIniMissing));
    // Writing the ini over the comparison file would destroy it.
    if (namesSameFile(comparisonPath, iniPath))
        return stopRun(host, StopReason::InvalidChoice, std::string(iniIsComparisonMessage));

    // A translated ini is someone's work: compared on the way, so that an ini the conversion
    // would write again as it stands costs no copy and no second pass.
    const bool keepOld = backupOriginal && fileExists(pathFromUtf8(iniPath));
    // Held to the end: a second run on the same ini would otherwise take the first run's new ini
    // for the old one and copy it over the translated one's backup.
    RunFrame frame(host);
    // An ini that the lock had to create goes again unless the run puts the new one in its place.
    FileTransaction files;
    if (Result<void> locked = files.lockTarget(iniPath, StopReason::WriteFailed, iniUntouched, true); !locked)
        return frame.stop(locked.stop());

    StagedFileSink ini(pathFromUtf8(iniPath));
    {
        FileLineRuns comparison;
        if (!comparison.open(pathFromUtf8(comparisonPath)))
            return frame.stop(StopReason::ReadFailed, readFailedMessage(comparisonPath));
        // Read up to its first zero byte, a UTF-16 file would give an empty ini without a word.
        if (utf16FormOf(comparison.head(utf16HeadSize)) != Utf16Form::None)
            return frame.stop(StopReason::InvalidContent, utf16ComparisonMessage(comparisonPath));
        ini.open();  // a comparison file without comparison lines still gives an (empty) ini file
        if (keepOld) ini.compareWith(pathFromUtf8(iniPath));
        std::optional<LineProgress> progress = LineProgress::countedFrom(host, comparison);
        // Half a text must never pass for the whole ini.
        if (!progress) return frame.stop(StopReason::ReadFailed, readFailedMessage(comparisonPath));
        writeIniLines(comparison, *progress, ini);
        progress->finish();
        if (comparison.failed()) return frame.stop(StopReason::ReadFailed, readFailedMessage(comparisonPath));
    }
    if (!ini.finish()) return frame.stop(StopReason::WriteFailed, writeFailedMessage(iniPath));
    // The old backup comes back should the ini itself not go in place.
    RunCounts counts;
    if (keepOld && ini.differsFromOld()) {
        counts.oldFileKept = true;
        const std::string backupPath = iniPath + ".BAK";
        // The file itself, not a symlink that leads to it.
        const RunStop backupFailed{StopReason::BackupFailed, backupFailedMessage(backupPath, iniUntouched)};
        if (Result<void> staged =
                files.stageCopy(finalPathOf(pathFromUtf8(iniPath)), pathFromUtf8(backupPath), backupFailed);
            !staged)
            return frame.stop(staged.stop());
    }
    if (Result<void> published =
            files.publish([&ini] { return ini.publish(); }, {StopReason::WriteFailed, writeFailedMessage(iniPath)});
        !published)
        return frame.stop(published.stop());
    RunOutcome outcome = frame.complete("转为 ini 格式完毕，共用时： " + frame.elapsedSecondsText() + " 秒！" +
                                        keptOldFileNote(counts, iniPath + ".BAK"));
    outcome.counts = counts;
    return outcome;
}

}  // namespace varnel
