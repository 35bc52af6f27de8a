#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace varnel::ui {

// A run counts its progress in 64 bits; a window's progress bar counts in int. Larger maximums
// are scaled down by one divisor, and a maximum of 0 becomes an empty bar of 1 (not a "busy" bar).
class ProgressScale {
public:
    static ProgressScale forMaximum(std::int64_t maximum) {
        constexpr std::int64_t intLimit = std::numeric_limits<int>::max();
        ProgressScale scale;
        scale.divisor_ = maximum > intLimit ? maximum / intLimit + 1 : 1;
        scale.maximum_ = maximum > 0 ? static_cast<int>(maximum / scale.divisor_) : 1;
        return scale;
    }

    int maximum() const { return maximum_; }
    int position(std::int64_t position) const {
        return static_cast<int>(std::clamp<std::int64_t>(position / divisor_, 0, maximum_));
    }

private:
    std::int64_t divisor_ = 1;
    int maximum_ = 1;
};

}  // namespace varnel::ui
