#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnel {

// Everything an engine may ask of the outside world while it runs: the message box, its tab's
// progress bar, event processing, the busy cursor and a millisecond clock.
class RunHost {
public:
    virtual ~RunHost() = default;

    // Modal information message; returns when the user has dismissed it.
    virtual void showInfoMessage(std::string_view text) = 0;
    virtual void setProgressMaximum(std::int64_t maximum) = 0;
    virtual void setProgressPosition(std::int64_t position) = 0;
    virtual void processEvents() = 0;
    virtual void setBusyCursor(bool busy) = 0;
    virtual std::uint64_t tickCount() = 0;
    // Whether anyone sees the progress bar: work done only to size it can then be left out.
    virtual bool showsProgress() const { return true; }
};

// What an operation ended with: completed (its completion message) or stopped (the message
// that stopped it). The window ignores it; the command line turns it into an exit status.
// What a completed run did, counted by the engine for the command line's summary; the window
// shows only the message. Each job fills its own fields.
struct RunCounts {
    std::int64_t entriesWritten = 0;       // extraction: entries in the comparison file
    std::int64_t entriesChecked = 0;       // write-back: selected entries checked against the program
    std::int64_t translationsWritten = 0;  // write-back: translations placed
    std::int64_t entriesUnchanged = 0;     // write-back: translation line equal to the text
    std::int64_t entriesOverlong = 0;      // write-back: translations that did not fit
    std::int64_t iniValuesTaken = 0;       // from-ini: comparison lines that got an ini value
    std::int64_t ownTextsKept = 0;         // from-ini: comparison lines that got their own text back
    std::int64_t iniKeysUnused = 0;        // from-ini: ini entries no comparison line asked for
    bool iniKeysOutOfOrder = false;        // from-ini: an ini key smaller than the one before it
};

struct RunOutcome {
    bool completed = false;
    std::string message;
    RunCounts counts{};
};

// Shows the message through the host and returns the matching outcome.
RunOutcome completeRun(RunHost& host, std::string message);
RunOutcome stopRun(RunHost& host, std::string message);

}  // namespace varnel
