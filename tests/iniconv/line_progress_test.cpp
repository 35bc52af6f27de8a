/*
 * Checks when LineProgress sizes the bar, moves it and lets events be processed, both with a line
 * count known at the start and with one that arrives while lines are already being stepped.
 * BarHost writes all these calls into one list of numbers, so their order can be tested as well as
 * their number. ScriptedCount plays the late count, and check condenses the list into totals, the
 * last position and the largest jump.
 */
#include "iniconv/line_progress.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace varnel {
namespace {

// Records the bar's calls in order: maximums as negative numbers, positions as they are, and
// processed events as 0.
class BarHost final : public RunHost {
public:
    void showInfoMessage(std::string_view) override {}
    // The sign tells the kinds of call apart, so this works only for maximums and positions above
    // 0; a zero of either kind would read as an event.
    void setProgressMaximum(std::int64_t maximum) override { calls.push_back(-maximum); }
    void setProgressPosition(std::int64_t position) override { calls.push_back(position); }
    void processEvents() override { calls.push_back(0); }
    void setBusyCursor(bool) override {}
    std::uint64_t tickCount() override { return 0; }

    std::vector<std::int64_t> calls;
};

// Ready once asked `readyAfter` times.
class ScriptedCount final : public PendingCount {
public:
    ScriptedCount(std::optional<std::size_t> count, int readyAfter) : count_(count), readyAfter_(readyAfter) {}
    // The count turns ready on call readyAfter + 1, so with 0 the first question already gets a
    // yes. asked_ is mutable because ready is const.
    bool ready() const override { return ++asked_ > readyAfter_; }
    // Gives the count even if ready has not said yes so far, or nothing to play a failed count.
    std::optional<std::size_t> wait() override { return count_; }

private:
    std::optional<std::size_t> count_;
    int readyAfter_;
    mutable int asked_ = 0;
};

struct BarCheck {
    std::int64_t maximums = 0;
    std::int64_t positions = 0;
    std::int64_t events = 0;
    // Stays -1 when no position was reported.
    std::int64_t last = -1;
    std::int64_t largestGap = 0;  // lines between two reported positions
    bool rising = true;
};

BarCheck check(const std::vector<std::int64_t>& calls) {
    BarCheck result;
    std::int64_t previous = 0;
    for (const std::int64_t call : calls) {
        if (call < 0) ++result.maximums;
        if (call == 0) ++result.events;
        if (call <= 0) continue;
        ++result.positions;
        // One position that repeats or falls back makes this false for good. previous starts at 0,
        // so the jump to the first position is measured too.
        result.rising = result.rising && call > previous;
        result.largestGap = std::max(result.largestGap, call - previous);
        previous = result.last = call;
    }
    return result;
}

TEST(LineProgress, ReportsAboutAsOftenAsTheBarCanMoveAndEndsFull) {
    // How many times the host hears of a step: every line up to visibleSteps lines, then about
    // visibleSteps times.
    const struct {
        std::int64_t lines, fewestPositions, mostPositions;
    } cases[] = {{1, 1, 1},          {3, 3, 3},          {4096, 4096, 4096},   {4097, 4097, 4097},
                 {8192, 4096, 4098}, {8193, 4096, 4098}, {1000000, 4096, 4102}};
    for (const auto& c : cases) {
        BarHost host;
        LineProgress progress(host, c.lines);
        for (std::int64_t k = 0; k < c.lines; ++k) progress.step();
        EXPECT_TRUE(progress.finish());
        const BarCheck bar = check(host.calls);
        // The maximum has to be the very first call, since positions mean nothing without it.
        EXPECT_EQ(host.calls.front(), -c.lines);
        EXPECT_EQ(bar.maximums, 1);
        EXPECT_GE(bar.positions, c.fewestPositions) << c.lines;
        EXPECT_LE(bar.positions, c.mostPositions) << c.lines;
        // Each reported position goes with one round of events.
        EXPECT_EQ(bar.events, bar.positions) << c.lines;
        EXPECT_TRUE(bar.rising);
        EXPECT_EQ(bar.last, c.lines);
        // The division drops the remainder. Below visibleSteps lines it gives 0, so the bound is 1
        // and no line may be skipped.
        EXPECT_LE(bar.largestGap, c.lines / LineProgress::visibleSteps + 1) << c.lines;
    }
}

TEST(LineProgress, NoLinesNoBar) {
    BarHost host;
    LineProgress progress(host, 0);
    // Having no lines is a success, although the bar was never touched.
    EXPECT_TRUE(progress.finish());
    EXPECT_TRUE(host.calls.empty());
}

TEST(LineProgress, WhileTheCountIsMadeOnlyEventsAreProcessedThenTheBarCatchesUp) {
    const struct {
        std::int64_t lines;
        int readyAfter;  // how many times the count is asked for before it is there
    } cases[] = {{10, 0}, {10, 1000}, {5000, 2}, {100000, 0}, {100000, 50}, {100000, 1000}};
    for (const auto& c : cases) {
        BarHost host;
        ScriptedCount count(static_cast<std::size_t>(c.lines), c.readyAfter);
        LineProgress progress(host, count);
        for (std::int64_t k = 0; k < c.lines; ++k) progress.step();
        EXPECT_TRUE(progress.finish());

        // Nothing but events before the maximum, which comes once; then positions as above.
        std::size_t maximumAt = 0;
        while (maximumAt < host.calls.size() && host.calls[maximumAt] == 0) ++maximumAt;
        // Guards the index below in case no maximum was ever set.
        ASSERT_LT(maximumAt, host.calls.size()) << c.lines << " " << c.readyAfter;
        EXPECT_EQ(host.calls[maximumAt], -c.lines);
        const std::int64_t eventsBefore = static_cast<std::int64_t>(maximumAt);
        // The count is asked for once every pendingStride lines, and each no gives one round of
        // events. If the lines run out before a yes, the number of questions is the limit and
        // finish has to wait for the count.
        EXPECT_EQ(eventsBefore, std::min<std::int64_t>(c.readyAfter, c.lines / LineProgress::pendingStride));
        const BarCheck bar = check(host.calls);
        EXPECT_EQ(bar.maximums, 1);
        EXPECT_TRUE(bar.rising);
        // The bar ends full even when the count came too late for any step to move it.
        EXPECT_EQ(bar.last, c.lines);
    }
}

TEST(LineProgress, ACountThatFailsLeavesTheBarAloneAndSaysSo) {
    BarHost host;
    ScriptedCount count(std::nullopt, 3);
    LineProgress progress(host, count);
    for (int k = 0; k < 10000; ++k) progress.step();
    // False tells the caller that the lines could not be counted; stepping itself goes on without
    // harm to the bar.
    EXPECT_FALSE(progress.finish());
    EXPECT_EQ(check(host.calls).maximums, 0);
    EXPECT_EQ(check(host.calls).positions, 0);
}

}  // namespace
}  // namespace varnel
