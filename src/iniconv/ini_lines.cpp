#include "iniconv/ini_lines.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnel {
namespace {

struct FeedsAndZeros {
    std::uint64_t feeds = 0;
    std::uint64_t zeros = 0;
};

// Bit k of each mask stands for bytes[k]: an LF, a zero byte.
FeedsAndZeros findFeedsAndZeros(const char* bytes, std::size_t count) {
    FeedsAndZeros masks;
#if defined(__SSE2__)
    if (count == 64) {
        const __m128i feed = _mm_set1_epi8('\n');
        const __m128i zero = _mm_setzero_si128();
        for (unsigned part = 0; part < 4; ++part) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
            const auto feedBits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, feed)));
            const auto zeroBits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zero)));
            masks.feeds |= static_cast<std::uint64_t>(feedBits) << (16 * part);
            masks.zeros |= static_cast<std::uint64_t>(zeroBits) << (16 * part);
        }
        return masks;
    }
#endif
    for (std::size_t k = 0; k < count; ++k) {
        masks.feeds |= static_cast<std::uint64_t>(bytes[k] == '\n') << k;
        masks.zeros |= static_cast<std::uint64_t>(bytes[k] == '\0') << k;
    }
    return masks;
}

}  // namespace

void LfLineReader::loadBlock(std::size_t start) {
    blockStart_ = start;
    const std::size_t left = start < text_.size() ? text_.size() - start : 0;
    const FeedsAndZeros masks = findFeedsAndZeros(text_.data() + start, left < blockSize ? left : blockSize);
    feeds_ = masks.feeds;
    if (masks.zeros != 0) {  // the text ends here: no LF behind the zero byte counts
        const auto zero = static_cast<unsigned>(std::countr_zero(masks.zeros));
        text_ = text_.substr(0, start + zero);
        feeds_ &= (std::uint64_t{1} << zero) - 1;
    }
}

std::size_t countComparisonLines(std::string_view bytes) {
    std::size_t count = 0;
    forEachComparisonLine(bytes, [&count](const ComparisonLine&) { ++count; });
    return count;
}

}  // namespace varnel
