#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

// Lane tests of a vector kernel against its plain twin and the rule both follow.
namespace varnel::testing {

// A 16-byte kernel under test: its answer for the block at the pointer.
using Kernel16 = std::function<std::uint32_t(const unsigned char*)>;
// The rule for one lane: its byte and the neighbour the kernel looks at (before or after it).
using LaneRule = std::function<bool(unsigned char byte, unsigned char neighbour)>;

enum class Neighbour { Before, After, None };

// Every byte value in every lane, next to every value of the neighbour the rule looks at
// (block[-1] and block[16] included), over backgrounds of zero and non-zero bytes: the vector
// kernel equals the plain one, and each bit follows the rule.
inline void checkEveryLane(const Kernel16& plainKernel, const Kernel16& vectorKernel, const LaneRule& rule,
                           Neighbour side) {
    for (const unsigned char background : {std::uint8_t{0x00}, std::uint8_t{0x41}, std::uint8_t{0xFF}}) {
        std::vector<unsigned char> buffer(18, background);
        unsigned char* const block = buffer.data() + 1;
        for (int lane = 0; lane < 16; ++lane) {
            unsigned char& neighbour = side == Neighbour::After ? block[lane + 1] : block[lane - 1];
            const int others = side == Neighbour::None ? 1 : 256;
            for (int byte = 0; byte < 256; ++byte) {
                for (int other = 0; other < others; ++other) {
                    block[lane] = static_cast<unsigned char>(byte);
                    if (side != Neighbour::None) neighbour = static_cast<unsigned char>(other);
                    const std::uint32_t expected = plainKernel(block);
                    const std::uint32_t got = vectorKernel(block);
                    const bool ruled = rule(block[lane], neighbour);
                    if (got != expected || ((expected >> lane & 1) != 0) != ruled) {
                        ADD_FAILURE() << "lane " << lane << " byte " << byte << " neighbour " << int{neighbour}
                                      << " background " << int{background} << ": plain " << expected << ", vector "
                                      << got << ", rule " << ruled;
                        return;
                    }
                }
            }
            buffer.assign(buffer.size(), background);
        }
    }
}

// Mostly zero bytes and printable ASCII, with some of everything else, so that each rule sees
// all of its cases next to each other.
inline std::vector<unsigned char> randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(size);
    for (unsigned char& byte : bytes) {
        const auto pick = random() % 4;
        byte = pick == 0   ? 0
               : pick == 1 ? static_cast<unsigned char>(0x20 + random() % 0x5F)
                           : static_cast<unsigned char>(random());
    }
    return bytes;
}

// Random blocks at every offset of a buffer, its first and last included.
inline void checkRandomBlocks(const Kernel16& plainKernel, const Kernel16& vectorKernel) {
    const std::vector<unsigned char> bytes = randomBytes(4096, 20261214);
    for (std::size_t at = 1; at + 17 <= bytes.size(); ++at)
        ASSERT_EQ(vectorKernel(bytes.data() + at), plainKernel(bytes.data() + at)) << "block at " << at;
}

}  // namespace varnel::testing
