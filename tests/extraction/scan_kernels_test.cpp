/*
 * Checks the vector kernels that turn blocks of bytes into bit masks, where a bit answers a
 * question about one byte position. Two comparisons work together: the vector kernel must equal
 * the plain one, and the masks must follow a rule written out for single bytes. The 16-byte tests
 * leave this to checkEveryLane and checkRandomBlocks, while the 64-byte tests loop over lanes and
 * byte values themselves. In a build without SSE2 the name simd means the plain set, so there the
 * first comparison is of plain with itself.
 */
#include "extraction/scan_kernels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "extraction/qualification.hpp"
#include "support/lane_checks.hpp"

namespace varnel::scan_kernels {
namespace {

using namespace varnel::testing;

#if VARNEL_SSE2
namespace simd = sse2;
#else
namespace simd = plain;  // no vector kernels in this build: the checks against the rules remain
#endif

// Ties isAsciiRunByte to isPrintableAscii for all 256 values. The block mask test below uses
// isAsciiRunByte as its rule, so it relies on this agreement.
TEST(ScanKernelsTest, RunByteRuleIsTheScannerTable) {
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<unsigned char>(value);
        EXPECT_EQ(isAsciiRunByte(byte, false), isPrintableAscii(byte)) << value;
        EXPECT_EQ(isAsciiRunByte(byte, true), isPrintableAscii(byte) || byte >= 0x80) << value;
    }
}

TEST(ScanKernelsTest, ZeroByteMask16) {
    const Kernel16 plainKernel = [](const unsigned char* b) { return plain::zeroByteMask16(b); };
    const Kernel16 vectorKernel = [](const unsigned char* b) { return simd::zeroByteMask16(b); };
    checkEveryLane(
        plainKernel, vectorKernel, [](unsigned char byte, unsigned char) { return byte == 0; }, Neighbour::None);
    checkRandomBlocks(plainKernel, vectorKernel);
}

// The rule as the scanner's table has it: its printable ASCII, and bytes from 0x80 in Mixed.
TEST(ScanKernelsTest, AsciiRunByteMask) {
    // The kernels here take a second argument, so the lambdas capture mixed to fit the
    // one-argument Kernel16.
    for (const bool mixed : {false, true}) {
        SCOPED_TRACE(mixed ? "Mixed" : "EnglishOnly");
        const Kernel16 plainKernel = [mixed](const unsigned char* b) { return plain::asciiRunByteMask16(b, mixed); };
        const Kernel16 vectorKernel = [mixed](const unsigned char* b) { return simd::asciiRunByteMask16(b, mixed); };
        checkEveryLane(
            plainKernel, vectorKernel,
            [mixed](unsigned char byte, unsigned char) { return isPrintableAscii(byte) || (mixed && byte >= 0x80); },
            Neighbour::None);
        checkRandomBlocks(plainKernel, vectorKernel);
    }
}

TEST(ScanKernelsTest, HighByteMask) {
    const Kernel16 plainKernel = [](const unsigned char* b) { return plain::highByteMask16(b); };
    const Kernel16 vectorKernel = [](const unsigned char* b) { return simd::highByteMask16(b); };
    checkEveryLane(
        plainKernel, vectorKernel, [](unsigned char byte, unsigned char) { return byte >= 0x80; }, Neighbour::None);
    checkRandomBlocks(plainKernel, vectorKernel);
}

// A bit depends on its own byte and the one after it, so the last lane needs the byte just behind
// the 16. For example, 41 00 00 41 sets only the bit of the second byte.
TEST(ScanKernelsTest, ZeroPairMask) {
    const Kernel16 plainKernel = [](const unsigned char* b) { return plain::zeroPairMask16(b); };
    const Kernel16 vectorKernel = [](const unsigned char* b) { return simd::zeroPairMask16(b); };
    checkEveryLane(
        plainKernel, vectorKernel, [](unsigned char byte, unsigned char after) { return byte == 0 && after == 0; },
        Neighbour::After);
    checkRandomBlocks(plainKernel, vectorKernel);
}

TEST(ScanKernelsTest, ZeroByteMask64) {
    // Over zeros a single other byte must clear its one bit; over 0x41 a single zero must set one.
    // Lane 5 set to zero over 0x41 gives the mask 0x20.
    for (const unsigned char background : {std::uint8_t{0x00}, std::uint8_t{0x41}}) {
        std::vector<unsigned char> block(64, background);
        for (std::size_t lane = 0; lane < 64; ++lane) {
            for (int byte = 0; byte < 256; ++byte) {
                block[lane] = static_cast<unsigned char>(byte);
                const std::uint64_t expected = plain::zeroByteMask64(block.data());
                ASSERT_EQ(simd::zeroByteMask64(block.data()), expected) << "lane " << lane << " byte " << byte;
                ASSERT_EQ((expected >> lane & 1) != 0, byte == 0) << "lane " << lane << " byte " << byte;
            }
            // Restores the lane so that the next one is again tested with a single changed byte.
            block[lane] = background;
        }
    }
    const std::vector<unsigned char> bytes = randomBytes(4096, 7);
    // Moves the start by one byte at a time, so the kernels also meet unaligned addresses and
    // zeros at shifting positions.
    for (std::size_t at = 0; at + 64 <= bytes.size(); ++at)
        ASSERT_EQ(simd::zeroByteMask64(bytes.data() + at), plain::zeroByteMask64(bytes.data() + at)) << at;
}

// The masks of many blocks at once, from every set this build and processor have: the SSE2
// (or plain) set and the AVX2 one equal the plain one, for every byte value in every lane and in
// the byte before the blocks, over backgrounds of zero, printable and high bytes, and on random
// bytes at every alignment; each bit follows the rules.
TEST(ScanKernelsTest, BlockMasks64) {
    std::vector<BlockMasks64> kernels = {simd::blockMasks64};
    // The AVX2 kernel may only be called where the processor supports it; elsewhere its
    // instructions would fault.
    if (avx2::usable()) kernels.push_back(avx2::blockMasks64);
    // The caller must provide a readable byte in front of the blocks. The rules are checked on the
    // plain masks only, which is enough because every other kernel has just been found equal to
    // them.
    const auto check = [&](const unsigned char* bytes, std::size_t blocks, bool mixed, const std::string& where) {
        std::vector<std::uint64_t> zeros(blocks), runBytes(blocks), otherZeros(blocks), otherRunBytes(blocks);
        plain::blockMasks64(bytes, blocks, mixed, zeros.data(), runBytes.data());
        for (const BlockMasks64 kernel : kernels) {
            kernel(bytes, blocks, mixed, otherZeros.data(), otherRunBytes.data());
            ASSERT_EQ(otherZeros, zeros) << where;
            ASSERT_EQ(otherRunBytes, runBytes) << where;
        }
        // The two masks are offset by one: a zero bit describes byte k, a run bit describes byte k
        // - 1. With 'A' at 9 and a zero at 10, bit 10 is set in both, marking a zero directly
        // behind a run byte.
        const unsigned char* const before = bytes - 1;
        for (std::size_t k = 0; k < 64 * blocks; ++k) {
            // Byte k belongs to bit k % 64 of word k / 64, so byte 70 is bit 6 of the second word.
            ASSERT_EQ((zeros[k / 64] >> k % 64 & 1) != 0, bytes[k] == 0) << where << " byte " << k;
            ASSERT_EQ((runBytes[k / 64] >> k % 64 & 1) != 0, isAsciiRunByte(before[k], mixed))
                << where << " byte " << k;
        }
    };
    for (const bool mixed : {false, true}) {
        for (const unsigned char background : {std::uint8_t{0x00}, std::uint8_t{0x41}, std::uint8_t{0xC0}}) {
            // One byte in front plus two blocks. Lane 0 is the byte before the blocks and lane 128
            // the last byte of the second. Lane 64 ends the first block, and its run bit carries
            // over into bit 0 of the second word.
            std::vector<unsigned char> buffer(1 + 128, background);
            const unsigned char* const blocks = buffer.data() + 1;
            for (std::size_t lane = 0; lane <= 128; ++lane) {
                for (int byte = 0; byte < 256; ++byte) {
                    buffer[lane] = static_cast<unsigned char>(byte);
                    check(blocks, 2, mixed, "lane " + std::to_string(lane) + " byte " + std::to_string(byte));
                }
                buffer[lane] = background;
            }
        }
        const std::vector<unsigned char> bytes = randomBytes(4096, 8);
        // Starts at 1 because check reads the byte before its blocks. Each start leaves room for
        // 63 whole blocks.
        for (std::size_t at = 1; at < 64; ++at)
            check(bytes.data() + at, (bytes.size() - at) / 64, mixed, "random bytes at " + std::to_string(at));
    }
}

}  // namespace
}  // namespace varnel::scan_kernels
