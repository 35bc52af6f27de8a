#include "iniconv/ini_lines.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnel {

std::string_view textBeforeZeroByte(std::string_view bytes) {
    const void* zero = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
    return zero ? bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data())) : bytes;
}

std::uint64_t LfLineReader::feedMask(std::size_t start) const {
    const char* block = text_.data() + start;
    const std::size_t length = start < text_.size() ? text_.size() - start : 0;
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    if (length >= blockSize) {
        const __m128i feed = _mm_set1_epi8('\n');
        for (int part = 0; part < 4; ++part) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
            const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
            mask |= static_cast<std::uint64_t>(bits) << (16 * part);
        }
        return mask;
    }
#endif
    const std::size_t count = length < blockSize ? length : blockSize;
    for (std::size_t k = 0; k < count; ++k) mask |= static_cast<std::uint64_t>(block[k] == '\n') << k;
    return mask;
}

std::size_t countComparisonLines(std::string_view text) {
    std::size_t count = 0;
    forEachComparisonLine(text, [&count](const ComparisonLine&) { ++count; });
    return count;
}

}  // namespace varnel
