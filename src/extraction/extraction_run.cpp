#include "extraction/extraction_run.hpp"

#include <cstring>

#include "extraction/scanners.hpp"
#include "extraction/translated_comparison.hpp"
#include "format/comparison_file.hpp"
#include "platform/little_endian.hpp"
#include "run/file_transaction.hpp"
#include "run/messages.hpp"
#include "run/run_frame.hpp"

namespace varnel {
namespace {

// A read error part way: whatever was found would be a comparison file of part of the program.
std::string programReadErrorMessage(const std::string& programPath) {
    return fileCauseText(FileCause::ReadError, programPath) + std::string(comparisonUntouched);
}

// A finished copy of the comparison file when it holds translations (someone's work that the
// extraction is about to replace); none when there is nothing to keep. False when a copy was
// due and could not be made.
bool preserveTranslatedComparison(const std::string& comparisonPath, std::optional<StagedFile>& backup) {
    const std::filesystem::path file = finalPathOf(pathFromUtf8(comparisonPath));
    if (!holdsTranslations(file)) return true;
    backup = StagedFile::preserve(file, pathFromUtf8(comparisonPath + ".BAK"), StagedFile::Target::Derived);
    return backup.has_value();
}

}  // namespace

bool isPeFile(const InputFile& program) {
    char bytes[4];
    if (program.readAt(0, bytes, 2) != 2 || std::memcmp(bytes, "MZ", 2) != 0) return false;
    if (program.readAt(60, bytes, 4) != 4) return false;
    const auto peOffset = loadLittleEndian<std::uint32_t>(bytes);
    return program.readAt(peOffset, bytes, 4) == 4 && std::memcmp(bytes, "PE\0\0", 4) == 0;
}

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
    }
    program->close();
    // Whether the old comparison file holds translations, and its copy when it does: the file
    // stays locked meanwhile, so nothing has replaced it since the run began.
    std::optional<StagedFile> backup;
    const bool backupMade = !request.backupOriginal || preserveTranslatedComparison(options.comparisonPath, backup);
    const bool written = wholeFileRead && writer.complete();
    if (!backupMade)
        return frame.stop(RunStop{StopReason::BackupFailed,
                                  backupFailedMessage(options.comparisonPath + ".BAK", comparisonUntouched)});
    if (!wholeFileRead) return frame.stop(StopReason::ReadFailed, programReadErrorMessage(options.programPath));
    // A comparison file that did not reach the disk must not be announced as done, nor replace
    // anything; once it is complete, the copy goes in place first, then the new file.
    if (!written) return frame.stop(StopReason::WriteFailed, writeFailedMessage(options.comparisonPath));
    FileTransaction files;
    if (backup) files.addCopy(std::move(*backup), backupFailed);
    if (Result<void> published = files.publish([&writer] { return writer.publish(); },
                                               {StopReason::WriteFailed, writeFailedMessage(options.comparisonPath)});
        !published)
        return frame.stop(published.stop());
    RunOutcome outcome = frame.complete(std::string("查找 ") + searchModeKindWord(options.searchMode) +
                                        " 字串完毕，共用时: " + frame.elapsedSecondsText() + " 秒!");
    outcome.counts.entriesWritten = writer.entryCount();
    return outcome;
}

}  // namespace varnel
