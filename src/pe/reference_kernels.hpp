#pragma once

#include <cstdint>

#include "platform/simd.hpp"

// The byte-mask searches of the reference finder, each a small function over one block (bit k of
// the answer for block[k]). `plain` holds the byte-at-a-time versions, always compiled so that the
// vector ones can be tested against them; the finder calls the chosen set below.
namespace varnel::reference_kernels {

namespace plain {

// The zero bytes of the 16 at `block` that follow a non-zero byte (block[-1] for bit 0).
inline std::uint32_t zeroRunStartMask16(const unsigned char* block) {
    const unsigned char* const before = block - 1;
    std::uint32_t starts = 0;
    for (unsigned k = 0; k < 16; ++k) starts |= static_cast<std::uint32_t>(block[k] == 0 && before[k] != 0) << k;
    return starts;
}

// The bytes of the 16 at `block` in first..first + span.
inline std::uint32_t byteRangeMask16(const unsigned char* block, std::uint8_t first, std::uint8_t span) {
    std::uint32_t inRange = 0;
    for (unsigned k = 0; k < 16; ++k)
        inRange |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(block[k] - first) <= span) << k;
    return inRange;
}

// The bytes of the 16 at `block` that start a RIP-relative lea of x64 code: a REX.W prefix
// (0x48..0x4F), 0x8D, then a ModRM byte with mod 00 and r/m 101 (ModRM & 0xC7 == 0x05). Reads
// block[0] to block[17].
inline std::uint32_t ripLeaMask16(const unsigned char* block) {
    std::uint32_t starts = 0;
    for (unsigned k = 0; k < 16; ++k)
        starts |= static_cast<std::uint32_t>((block[k] & 0xF8) == 0x48 && block[k + 1] == 0x8D &&
                                             (block[k + 2] & 0xC7) == 0x05)
                  << k;
    return starts;
}

}  // namespace plain

#if VARNEL_SSE2
namespace sse2 {

using sse2_lanes::bits;
using sse2_lanes::load16;

inline std::uint32_t zeroRunStartMask16(const unsigned char* block) {
    const __m128i zero = _mm_setzero_si128();
    return bits(_mm_andnot_si128(_mm_cmpeq_epi8(load16(block - 1), zero), _mm_cmpeq_epi8(load16(block), zero)));
}

inline std::uint32_t byteRangeMask16(const unsigned char* block, std::uint8_t first, std::uint8_t span) {
    // Unsigned: min(byte - first, span) == byte - first exactly when byte - first <= span.
    const __m128i shifted = _mm_sub_epi8(load16(block), _mm_set1_epi8(static_cast<char>(first)));
    return bits(_mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(static_cast<char>(span))), shifted));
}

inline std::uint32_t ripLeaMask16(const unsigned char* block) {
    const __m128i rex =
        _mm_cmpeq_epi8(_mm_and_si128(load16(block), _mm_set1_epi8(static_cast<char>(0xF8))), _mm_set1_epi8(0x48));
    const __m128i opcode = _mm_cmpeq_epi8(load16(block + 1), _mm_set1_epi8(static_cast<char>(0x8D)));
    const __m128i modRm =
        _mm_cmpeq_epi8(_mm_and_si128(load16(block + 2), _mm_set1_epi8(static_cast<char>(0xC7))), _mm_set1_epi8(0x05));
    return bits(_mm_and_si128(_mm_and_si128(rex, opcode), modRm));
}

}  // namespace sse2
namespace chosen = sse2;
#else
namespace chosen = plain;
#endif

using chosen::byteRangeMask16;
using chosen::ripLeaMask16;
using chosen::zeroRunStartMask16;

}  // namespace varnel::reference_kernels
