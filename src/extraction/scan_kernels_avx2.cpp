#include "extraction/scan_kernels_avx2.hpp"

#include "platform/simd.hpp"

#if VARNEL_AVX2
#include <immintrin.h>

namespace varnel::scan_kernels::avx2 {
namespace {

__m256i load32(const unsigned char* bytes) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)); }

// The cast to 32 bits comes before the widening: a match in byte 31 alone must give 0x80000000,
// not a sign-extended value whose upper ones would spoil the other half.
std::uint64_t bits(__m256i mask) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(mask)); }

// The run bytes of the 32 at `block`: printable ASCII (0x20..0x7E, and tab, LF, CR), and in the
// Mixed scope every byte from 0x80.
__m256i runByteMask32(const unsigned char* block, bool mixed) {
    const __m256i bytes = load32(block);
    // Signed: byte + 1 lies above 0x20 exactly for 0x20..0x7E (0x7F wraps to -128).
    __m256i runByte = _mm256_cmpgt_epi8(_mm256_add_epi8(bytes, _mm256_set1_epi8(1)), _mm256_set1_epi8(0x20));
    runByte = _mm256_or_si256(runByte, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(0x09)));
    runByte = _mm256_or_si256(runByte, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(0x0A)));
    runByte = _mm256_or_si256(runByte, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(0x0D)));
    if (mixed) runByte = _mm256_or_si256(runByte, _mm256_cmpgt_epi8(_mm256_setzero_si256(), bytes));
    return runByte;
}

// With the scope a constant, the test of `mixed` can drop out of the loop.
template <bool Mixed>
void blockMasks(const unsigned char* bytes, std::size_t blocks, std::uint64_t* zeros, std::uint64_t* runBytes) {
    const __m256i zero = _mm256_setzero_si256();
    for (std::size_t j = 0; j < blocks; ++j, bytes += 64) {
        zeros[j] = bits(_mm256_cmpeq_epi8(load32(bytes), zero)) | bits(_mm256_cmpeq_epi8(load32(bytes + 32), zero))
                                                                      << 32;
        // One byte behind the zero mask: bit 0 is bytes[-1] and bit 63 bytes[62], so zeros[j] &
        // runBytes[j] marks zero bytes right after a run byte.
        runBytes[j] = bits(runByteMask32(bytes - 1, Mixed)) | bits(runByteMask32(bytes + 31, Mixed)) << 32;
    }
}

}  // namespace

bool usable() { return __builtin_cpu_supports("avx2") != 0; }

void blockMasks64(const unsigned char* bytes, std::size_t blocks, bool mixed, std::uint64_t* zeros,
                  std::uint64_t* runBytes) {
    if (mixed)
        blockMasks<true>(bytes, blocks, zeros, runBytes);
    else
        blockMasks<false>(bytes, blocks, zeros, runBytes);
}

}  // namespace varnel::scan_kernels::avx2
#else
namespace varnel::scan_kernels::avx2 {

// Makes chosenBlockMasks64() fall back to the compile-time set.
bool usable() { return false; }

void blockMasks64(const unsigned char*, std::size_t, bool, std::uint64_t*, std::uint64_t*) {}

}  // namespace varnel::scan_kernels::avx2
#endif
