#include "writeback/writeback_run.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <new>

#include "format/entry_reader.hpp"
#include "pe/checksum.hpp"
#include "pe/program_image.hpp"
#include "pe/section_append.hpp"
#include "platform/code_page_936.hpp"
#include "platform/files.hpp"
#include "platform/little_endian.hpp"
#include "platform/staged_file.hpp"
#include "run/file_transaction.hpp"
#include "run/messages.hpp"
#include "run/run_frame.hpp"
#include "writeback/fitting.hpp"
#include "writeback/original_source.hpp"
#include "writeback/overlong_report.hpp"
#include "writeback/range_selection.hpp"
#include "writeback/relocation.hpp"
#include "writeback/safety_copies.hpp"
#include "writeback/whole_sentence.hpp"
#include "writeback/write_forms.hpp"
#include "writeback/writeback_plan.hpp"

namespace varnel {
namespace {

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t k = 0; k < suffix.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(tail[k])) != suffix[k]) return false;
    return true;
}

// The new program file, written in full and flushed, not yet in place.
std::optional<StagedFile> stageProgramImage(const ProgramImage& image, const std::filesystem::path& programFile) {
    std::optional<StagedFile> staged = StagedFile::create(programFile);
    if (!staged) return std::nullopt;
    const bool written = image.forEachPiece([&staged](std::string_view piece) { return staged->write(piece); });
    if (!written || !staged->finish()) return std::nullopt;
    return staged;
}

// Whether the program's section table names a section ".varnel": an earlier write-back moved
// translations there.
bool holdsMovedTranslations(std::string_view program) {
    const std::optional<PeHeaders> headers = readPeHeaders(program);
    if (!headers) return false;
    const std::string name(newSectionName);
    for (std::size_t k = 0; k < headers->sections.size(); ++k) {
        const std::uint64_t at = headers->sectionTable + 40 * std::uint64_t{k};
        if (at + 8 > program.size()) return false;
        if (program.substr(static_cast<std::size_t>(at), 8) == name + std::string(8 - name.size(), '\0')) return true;
    }
    return false;
}

// The plan, and the new program file staged and flushed from its image.
struct StagedProgram {
    WriteBackPlan plan;
    std::optional<StagedFile> file;
    // Whether any byte of the image differs from the program file: otherwise nothing is staged.
    bool changed = false;
    bool hasNewSection = false;  // the program already holds translations moved by a write-back
};

// Windows refuses to replace a file while a view of it is open: the plan lets go of the program's
// mapping (and the image made over it) once the new file is staged, before anything is put in place.
void releaseFiles(WriteBackPlan& plan) {
    plan.image = ProgramImage();
    plan.program.reset();
    plan.comparison.reset();
}

Result<void> stageTranslatedProgram(const WriteBackOptions& options, const std::filesystem::path& programFile,
                                    bool programLocked, RunHost& host, StagedProgram& result) {
    WriteBackPlan& plan = result.plan;
    if (Result<void> planned = planWriteBack(options, programFile, programLocked, host, {}, plan); !planned)
        return planned.stop();
    // Nothing written is nothing to replace: the program file and its copies stay as they are.
    // From the original, the result replaces a program file that may hold other bytes.
    result.changed = plan.image.changed();
    if (options.fromOriginal && !result.changed) {
        const std::optional<LoadedFile> current = LoadedFile::open(programFile);
        result.changed = !current || !imageEquals(plan.image, current->bytes());
    }
    if (!result.changed) {
        result.hasNewSection = plan.program && holdsMovedTranslations(plan.program->bytes());
        releaseFiles(plan);
        return {};
    }
    // A checksum the header asks for must describe the file as it now is.
    if (plan.program)
        if (const std::optional<PeHeaders> headers = readPeHeaders(plan.program->bytes()))
            updatePeChecksum(plan.image, *headers);
    result.file = stageProgramImage(plan.image, programFile);
    releaseFiles(plan);
    if (!result.file) return RunStop{StopReason::WriteFailed, programWriteFailedMessage(options.programPath)};
    return {};
}

// A run that changed no byte of the program: it says so, and why, and points at the way back to
// the original when earlier translations are what stands in the way.
std::string unchangedMessage(const WriteBackOptions& options, const StagedProgram& staged, const std::string& seconds) {
    std::string message = (options.wholeSentence ? "全句替换文件完毕，共用时： " : "写回程序文件完毕，共用时： ") +
                          seconds + " 秒！\r\n\r\n程序文件未被修改，也未建立备份：";
    if (staged.plan.report.empty()) {
        message += "Varnel文件中的翻译都与原文相同，没有要写入的内容。";
    } else {
        message +=
            "Varnel文件中与原文不同的翻译都是超长字串。\r\n\r\n注意: Varnel文件中的超长字串未被回写，"
            "详细信息请查看程序文件所在目录下文件: “" +
            overlongReportName(options.comparisonPath) + "”";
    }
    if (staged.hasNewSection)
        message += "\r\n\r\n程序文件中已有新节“.varnel”，其中是以前回写移入的翻译。要从原程序重新开始，请先用备份“" +
                   backupPathFor(options.programPath) + "”还原（窗口中的“还原”，或命令 varnel-assistant restore " +
                   options.programPath + "），再重新回写。";
    else if (!staged.plan.report.empty() && staged.plan.relocationAsked && !relocationUsable(options))
        message += relocationNotWithLengthChanges;
    else if (!staged.plan.report.empty() && staged.plan.relocationAsked && !staged.plan.relocationUsable)
        message += relocationNotPe;
    else if (!staged.plan.report.empty() && staged.plan.relocationAsked)
        message += relocationNoReferences;
    return message;
}

std::string completionMessageBody(const WriteBackOptions& options, const StagedProgram& staged,
                                  const std::string& seconds) {
    if (!staged.changed) return unchangedMessage(options, staged, seconds);
    if (options.wholeSentence) return "全句替换文件完毕，共用时： " + seconds + " 秒！";
    std::string message = "写回程序文件完毕，共用时： " + seconds + " 秒！\r\n\r\n";
    const std::string reportName = overlongReportName(options.comparisonPath);
    if (staged.plan.resourcesRebuilt > 0)
        message += "已重建 " + std::to_string(staged.plan.resourcesRebuilt) + " 个资源，写入译文 " +
                   std::to_string(staged.plan.counts.translationsWritten) + " 条。\r\n\r\n";
    if (staged.plan.strongNameCleared) message += "程序集的强名称签名标志已清除（改动后签名不再有效）。\r\n\r\n";
    if (staged.plan.resourcesRebuilt > 0 && staged.plan.certificateRemoved)
        message += "程序文件的数字签名已被移除（改动后签名不再有效）。\r\n\r\n";
    if (staged.plan.relocated > 0) {
        message += std::to_string(staged.plan.relocated) + " 个超长字串已移入新节“.varnel”，改写引用 " +
                   std::to_string(staged.plan.referencesRewritten) + " 处。";
        if (staged.plan.uncertainReferences > 0)
            message += "\r\n\r\n其中 " + std::to_string(staged.plan.uncertainReferences) +
                       " 处引用未经确认：程序没有基址重定位表，这些数值可能并非地址。它们已列入下述文件，"
                       "请运行程序检查。";
        if (staged.plan.certificateRemoved) message += "\r\n\r\n程序文件的数字签名已被移除（改动后签名不再有效）。";
        if (staged.plan.counts.entriesOverlong == 0)
            return message + "\r\n\r\n详细信息请查看程序文件所在目录下文件: “" + reportName + "”";
        return message +
               "\r\n\r\n注意: 其余超长字串未被回写（程序中未找到对它们的引用），详细信息请查看程序文件所在目录下文件: "
               "“" +
               reportName + "”";
    }
    if (staged.plan.report.empty()) return message + "Varnel文件中未发现超长字串。";
    message += "注意: Varnel文件中的超长字串未被回写，详细信息请查看程序文件所在目录下文件: “" + reportName + "”";
    if (staged.plan.relocationAsked) {
        if (!relocationUsable(options))
            message += relocationNotWithLengthChanges;
        else if (!staged.plan.relocationUsable)
            message += relocationNotPe;
        else
            message += relocationNoReferences;
    }
    return message;
}

std::string completionMessage(const WriteBackOptions& options, const StagedProgram& staged,
                              const std::string& seconds) {
    std::string message = completionMessageBody(options, staged, seconds);
    if (staged.plan.templateEntriesSpacePadded > 0)
        message += "\r\n\r\n" + std::to_string(staged.plan.templateEntriesSpacePadded) +
                   " 条译文位于菜单或对话框资源中：已用空格填充，未借用后面的零字节（零字节会截断菜单项和对话框文字）。"
                   "菜单和对话框最好用“资源字串”查找、以“资源”方式回写，译文长度不受限制。";
    return message;
}

}  // namespace

WriteBackSettings writeBackSettingsForComparisonPath(std::string_view path) {
    struct Row {
        std::string_view suffix;
        WriteBackSettings settings;
    };
    // The reverse of the extraction's default names; the first row that fits wins.
    static constexpr std::array<Row, 6> rows = {{
        {".a.txt", {WriteMethod::Ascii, false}},
        {".u.txt", {WriteMethod::Unicode, false}},
        {".r.txt", {WriteMethod::Resources, false}},
        {".n.txt", {WriteMethod::DotNet, false}},
        {".d.txt", {WriteMethod::Ascii, true}},
        {".txt", {WriteMethod::Unicode, true}},
    }};
    for (const Row& row : rows)
        if (endsWithIgnoringCase(path, row.suffix)) return row.settings;
    return {WriteMethod::Ascii, false};
}

RunOutcome runWriteBack(const WriteBackOptions& options, RunHost& host) {
    if (options.programPath.empty() || options.comparisonPath.empty())
        return stopRun(host, StopReason::MissingChoice, std::string(writeBackChoicesMissing));
    if (!fileExists(pathFromUtf8(options.comparisonPath)))
        return stopRun(host, StopReason::FileMissing,
                       missingInputMessage(comparisonMissingText, options.comparisonPath));

    // Held to the end: a second run on the same program would check the same original and one
    // run's work would be lost.
    Result<std::optional<FileLock>> locked = lockProgramFile(options.programPath);
    if (!locked) return stopRun(host, locked.stop());
    const std::optional<FileLock>& lock = *locked;
    const std::filesystem::path programFile = lock ? lock->path() : pathFromUtf8(options.programPath);

    RunFrame frame(host);
    // Built in place: the image points into the program file's bytes that the plan holds.
    StagedProgram staged;
    if (Result<void> planned = stageTranslatedProgram(options, programFile, lock.has_value(), host, staged); !planned)
        return frame.stop(planned.stop());
    const OverlongReport& report = staged.plan.report;
    // The run's work holds only for the files as it read them: one changed meanwhile (shortened,
    // rewritten, replaced) by another program stops the run before anything is put in place.
    const auto unchangedSinceRead = [&]() -> Result<void> {
        if (staged.plan.programRead) {
            const std::optional<UndoOrigin> now = originOf(options.programPath, programFile);
            if (!now || !now->sameFileAs(*staged.plan.programRead))
                return RunStop{StopReason::ReadFailed, programReadFailedMessage(options.programPath)};
        }
        const std::optional<UndoOrigin> now = originOf(options.comparisonPath, pathFromUtf8(options.comparisonPath));
        if (!now || !staged.plan.comparisonRead || !now->sameFileAs(*staged.plan.comparisonRead))
            return RunStop{StopReason::ReadFailed, readFailedMessage(options.comparisonPath)};
        if (staged.plan.originalRead) {
            const std::string backup = backupPathFor(options.programPath);
            const std::optional<UndoOrigin> original = originOf(backup, pathFromUtf8(backup));
            if (!original || !original->sameFileAs(*staged.plan.originalRead))
                return RunStop{StopReason::ReadFailed, readFailedMessage(backup)};
        }
        return {};
    };
    if (Result<void> unchanged = unchangedSinceRead(); !unchanged) return frame.stop(unchanged.stop());

    // Every selected entry has passed and the new program file is written in full and flushed:
    // the report, then the copies written, and only then the copies put in place and last the
    // program file, so that a failure on the way leaves every old file as it was.
    if (!report.empty() && !writeOverlongReport(report, options.comparisonPath))
        return frame.stop(StopReason::WriteFailed, writeFailedMessage(overlongReportPath(options.comparisonPath)) +
                                                       std::string(programUntouched));
    if (!staged.changed) {
        RunOutcome outcome = frame.complete(completionMessage(options, staged, frame.elapsedSecondsText()));
        outcome.counts = staged.plan.counts;
        return outcome;
    }
    const std::string writeFailed = programWriteFailedMessage(options.programPath);
    SafetyCopies copies;
    if (Result<void> copied =
            stageSafetyCopies(options.programPath, programFile, options.backupOriginal && !options.fromOriginal,
                              options.makeUndoCopy ? std::optional(options.undoCopyPath) : std::nullopt, copies);
        !copied)
        return frame.stop(copied.stop());
    // The copies are made from the program file on disk: they must be of the file the run read.
    if (Result<void> unchanged = unchangedSinceRead(); !unchanged) return frame.stop(unchanged.stop());
    if (Result<void> published = copies.files.publishCopies(); !published) return frame.stop(published.stop());
    // The backup is now the old file itself under its new name, and would keep a change made to it
    // from here on: the files are looked at once more, as late as can be.
    if (Result<void> unchanged = unchangedSinceRead(); !unchanged) {
        RunStop stop = unchanged.stop();
        if (!copies.files.revert()) stop.message += copiesNotRestored;
        return frame.stop(std::move(stop));
    }
    // The old copies go back should the program file fail at the last step.
    if (Result<void> published = copies.files.publishTarget([&staged] { return staged.file->publish(); },
                                                            {StopReason::WriteFailed, writeFailed}, copiesNotRestored);
        !published)
        return frame.stop(published.stop());
    copies.recordUndoOrigin(options.programPath, programFile);
    std::string message = completionMessage(options, staged, frame.elapsedSecondsText());
    if (options.fromOriginal) message += originalUsedNote(backupPathFor(options.programPath));
    RunOutcome outcome = frame.complete(std::move(message));
    outcome.counts = staged.plan.counts;
    return outcome;
}

}  // namespace varnel
