#pragma once

#include <cstdint>

namespace varnel {

// Milliseconds from a monotonic clock; only differences are meaningful.
std::uint64_t millisecondTickCount();

}  // namespace varnel
