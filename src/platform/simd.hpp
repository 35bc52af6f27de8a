#pragma once

// Which vector instructions the kernels may use in this translation unit: those the compiler
// targets here, unless the build asks for the plain twins alone (VARNEL_SIMD=OFF, the plain and
// sanitized test passes). Every kernel chooses between its vector and plain twin by these two.
#if !defined(VARNEL_SIMD) || VARNEL_SIMD
#define VARNEL_SIMD_CHOSEN 1
#else
#define VARNEL_SIMD_CHOSEN 0
#endif

#if VARNEL_SIMD_CHOSEN && defined(__SSE2__)
#define VARNEL_SSE2 1
#else
#define VARNEL_SSE2 0
#endif

#if VARNEL_SSE2
#include <emmintrin.h>

#include <cstdint>

namespace varnel::sse2_lanes {

// 16 bytes from anywhere: the kernels' blocks are not aligned.
inline __m128i load16(const unsigned char* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }

// Bit k for lane k of a compare's answer.
inline std::uint32_t bits(__m128i mask) { return static_cast<std::uint32_t>(_mm_movemask_epi8(mask)); }

}  // namespace varnel::sse2_lanes
#endif

// Only the one file compiled for AVX2 sees it: the rest of the program calls into that file when
// the processor has AVX2.
#if VARNEL_SIMD_CHOSEN && defined(__AVX2__)
#define VARNEL_AVX2 1
#else
#define VARNEL_AVX2 0
#endif
