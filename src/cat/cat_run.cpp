/*
 * Converts a comparison file into an exchange document for translators' tools, and merges a
 * translated document back into the comparison file. Export decodes the file, reads its entries,
 * adds rooms and descriptions when a program is named, and streams the writer's output into a
 * staged file. Import parses the document into units, and mergeCatUnits splices their targets into
 * the comparison text. Both runs lock the file they will replace before they read, and replace it
 * only in the publish step at the end. Entries are views into the loaded bytes or their decoded
 * form, so both must live as long as the entries are used.
 */
#include "cat/cat_run.hpp"

#include <charconv>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>

#include "format/entry_reader.hpp"
#include "format/text_encoding.hpp"
#include "platform/file_cause.hpp"
#include "platform/files.hpp"
#include "platform/staged_file.hpp"
#include "resources/resource_description.hpp"
#include "run/file_transaction.hpp"
#include "run/messages.hpp"
#include "run/run_frame.hpp"
#include "run/summaries.hpp"
#include "writeback/write_forms.hpp"
#include "writeback/writeback_plan.hpp"
#include "writeback/writeback_run.hpp"

namespace varnel {
namespace {

// How many units a stop names before it only counts the rest.
constexpr std::size_t refusalsNamed = 10;

// Both separators count, so "C:\a/b.txt" gives "b.txt"; a path without any comes back whole.
std::string fileName(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::string codePageName(CatCodePage codePage) { return codePage == CatCodePage::Big5 ? "BIG5" : "GBK"; }

void writeDocument(CatFormat format, const std::vector<CatEntry>& entries, const CatDocumentInfo& info,
                   std::string& out, const CatSpill& spill = {}) {
    switch (format) {
        case CatFormat::Xliff: writeXliff(entries, info, out, spill); break;
        case CatFormat::Po: writePo(entries, info, out, spill); break;
        case CatFormat::Tmx: writeTmx(entries, info, out, spill); break;
    }
}

// The rooms of the check, one per entry (translated or not), matched by offset in file order.
Result<void> addRooms(const CatExportRequest& request, std::vector<CatEntry>& entries, RunHost& host) {
    WriteBackOptions options;
    options.programPath = request.programPath;
    options.comparisonPath = request.comparisonPath;
    // The write-back method follows from the comparison file's path, not from its content or from
    // the program.
    options.method = writeBackSettingsForComparisonPath(request.comparisonPath).method;
    // "资源" takes a translation of any length: there is no room to give.
    if (options.method == WriteMethod::Resources) return {};
    options.borrowZeroBytes = true;
    options.strict = false;
    options.makeUndoCopy = false;
    const auto plan = std::make_unique<WriteBackPlan>();
    // The plan is computed only for its figures. It must keep untranslated entries too, since a
    // translator needs the room most where nothing is translated yet.
    if (Result<void> done =
            planWriteBack(options, pathFromUtf8(request.programPath), false, host,
                          {.keepEntries = true, .keepUntranslated = true, .relocationRefusalStops = false}, *plan);
        !done)
        return done;
    // Only Ascii measures in the single-byte form; the .NET method shares the UniCode write form
    // and differs from it in the terminator alone.
    const WriteMode mode = options.method == WriteMethod::Ascii ? WriteMode::Ascii : WriteMode::Unicode;
    // A UniCode place holds its terminator too; a .NET user string has none.
    const std::uint64_t terminator = options.method == WriteMethod::Unicode ? 2 : 0;
    std::size_t next = 0;
    // Both lists run in file order, so one cursor is enough. It moves only on a match: an entry
    // the plan lacks is passed over without a room, and the cursor waits for the next entry with
    // the plan's offset.
    for (CatEntry& entry : entries) {
        if (next >= plan->entries.size() || plan->entries[next].offsetText != entry.offsetText) continue;
        // With the UniCode method a room of 10 gives (10 - 2) / 2 = 4 characters, with .NET 10 / 2
        // = 5. A room below the terminator gives 0 instead of wrapping around.
        const std::uint64_t room = plan->entries[next++].room;
        // A character takes at most two bytes (UniCode: after the terminator's two).
        const std::uint64_t characters =
            mode == WriteMode::Unicode ? (room >= terminator ? (room - terminator) / 2 : 0) : room / 2;
        // The write form holds a terminator that a .NET user string has not.
        const std::uint64_t originalSize =
            writeForm(entry.originalText, mode).size() - (options.method == WriteMethod::DotNet ? 2 : 0);
        entry.room = EntryRoom{room, originalSize, characters};
    }
    return {};
}

// Each entry of a "资源字串" comparison file named by its resource and item; a program that cannot
// be read leaves the notes without.
void describeResourceEntries(const std::string& programPath, std::vector<CatEntry>& entries) {
    std::map<std::uint64_t, std::string> descriptions;
    try {
        if (const std::optional<LoadedFile> program = LoadedFile::open(pathFromUtf8(programPath)))
            descriptions = resourceTextDescriptions(program->bytes());
    } catch (const std::bad_alloc&) {
        // Descriptions are an extra for the translator, so running out of memory here gives them
        // up and lets the export go on.
        return;
    }
    for (CatEntry& entry : entries) {
        std::uint64_t offset = 0;
        const auto [end, error] =
            std::from_chars(entry.offsetText.data(), entry.offsetText.data() + entry.offsetText.size(), offset);
        // The whole offset text must be one decimal number; a partly read one could name the wrong
        // resource, so such an entry stays without a description.
        if (error != std::errc() || end != entry.offsetText.data() + entry.offsetText.size()) continue;
        if (const auto found = descriptions.find(offset); found != descriptions.end())
            entry.about = found->second + "（以“资源”方式回写，长度不限）";
    }
}

// The comparison text of a file's bytes; a stop when they cannot be read as one.
Result<std::string_view> comparisonTextFor(const std::string& path, std::string_view bytes,
                                           DecodedComparisonText& decoded) {
    // The returned view points into `bytes` when nothing had to be converted, and into `decoded`
    // otherwise. The caller therefore keeps both alive while it uses the text or entries read from
    // it.
    decoded = decodeComparisonFile(bytes);
    if (decoded.utf16) return RunStop{StopReason::InvalidContent, utf16ComparisonMessage(path)};
    if (decoded.unconvertible)
        return RunStop{StopReason::InvalidContent, unconvertibleComparisonMessage(path, decoded.failedOffset)};
    return decoded.text(bytes);
}

}  // namespace

std::string_view catFormatName(CatFormat format) {
    switch (format) {
        case CatFormat::Xliff: return "XLIFF";
        case CatFormat::Po: return "PO";
        case CatFormat::Tmx: return "TMX";
    }
    return "";
}

std::string derivedCatPath(std::string_view comparisonPath, CatFormat format) {
    const std::string_view suffix = format == CatFormat::Xliff ? ".xlf" : format == CatFormat::Po ? ".po" : ".tmx";
    std::string path(comparisonPath);
    // The ending is compared without regard to ASCII case: "a.TXT" becomes "a.po", while "a.dat"
    // keeps its ending and becomes "a.dat.po".
    if (path.size() >= 4) {
        std::string end = path.substr(path.size() - 4);
        for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (end == ".txt") path.resize(path.size() - 4);
    }
    return path + std::string(suffix);
}

std::string catDocumentOfText(CatFormat format, std::string_view comparisonText, const CatDocumentInfo& info) {
    std::string out;
    // Without a spill the whole document collects in `out`, so memory grows with its size; the
    // file export below passes a spill instead.
    writeDocument(format, readCatEntries(comparisonText), info, out);
    return out;
}

// Works in two phases. First each unit is matched to an entry by id, checked against its source
// text, and its target turned into an escaped translation line; then the text is rebuilt with
// those lines in place. Nothing is rebuilt when even one unit was refused, so a merge is taken
// whole or not at all.
CatMerge mergeCatUnits(std::string_view text, const std::vector<CatUnit>& units, CatCodePage codePage) {
    CatMerge merge;
    const std::vector<CatEntry> entries = readCatEntries(text);
    std::unordered_map<std::string_view, std::size_t> byId;  // made for the first unit out of order
    const bool escapeQuotes = comparisonUsesEscapedQuotes(text);
    std::vector<std::optional<std::string>> replacement(entries.size());
    std::vector<bool> taken(entries.size(), false);
    // Whether pieces are those of an escaped comparison text; most texts are one run of text,
    // compared without pieces of their own.
    std::string plain;
    const auto sameText = [&](const TextPieces& pieces, std::string_view escapedText) {
        if (plainTextOfComparisonText(escapedText, codePage, plain)) return piecesArePlainText(pieces, plain);
        return pieces == piecesOfComparisonText(escapedText, codePage);
    };
    std::size_t expected = 0;  // units mostly come in the entries' order
    for (const CatUnit& unit : units) {
        // The entry after the last matched one is tried first, which spares building the map for a
        // document that kept its order. A unit dropped by the tool only causes one lookup, and the
        // guess continues from the entry found.
        std::size_t index = expected;
        if (index >= entries.size() || entries[index].id != unit.id) {
            if (byId.empty()) {
                byId.reserve(entries.size());
                // The keys are views into the entries' own id strings; `entries` is const, so they
                // stay valid.
                for (std::size_t k = 0; k < entries.size(); ++k) byId.emplace(entries[k].id, k);
            }
            const auto found = byId.find(unit.id);
            if (found == byId.end()) {
                merge.refusals.push_back("“" + unit.id + "”：Varnel对照文件中没有这个条目");
                continue;
            }
            index = found->second;
        }
        expected = index + 1;
        const CatEntry& entry = entries[index];
        // An equal id is not enough: the same offset can hold another text in another version's
        // file. Requiring the same source keeps a foreign document from putting translations under
        // the wrong originals.
        if (!sameText(unit.source, entry.originalText)) {
            merge.refusals.push_back("“" + unit.id + "”：原文与Varnel对照文件中的不同");
            continue;
        }
        // Such a unit brings no translation and is no error. The entry keeps its present line,
        // even an existing translation that the unit leaves empty or marks fuzzy.
        if (!unit.target || unit.fuzzy || piecesEmpty(*unit.target) || *unit.target == unit.source) continue;
        // The translation line as it stands, when the target is that line: kept byte for byte.
        if (entry.translated() && sameText(*unit.target, entry.translationText)) {
            taken[index] = true;
            // A document may hold two units for one entry, and the later one decides. Dropping the
            // replacement undoes what an earlier unit stored, so the line in the file stays.
            replacement[index].reset();
            continue;
        }
        std::string line, failedCharacter;
        // The target must be expressible in the chosen code page. A character without a
        // counterpart refuses the unit by name rather than being written as a substitute.
        if (!comparisonTextOfPieces(*unit.target, codePage, escapeQuotes, line, failedCharacter)) {
            merge.refusals.push_back("“" + unit.id + "”：译文中的字符“" + failedCharacter + "”在 " +
                                     codePageName(codePage) + " 中没有对应的字符");
            continue;
        }
        taken[index] = true;
        // An entry counts as taken even when its line already reads the same. Only a real
        // difference stores a replacement, and so only that marks the text as changed.
        if (!entry.hasTranslationLine || line != entry.translationText) replacement[index] = std::move(line);
    }
    // Each entry falls on exactly one side, so taken and kept add up to the number of entries.
    // Counting comes before the return below, which leaves the counts filled in for a refused
    // document as well.
    for (std::size_t k = 0; k < entries.size(); ++k) (taken[k] ? merge.taken : merge.kept) += 1;
    if (!merge.refusals.empty()) return merge;

    // An upper bound: the lines being replaced are not subtracted, and two bytes are added for
    // each replacement although only an inserted line needs its CR LF.
    std::size_t size = text.size();
    for (std::size_t k = 0; k < entries.size(); ++k)
        if (replacement[k]) size += replacement[k]->size() + 2;
    merge.text.reserve(size);
    // `copied` is the position in the old text up to which everything has been dealt with. It only
    // moves forward because the entries stand in text order.
    std::size_t copied = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (!replacement[k]) continue;
        const CatEntry& entry = entries[k];
        merge.text.append(text, copied, entry.translationAt - copied);
        merge.text += *replacement[k];
        if (entry.hasTranslationLine) {
            // A line of 5 bytes at position 20 is replaced by copying up to 20, appending the new
            // line and going on from 25, so the old line end is kept.
            copied = entry.translationAt + entry.translationText.size();
        } else {
            merge.text += "\r\n";
            // An inserted line consumes nothing of the old text. Copying resumes at the same
            // position, and the next entry's comparison line follows the new CR LF.
            copied = entry.translationAt;
        }
        merge.changed = true;
    }
    if (!merge.changed) {
        // The caller may have to write the text even without a change, when the file's encoding
        // was converted, so it gets the full text here too.
        merge.text.assign(text);
        return merge;
    }
    merge.text.append(text, copied);
    return merge;
}

RunOutcome comparisonToCat(CatFormat format, const CatExportRequest& request, RunHost& host) {
    if (request.comparisonPath.empty())
        return stopRun(host, StopReason::MissingChoice,
                       "请先选择要转为 " + std::string(catFormatName(format)) + " 格式的Varnel对照文件！");
    if (request.outputPath.empty())
        return stopRun(host, StopReason::MissingChoice,
                       "请先选择转换后的 " + std::string(catFormatName(format)) + " 文件！");
    // The export replaces its output file; with both paths naming one file it would overwrite the
    // comparison file it reads.
    if (namesSameFile(request.comparisonPath, request.outputPath))
        return stopRun(host, StopReason::InvalidChoice,
                       std::string(catFormatName(format)) + " 文件不能与Varnel对照文件相同，请重新选择！");
    if (!fileExists(pathFromUtf8(request.comparisonPath)))
        return stopRun(host, StopReason::FileMissing,
                       missingInputMessage(comparisonMissingText, request.comparisonPath));
    if (!request.programPath.empty() && !fileExists(pathFromUtf8(request.programPath)))
        return stopRun(host, StopReason::FileMissing,
                       missingInputMessage("程序文件不存在！请重新选择。", request.programPath));

    // Asked before the lock, which creates a missing file.
    const bool outputExisted = fileExists(pathFromUtf8(request.outputPath));
    RunFrame frame(host);
    const std::string untouched = std::string(catFormatName(format)) + " 文件未作改动。";
    FileTransaction files;
    if (Result<void> locked = files.lockTarget(request.outputPath, StopReason::WriteFailed, untouched, true); !locked)
        return frame.stop(locked.stop());

    std::optional<LoadedFile> comparison;
    try {
        comparison = LoadedFile::open(pathFromUtf8(request.comparisonPath));
    } catch (const std::bad_alloc&) {
        return frame.stop(StopReason::OutOfMemory, outOfMemoryReadingMessage(request.comparisonPath));
    }
    if (!comparison) return frame.stop(StopReason::ReadFailed, readFailedMessage(request.comparisonPath));
    DecodedComparisonText decoded;
    const Result<std::string_view> text = comparisonTextFor(request.comparisonPath, comparison->bytes(), decoded);
    if (!text) return frame.stop(text.stop());
    std::vector<CatEntry> entries = readCatEntries(*text);
    if (!request.programPath.empty())
        if (Result<void> rooms = addRooms(request, entries, host); !rooms) return frame.stop(rooms.stop());
    if (!request.programPath.empty() &&
        writeBackSettingsForComparisonPath(request.comparisonPath).method == WriteMethod::Resources)
        describeResourceEntries(request.programPath, entries);
    // A caller's own description replaces whatever describeResourceEntries found, also when it is
    // empty.
    if (request.describeEntry)
        for (CatEntry& entry : entries) entry.about = request.describeEntry(entry);

    CatDocumentInfo info;
    info.originalName = fileName(request.comparisonPath);
    info.sourceLanguage = request.sourceLanguage;
    info.targetLanguage = request.targetLanguage;
    info.codePage = request.big5 ? CatCodePage::Big5 : CatCodePage::Gbk;
    host.setProgressMaximum(static_cast<std::int64_t>(entries.size()));
    // Written to the staged file as it is made, and compared on the way with the old file when
    // that is to be kept.
    const std::filesystem::path target = files.target();
    std::optional<StagedFile> staged = StagedFile::create(target);
    if (!staged) return frame.stop(StopReason::WriteFailed, writeFailedMessage(request.outputPath));
    // The old file is read only to learn whether a backup is needed. If it existed but cannot be
    // opened, it counts as different, and the backup step is attempted.
    std::optional<InputFile> old = request.backupOriginal && outputExisted ? InputFile::open(target) : std::nullopt;
    bool differs = request.backupOriginal && outputExisted && !old;
    std::string oldBytes;
    bool written = true;
    // After a failed write the remaining pieces are no longer written but still emptied, so the
    // writer runs to its end without piling up memory. The failure is reported once, after the
    // last piece.
    const CatSpill spill = [&](std::string& piece) {
        written = written && staged->write(piece);
        if (old && !differs) {
            oldBytes.resize(piece.size());
            // A short read means the old file ended earlier. Once a difference is known, the rest
            // of the old file is not read.
            differs = old->read(oldBytes.data(), piece.size()) != piece.size() || oldBytes != piece;
        }
        piece.clear();
    };
    std::string document;
    // The extra quarter lets a piece run past the spill size by up to 256 KiB before the buffer
    // has to grow.
    document.reserve(catSpillSize + catSpillSize / 4);
    writeDocument(format, entries, info, document, spill);
    // The writer leaves its last piece, or all of a small document, in the buffer; without this
    // call the end of the document would be missing.
    spill(document);
    if (old) {
        char extra;
        // Equal so far only shows that the old file begins with the new document; one more
        // readable byte means it was longer.
        differs = differs || old->read(&extra, 1) != 0;
        old.reset();  // Windows renames nothing over an open file
    }
    host.setProgressPosition(static_cast<std::int64_t>(entries.size()));
    host.processEvents();
    if (!written || !staged->finish())
        return frame.stop(StopReason::WriteFailed, writeFailedMessage(request.outputPath));

    RunCounts counts;
    counts.catEntriesExported = static_cast<std::int64_t>(entries.size());
    // Exporting the same content again makes no backup, so an existing .BAK is not overwritten by
    // a copy of the current document.
    if (differs) {
        counts.oldFileKept = true;
        const std::string backupPath = request.outputPath + ".BAK";
        if (Result<void> copied =
                files.stageCopy(target, pathFromUtf8(backupPath),
                                {StopReason::BackupFailed, backupFailedMessage(backupPath, untouched)});
            !copied)
            return frame.stop(copied.stop());
    }
    if (Result<void> published = files.publish([&staged] { return staged->publish(); },
                                               {StopReason::WriteFailed, writeFailedMessage(request.outputPath)});
        !published)
        return frame.stop(published.stop());
    RunOutcome outcome =
        frame.complete("转为 " + std::string(catFormatName(format)) + " 格式完毕，共用时： " +
                       frame.elapsedSecondsText() + " 秒！" + keptOldFileNote(counts, request.outputPath + ".BAK"));
    outcome.counts = counts;
    // In an export this count means entries that already have a translation; an import uses the
    // same field for the translations it took over.
    for (const CatEntry& entry : entries) outcome.counts.catTranslationsTaken += entry.translated() ? 1 : 0;
    return outcome;
}

RunOutcome catToComparison(CatFormat format, const CatImportRequest& request, RunHost& host) {
    const std::string formatName(catFormatName(format));
    if (request.comparisonPath.empty() || request.catPath.empty())
        return stopRun(host, StopReason::MissingChoice, "请先选择Varnel对照文件和已翻译的 " + formatName + " 文件！");
    if (namesSameFile(request.comparisonPath, request.catPath))
        return stopRun(host, StopReason::InvalidChoice, formatName + " 文件不能与Varnel对照文件相同，请重新选择！");
    if (!fileExists(pathFromUtf8(request.catPath)))
        return stopRun(host, StopReason::FileMissing,
                       missingInputMessage(formatName + " 文件不存在，请重新选择！", request.catPath));

    FileTransaction files;
    // The lock is taken before the frame exists, so a failure here goes through stopRun and not
    // through the frame.
    if (Result<void> locked = files.lockTarget(request.comparisonPath, StopReason::ReadFailed, comparisonUntouched);
        !locked)
        return stopRun(host, locked.stop());
    const std::filesystem::path comparisonFile = files.target();
    RunFrame frame(host);

    std::optional<LoadedFile> comparison;
    std::optional<LoadedFile> document;
    try {
        comparison = LoadedFile::open(comparisonFile);
        // The document is opened only once the comparison file is loaded, so the checks below name
        // the file that really failed.
        if (comparison) document = LoadedFile::open(pathFromUtf8(request.catPath));
    } catch (const std::bad_alloc&) {
        return frame.stop(StopReason::OutOfMemory, std::string(outOfMemoryMessage));
    }
    if (!comparison) return frame.stop(StopReason::ReadFailed, readFailedMessage(request.comparisonPath));
    if (!document) return frame.stop(StopReason::ReadFailed, readFailedMessage(request.catPath));
    DecodedComparisonText decoded;
    const Result<std::string_view> text = comparisonTextFor(request.comparisonPath, comparison->bytes(), decoded);
    if (!text) return frame.stop(text.stop());

    std::vector<CatUnit> units;
    std::string error;
    // There are two readers: PO has its own, and every other format goes to the XLIFF reader.
    const bool read =
        format == CatFormat::Po ? readPo(document->bytes(), units, error) : readXliff(document->bytes(), units, error);
    if (!read)
        return frame.stop(StopReason::InvalidContent, "无法读取 " + formatName + " 文件“" + request.catPath + "”：" +
                                                          error + "\r\n\r\n" + std::string(comparisonUntouched));
    host.setProgressMaximum(static_cast<std::int64_t>(units.size()));
    const CatCodePage codePage = request.big5 ? CatCodePage::Big5 : CatCodePage::Gbk;
    CatMerge merge = mergeCatUnits(*text, units, codePage);
    host.setProgressPosition(static_cast<std::int64_t>(units.size()));
    host.processEvents();
    if (!merge.refusals.empty()) {
        std::string message =
            formatName + " 文件“" + fileName(request.catPath) + "”不属于这个Varnel对照文件，或其译文无法写回：\r\n";
        // With 12 refusals the first ten are named, followed by a line giving the total of 12.
        for (std::size_t k = 0; k < merge.refusals.size() && k < refusalsNamed; ++k)
            message += merge.refusals[k] + "\r\n";
        if (merge.refusals.size() > refusalsNamed)
            message += "……共 " + std::to_string(merge.refusals.size()) + " 个单元。\r\n";
        message += "\r\n" + std::string(comparisonUntouched);
        RunOutcome outcome = frame.stop(StopReason::InvalidContent, std::move(message));
        // The stop's outcome carries the number of refused units, so catImportSummary can report
        // it although nothing was written.
        outcome.counts.catUnitsRefused = static_cast<std::int64_t>(merge.refusals.size());
        return outcome;
    }

    RunCounts counts;
    counts.catTranslationsTaken = merge.taken;
    counts.catEntriesKept = merge.kept;
    // decoded.text returns a view of the file's own bytes unless it had to convert them, so
    // different addresses mean a conversion. Such a file is rewritten in its converted form even
    // when no translation changed.
    const bool converted = decoded.text(comparison->bytes()).data() != comparison->bytes().data();
    const bool rewrite = merge.changed || converted;
    // What follows a zero byte is no part of the text, but it stays part of the file.
    if (rewrite && !converted) merge.text.append(comparison->bytes().substr(text->size()));
    // As from-ini: the backup is made whether or not the file then changes.
    if (request.backupOriginal) {
        const std::string backupPath = request.comparisonPath + ".BAK";
        if (Result<void> staged =
                files.stageCopy(comparisonFile, pathFromUtf8(backupPath),
                                {StopReason::BackupFailed, backupFailedMessage(backupPath, comparisonUntouched)});
            !staged)
            return frame.stop(staged.stop());
    }
    // From here on `text` may point into released memory; only merge.text, which owns its bytes,
    // may be used.
    comparison.reset();  // Windows renames nothing over an open file
    std::optional<StagedFile> staged;
    if (rewrite) {
        staged = StagedFile::create(comparisonFile);
        if (!staged || !staged->write(merge.text) || !staged->finish())
            return frame.stop(StopReason::WriteFailed, writeFailedMessage(request.comparisonPath));
    }
    // Without a rewrite nothing is staged for the comparison file, and the callback reports
    // success so that publishing still goes through for the backup.
    if (Result<void> published = files.publish([&staged] { return !staged || staged->publish(); },
                                               {StopReason::WriteFailed, writeFailedMessage(request.comparisonPath)});
        !published)
        return frame.stop(published.stop());
    RunOutcome outcome = frame.complete("写回Varnel对照文件完毕，共用时： " + frame.elapsedSecondsText() + " 秒！");
    outcome.counts = counts;
    return outcome;
}

std::string catExportSummary(const RunCounts& counts) {
    return "导出条目 " + std::to_string(counts.catEntriesExported) + " 个，其中已有译文的 " +
           std::to_string(counts.catTranslationsTaken) + " 个。";
}

// The counts also fit a refused import: taken and kept then stay zero, and only the number of
// refused units is set.
std::string catImportSummary(const RunCounts& counts) {
    return "取用译文 " + std::to_string(counts.catTranslationsTaken) + " 条，保持原样的条目 " +
           std::to_string(counts.catEntriesKept) + " 个，拒绝的单元 " + std::to_string(counts.catUnitsRefused) +
           " 个。";
}

}  // namespace varnel
