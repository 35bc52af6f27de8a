#include "run/run_frame.hpp"

#include <charconv>

namespace varnel {

RunOutcome completeRun(RunHost& host, std::string message) {
    host.showCompletionMessage(message);
    return {true, std::move(message)};
}

RunOutcome stopRun(RunHost& host, StopReason reason, std::string message) {
    host.showInfoMessage(message);
    return {false, std::move(message), {}, reason};
}

RunFrame::RunFrame(RunHost& host) : host_(host) {
    host_.setBusyCursor(true);
    startTick_ = host_.tickCount();
}

std::string RunFrame::elapsedSecondsText() const {
    const std::uint64_t now = host_.tickCount();
    return formatElapsedSeconds(now >= startTick_ ? now - startTick_ : 0);
}

RunFrame::~RunFrame() {
    host_.setProgressPosition(0);
    host_.setBusyCursor(false);
}

RunOutcome RunFrame::complete(std::string message) { return completeRun(host_, std::move(message)); }

RunOutcome RunFrame::stop(StopReason reason, std::string message) { return stopRun(host_, reason, std::move(message)); }

std::string formatElapsedSeconds(std::uint64_t elapsedMilliseconds) {
    const float seconds = static_cast<float>(elapsedMilliseconds) / 1000.0f;
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
    return {text, result.ptr};
}

}  // namespace varnel
