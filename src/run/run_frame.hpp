#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "run/run_host.hpp"

namespace varnel {

// The shape every long operation shares: busy cursor and start tick, then one completion or
// stop message with the progress bar where the run left it, then, when the frame ends, progress
// back to 0 and the cursor off, in that order whichever way the run ended.
class RunFrame {
public:
    explicit RunFrame(RunHost& host);
    ~RunFrame();
    RunFrame(const RunFrame&) = delete;
    RunFrame& operator=(const RunFrame&) = delete;

    // Seconds since the frame started, as the plain decimal text of a single-precision value.
    std::string elapsedSecondsText() const;

    // Show the completion or the stop message; the frame's end resets the bar and the cursor.
    RunOutcome complete(std::string message);
    RunOutcome stop(StopReason reason, std::string message);
    RunOutcome stop(RunStop stop) { return this->stop(stop.reason, std::move(stop.message)); }

private:
    RunHost& host_;
    std::uint64_t startTick_;
};

// A stop decided before it is shown, shown without a frame.
inline RunOutcome stopRun(RunHost& host, RunStop stop) { return stopRun(host, stop.reason, std::move(stop.message)); }

// (elapsed milliseconds / 1000) as a float, in the shortest plain decimal form: "0.5", "12.375".
std::string formatElapsedSeconds(std::uint64_t elapsedMilliseconds);

}  // namespace varnel
