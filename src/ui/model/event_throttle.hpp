#pragma once

#include <cstdint>

namespace varnel::ui {

// When a run's processEvents handles the window's events. Runs call it after every unit of
// work; handling events more often than every interval only costs time without making the
// window any livelier. The first call always handles them.
class EventThrottle {
public:
    // About one frame of a 60 Hz display: the window shows nothing new any sooner.
    static constexpr std::uint64_t intervalMilliseconds = 15;

    // Whether events are due at tick `now` (milliseconds).
    bool due(std::uint64_t now) const { return !handledOnce_ || now - lastHandled_ >= intervalMilliseconds; }
    // The events were handled; the interval counts from `now`, the tick after handling them.
    void handled(std::uint64_t now) {
        lastHandled_ = now;
        handledOnce_ = true;
    }

private:
    std::uint64_t lastHandled_ = 0;
    bool handledOnce_ = false;
};

}  // namespace varnel::ui
