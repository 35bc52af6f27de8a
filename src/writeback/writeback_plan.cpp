#include "writeback/writeback_plan.hpp"

#include <charconv>
#include <limits>
#include <map>
#include <new>

#include "format/entry_reader.hpp"
#include "format/text_encoding.hpp"
#include "platform/code_page_936.hpp"
#include "resources/template_ranges.hpp"
#include "run/messages.hpp"
#include "writeback/fitting.hpp"
#include "writeback/original_source.hpp"
#include "writeback/range_selection.hpp"
#include "writeback/relocation.hpp"
#include "writeback/safety_copies.hpp"
#include "writeback/structured_places.hpp"
#include "writeback/whole_sentence.hpp"
#include "writeback/write_forms.hpp"

namespace varnel {
namespace {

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

// An over-long entry held back until the relocation has had its say.
struct PendingOverlong {
    std::string_view entryText;
    std::string_view offsetText;
    std::uint64_t room, size;
    std::size_t planned;  // index into plan.entries, when they are kept
};

// The check shows how much room a place has beyond what the translation needs, up to a page: a
// section's zero padding runs to the file alignment (at most 4 KiB in practice).
constexpr std::uint64_t roomShownBeyondNeed = 4096;

// One translation of "资源" or ".NET": any length goes into the rebuilt resource; a user string
// is rewritten in place when it fits and is over-long otherwise.
void planStructuredEntry(const StructuredPlaces& places, const ComparisonEntry& entry, std::uint64_t offset,
                         std::string translationForm, const PlanRequest& request,
                         std::vector<TranslationFinding>& findings, WriteBackPlan& plan,
                         std::map<std::uint64_t, std::string>& translations) {
    const std::uint64_t size = translationForm.size();
    std::uint64_t room = size;
    bool overlong = false;
    if (std::optional<StructuredPlaces::InPlace> inPlace = places.inPlace(offset, translationForm, room))
        plan.image.replace(inPlace->blobStart, inPlace->bytes.size(), inPlace->bytes);
    else
        overlong = room < size;
    if (request.keepEntries)
        plan.entries.push_back({entry.offsetText, entry.originalText, entry.translationText, room, size, overlong, true,
                                false, std::move(findings)});
    if (overlong) {
        plan.report.add(entry.entryText, room, size);
        ++plan.counts.entriesOverlong;
        return;
    }
    translations.emplace(offset, std::move(translationForm));
    ++plan.counts.translationsWritten;
}

}  // namespace

bool relocationUsable(const WriteBackOptions& options) {
    return options.relocateOverlong && !options.wholeSentence && !options.adjustLengthMarker;
}

Result<void> planWriteBack(const WriteBackOptions& options, const std::filesystem::path& programFile,
                           bool programLocked, RunHost& host, const PlanRequest& request, WriteBackPlan& plan) {
    const auto stop = [](StopReason reason, std::string message) { return RunStop{reason, std::move(message)}; };
    // Each file's state is taken before its bytes are read, so that any change from then on shows.
    const std::filesystem::path comparisonFile = pathFromUtf8(options.comparisonPath);
    plan.programRead = programLocked ? originOf(options.programPath, programFile) : std::nullopt;
    plan.comparisonRead = originOf(options.comparisonPath, comparisonFile);
    if (programLocked && !plan.programRead)
        return stop(StopReason::ReadFailed, programReadFailedMessage(options.programPath));
    if (!plan.comparisonRead) return stop(StopReason::ReadFailed, readFailedMessage(options.comparisonPath));
    // From the original, the bytes come from the backup and the program file is only replaced.
    const std::string backupPath = backupPathFor(options.programPath);
    const std::filesystem::path sourceFile = options.fromOriginal ? pathFromUtf8(backupPath) : programFile;
    if (options.fromOriginal) {
        if (!fileExists(sourceFile)) return stop(StopReason::FileMissing, originalMissingMessage(backupPath));
        plan.originalRead = originOf(backupPath, sourceFile);
        if (!plan.originalRead) return stop(StopReason::ReadFailed, readFailedMessage(backupPath));
    }
    // A missing program file is an empty image: the first entry then fails its check. One that is
    // there (the lock opened it) but cannot be read is a read error, not an empty program.
    std::optional<LoadedFile>& program = plan.program;
    std::optional<LoadedFile>& comparison = plan.comparison;
    try {
        program = LoadedFile::open(sourceFile);
        if (options.fromOriginal && !program) return stop(StopReason::ReadFailed, readFailedMessage(backupPath));
        if (programLocked && !program)
            return stop(StopReason::ReadFailed, programReadFailedMessage(options.programPath));
        comparison = LoadedFile::open(comparisonFile);
    } catch (const std::bad_alloc&) {
        return stop(StopReason::ReadFailed,
                    outOfMemoryReadingMessage(program ? options.comparisonPath : options.programPath));
    }
    if (!comparison) return stop(StopReason::ReadFailed, readFailedMessage(options.comparisonPath));
    plan.image = ProgramImage(program ? program->bytes() : std::string_view());
    ProgramImage& image = plan.image;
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

    // "资源" and ".NET" know each text's place from the program's own structures, read first.
    const bool structured = options.method == WriteMethod::Resources || options.method == WriteMethod::DotNet;
    std::optional<StructuredPlaces> places;
    if (structured) {
        Result<StructuredPlaces> read = StructuredPlaces::read(
            options.method, program ? program->bytes() : std::string_view(), options.programPath);
        if (!read) return read.stop();
        places = std::move(*read);
    }
    std::map<std::uint64_t, std::string> structuredTranslations;
    // Inside a menu or dialog template a zero ends the text and the zeros after it are the next
    // field: padding there is always spaces, and nothing is borrowed.
    const std::vector<ByteRange> templates = program && !structured && !options.wholeSentence
                                                 ? menuAndDialogRanges(program->bytes())
                                                 : std::vector<ByteRange>();
    const FitOptions fit{options.method == WriteMethod::Ascii ? WriteMode::Ascii : WriteMode::Unicode,
                         options.borrowZeroBytes && !structured, options.padWithSpaces && !structured,
                         options.adjustLengthMarker && !structured};
    host.setProgressMaximum(static_cast<std::int64_t>(selection.count));
    image.reserve(selection.count, text.size());
    std::int64_t shift = 0;
    OverlongReport& report = plan.report;
    const bool relocate = relocationUsable(options);
    plan.relocationAsked = options.relocateOverlong;
    std::vector<OverlongEntry> overlong;
    std::vector<PendingOverlong> pending;
    RunCounts& counts = plan.counts;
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
        // A structured text is verified without its terminator: a counted string has none.
        const StructuredPlace* structuredPlace = places ? places->at(offset) : nullptr;
        const WriteMode entryMode = structuredPlace && !structuredPlace->utf16 ? WriteMode::Ascii : fit.mode;
        FitOptions entryFit = fit;
        const bool inTemplate = !templates.empty() && insideAny(templates, offset);
        if (inTemplate) {
            entryFit.padWithSpaces = true;
            entryFit.borrowZeroBytes = false;
        }
        std::string originalForm = writeForm(entry.originalText, entryMode);
        if (structured && entryMode == WriteMode::Unicode) originalForm.resize(originalForm.size() - 2);
        const bool verified = structured ? structuredPlace && structuredPlace->byteLength == originalForm.size() &&
                                               image.matchesAt(offset, originalForm)
                                         : place && verifyOriginalAt(image, *place, originalForm);
        if (!verified) {
            std::string message =
                entryStopMessage(entry, fit.mode == WriteMode::Unicode ? unicodeMismatchMessage : asciiMismatchMessage);
            // No entry can match a program that is not there: say so rather than blame the entry.
            if (!program) message += fileCauseNote(readFailureCause(options.programPath), options.programPath);
            if (options.fromOriginal)
                message += originalMismatchNote(backupPath);
            else if (place && !structured && entry.originalText != entry.translationText &&
                     translationHeldAt(image, *place, originalForm, writeForm(entry.translationText, fit.mode),
                                       entryFit, options.wholeSentence))
                message += translationHeldNote;
            return stop(StopReason::EntryMismatch, std::move(message));
        }

        if (entry.originalText != entry.translationText) {
            // A translation line that opens with other "digits:" groups is the next comparison line.
            if (!entry.translationPrefix.empty() && entry.translationPrefix != entry.originalPrefix)
                return stop(StopReason::InvalidContent, entryStopMessage(entry, missingTranslationMessage));
            std::vector<TranslationFinding> findings =
                checkTranslation(entry.originalText, entry.translationText, entryMode);
            if (hasTranslationError(findings)) {
                ++counts.entriesWithErrors;
                if (options.strict) {
                    std::string reason = "严格检查：译文可能使程序崩溃，未写入任何文件。\r\n";
                    for (const TranslationFinding& finding : findings)
                        if (finding.error) reason += finding.detail + "\r\n";
                    return stop(StopReason::InvalidContent,
                                entryStopMessage(entry, reason + std::string(programUntouched)));
                }
            }
            if (!findings.empty() && !hasTranslationError(findings)) ++counts.entriesWithWarnings;
            std::string translationForm = writeForm(entry.translationText, entryMode);
            if (structured && entryMode == WriteMode::Unicode) translationForm.resize(translationForm.size() - 2);
            if (structured) {
                planStructuredEntry(*places, entry, offset, std::move(translationForm), request, findings, plan,
                                    structuredTranslations);
                host.setProgressPosition(static_cast<std::int64_t>(k + 1));
                host.processEvents();
                continue;
            }
            const std::uint64_t size = translationForm.size();
            // Whole sentences take any length; otherwise the room is what the fitting allows.
            const std::uint64_t room =
                options.wholeSentence
                    ? size
                    : roomAt(image, offset, originalForm.size(), entryFit,
                             request.keepEntries
                                 ? std::max<std::uint64_t>(size, originalForm.size()) + roomShownBeyondNeed
                                 : size);
            if (request.keepEntries)
                plan.entries.push_back({entry.offsetText, entry.originalText, entry.translationText, room, size, false,
                                        true, false, std::move(findings)});
            if (options.wholeSentence) {
                shift = replaceWholeSentence(image, *place, originalForm, translationForm, shift);
                ++counts.translationsWritten;
            } else if (fitTranslation(image, offset, originalForm, translationForm, entryFit) == FitOutcome::Overlong) {
                if (request.keepEntries) plan.entries.back().overlong = true;
                const PendingOverlong held{entry.entryText, entry.offsetText, room, size,
                                           request.keepEntries ? plan.entries.size() - 1 : 0};
                if (relocate) {
                    overlong.push_back({offset, translationForm});
                    pending.push_back(held);
                } else {
                    report.add(held.entryText, held.room, held.size);
                }
                ++counts.entriesOverlong;
            } else {
                ++counts.translationsWritten;
                if (inTemplate && !(fit.padWithSpaces && !fit.borrowZeroBytes)) ++plan.templateEntriesSpacePadded;
            }
        } else {
            ++counts.entriesUnchanged;
            if (request.keepEntries && request.keepUntranslated) {
                const std::uint64_t size = originalForm.size();
                std::uint64_t room = size;
                if (structured)
                    (void)places->inPlace(offset, originalForm, room);
                else if (!options.wholeSentence)
                    room = roomAt(image, offset, size, entryFit, size + roomShownBeyondNeed);
                plan.entries.push_back(
                    {entry.offsetText, entry.originalText, entry.translationText, room, size, false, false, false, {}});
            }
        }
        host.setProgressPosition(static_cast<std::int64_t>(k + 1));
        host.processEvents();
    }

    if (structured) {
        if (structuredTranslations.empty() && !image.changed()) return {};
        Result<StructuredPlaces::Finish> finished =
            places->finish(image, program ? program->bytes() : std::string_view(), structuredTranslations, options);
        if (!finished) return finished.stop();
        plan.resourcesRebuilt = finished->resourcesRebuilt;
        plan.certificateRemoved = finished->certificateRemoved;
        plan.strongNameCleared = finished->strongNameCleared;
        counts.resourcesRebuilt = static_cast<std::int64_t>(finished->resourcesRebuilt);
        return {};
    }

    if (relocate && !overlong.empty() && program) {
        // The references are looked for in the file as it is, exactly as the VA modes find them.
        const std::optional<InputFile> programFileForScan = InputFile::open(sourceFile);
        if (!programFileForScan) return stop(StopReason::ReadFailed, programReadFailedMessage(options.programPath));
        const RelocationOutcome relocation =
            relocateOverlongEntries(image, program->bytes(), *programFileForScan, overlong, fit.mode, host);
        if (programFileForScan->failed())
            return stop(StopReason::ReadFailed,
                        fileCauseText(FileCause::ReadError, options.programPath) + std::string(programUntouched));
        if (relocation.refusal != RelocationRefusal::None) {
            if (request.relocationRefusalStops)
                return stop(StopReason::UnsupportedFile, "超长字串无法移入新节：" + relocationRefusalText(relocation) +
                                                             std::string(programUntouched));
            plan.relocationRefusal = relocationRefusalText(relocation);
        }
        plan.relocationUsable = relocation.applicable;
        plan.certificateRemoved = relocation.certificateRemoved;
        std::vector<bool> moved(overlong.size(), false);
        for (const RelocatedEntry& done : relocation.relocated) {
            moved[done.entry] = true;
            plan.referencesRewritten += done.referencesRewritten;
            plan.uncertainReferences += done.uncertainPositions.size();
            if (request.keepEntries) plan.entries[pending[done.entry].planned].relocated = true;
        }
        plan.relocated = relocation.relocated.size();
        counts.entriesOverlong -= static_cast<std::int64_t>(plan.relocated);
        counts.translationsWritten += static_cast<std::int64_t>(plan.relocated);
        for (std::size_t k = 0; k < pending.size(); ++k)
            if (!moved[k]) report.add(pending[k].entryText, pending[k].room, pending[k].size);
        for (const RelocatedEntry& done : relocation.relocated)
            report.addRelocated(pending[done.entry].offsetText, done.newAddress, done.referencesRewritten,
                                done.uncertainPositions);
    } else {
        for (const PendingOverlong& entry : pending) report.add(entry.entryText, entry.room, entry.size);
    }
    return {};
}

}  // namespace varnel
