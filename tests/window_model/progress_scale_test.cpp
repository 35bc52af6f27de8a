#include "ui/model/progress_scale.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace varnel::ui {
namespace {

TEST(ProgressScale, FitsAnyRunIntoAnIntBarEndToEnd) {
    constexpr std::int64_t intMax = std::numeric_limits<int>::max();
    const struct {
        std::int64_t maximum;
        int barMaximum;
    } cases[] = {
        {0, 1},  // an empty bar, never the toolkit's "busy" one
        {-5, 1},
        {1, 1},
        {4096, 4096},
        {intMax, static_cast<int>(intMax)},
        {intMax + 1, static_cast<int>((intMax + 1) / 2)},
        {std::int64_t{1} << 40, static_cast<int>((std::int64_t{1} << 40) / ((std::int64_t{1} << 40) / intMax + 1))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maximum);
        const ProgressScale scale = ProgressScale::forMaximum(c.maximum);
        EXPECT_EQ(scale.maximum(), c.barMaximum);
        EXPECT_EQ(scale.position(0), 0);
        EXPECT_EQ(scale.position(-1), 0);
        // The run's end fills the bar, and a position past the end never overflows it.
        EXPECT_EQ(scale.position(c.maximum), c.maximum > 0 ? c.barMaximum : 0);
        EXPECT_EQ(scale.position(std::numeric_limits<std::int64_t>::max()), c.barMaximum);
    }
}

}  // namespace
}  // namespace varnel::ui
