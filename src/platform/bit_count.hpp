#pragma once

#include <cstdint>

namespace varnel {

// The set bits of a word. The baseline instruction set has no popcount instruction, and the
// library call the compiler makes instead costs more than these few operations.
constexpr unsigned countBits(std::uint64_t bits) {
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return static_cast<unsigned>((bits * 0x0101010101010101u) >> 56);
}

}  // namespace varnel
