#include <optional>
#include <string>

#include "iniconv/conversion_files.hpp"
#include "iniconv/ini_conversion.hpp"
#include "iniconv/ini_encoding.hpp"
#include "iniconv/ini_lines.hpp"
#include "iniconv/line_progress.hpp"
#include "iniconv/line_runs.hpp"
#include "platform/files.hpp"
#include "run/file_transaction.hpp"
#include "run/messages.hpp"
#include "run/run_frame.hpp"

namespace varnel {
namespace {

// The ini entries in file order, walked forward only, one entry of look-ahead so that it knows
// whether the current entry is the last.
class IniCursor {
public:
    explicit IniCursor(LineRuns& runs) : runs_(runs) {
        hasCurrent_ = readEntry(current());
        hasNext_ = hasCurrent_ && readEntry(next());
    }

    bool empty() const { return !hasCurrent_; }

    // Moves on while `offset` is greater than the current key and a later entry exists; never back.
    void advanceTo(const DecimalKey& offset) {
        while (hasNext_ && offset > current().key) {
            currentSlot_ ^= 1;
            currentHeld_ = false;
            hasNext_ = readEntry(next());
        }
    }

    // The current entry when its key is `offset`.
    const IniEntry* entryFor(const DecimalKey& offset) {
        if (hasCurrent_ && current().key == offset) {
            usedCount_ += current().used ? 0 : 1;
            current().used = true;
            return &current().entry;
        }
        return nullptr;
    }
    // Reads the entries no comparison line reached, for the counts below.
    void readToEnd() {
        while (hasNext_) {
            currentSlot_ ^= 1;
            currentHeld_ = false;
            hasNext_ = readEntry(next());
        }
    }
    // Entries read that no comparison line used.
    std::int64_t unusedCount() const { return readCount_ - usedCount_; }
    // Whether a key was smaller than the one before it: the merge never goes back for it.
    bool outOfOrder() const { return outOfOrder_; }
    // How far behind the current entry the memory may be read.
    const char* readableEnd() const { return current().readableEnd; }

private:
    struct Entry {
        IniEntry entry;
        DecimalKey key{std::string_view()};
        const char* readableEnd = nullptr;
        bool used = false;
    };

    Entry& current() { return slots_[currentSlot_]; }
    const Entry& current() const { return slots_[currentSlot_]; }
    Entry& next() { return slots_[currentSlot_ ^ 1]; }

    bool readEntry(Entry& into) {
        for (;;) {
            if (entries_.next(into.entry)) {
                into.key = DecimalKey(into.entry.key, readableEnd_);
                into.readableEnd = readableEnd_;
                into.used = false;
                // The other slot holds the entry read before this one.
                if (readCount_ > 0 && into.key < slots_[(&into - slots_) ^ 1].key) outOfOrder_ = true;
                ++readCount_;
                return true;
            }
            holdCurrent();
            std::string_view run;
            if (!runs_.next(run)) return false;
            entries_ = IniEntryFinder(run);
            readableEnd_ = runs_.readableEnd();
        }
    }

    // The next run may reuse the buffer that the current entry lies in: keep a copy of it.
    void holdCurrent() {
        if (!hasCurrent_ || currentHeld_) return;
        IniEntry& entry = current().entry;
        held_.assign(entry.key);
        held_.append(entry.valueAndBreak);
        const std::string_view held = held_;
        entry = IniEntry{held.substr(0, entry.key.size()), held.substr(entry.key.size(), entry.value.size()),
                         held.substr(entry.key.size())};
        current().key = DecimalKey(entry.key);
        current().readableEnd = held.data() + held.size();
        currentHeld_ = true;
    }

    LineRuns& runs_;
    IniEntryFinder entries_{std::string_view()};
    const char* readableEnd_ = nullptr;
    Entry slots_[2];
    unsigned currentSlot_ = 0;
    bool hasCurrent_ = false;
    bool hasNext_ = false;
    bool currentHeld_ = false;
    std::string held_;
    std::int64_t readCount_ = 0;
    std::int64_t usedCount_ = 0;
    bool outOfOrder_ = false;
};

// `text` and CR LF; `withBreak` is `text` followed by its own break.
void writeWithCrLf(ByteSink& out, std::string_view text, std::string_view withBreak, const char* readableEnd) {
    if (withBreak.size() == text.size() + 2) {
        out.writeNear(withBreak, readableEnd);
    } else {
        out.writeNear(text, readableEnd);
        out.write("\r\n");
    }
}

// The line after the empty lines that start `bytes` (CR LF, LF or a lone CR before an LF), up to
// its break or a zero byte. None when `bytes` ends before such a line begins.
std::optional<std::string_view> firstFilledLine(std::string_view bytes, bool& textEnded) {
    std::size_t start = 0;
    for (;;) {
        if (start < bytes.size() && bytes[start] == '\n') {
            ++start;
        } else if (start + 1 < bytes.size() && bytes[start] == '\r' && bytes[start + 1] == '\n') {
            start += 2;
        } else {
            break;
        }
    }
    if (start == bytes.size() || bytes[start] == '\0') {
        textEnded = start < bytes.size();
        return std::nullopt;
    }
    std::size_t end = start;
    while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\0') ++end;
    textEnded = end < bytes.size() && bytes[end] == '\0';
    std::size_t contentEnd = end;
    if (end < bytes.size() && bytes[end] == '\n' && contentEnd > start && bytes[contentEnd - 1] == '\r') --contentEnd;
    return bytes.substr(start, contentEnd - start);
}

// An ini value equal to its entry's text is mostly a key nobody translated (to-ini exports the
// texts): it must not undo a translation that the comparison file already holds. Such an entry
// waits for its translation line, which may only come with the next run.
class KeptTranslation {
public:
    bool waiting() const { return waiting_; }

    // The translation of `line`, whose ini value equals its text, from the bytes behind it;
    // waits for the next run when they hold only empty lines. The text is copied only then.
    void take(const ComparisonLine& line, std::string_view behind, const char* readableEnd, ByteSink& out,
              RunCounts& counts) {
        // Mostly the translation line is the text itself, right behind it: copied with its CR LF
        // in one piece. (An empty line there is a blank one, not the translation line.)
        const std::size_t size = line.text.size();
        if (size > 0 && behind.size() >= size + 2 && behind.starts_with(line.text) &&
            behind.substr(size, 2) == "\r\n") {
            out.writeNear(behind.substr(0, size + 2), readableEnd);
            ++counts.iniValuesTaken;
            return;
        }
        prefixed_ = line.prefixed;
        if (decide(behind, line.text, out, counts)) return;
        waiting_ = true;
        text_.assign(line.text);
    }

    // Decides a waiting entry from the start of the next run.
    void resolve(std::string_view bytes, ByteSink& out, RunCounts& counts) {
        if (decide(bytes, text_, out, counts)) waiting_ = false;
    }

    // The text ended while waiting: no translation line.
    void finishAtEnd(ByteSink& out, RunCounts& counts) {
        if (waiting_) write(text_, text_, out, counts);
        waiting_ = false;
    }

private:
    // False while `bytes` holds only empty lines.
    bool decide(std::string_view bytes, std::string_view text, ByteSink& out, RunCounts& counts) const {
        bool textEnded = false;
        const std::optional<std::string_view> line = firstFilledLine(bytes, textEnded);
        if (!line && !textEnded) return false;
        // The translation line of an entry that is not prefixed never begins with digits and a
        // colon here: such a line is taken for a comparison line of its own.
        const bool translation = line && (prefixed_ || matchDigitsColon(*line) == 0);
        write(translation ? *line : text, text, out, counts);
        return true;
    }

    static void write(std::string_view translation, std::string_view text, ByteSink& out, RunCounts& counts) {
        out.write(translation);
        out.write("\r\n");
        if (translation != text) {
            ++counts.translationsKept;
        } else {
            ++counts.iniValuesTaken;
        }
    }

    bool waiting_ = false;
    bool prefixed_ = false;
    std::string text_;
};

// The merge pass over the comparison lines of `runs`, from the start of the text.
void writeMergedLines(LineRuns& runs, IniCursor& cursor, LineProgress& progress, ByteSink& out, RunCounts& counts) {
    bool skipNext = false;
    KeptTranslation kept;
    for (std::string_view run; runs.next(run);) {
        const char* readableEnd = runs.readableEnd();
        if (kept.waiting()) kept.resolve(run, out, counts);
        forEachComparisonLine(run, [&](const ComparisonLine& line) {
            if (skipNext) {
                skipNext = false;  // the old translation line of a prefixed comparison line: dropped
            } else {
                skipNext = line.prefixed;
                const DecimalKey offset(line.offset, readableEnd);
                cursor.advanceTo(offset);
                // Lines that end in CR LF are copied with it, in one piece.
                out.write("\r\n");
                writeWithCrLf(out, line.line, line.lineAndBreak, readableEnd);
                if (const IniEntry* entry = cursor.entryFor(offset)) {
                    if (entry->value == line.text) {
                        const auto behind =
                            static_cast<std::size_t>(line.lineAndBreak.data() + line.lineAndBreak.size() - run.data());
                        kept.take(line, run.substr(behind), readableEnd, out, counts);
                    } else {
                        writeWithCrLf(out, entry->value, entry->valueAndBreak, cursor.readableEnd());
                        ++counts.iniValuesTaken;
                    }
                } else {
                    ++counts.ownTextsKept;
                    writeWithCrLf(out, line.text, line.lineAndBreak.substr(line.offset.size() + 1), readableEnd);
                }
            }
            progress.step();
        });
    }
    kept.finishAtEnd(out, counts);
    out.flush();
    cursor.readToEnd();
    counts.iniKeysUnused = cursor.unusedCount();
    counts.iniKeysOutOfOrder = cursor.outOfOrder();
}

// Reads the runs again from the start: whether they hold only spaces and line breaks.
bool iniHoldsOnlyBlanks(FileLineRuns& ini) {
    if (!ini.rewind()) return false;  // the read error is reported by the caller
    bool first = true;
    for (std::string_view run; ini.next(run); first = false)
        if (!isBlankIniText(first && run.starts_with(utf8ByteOrderMark) ? run.substr(utf8ByteOrderMark.size()) : run))
            return false;
    return !ini.failed();
}

}  // namespace

bool writeMergedComparisonText(std::string_view comparisonText, std::string_view iniText, RunHost& host,
                               ByteSink& out) {
    const DecodedIniText decoded = decodeIniText(iniText);
    if (decoded.failed) return false;
    const std::size_t count = countComparisonLines(comparisonText);
    TextLineRuns iniRuns(decoded.converted ? std::string_view(decoded.text) : iniText);
    IniCursor cursor(iniRuns);
    if (count == 0 || cursor.empty()) return false;

    LineProgress progress(host, static_cast<std::int64_t>(count));
    TextLineRuns comparisonRuns(comparisonText);
    RunCounts counts;
    writeMergedLines(comparisonRuns, cursor, progress, out, counts);
    progress.finish();
    return true;
}

std::optional<std::string> mergeIniIntoComparisonText(std::string_view comparisonText, std::string_view iniText,
                                                      RunHost& host) {
    StringSink merged;
    if (!writeMergedComparisonText(comparisonText, iniText, host, merged)) return std::nullopt;
    return std::move(merged.text);
}

RunOutcome iniToComparison(const std::string& comparisonPath, const std::string& iniPath, bool backupOriginal,
                           RunHost& host) {
    if (comparisonPath.empty() || iniPath.empty())
        return stopRun(host, StopReason::MissingChoice, std::string(fromIniChoicesMissing));
    // The comparison file rewritten from itself as its ini would lose every translation.
    if (namesSameFile(comparisonPath, iniPath))
        return stopRun(host, StopReason::InvalidChoice, std::string(iniIsComparisonMessage));
    if (!fileExists(pathFromUtf8(iniPath)))
        return stopRun(host, StopReason::FileMissing, missingInputMessage(iniMissingText, iniPath));

    // Held to the end: another run rewriting the same comparison file would lose one run's work.
    FileTransaction files;
    if (Result<void> locked = files.lockTarget(comparisonPath, StopReason::ReadFailed, comparisonUntouched); !locked)
        return stopRun(host, locked.stop());
    const std::filesystem::path comparisonFile = files.target();

    RunFrame frame(host);
    RunCounts counts;
    StagedFileSink rewritten(comparisonFile);
    {
        FileLineRuns comparison;
        if (!comparison.open(comparisonFile))
            return frame.stop(StopReason::ReadFailed, readFailedMessage(comparisonPath));
        // Read up to its first zero byte, a UTF-16 file would lose every entry.
        if (utf16FormOf(comparison.head(utf16HeadSize)) != Utf16Form::None)
            return frame.stop(StopReason::InvalidContent, utf16ComparisonMessage(comparisonPath));
        // The comparison file is about to be replaced: without the backup the user asked for, stop.
        const std::string backupPath = comparisonPath + ".BAK";
        if (backupOriginal)
            if (Result<void> staged =
                    files.stageCopy(comparisonFile, pathFromUtf8(backupPath),
                                    {StopReason::BackupFailed, backupFailedMessage(backupPath, comparisonUntouched)});
                !staged)
                return frame.stop(staged.stop());
        FileLineRuns ini;
        if (!ini.open(pathFromUtf8(iniPath))) return frame.stop(StopReason::ReadFailed, readFailedMessage(iniPath));
        // An ini in UTF-8 or UTF-16 is converted whole in memory (ini files are small next to
        // their comparison files); any other is streamed as it stands.
        std::optional<std::string> convertedIni;
        {
            IniEncodingDetector detector;
            bool utf16 = false;
            bool first = true;
            for (std::string_view run; ini.next(run);) {
                // The reader ends the text at its first zero byte, but a mark comes before any.
                if (first && utf16FormOf(run, true) != Utf16Form::None) {
                    utf16 = true;
                    break;
                }
                first = false;
                if (!detector.feed(run)) break;
            }
            if (ini.failed()) return frame.stop(StopReason::ReadFailed, readFailedMessage(iniPath));
            if (utf16 || detector.isUtf8()) {
                const std::optional<std::string> whole = readWholeFile(pathFromUtf8(iniPath));
                if (!whole) return frame.stop(StopReason::ReadFailed, readFailedMessage(iniPath));
                DecodedIniText decoded = decodeIniText(*whole);
                if (decoded.empty) return frame.stop(StopReason::InvalidContent, emptyIniMessage(iniPath));
                if (decoded.failed)
                    return frame.stop(StopReason::InvalidContent,
                                      unconvertibleIniMessage(iniPath, decoded.failedKey, utf16));
                counts.inputReading = decoded.reading;
                convertedIni = std::move(decoded.text);
            } else if (!ini.rewind()) {
                return frame.stop(StopReason::ReadFailed, readFailedMessage(iniPath));
            } else if (detector.readsBothWays()) {
                counts.inputReading = InputReading::CodePageNotUtf8;
            }
        }
        TextLineRuns convertedRuns(convertedIni ? std::string_view(*convertedIni) : std::string_view());
        LineRuns& iniRuns = convertedIni ? static_cast<LineRuns&>(convertedRuns) : ini;

        IniCursor cursor(iniRuns);
        // An ini without a single character (an editor's save gone wrong) is no ini without entries.
        if (cursor.empty() && !convertedIni && iniHoldsOnlyBlanks(ini))
            return frame.stop(StopReason::InvalidContent, emptyIniMessage(iniPath));
        if (!cursor.empty()) {  // else nothing is written
            std::optional<LineProgress> progress = LineProgress::countedFrom(host, comparison);
            // Half a text must never replace the whole comparison file.
            if (!progress) return frame.stop(StopReason::ReadFailed, readFailedMessage(comparisonPath));
            writeMergedLines(comparison, cursor, *progress, rewritten, counts);
            progress->finish();
        }
        if (comparison.failed()) return frame.stop(StopReason::ReadFailed, readFailedMessage(comparisonPath));
        if (ini.failed()) return frame.stop(StopReason::ReadFailed, readFailedMessage(iniPath));
    }
    // Put in place only once the comparison file is closed, the backup first, and only when both
    // are complete on the disk.
    if (rewritten.opened() && !rewritten.finish())
        return frame.stop(StopReason::WriteFailed, writeFailedMessage(comparisonPath));
    if (Result<void> published = files.publish([&rewritten] { return !rewritten.opened() || rewritten.publish(); },
                                               {StopReason::WriteFailed, writeFailedMessage(comparisonPath)});
        !published)
        return frame.stop(published.stop());
    RunOutcome outcome = frame.complete("写回Varnel对照文件完毕，共用时： " + frame.elapsedSecondsText() + " 秒！");
    outcome.counts = counts;
    return outcome;
}

}  // namespace varnel
