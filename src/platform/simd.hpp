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

// Only the one file compiled for AVX2 sees it: the rest of the program calls into that file when
// the processor has AVX2.
#if VARNEL_SIMD_CHOSEN && defined(__AVX2__)
#define VARNEL_AVX2 1
#else
#define VARNEL_AVX2 0
#endif
