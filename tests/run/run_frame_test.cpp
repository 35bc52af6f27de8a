#include "run/run_frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel {
namespace {

// Logs the order of the calls a frame makes.
class OrderLog final : public RunHost {
public:
    void showInfoMessage(std::string_view text) override { calls.push_back("message " + std::string(text)); }
    void setProgressMaximum(std::int64_t) override {}
    void setProgressPosition(std::int64_t position) override { calls.push_back("bar " + std::to_string(position)); }
    void processEvents() override {}
    void setBusyCursor(bool busy) override { calls.push_back(busy ? "busy" : "idle"); }
    std::uint64_t tickCount() override { return 0; }
    std::vector<std::string> calls;
};

TEST(RunFrame, CompleteAndStopEndInOneOrderAndCarryTheirReason) {
    for (const bool complete : {true, false}) {
        OrderLog host;
        RunOutcome outcome;
        {
            RunFrame frame(host);
            outcome = complete ? frame.complete("done") : frame.stop(StopReason::WriteFailed, "done");
        }
        EXPECT_EQ(host.calls, (std::vector<std::string>{"busy", "message done", "bar 0", "idle"}));
        EXPECT_EQ(outcome.completed, complete);
        EXPECT_EQ(outcome.stopReason, complete ? StopReason::None : StopReason::WriteFailed);
    }
}

TEST(RunFrame, AFrameLeftWithoutAMessageStillResets) {
    OrderLog host;
    { RunFrame frame(host); }
    EXPECT_EQ(host.calls, (std::vector<std::string>{"busy", "bar 0", "idle"}));
}

}  // namespace
}  // namespace varnel
