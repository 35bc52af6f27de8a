#include "extraction/extraction_run.hpp"

#include "extraction/scanners.hpp"
#include "extraction/structured_scanners.hpp"
#include "extraction/translated_comparison.hpp"
#include "format/comparison_file.hpp"
#include "pe/pe_layout.hpp"
#include "run/file_transaction.hpp"
#include "run/messages.hpp"
#include "run/run_frame.hpp"
#include "run/summaries.hpp"

namespace varnel {
namespace {

// A read error part way: whatever was found would be a comparison file of part of the program.
std::string programReadErrorMessage(const std::string& programPath) {
    return fileCauseText(FileCause::ReadError, programPath) + std::string(comparisonUntouched);
}

}  // namespace

RunOutcome runExtraction(const ExtractionRequest& request, RunHost& host) {
    const ExtractionOptions& options = request.options;
    if (options.programPath.empty() || options.comparisonPath.empty())
        return stopRun(host, StopReason::MissingChoice, std::string(extractionChoicesMissing));
    if (!request.boxes.any()) return stopRun(host, StopReason::MissingChoice, std::string(encodingClassMissing));
    // The comparison file replaces whatever bears its name: never the program it is made from.
    if (namesSameFile(options.programPath, options.comparisonPath))
        return stopRun(host, StopReason::InvalidChoice, std::string(comparisonIsProgramMessage));

    std::optional<InputFile> program = InputFile::open(pathFromUtf8(options.programPath));
    if (!program) return stopRun(host, StopReason::ReadFailed, programOpenFailedMessage(options.programPath));
    if (!options.nonVaMode && !isPeFile(*program)) {
        program->close();
        if (program->failed())
            return stopRun(host, StopReason::ReadFailed, programReadErrorMessage(options.programPath));
        return stopRun(host, StopReason::UnsupportedFile, std::string(notPeForVaMessage));
    }

    LockFailure lockFailure = LockFailure::None;
    std::optional<LockedOutputFile> output =
        LockedOutputFile::createLocked(pathFromUtf8(options.comparisonPath), &lockFailure);
    if (!output) {
        program->close();
        return stopRun(host, lockStopReason(lockFailure, StopReason::FileBusy),
                       comparisonLockedMessage(options.comparisonPath, lockFailure));
    }
    ComparisonWriter writer(std::move(*output));

    RunFrame frame(host);
    bool wholeFileRead = false;
    std::string note;
    switch (options.searchMode) {
        case SearchMode::AsciiVa:
        case SearchMode::UnicodeVa: wholeFileRead = scanVa(options, *program, writer, host); break;
        case SearchMode::AsciiAll: wholeFileRead = scanAsciiAll(options, *program, writer, host); break;
        case SearchMode::DelphiString:
            program->close();
            wholeFileRead = scanDelphiStrings(options, writer, host);
            break;
        case SearchMode::UnicodeAll:
            program->close();
            wholeFileRead = scanUnicodeAll(options, writer, host);
            break;
        case SearchMode::VbString:
            program->close();
            wholeFileRead = scanVbStrings(options, writer, host);
            break;
        case SearchMode::Resources:
        case SearchMode::DotNet: {
            program->close();
            Result<std::string> scanned = options.searchMode == SearchMode::Resources
                                              ? scanResourceTexts(options, writer, host)
                                              : scanDotNetStrings(options, writer, host);
            if (!scanned) return frame.stop(scanned.stop());
            note = std::move(*scanned);
            wholeFileRead = true;
            break;
        }
    }
    program->close();
    // A copy of the old comparison file when it holds translations (someone's work that the
    // extraction is about to replace): the file stays locked meanwhile, so nothing has replaced it
    // since the run began.
    FileTransaction files;
    Result<void> backupMade;
    bool keptOld = false;
    if (request.backupOriginal) {
        const std::filesystem::path old = finalPathOf(pathFromUtf8(options.comparisonPath));
        keptOld = holdsTranslations(old);
        if (keptOld)
            backupMade = files.stageCopy(
                old, pathFromUtf8(options.comparisonPath + ".BAK"),
                {StopReason::BackupFailed, backupFailedMessage(options.comparisonPath + ".BAK", comparisonUntouched)});
    }
    const bool written = wholeFileRead && writer.complete();
    if (!backupMade) return frame.stop(backupMade.stop());
    if (!wholeFileRead) return frame.stop(StopReason::ReadFailed, programReadErrorMessage(options.programPath));
    // A comparison file that did not reach the disk must not be announced as done, nor replace
    // anything; once it is complete, the copy goes in place first, then the new file.
    if (!written) return frame.stop(StopReason::WriteFailed, writeFailedMessage(options.comparisonPath));
    if (Result<void> published = files.publish([&writer] { return writer.publish(); },
                                               {StopReason::WriteFailed, writeFailedMessage(options.comparisonPath)});
        !published)
        return frame.stop(published.stop());
    RunCounts counts;
    counts.entriesWritten = writer.entryCount();
    counts.oldFileKept = keptOld;
    RunOutcome outcome = frame.complete(std::string("查找 ") + searchModeKindWord(options.searchMode) +
                                        " 字串完毕，共用时: " + frame.elapsedSecondsText() + " 秒!" + note +
                                        keptOldFileNote(counts, options.comparisonPath + ".BAK"));
    outcome.counts = counts;
    return outcome;
}

}  // namespace varnel
