/*
 * Reads steady_clock, so wall-clock changes cannot distort measured intervals.
 */
#include "platform/tick_count.hpp"

#include <chrono>

namespace varnel {

std::uint64_t millisecondTickCount() {
    using namespace std::chrono;
    // duration_cast truncates: 1.9 ms counts as 1.
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace varnel
