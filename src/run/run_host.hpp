#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

namespace varnel {

// Everything an engine may ask of the outside world while it runs: the message box, its tab's
// progress bar, event processing, the busy cursor and a millisecond clock.
class RunHost {
public:
    virtual ~RunHost() = default;

    // Modal information message; returns when the user has dismissed it.
    virtual void showInfoMessage(std::string_view text) = 0;
    // A run's completion message. A host that shows the run's counts under it holds it back
    // until the run has returned them.
    virtual void showCompletionMessage(std::string_view text) { showInfoMessage(text); }
    virtual void setProgressMaximum(std::int64_t maximum) = 0;
    virtual void setProgressPosition(std::int64_t position) = 0;
    virtual void processEvents() = 0;
    virtual void setBusyCursor(bool busy) = 0;
    virtual std::uint64_t tickCount() = 0;
    // Whether anyone sees the progress bar: work done only to size it can then be left out.
    virtual bool showsProgress() const { return true; }
};

// How a run took an input text that editors save in more than one encoding.
enum class InputReading {
    AsWritten,        // code page 936 as it stands
    Utf8,             // converted from UTF-8
    Utf16,            // converted from UTF-16
    CodePageNotUtf8,  // no mark, it reads as code page 936 and as UTF-8: taken as the first
};

// What an operation ended with: completed (its completion message) or stopped (the message
// that stopped it). The window ignores it; the command line turns it into an exit status.
// What a completed run did, counted by the engine for the summary that the command line prints
// and the window shows under the message. Each job fills its own fields.
struct RunCounts {
    InputReading inputReading = InputReading::AsWritten;  // write-back, check: the comparison file; from-ini: the ini
    std::int64_t entriesWritten = 0;                      // extraction: entries in the comparison file
    bool oldFileKept = false;                             // extraction, to-ini: the file replaced was kept as .BAK
    std::int64_t entriesChecked = 0;                      // write-back: selected entries checked against the program
    std::int64_t translationsWritten = 0;                 // write-back: translations placed
    std::int64_t entriesUnchanged = 0;                    // write-back: translation line equal to the text
    std::int64_t entriesOverlong = 0;                     // write-back: translations that did not fit
    std::int64_t resourcesRebuilt = 0;                    // write-back "资源": resources serialised anew
    std::int64_t entriesWithErrors = 0;                   // write-back, check: conversions or format items that differ
    std::int64_t entriesWithWarnings = 0;                 // check: entries with warnings only
    std::int64_t entriesRelocatable = 0;                  // check: over-long entries a new section would take
    std::int64_t iniValuesTaken = 0;                      // from-ini: comparison lines that got an ini value
    std::int64_t ownTextsKept = 0;                        // from-ini: comparison lines that got their own text back
    std::int64_t translationsKept = 0;      // from-ini: translations kept against an ini value equal to the text
    std::int64_t iniKeysUnused = 0;         // from-ini: ini entries no comparison line asked for
    bool iniKeysOutOfOrder = false;         // from-ini: an ini key smaller than the one before it
    std::int64_t translationsCarried = 0;   // carry: translations written into the new comparison file
    std::int64_t entriesAmbiguous = 0;      // carry: left untranslated, their candidates disagreeing
    std::int64_t newTextsLeft = 0;          // carry: untranslated texts without any old translation
    std::int64_t unplacedTexts = 0;         // carry: old translations whose text the new file lacks
    std::int64_t catEntriesExported = 0;    // to-xliff/po/tmx: entries (units) written
    std::int64_t catTranslationsTaken = 0;  // from-xliff/po: targets written as translation lines
    std::int64_t catEntriesKept = 0;        // from-xliff/po: entries left as they were
    std::int64_t catUnitsRefused = 0;       // from-xliff/po: units that do not belong to the comparison file
};

// Why a run stopped, for callers and tests that must not compare message texts.
enum class StopReason {
    None,             // the run completed
    MissingChoice,    // a path or an encoding class the run needs was not chosen
    InvalidChoice,    // the choices contradict each other or the file (same file twice, a bad range)
    FileMissing,      // an input file does not exist
    FileBusy,         // another run or program holds the file
    ReadFailed,       // a file could not be opened or read to its end
    WriteFailed,      // a new file could not be written or put in place
    BackupFailed,     // a .BAK or undo copy could not be written; nothing was changed
    UnsupportedFile,  // not a PE file, or one the search mode cannot read
    InvalidContent,   // a comparison or ini file that cannot be used as it stands
    EntryMismatch,    // write-back: an entry does not match the program file
    RestoreFailed,    // no undo copy to restore, or the restore failed
    CannotRun,        // the program file cannot be started
    OutOfMemory,      // the memory the run needs was not to be had; nothing was changed
};

// What a job that ran out of memory says: its staged files are dropped unpublished, so every
// file stays as it was.
inline constexpr std::string_view outOfMemoryMessage = "内存不足，操作已停止。文件未作改动。";

// Runs `job`; false when it ran out of memory (std::bad_alloc, or a thread that could not get
// memory for its stack). The job's memory is back once it has unwound, so the caller can say so.
template <typename Job>
bool runWithinMemory(Job&& job) {
    try {
        job();
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::resource_unavailable_try_again) throw;
    }
    return false;
}

// A stop decided before it is shown.
struct RunStop {
    StopReason reason = StopReason::None;
    std::string message;
};

struct RunOutcome {
    bool completed = false;
    std::string message;
    RunCounts counts{};
    StopReason stopReason = StopReason::None;
};

// Shows the message through the host and returns the matching outcome.
RunOutcome completeRun(RunHost& host, std::string message);
RunOutcome stopRun(RunHost& host, StopReason reason, std::string message);

}  // namespace varnel
