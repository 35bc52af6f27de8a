#include "extraction/va_scanner.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "extraction/qualification.hpp"
#include "extraction/scanners.hpp"
#include "extraction/zero_search.hpp"

namespace varnel {
namespace {

constexpr std::int64_t progressBlockSize = 4096;
// A 32-bit value ends at its top byte; its window starts three bytes earlier.
constexpr std::size_t windowReach = 3;

std::uint32_t littleEndian32(const unsigned char* b) {
    std::uint32_t value;
    std::memcpy(&value, b, 4);
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
    return value;
}

// Which top bytes make a position worth testing.
struct PointerTests {
    bool zeroPass = false;     // the first zero of each run of zeros
    bool topRange = false;     // bytes firstTop..lastTop
    std::uint8_t firstTop = 0;
    std::uint8_t lastTop = 0;
};

PointerTests decidePointerTests(const PeLayout& layout) {
    PointerTests tests;
    tests.zeroPass = layout.imageBaseTopByte == 0;
    tests.firstTop = tests.zeroPass ? 1 : layout.imageBaseTopByte;
    tests.lastTop = layout.highTopByte;
    tests.topRange = tests.firstTop <= tests.lastTop;
    return tests;
}

class PointerCollector {
public:
    PointerCollector(const PeLayout& layout, std::vector<std::uint32_t>& targets)
        : low_(layout.low), high_(layout.high), tests_(decidePointerTests(layout)), index_(layout),
          targets_(targets) {}

    // Tests the positions from `windowReach` to the end of the buffer; the three bytes before
    // them belong to the buffer too.
    void scan(const unsigned char* data, std::size_t size) {
        if (tests_.zeroPass && tests_.topRange)
            scanWith<true, true>(data, size);
        else if (tests_.zeroPass)
            scanWith<true, false>(data, size);
        else if (tests_.topRange)
            scanWith<false, true>(data, size);
    }

private:
    template <bool ZeroPass, bool TopRange>
    void scanWith(const unsigned char* data, std::size_t size) {
        std::size_t i = windowReach;
        const auto span = static_cast<std::uint8_t>(tests_.lastTop - tests_.firstTop);
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i first = _mm_set1_epi8(static_cast<char>(tests_.firstTop));
        const __m128i spanVector = _mm_set1_epi8(static_cast<char>(span));
        for (; i + 16 <= size; i += 16) {
            const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            unsigned hits = 0;
            if constexpr (ZeroPass) {
                const __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i - 1));
                hits |= static_cast<unsigned>(_mm_movemask_epi8(
                    _mm_andnot_si128(_mm_cmpeq_epi8(previous, zero), _mm_cmpeq_epi8(current, zero))));
            }
            if constexpr (TopRange) {
                const __m128i shifted = _mm_sub_epi8(current, first);
                hits |= static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(shifted, spanVector), shifted)));
            }
            while (hits != 0) {
                test(data + i + static_cast<std::size_t>(__builtin_ctz(hits)) - windowReach);
                hits &= hits - 1;
            }
        }
#endif
        for (; i < size; ++i) {
            const unsigned char byte = data[i];
            const bool zeroHit = ZeroPass && byte == 0 && data[i - 1] != 0;
            const bool topHit = TopRange && static_cast<std::uint8_t>(byte - tests_.firstTop) <= span;
            if (zeroHit || topHit) test(data + i - windowReach);
        }
    }

    void test(const unsigned char* window) {
        const std::uint32_t value = littleEndian32(window);
        if (value < low_ || value > high_) return;
        if (const auto offset = index_.fileOffset(value)) targets_.push_back(*offset);
    }

    std::uint32_t low_;
    std::uint32_t high_;
    PointerTests tests_;
    VaOffsetIndex index_;
    std::vector<std::uint32_t>& targets_;
};

struct VaStringPass {
    const ExtractionOptions& options;
    std::string_view image;
    ComparisonWriter& writer;

    void run(const std::vector<std::uint32_t>& sortedOffsets) {
        ZeroByteCursor zeroBytes(image);
        ZeroPairCursor zeroPairs(image);
        const bool unicode = options.searchMode == SearchMode::UnicodeVa;
        bool havePrevious = false;
        std::uint32_t previousOffset = 0;
        std::uint64_t previousLength = 0;
        for (const std::uint32_t offset : sortedOffsets) {
            if (havePrevious && offset == previousOffset) continue;
            if (havePrevious && options.filterOverlaps && offset < previousOffset + previousLength) continue;
            havePrevious = true;
            previousOffset = offset;
            previousLength = 0;
            std::string text;
            if (unicode) {
                const std::size_t length = unicodeLength(offset, zeroPairs);
                if (length == 0) continue;
                previousLength = length;
                text = qualifyUnicodeString(image.substr(offset, length), options);
            } else if (offset < image.size()) {
                const std::size_t zero = zeroBytes.next(offset);
                const std::size_t end = zero == noZeroPair ? image.size() : zero;
                text = qualifyAnsiString(image.substr(offset, end - offset), options);
                if (!text.empty()) previousLength = end - offset;
            }
            if (text.empty()) {
                previousLength = 0;
                continue;
            }
            emitComparisonEntry(writer, offset, text, options);
        }
    }

    // Bytes of the UTF-16 string at the offset up to its terminator; 0 when there is none.
    std::size_t unicodeLength(std::size_t offset, ZeroPairCursor& zeroPairs) const {
        if (offset >= image.size()) return 0;
        const std::size_t pair = zeroPairs.next(offset);
        if (pair == noZeroPair) return 0;
        std::size_t length = pair - offset;
        if (length % 2 == 1) {
            // The pair is the last unit's zero high byte plus the terminator's first byte.
            if (pair + 2 >= image.size() || image[pair + 2] != 0) return 0;
            ++length;
        }
        return length;
    }
};

}  // namespace

std::vector<std::uint32_t> collectPointerTargets(const InputFile& program, const PeLayout& layout,
                                                 RunHost& host, std::size_t chunkSize) {
    std::vector<std::uint32_t> targets;
    const std::int64_t length = program.length();
    const std::int64_t blocks = (length + progressBlockSize - 1) / progressBlockSize;
    host.setProgressMaximum(blocks);
    std::int64_t blocksDone = 0;
    const auto advanceProgress = [&](std::int64_t upTo) {
        for (; blocksDone < upTo; ++blocksDone) {
            host.setProgressPosition(blocksDone + 1);
            host.processEvents();
        }
    };

    if (layout.hasSections()) {
        PointerCollector collector(layout, targets);
        // The buffer starts with the last bytes of the previous chunk, so that a value across
        // the chunk boundary is seen whole; padding keeps vector loads inside it.
        std::vector<unsigned char> buffer(windowReach + chunkSize + 16, 0);
        std::size_t kept = 0;
        std::int64_t position = 0;
        while (position < length) {
            const std::size_t got =
                program.readAt(position, reinterpret_cast<char*>(buffer.data() + kept), chunkSize);
            if (got == 0) break;
            const std::size_t size = kept + got;
            collector.scan(buffer.data(), size);
            position += static_cast<std::int64_t>(got);
            const std::size_t carry = std::min(size, windowReach);
            std::memmove(buffer.data(), buffer.data() + size - carry, carry);
            kept = carry;
            advanceProgress(position == length ? blocks : position / progressBlockSize);
        }
    }
    advanceProgress(blocks);
    sortFileOffsets(targets);
    return targets;
}

void sortFileOffsets(std::vector<std::uint32_t>& offsets) {
    constexpr std::size_t radixThreshold = std::size_t{1} << 16;
    if (offsets.size() < radixThreshold) {
        std::sort(offsets.begin(), offsets.end());
        return;
    }
    // Two stable counting passes over 16-bit digits.
    std::vector<std::uint32_t> scratch(offsets.size());
    std::vector<std::size_t> counts(65536 + 1);
    for (const int shift : {0, 16}) {
        std::fill(counts.begin(), counts.end(), 0);
        for (const std::uint32_t value : offsets) ++counts[((value >> shift) & 0xFFFF) + 1];
        for (std::size_t k = 1; k < counts.size(); ++k) counts[k] += counts[k - 1];
        for (const std::uint32_t value : offsets) scratch[counts[(value >> shift) & 0xFFFF]++] = value;
        offsets.swap(scratch);
    }
}

void scanVa(const ExtractionOptions& options, InputFile& program, ComparisonWriter& writer, RunHost& host) {
    const PeLayout layout = readPeLayout(program, host);
    const std::vector<std::uint32_t> targets = collectPointerTargets(program, layout, host);
    program.close();
    if (targets.empty()) return;
    const std::optional<MappedFile> image = MappedFile::open(pathFromUtf8(options.programPath));
    if (!image) return;
    VaStringPass{options, image->bytes(), writer}.run(targets);
}

}  // namespace varnel
