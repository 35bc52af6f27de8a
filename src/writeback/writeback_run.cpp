#include "writeback/writeback_run.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <new>

#include "format/entry_reader.hpp"
#include "format/text_encoding.hpp"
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
#include "writeback/overlong_report.hpp"
#include "writeback/range_selection.hpp"
#include "writeback/relocation.hpp"
#include "writeback/safety_copies.hpp"
#include "writeback/whole_sentence.hpp"
#include "writeback/write_forms.hpp"

namespace varnel {
namespace {

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t k = 0; k < suffix.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(tail[k])) != suffix[k]) return false;
    return true;
}

// The message of a stop inside the entry loop: the entry's comparison line, then the reason.
std::string entryStopMessage(const ComparisonEntry& entry, std::string_view reason) {
    std::string message =
        std::string(entry.offsetText) + ":" + codePage936ToUtf8(entry.originalText) + "\r\n\r\n" + std::string(reason);
    // Editors save UTF-8 by default; its Chinese never matches the program's code page 936 bytes.
    if (looksLikeUtf8Text(entry.originalText) || looksLikeUtf8Text(entry.translationText))
        message += utf8ComparisonNote;
    return message;
}

// The offset digits as a number; more than any file holds counts as "past every end".
std::uint64_t entryOffset(const ComparisonEntry& entry) {
    std::uint64_t offset = 0;
    const auto [end, error] =
        std::from_chars(entry.offsetText.data(), entry.offsetText.data() + entry.offsetText.size(), offset);
    return error == std::errc() ? offset : std::numeric_limits<std::uint64_t>::max();
}

// offset + shift, or none when that lies before the start of the file.
std::optional<std::uint64_t> placeOf(std::uint64_t offset, std::int64_t shift) {
    if (shift < 0) {
        const auto back = static_cast<std::uint64_t>(-(shift + 1)) + 1;
        if (offset < back) return std::nullopt;
        return offset - back;
    }
    const auto forward = static_cast<std::uint64_t>(shift);
    return offset > std::numeric_limits<std::uint64_t>::max() - forward ? std::numeric_limits<std::uint64_t>::max()
                                                                        : offset + forward;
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

// The entries checked against the program and their translations fitted in: the new program file
// staged and flushed, or why the run stops.
struct StagedProgram {
    std::optional<StagedFile> file;
    OverlongReport report;
    RunCounts counts;
    // Whether any byte of the image differs from the program file: otherwise nothing is staged.
    bool changed = false;
    bool hasNewSection = false;  // the program already holds translations moved by a write-back
    // The files as they were when they were read; a later change makes the run's work stale.
    std::optional<UndoOrigin> programRead, comparisonRead;
    // Moving over-long translations into a new section: asked for, usable here, what it did.
    bool relocationAsked = false;
    bool relocationUsable = false;
    std::size_t relocated = 0;
    std::size_t referencesRewritten = 0;
    std::size_t uncertainReferences = 0;  // rewritten without a base relocation table to confirm them
    bool certificateRemoved = false;
};

// Whole sentences change the file's length, and length markers would describe the string at its
// old place: neither goes with moving strings.
bool relocationUsable(const WriteBackOptions& options) {
    return options.relocateOverlong && !options.wholeSentence && !options.adjustLengthMarker;
}

// An over-long entry held back until the relocation has had its say.
struct PendingOverlong {
    std::string_view entryText;
    std::string_view offsetText;
};

// The program's mapping lives only in here: Windows refuses to replace a file while a view of it
// is open, so the view is gone by construction before anything is put in place.
Result<StagedProgram> stageTranslatedProgram(const WriteBackOptions& options, const std::filesystem::path& programFile,
                                             bool programLocked, RunHost& host) {
    const auto stop = [](StopReason reason, std::string message) { return RunStop{reason, std::move(message)}; };
    // Each file's state is taken before its bytes are read, so that any change from then on shows.
    const std::filesystem::path comparisonFile = pathFromUtf8(options.comparisonPath);
    std::optional<UndoOrigin> programRead = programLocked ? originOf(options.programPath, programFile) : std::nullopt;
    std::optional<UndoOrigin> comparisonRead = originOf(options.comparisonPath, comparisonFile);
    if (programLocked && !programRead)
        return stop(StopReason::ReadFailed, programReadFailedMessage(options.programPath));
    if (!comparisonRead) return stop(StopReason::ReadFailed, readFailedMessage(options.comparisonPath));
    // A missing program file is an empty image: the first entry then fails its check. One that is
    // there (the lock opened it) but cannot be read is a read error, not an empty program.
    std::optional<LoadedFile> program, comparison;
    try {
        program = LoadedFile::open(programFile);
        if (programLocked && !program)
            return stop(StopReason::ReadFailed, programReadFailedMessage(options.programPath));
        comparison = LoadedFile::open(comparisonFile);
    } catch (const std::bad_alloc&) {
        return stop(StopReason::ReadFailed,
                    outOfMemoryReadingMessage(program ? options.comparisonPath : options.programPath));
    }
    if (!comparison) return stop(StopReason::ReadFailed, readFailedMessage(options.comparisonPath));
    ProgramImage image(program ? program->bytes() : std::string_view());
    // Saved by an editor in UTF-8 or UTF-16, its bytes would land in the program as they stand.
    const DecodedComparisonText decoded = decodeComparisonFile(comparison->bytes());
    if (decoded.utf16) return stop(StopReason::InvalidContent, utf16ComparisonMessage(options.comparisonPath));
    if (decoded.unconvertible)
        return stop(StopReason::InvalidContent,
                    unconvertibleComparisonMessage(options.comparisonPath, decoded.failedOffset));
    const std::string_view text = decoded.text(comparison->bytes());
    // Entries are found again as they are worked on, never all held: a list of them costs more
    // than finding them twice.
    EntrySelection selection{0, countComparisonEntries(text)};
    if (selection.count == 0) return stop(StopReason::InvalidContent, std::string(invalidComparisonMessage));
    if (options.useRange) {
        const Result<EntrySelection> range = selectEntryRange(text, options.rangeMin, options.rangeMax, host);
        if (!range) return range.stop();
        selection = *range;
    }

    const FitOptions fit{options.unicodeWriteBack ? WriteMode::Unicode : WriteMode::Ascii, options.borrowZeroBytes,
                         options.padWithSpaces, options.adjustLengthMarker};
    host.setProgressMaximum(static_cast<std::int64_t>(selection.count));
    image.reserve(selection.count, text.size());
    std::int64_t shift = 0;
    StagedProgram result;
    result.programRead = std::move(programRead);
    result.comparisonRead = std::move(comparisonRead);
    OverlongReport& report = result.report;
    const bool relocate = relocationUsable(options);
    result.relocationAsked = options.relocateOverlong;
    std::vector<OverlongEntry> overlong;
    std::vector<PendingOverlong> pending;
    RunCounts& counts = result.counts;
    counts.entriesChecked = static_cast<std::int64_t>(selection.count);
    counts.inputReading = decoded.reading == ComparisonReading::Utf8              ? InputReading::Utf8
                          : decoded.reading == ComparisonReading::CodePageNotUtf8 ? InputReading::CodePageNotUtf8
                                                                                  : InputReading::AsWritten;
    std::size_t from = selection.from;
    for (std::size_t k = 0; k < selection.count; ++k) {
        const std::optional<FoundEntry> found = findComparisonEntry(text, from);
        if (!found)
            return stop(StopReason::InvalidContent, std::string(invalidComparisonMessage));  // counted above: never
        const ComparisonEntry& entry = found->entry;
        from = found->end;
        const std::uint64_t offset = entryOffset(entry);
        const std::optional<std::uint64_t> place = placeOf(offset, shift);
        const std::string originalForm = writeForm(entry.originalText, fit.mode);
        if (!place || !verifyOriginalAt(image, *place, originalForm)) {
            std::string message =
                entryStopMessage(entry, fit.mode == WriteMode::Unicode ? unicodeMismatchMessage : asciiMismatchMessage);
            // No entry can match a program that is not there: say so rather than blame the entry.
            if (!program) message += fileCauseNote(readFailureCause(options.programPath), options.programPath);
            return stop(StopReason::EntryMismatch, std::move(message));
        }

        if (entry.originalText != entry.translationText) {
            // A translation line that opens with other "digits:" groups is the next comparison line.
            if (!entry.translationPrefix.empty() && entry.translationPrefix != entry.originalPrefix)
                return stop(StopReason::InvalidContent, entryStopMessage(entry, missingTranslationMessage));
            const std::string translationForm = writeForm(entry.translationText, fit.mode);
            if (options.wholeSentence) {
                shift = replaceWholeSentence(image, *place, originalForm, translationForm, shift);
                ++counts.translationsWritten;
            } else if (fitTranslation(image, offset, originalForm, translationForm, fit) == FitOutcome::Overlong) {
                if (relocate) {
                    overlong.push_back({offset, translationForm});
                    pending.push_back({entry.entryText, entry.offsetText});
                } else {
                    report.add(entry.entryText);
                }
                ++counts.entriesOverlong;
            } else {
                ++counts.translationsWritten;
            }
        } else {
            ++counts.entriesUnchanged;
        }
        host.setProgressPosition(static_cast<std::int64_t>(k + 1));
        host.processEvents();
    }

    if (relocate && !overlong.empty() && program) {
        // The references are looked for in the file as it is, exactly as the VA modes find them.
        const std::optional<InputFile> programFileForScan = InputFile::open(programFile);
        if (!programFileForScan) return stop(StopReason::ReadFailed, programReadFailedMessage(options.programPath));
        const RelocationOutcome relocation =
            relocateOverlongEntries(image, program->bytes(), *programFileForScan, overlong, fit.mode, host);
        if (programFileForScan->failed())
            return stop(StopReason::ReadFailed,
                        fileCauseText(FileCause::ReadError, options.programPath) + std::string(programUntouched));
        if (relocation.refusal != RelocationRefusal::None)
            return stop(StopReason::UnsupportedFile,
                        "超长字串无法移入新节：" + relocationRefusalText(relocation) + std::string(programUntouched));
        result.relocationUsable = relocation.applicable;
        result.certificateRemoved = relocation.certificateRemoved;
        std::vector<bool> moved(overlong.size(), false);
        for (const RelocatedEntry& done : relocation.relocated) {
            moved[done.entry] = true;
            result.referencesRewritten += done.referencesRewritten;
            result.uncertainReferences += done.uncertainPositions.size();
        }
        result.relocated = relocation.relocated.size();
        counts.entriesOverlong -= static_cast<std::int64_t>(result.relocated);
        counts.translationsWritten += static_cast<std::int64_t>(result.relocated);
        for (std::size_t k = 0; k < pending.size(); ++k)
            if (!moved[k]) report.add(pending[k].entryText);
        for (const RelocatedEntry& done : relocation.relocated)
            report.addRelocated(pending[done.entry].offsetText, done.newAddress, done.referencesRewritten,
                                done.uncertainPositions);
    } else {
        for (const PendingOverlong& entry : pending) report.add(entry.entryText);
    }

    // Nothing written is nothing to replace: the program file and its copies stay as they are.
    result.changed = image.changed();
    if (!result.changed) {
        result.hasNewSection = program && holdsMovedTranslations(program->bytes());
        return result;
    }
    // A checksum the header asks for must describe the file as it now is.
    if (program)
        if (const std::optional<PeHeaders> headers = readPeHeaders(program->bytes())) updatePeChecksum(image, *headers);
    result.file = stageProgramImage(image, programFile);
    if (!result.file) return stop(StopReason::WriteFailed, programWriteFailedMessage(options.programPath));
    return result;
}

// A run that changed no byte of the program: it says so, and why, and points at the way back to
// the original when earlier translations are what stands in the way.
std::string unchangedMessage(const WriteBackOptions& options, const StagedProgram& staged, const std::string& seconds) {
    std::string message = (options.wholeSentence ? "全句替换文件完毕，共用时： " : "写回程序文件完毕，共用时： ") +
                          seconds + " 秒！\r\n\r\n程序文件未被修改，也未建立备份：";
    if (staged.report.empty()) {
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
    else if (!staged.report.empty() && staged.relocationAsked && !relocationUsable(options))
        message += relocationNotWithLengthChanges;
    else if (!staged.report.empty() && staged.relocationAsked && !staged.relocationUsable)
        message += relocationNotPe;
    else if (!staged.report.empty() && staged.relocationAsked)
        message += relocationNoReferences;
    return message;
}

std::string completionMessage(const WriteBackOptions& options, const StagedProgram& staged,
                              const std::string& seconds) {
    if (!staged.changed) return unchangedMessage(options, staged, seconds);
    if (options.wholeSentence) return "全句替换文件完毕，共用时： " + seconds + " 秒！";
    std::string message = "写回程序文件完毕，共用时： " + seconds + " 秒！\r\n\r\n";
    const std::string reportName = overlongReportName(options.comparisonPath);
    if (staged.relocated > 0) {
        message += std::to_string(staged.relocated) + " 个超长字串已移入新节“.varnel”，改写引用 " +
                   std::to_string(staged.referencesRewritten) + " 处。";
        if (staged.uncertainReferences > 0)
            message += "\r\n\r\n其中 " + std::to_string(staged.uncertainReferences) +
                       " 处引用未经确认：程序没有基址重定位表，这些数值可能并非地址。它们已列入下述文件，"
                       "请运行程序检查。";
        if (staged.certificateRemoved) message += "\r\n\r\n程序文件的数字签名已被移除（改动后签名不再有效）。";
        if (staged.counts.entriesOverlong == 0)
            return message + "\r\n\r\n详细信息请查看程序文件所在目录下文件: “" + reportName + "”";
        return message +
               "\r\n\r\n注意: 其余超长字串未被回写（程序中未找到对它们的引用），详细信息请查看程序文件所在目录下文件: "
               "“" +
               reportName + "”";
    }
    if (staged.report.empty()) return message + "Varnel文件中未发现超长字串。";
    message += "注意: Varnel文件中的超长字串未被回写，详细信息请查看程序文件所在目录下文件: “" + reportName + "”";
    if (staged.relocationAsked) {
        if (!relocationUsable(options))
            message += relocationNotWithLengthChanges;
        else if (!staged.relocationUsable)
            message += relocationNotPe;
        else
            message += relocationNoReferences;
    }
    return message;
}

}  // namespace

WriteBackSettings writeBackSettingsForComparisonPath(std::string_view path) {
    struct Row {
        std::string_view suffix;
        WriteBackSettings settings;
    };
    // The reverse of the extraction's default names; the first row that fits wins.
    static constexpr std::array<Row, 4> rows = {{
        {".a.txt", {false, false}},
        {".u.txt", {true, false}},
        {".d.txt", {false, true}},
        {".txt", {true, true}},
    }};
    for (const Row& row : rows)
        if (endsWithIgnoringCase(path, row.suffix)) return row.settings;
    return {false, false};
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
    Result<StagedProgram> stagedProgram = stageTranslatedProgram(options, programFile, lock.has_value(), host);
    if (!stagedProgram) return frame.stop(stagedProgram.stop());
    StagedProgram& staged = *stagedProgram;
    const OverlongReport& report = staged.report;
    // The run's work holds only for the files as it read them: one changed meanwhile (shortened,
    // rewritten, replaced) by another program stops the run before anything is put in place.
    const auto unchangedSinceRead = [&]() -> Result<void> {
        if (staged.programRead) {
            const std::optional<UndoOrigin> now = originOf(options.programPath, programFile);
            if (!now || !now->sameFileAs(*staged.programRead))
                return RunStop{StopReason::ReadFailed, programReadFailedMessage(options.programPath)};
        }
        const std::optional<UndoOrigin> now = originOf(options.comparisonPath, pathFromUtf8(options.comparisonPath));
        if (!now || !staged.comparisonRead || !now->sameFileAs(*staged.comparisonRead))
            return RunStop{StopReason::ReadFailed, readFailedMessage(options.comparisonPath)};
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
        outcome.counts = staged.counts;
        return outcome;
    }
    const std::string writeFailed = programWriteFailedMessage(options.programPath);
    SafetyCopies copies;
    if (Result<void> copied =
            stageSafetyCopies(options.programPath, programFile, options.backupOriginal,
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
    RunOutcome outcome = frame.complete(completionMessage(options, staged, frame.elapsedSecondsText()));
    outcome.counts = staged.counts;
    return outcome;
}

}  // namespace varnel
