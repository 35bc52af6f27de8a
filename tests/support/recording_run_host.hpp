/*
 * Stores what the code under test reports in public fields, which the test reads afterwards; the
 * clock moves only when it is read.
 */
#pragma once

#include <string>
#include <vector>

#include "run/run_host.hpp"

namespace varnel {

// A host for tests: records every call, answers with a scripted clock.
class RecordingRunHost final : public RunHost {
public:
    void showInfoMessage(std::string_view text) override { messages.emplace_back(text); }
    void setProgressMaximum(std::int64_t maximum) override { progressMaximums.push_back(maximum); }
    void setProgressPosition(std::int64_t position) override {
        progressPosition = position;
        ++progressUpdates;
    }
    void processEvents() override { ++eventsProcessed; }
    void setBusyCursor(bool busy) override { busyCursorChanges.push_back(busy); }
    // Returns the time before the step: with `tick` 1000 and `tickStep` 5, calls give 1000, 1005,
    // 1010. The default step of 0 keeps the time still.
    std::uint64_t tickCount() override {
        const std::uint64_t now = tick;
        tick += tickStep;
        return now;
    }

    std::vector<std::string> messages;
    std::vector<std::int64_t> progressMaximums;
    // Only the last position is kept; `progressUpdates` also counts calls that repeat it.
    std::int64_t progressPosition = 0;
    int progressUpdates = 0;
    int eventsProcessed = 0;
    std::vector<bool> busyCursorChanges;
    std::uint64_t tick = 1000;
    std::uint64_t tickStep = 0;
};

}  // namespace varnel
