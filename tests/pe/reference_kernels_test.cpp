#include "pe/reference_kernels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "support/lane_checks.hpp"

namespace varnel::reference_kernels {
namespace {

using namespace varnel::testing;

#if VARNEL_SSE2
namespace simd = sse2;
#else
namespace simd = plain;  // no vector kernels in this build: the checks against the rules remain
#endif

TEST(ReferenceKernelsTest, ZeroRunStartMask) {
    const Kernel16 plainKernel = [](const unsigned char* b) { return plain::zeroRunStartMask16(b); };
    const Kernel16 vectorKernel = [](const unsigned char* b) { return simd::zeroRunStartMask16(b); };
    checkEveryLane(
        plainKernel, vectorKernel, [](unsigned char byte, unsigned char before) { return byte == 0 && before != 0; },
        Neighbour::Before);
    checkRandomBlocks(plainKernel, vectorKernel);
}

// Ranges of top bytes: one value, the low and high halves (the signed boundary), all of them,
// and ones that wrap past 0xFF, which the scanner never asks for but the rule still defines.
TEST(ReferenceKernelsTest, ByteRangeMask) {
    const struct {
        std::uint8_t first, span;
    } ranges[] = {{0x01, 0x00}, {0x40, 0x00}, {0x01, 0x7E}, {0x7F, 0x01}, {0x80, 0x7F},
                  {0x00, 0xFF}, {0xFF, 0x00}, {0xF0, 0x20}, {0x10, 0xEF}};
    for (const auto& range : ranges) {
        SCOPED_TRACE(::testing::Message() << "first " << int{range.first} << " span " << int{range.span});
        const Kernel16 plainKernel = [range](const unsigned char* b) {
            return plain::byteRangeMask16(b, range.first, range.span);
        };
        const Kernel16 vectorKernel = [range](const unsigned char* b) {
            return simd::byteRangeMask16(b, range.first, range.span);
        };
        // The rule as the scanner's byte-at-a-time tail states it.
        checkEveryLane(
            plainKernel, vectorKernel,
            [range](unsigned char byte, unsigned char) {
                return static_cast<std::uint8_t>(byte - range.first) <= range.span;
            },
            Neighbour::None);
        checkRandomBlocks(plainKernel, vectorKernel);
    }
}

// Three bytes decide a lane: each is tried with all 256 values while the other two match, in
// every lane and next to lanes that match too; then random code-like bytes full of near misses.
TEST(ReferenceKernelsTest, RipLeaMask) {
    const auto rule = [](const unsigned char* at) {
        return at[0] >= 0x48 && at[0] <= 0x4F && at[1] == 0x8D && (at[2] & 0xC7) == 0x05;
    };
    const auto check = [&](const unsigned char* block, const char* what) {
        const std::uint32_t expected = plain::ripLeaMask16(block);
        ASSERT_EQ(simd::ripLeaMask16(block), expected) << what;
        for (int lane = 0; lane < 16; ++lane) ASSERT_EQ((expected >> lane & 1) != 0, rule(block + lane)) << what;
    };
    const unsigned char lea[] = {0x48, 0x8D, 0x05};
    for (const unsigned char background : {std::uint8_t{0x00}, std::uint8_t{0x8D}, std::uint8_t{0x48}}) {
        for (int lane = 0; lane < 16; ++lane) {
            for (int position = 0; position < 3; ++position) {
                std::vector<unsigned char> block(18, background);
                for (int k = 0; k < 3; ++k) block[static_cast<std::size_t>(lane + k)] = lea[k];
                for (int byte = 0; byte < 256; ++byte) {
                    block[static_cast<std::size_t>(lane + position)] = static_cast<unsigned char>(byte);
                    check(block.data(), "one byte changed");
                }
            }
        }
    }
    std::mt19937 random(8);
    const unsigned char nearMisses[] = {0x48, 0x4C, 0x4F, 0x47, 0x50, 0x8D, 0x8C, 0x05, 0x0D, 0x3D, 0x45, 0x04, 0xC5};
    std::vector<unsigned char> bytes(8192);
    for (unsigned char& byte : bytes)
        byte = random() % 2 ? nearMisses[random() % std::size(nearMisses)] : static_cast<unsigned char>(random());
    for (std::size_t at = 0; at + 18 <= bytes.size(); ++at) check(bytes.data() + at, "random");
}

}  // namespace
}  // namespace varnel::reference_kernels
