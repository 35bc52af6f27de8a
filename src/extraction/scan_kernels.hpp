#pragma once

#include <cstddef>
#include <cstdint>

#include "extraction/qualification.hpp"
#include "extraction/scan_kernels_avx2.hpp"
#include "platform/simd.hpp"

// The byte-mask searches of the whole-file scanners, each a small function over one block
// (bit k of the answer for block[k]). `plain` holds the byte-at-a-time versions, always compiled
// so that the vector ones can be tested against them; the scanners call the chosen set below.

namespace varnel::scan_kernels {

// Bytes that can stand in a run ended by a zero byte in the ASCII whole-file scan: printable
// ASCII, and in the Mixed scope every byte from 0x80 (a lead or trail byte).
constexpr bool isAsciiRunByte(unsigned char byte, bool mixed) {
    return isPrintableAscii(byte) || (mixed && byte >= 0x80);
}

namespace plain {

// The zero bytes of the 16 at `block`.
inline std::uint32_t zeroByteMask16(const unsigned char* block) {
    std::uint32_t zeros = 0;
    for (unsigned k = 0; k < 16; ++k) zeros |= static_cast<std::uint32_t>(block[k] == 0) << k;
    return zeros;
}

// The bytes of the 16 at `block` that can stand in a run of the ASCII whole-file scan.
inline std::uint32_t asciiRunByteMask16(const unsigned char* block, bool mixed) {
    std::uint32_t runBytes = 0;
    for (unsigned k = 0; k < 16; ++k) runBytes |= static_cast<std::uint32_t>(isAsciiRunByte(block[k], mixed)) << k;
    return runBytes;
}

// The bytes of the 16 at `block` from 0x80 on.
inline std::uint32_t highByteMask16(const unsigned char* block) {
    std::uint32_t high = 0;
    for (unsigned k = 0; k < 16; ++k) high |= static_cast<std::uint32_t>(block[k] >= 0x80) << k;
    return high;
}

// For each of `blocks` blocks of 64 bytes from `bytes`: zeros[j], its zero bytes, and
// runBytes[j], bit k for whether bytes[64 j - 1 + k] is a run byte (isAsciiRunByte). Reads
// bytes[-1]. The whole-file scan takes the masks of many blocks at once from the chosen set.
inline void blockMasks64(const unsigned char* bytes, std::size_t blocks, bool mixed, std::uint64_t* zeros,
                         std::uint64_t* runBytes) {
    for (std::size_t j = 0; j < blocks; ++j, bytes += 64) {
        const unsigned char* const before = bytes - 1;
        zeros[j] = 0;
        runBytes[j] = 0;
        for (unsigned k = 0; k < 64; ++k) {
            zeros[j] |= static_cast<std::uint64_t>(bytes[k] == 0) << k;
            runBytes[j] |= static_cast<std::uint64_t>(isAsciiRunByte(before[k], mixed)) << k;
        }
    }
}

// The zero bytes of the 64 at `block`.
inline std::uint64_t zeroByteMask64(const unsigned char* block) {
    std::uint64_t zeros = 0;
    for (unsigned k = 0; k < 64; ++k) zeros |= static_cast<std::uint64_t>(block[k] == 0) << k;
    return zeros;
}

// The zero bytes of the 16 at `block` followed by another (block[16] for bit 15).
inline std::uint32_t zeroPairMask16(const unsigned char* block) {
    std::uint32_t pairs = 0;
    for (unsigned k = 0; k < 16; ++k) pairs |= static_cast<std::uint32_t>(block[k] == 0 && block[k + 1] == 0) << k;
    return pairs;
}

}  // namespace plain

#if VARNEL_SSE2
namespace sse2 {

using sse2_lanes::bits;
using sse2_lanes::load16;

inline std::uint32_t zeroByteMask16(const unsigned char* block) {
    return bits(_mm_cmpeq_epi8(load16(block), _mm_setzero_si128()));
}

inline std::uint32_t asciiRunByteMask16(const unsigned char* block, bool mixed) {
    const __m128i bytes = load16(block);
    // Signed compares: 0x20..0x7E lie between 0x1F and 0x7F, bytes from 0x80 below zero.
    __m128i runByte =
        _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7F)));
    runByte = _mm_or_si128(runByte, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x09)));
    runByte = _mm_or_si128(runByte, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x0A)));
    runByte = _mm_or_si128(runByte, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x0D)));
    if (mixed) runByte = _mm_or_si128(runByte, _mm_cmplt_epi8(bytes, _mm_setzero_si128()));
    return bits(runByte);
}

inline std::uint32_t highByteMask16(const unsigned char* block) { return bits(load16(block)); }

inline std::uint64_t zeroByteMask64(const unsigned char* block) {
    const __m128i zero = _mm_setzero_si128();
    const auto part = [&](std::size_t k) -> std::uint64_t {
        return bits(_mm_cmpeq_epi8(load16(block + 16 * k), zero));
    };
    return part(0) | part(1) << 16 | part(2) << 32 | part(3) << 48;
}

inline void blockMasks64(const unsigned char* bytes, std::size_t blocks, bool mixed, std::uint64_t* zeros,
                         std::uint64_t* runBytes) {
    for (std::size_t j = 0; j < blocks; ++j, bytes += 64) {
        zeros[j] = zeroByteMask64(bytes);
        const auto part = [&](unsigned k) -> std::uint64_t { return asciiRunByteMask16(bytes - 1 + 16 * k, mixed); };
        runBytes[j] = part(0) | part(1) << 16 | part(2) << 32 | part(3) << 48;
    }
}

inline std::uint32_t zeroPairMask16(const unsigned char* block) {
    const __m128i zero = _mm_setzero_si128();
    return bits(_mm_and_si128(_mm_cmpeq_epi8(load16(block), zero), _mm_cmpeq_epi8(load16(block + 1), zero)));
}

}  // namespace sse2
namespace chosen = sse2;
#else
namespace chosen = plain;
#endif

// The block masks as one call for many blocks, from the widest set the processor runs: the choice
// is made once per call, not per block.
using BlockMasks64 = void (*)(const unsigned char* bytes, std::size_t blocks, bool mixed, std::uint64_t* zeros,
                              std::uint64_t* runBytes);
inline BlockMasks64 chosenBlockMasks64() { return avx2::usable() ? avx2::blockMasks64 : chosen::blockMasks64; }

using chosen::asciiRunByteMask16;
using chosen::highByteMask16;
using chosen::zeroByteMask16;
using chosen::zeroByteMask64;
using chosen::zeroPairMask16;

}  // namespace varnel::scan_kernels
