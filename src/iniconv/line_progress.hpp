#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "iniconv/ini_lines.hpp"
#include "iniconv/line_runs.hpp"
#include "run/run_host.hpp"

namespace varnel {

// A conversion's progress bar: its maximum is the number of comparison lines and it moves one
// step per line, but the host hears of a step (and processes events) only when the bar can
// visibly move: about `visibleSteps` times a run, every line when there are fewer, and always at
// the last line, so the bar is full before the completion message.
class LineProgress {
public:
    static constexpr std::int64_t visibleSteps = 4096;

    // The maximum is set at once; no lines, or nobody to see the bar (unseen()), tell nothing.
    LineProgress(RunHost& host, std::int64_t lineCount) : host_(host) { setMaximum(lineCount); }

    // Nobody sees the bar: neither maximum nor steps are told.
    static LineProgress unseen(RunHost& host) { return LineProgress(host, std::int64_t{0}); }

    // The bar of a conversion of `runs`, back at their start: when someone sees it, their
    // comparison lines are counted first, in a pass of their own that leaves the file in the
    // system's cache for the conversion. None when that read fails.
    static std::optional<LineProgress> countedFrom(RunHost& host, FileLineRuns& runs) {
        if (!host.showsProgress()) return unseen(host);
        const std::size_t count = countComparisonLines(runs);
        if (runs.failed() || !runs.rewind()) return std::nullopt;
        return LineProgress(host, static_cast<std::int64_t>(count));
    }

    void step() {
        if (++position_ >= nextReport_) report();
    }

    // After the last step: fills the bar up to the steps taken.
    void finish() {
        if (lineCount_ > 0 && reported_ != position_) {
            host_.setProgressPosition(position_);
            host_.processEvents();
        }
    }

private:
    void setMaximum(std::int64_t lineCount) {
        lineCount_ = lineCount;
        stride_ = lineCount > visibleSteps ? lineCount / visibleSteps : 1;
        if (lineCount <= 0) {  // nothing to show: no maximum, no steps
            nextReport_ = std::numeric_limits<std::int64_t>::max();
            return;
        }
        host_.setProgressMaximum(lineCount);
        nextReport_ = position_ + 1;
    }

    void report() {
        host_.setProgressPosition(position_);
        host_.processEvents();
        reported_ = position_;
        nextReport_ = position_ + stride_;
        if (position_ < lineCount_ && nextReport_ > lineCount_) nextReport_ = lineCount_;
    }

    RunHost& host_;
    std::int64_t lineCount_ = 0;
    std::int64_t stride_ = 1;
    std::int64_t position_ = 0;
    std::int64_t reported_ = 0;
    std::int64_t nextReport_ = 1;
};

}  // namespace varnel
