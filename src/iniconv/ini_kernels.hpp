#pragma once

#include <cstdint>

#include "format/comparison_lines.hpp"
#include "iniconv/ini_lines.hpp"
#include "platform/simd.hpp"

// The byte classes of 64 bytes of a comparison or ini text, bit k for bytes[k]. `plain` holds
// the byte-at-a-time versions, always compiled so that the vector ones can be tested against
// them; the line finders call the chosen set below.
#if VARNEL_SSE2
#include <emmintrin.h>
#endif

namespace varnel::ini_kernels {

struct FeedsAndZeros {
    std::uint64_t feeds = 0;
    std::uint64_t zeros = 0;
};

namespace plain {

// The LFs and zero bytes of the 64 at `bytes`.
inline FeedsAndZeros feedsAndZeros64(const char* bytes) {
    FeedsAndZeros masks;
    for (unsigned k = 0; k < 64; ++k) {
        masks.feeds |= static_cast<std::uint64_t>(bytes[k] == '\n') << k;
        masks.zeros |= static_cast<std::uint64_t>(bytes[k] == '\0') << k;
    }
    return masks;
}

// The LFs, zero bytes, decimal digits and separators of the 64 at `bytes`.
template <char separator>
inline ByteClasses byteClasses64(const char* bytes) {
    ByteClasses classes;
    for (unsigned k = 0; k < 64; ++k) {
        classes.feeds |= static_cast<std::uint64_t>(bytes[k] == '\n') << k;
        classes.zeros |= static_cast<std::uint64_t>(bytes[k] == '\0') << k;
        classes.separators |= static_cast<std::uint64_t>(bytes[k] == separator) << k;
        classes.digits |= static_cast<std::uint64_t>(isAsciiDigit(bytes[k])) << k;
    }
    return classes;
}

}  // namespace plain

#if VARNEL_SSE2
namespace sse2 {

inline FeedsAndZeros feedsAndZeros64(const char* bytes) {
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    FeedsAndZeros masks;
    for (unsigned part = 0; part < 4; ++part) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        const auto feedBits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, feed)));
        const auto zeroBits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zero)));
        masks.feeds |= static_cast<std::uint64_t>(feedBits) << (16 * part);
        masks.zeros |= static_cast<std::uint64_t>(zeroBits) << (16 * part);
    }
    return masks;
}

template <char separator>
inline ByteClasses byteClasses64(const char* bytes) {
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    const __m128i head = _mm_set1_epi8(separator);
    // '0'..'9' shifted onto the ten lowest signed byte values, so one signed compare finds them.
    const __m128i digitShift = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
    const __m128i pastNine = _mm_set1_epi8(static_cast<char>(0x80 + 10));
    ByteClasses classes;
    for (unsigned part = 0; part < 4; ++part) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        const auto bits = [part](__m128i mask) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(mask))) << (16 * part);
        };
        classes.feeds |= bits(_mm_cmpeq_epi8(chunk, feed));
        classes.zeros |= bits(_mm_cmpeq_epi8(chunk, zero));
        classes.separators |= bits(_mm_cmpeq_epi8(chunk, head));
        classes.digits |= bits(_mm_cmplt_epi8(_mm_add_epi8(chunk, digitShift), pastNine));
    }
    return classes;
}

}  // namespace sse2
namespace chosen = sse2;
#else
namespace chosen = plain;
#endif

using chosen::byteClasses64;
using chosen::feedsAndZeros64;

}  // namespace varnel::ini_kernels
