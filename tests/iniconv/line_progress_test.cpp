#include "iniconv/line_progress.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace varnel {
namespace {

// Records the bar's calls in order: maximums as negative numbers, positions as they are, and
// processed events as 0.
class BarHost final : public RunHost {
public:
    void showInfoMessage(std::string_view) override {}
    void setProgressMaximum(std::int64_t maximum) override { calls.push_back(-maximum); }
    void setProgressPosition(std::int64_t position) override { calls.push_back(position); }
    void processEvents() override { calls.push_back(0); }
    void setBusyCursor(bool) override {}
    std::uint64_t tickCount() override { return 0; }
    bool showsProgress() const override { return seen; }

    std::vector<std::int64_t> calls;
    bool seen = true;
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
        progress.finish();
        const BarCheck bar = check(host.calls);
        EXPECT_EQ(host.calls.front(), -c.lines);
        EXPECT_EQ(bar.maximums, 1);
        EXPECT_GE(bar.positions, c.fewestPositions) << c.lines;
        EXPECT_LE(bar.positions, c.mostPositions) << c.lines;
        EXPECT_EQ(bar.events, bar.positions) << c.lines;
        EXPECT_TRUE(bar.rising);
        EXPECT_EQ(bar.last, c.lines);
        EXPECT_LE(bar.largestGap, c.lines / LineProgress::visibleSteps + 1) << c.lines;
    }
}

TEST(LineProgress, NoLinesNoBar) {
    BarHost host;
    LineProgress progress(host, 0);
    progress.finish();
    EXPECT_TRUE(host.calls.empty());
}

// A file's bar: its comparison lines counted first, the runs back at their start for the
// conversion; nothing counted nor told when nobody sees the bar.
TEST(LineProgress, ACountedFileBarHasItsLinesAsMaximumAndLeavesTheRunsAtTheStart) {
    testing::TempDir dir;
    std::string text;
    for (int k = 0; k < 3000; ++k) text += "\r\n" + std::to_string(k) + ":text\r\ntext\r\n";
    testing::writeBytes(dir / "c.txt", text);
    for (const bool seen : {true, false}) {
        BarHost host;
        host.seen = seen;
        FileLineRuns runs(FileLineRuns::smallestChunkSize);
        ASSERT_TRUE(runs.open(dir / "c.txt"));
        std::optional<LineProgress> progress = LineProgress::countedFrom(host, runs);
        ASSERT_TRUE(progress);
        EXPECT_EQ(countComparisonLines(runs), 3000u);
        if (seen) {
            EXPECT_EQ(host.calls, std::vector<std::int64_t>{-3000});
        } else {
            EXPECT_TRUE(host.calls.empty());
        }
    }
}

}  // namespace
}  // namespace varnel
