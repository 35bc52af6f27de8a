#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "iniconv/background_count.hpp"
#include "run/run_host.hpp"

namespace varnel {

// A conversion's progress bar: its maximum is the number of comparison lines and it moves one
// step per line, but the host hears of a step (and processes events) only when the bar can
// visibly move: about `visibleSteps` times a run, every line when there are fewer, and always at
// the last line, so the bar is full before the completion message.
class LineProgress {
public:
    static constexpr std::int64_t visibleSteps = 4096;
    // While the count is still being made, the window's events are processed every so many lines.
    static constexpr std::int64_t pendingStride = 1024;

    // The number of lines known up front: the maximum is set at once.
    LineProgress(RunHost& host, std::int64_t lineCount) : host_(host) { setMaximum(lineCount); }

    // The number of lines still being counted: the bar stays as it is (but events are processed)
    // until the count is there; then the maximum is set and the bar catches up.
    LineProgress(RunHost& host, PendingCount& count) : host_(host), pending_(&count), nextReport_(pendingStride) {}

    // Nobody sees the bar: neither maximum nor steps are told.
    static LineProgress unseen(RunHost& host) { return LineProgress(host, std::int64_t{0}); }

    void step() {
        if (++position_ >= nextReport_) report();
    }

    // After the last step: waits for a count still being made and fills the bar up to the
    // steps taken. False when the count could not be made.
    bool finish() {
        if (pending_) takeCount(pending_->wait());
        if (counted_ && lineCount_ > 0 && reported_ != position_) {
            host_.setProgressPosition(position_);
            host_.processEvents();
        }
        return counted_;
    }

private:
    void setMaximum(std::int64_t lineCount) {
        counted_ = true;
        lineCount_ = lineCount;
        stride_ = lineCount > visibleSteps ? lineCount / visibleSteps : 1;
        if (lineCount <= 0) {  // nothing to show: no maximum, no steps
            nextReport_ = std::numeric_limits<std::int64_t>::max();
            return;
        }
        host_.setProgressMaximum(lineCount);
        nextReport_ = position_ + 1;
    }

    void takeCount(std::optional<std::size_t> count) {
        pending_ = nullptr;
        if (count) {
            setMaximum(static_cast<std::int64_t>(*count));
        } else {
            nextReport_ = std::numeric_limits<std::int64_t>::max();
        }
    }

    void report() {
        if (pending_) {
            if (!pending_->ready()) {
                host_.processEvents();
                nextReport_ = position_ + pendingStride;
                return;
            }
            takeCount(pending_->wait());
            if (!counted_ || lineCount_ <= 0) return;
        }
        host_.setProgressPosition(position_);
        host_.processEvents();
        reported_ = position_;
        nextReport_ = position_ + stride_;
        if (position_ < lineCount_ && nextReport_ > lineCount_) nextReport_ = lineCount_;
    }

    RunHost& host_;
    PendingCount* pending_ = nullptr;
    bool counted_ = false;
    std::int64_t lineCount_ = 0;
    std::int64_t stride_ = 1;
    std::int64_t position_ = 0;
    std::int64_t reported_ = 0;
    std::int64_t nextReport_ = 1;
};

}  // namespace varnel
