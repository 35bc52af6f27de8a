#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/simd.hpp"

#if VARNEL_SSE2
#include <emmintrin.h>
#endif

// The small loops of writing and reading comparison texts, each a function over one text.
// `plain` holds the byte-at-a-time versions, always compiled so that the word-at-a-time (`swar`)
// and vector (`sse2`) ones can be tested against them; the writer and the readers call the
// chosen set at the end.
namespace varnel::text_kernels {

// The bytes that may need escaping in a comparison text: TAB, LF, CR and the protected trail byte
// lie in 0x08..0x0D (whose other two bytes the exact pass writes as they are), then the
// backslash and perhaps the quote.
constexpr bool mayNeedEscaping(unsigned char byte, bool escapeQuotes) {
    return (byte >= 0x08 && byte <= 0x0D) || byte == '\\' || (escapeQuotes && byte == '"');
}

namespace plain {

// The first CR or zero byte from `from` on, or `end`.
inline const char* crOrZero(const char* from, const char* end) {
    while (from != end && *from != '\r' && *from != '\0') ++from;
    return from;
}

// Copies the text to both lines; true when a byte may need escaping.
inline bool copyToBothLines(const char* text, std::size_t size, char* first, char* second, bool escapeQuotes) {
    bool escapes = false;
    for (std::size_t i = 0; i < size; ++i) {
        escapes |= mayNeedEscaping(static_cast<unsigned char>(text[i]), escapeQuotes);
        first[i] = second[i] = text[i];
    }
    return escapes;
}

// The value in decimal at `out`, which has room for 28 bytes (the tuned twin writes up to 8 past
// its digits); the end of the digits.
inline char* writeDecimal(char* out, std::uint64_t value) { return std::to_chars(out, out + 20, value).ptr; }

// The value of the `count` decimal digits at `digits` (1 to 8); the 8 bytes from `digits` may be
// read, as the word-at-a-time twin does.
inline std::uint64_t digitsValue8(const char* digits, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < count; ++k) value = value * 10 + static_cast<unsigned char>(digits[k] - '0');
    return value;
}

// Whether the eight bytes at `at` are all ASCII (false when fewer than eight remain), so that
// the text checks skip plain stretches eight bytes at a time.
inline bool eightAsciiBytesAt(std::string_view text, std::size_t at) {
    if (text.size() - at < 8) return false;
    for (std::size_t k = at; k < at + 8; ++k)
        if (static_cast<unsigned char>(text[k]) >= 0x80) return false;
    return true;
}

}  // namespace plain

namespace swar {

// The eight decimal digits of a value below 10^8, first digit in the lowest byte, as numbers
// 0 to 9: the value is split into two halves of four digits, each into two pairs, each pair into
// two digits, all lanes of one 64-bit word at a time (the multiply-shift pairs divide exactly by
// 100 and by 10 in that range).
inline std::uint64_t eightDigits(std::uint32_t value) {
    const std::uint64_t halves = value / 10000 | std::uint64_t{value % 10000} << 32;
    const std::uint64_t hundreds = (halves * 10486) >> 20 & 0x0000007F0000007F;
    const std::uint64_t pairs = hundreds | (halves - 100 * hundreds) << 16;
    const std::uint64_t tens = (pairs * 103) >> 10 & 0x000F000F000F000F;
    return tens | (pairs - 10 * tens) << 8;
}

// As plain::writeDecimal. Offsets have at most nine or ten digits, which this makes without a
// division loop.
inline char* writeDecimal(char* out, std::uint64_t value) {
    if constexpr (std::endian::native != std::endian::little) return plain::writeDecimal(out, value);
    if (value >= 100000000) {
        out = std::to_chars(out, out + 12, value / 100000000).ptr;
        const std::uint64_t digits = eightDigits(static_cast<std::uint32_t>(value % 100000000)) | 0x3030303030303030;
        std::memcpy(out, &digits, 8);
        return out + 8;
    }
    if (value == 0) {
        *out = '0';
        return out + 1;
    }
    const std::uint64_t digits = eightDigits(static_cast<std::uint32_t>(value));
    const int leadingZeros = std::countr_zero(digits) / 8;
    const std::uint64_t text = (digits | 0x3030303030303030) >> (8 * leadingZeros);
    std::memcpy(out, &text, 8);
    return out + 8 - leadingZeros;
}

// As plain::digitsValue8: the digits as one word, shifted so that missing ones count as leading
// zeros, then pairs, quadruples and the whole, each step one multiplication.
inline std::uint64_t digitsValue8(const char* digits, std::size_t count) {
    if constexpr (std::endian::native != std::endian::little) return plain::digitsValue8(digits, count);
    std::uint64_t word;
    std::memcpy(&word, digits, 8);
    word <<= 8 * (8 - count);
    word = ((word & 0x0f0f0f0f0f0f0f0f) * 2561) >> 8;
    word = ((word & 0x00ff00ff00ff00ff) * 6553601) >> 16;
    return ((word & 0x0000ffff0000ffff) * 42949672960001) >> 32;
}

// As plain::eightAsciiBytesAt, the eight as one word.
inline bool eightAsciiBytesAt(std::string_view text, std::size_t at) {
    if (text.size() - at < 8) return false;
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    return (word & 0x8080808080808080ull) == 0;
}

}  // namespace swar

#if VARNEL_SSE2
namespace sse2 {

// Texts are short: a vector step of 16 bytes, inline, where a library search would cost a call
// per text.
inline const char* crOrZero(const char* from, const char* end) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    for (; end - from >= 16; from += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const auto hits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, zero))));
        if (hits != 0) return from + std::countr_zero(hits);
    }
    return plain::crOrZero(from, end);
}

inline __m128i mayNeedEscaping16(__m128i bytes, bool escapeQuotes) {
    const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(0x08));
    __m128i hits = _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(0x05)), shifted);
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    if (escapeQuotes) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
    return hits;
}

template <typename Word>
inline Word loadWord(const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

template <typename Word>
inline void storeWord(char* at, Word word) {
    std::memcpy(at, &word, sizeof word);
}

// Copies a text of one to two words to both lines as a word from each end (overlapping); its
// bytes in the low lanes, zero bytes (which need no escaping) in any lanes left.
template <typename Word>
inline __m128i copyEndsToBothLines(const char* text, std::size_t size, char* first, char* second) {
    const auto head = loadWord<Word>(text);
    const auto tail = loadWord<Word>(text + size - sizeof(Word));
    for (char* line : {first, second}) {
        storeWord(line, head);
        storeWord(line + size - sizeof(Word), tail);
    }
    return _mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(head));
}

// As plain::copyToBothLines, whole blocks at a time, the last block overlapping the one before
// it (never reading or writing past either end).
inline bool copyToBothLines(const char* text, std::size_t size, char* first, char* second, bool escapeQuotes) {
    if (size >= 16) {
        __m128i hits = _mm_setzero_si128();
        const auto copyBlock = [&](std::size_t at) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(first + at), block);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(second + at), block);
            hits = _mm_or_si128(hits, mayNeedEscaping16(block, escapeQuotes));
        };
        for (std::size_t at = 0; at + 16 < size; at += 16) copyBlock(at);
        copyBlock(size - 16);
        return _mm_movemask_epi8(hits) != 0;
    }
    const auto anyToEscape = [&](__m128i bytes) {
        return _mm_movemask_epi8(mayNeedEscaping16(bytes, escapeQuotes)) != 0;
    };
    if (size >= 8) return anyToEscape(copyEndsToBothLines<std::uint64_t>(text, size, first, second));
    if (size >= 4) return anyToEscape(copyEndsToBothLines<std::uint32_t>(text, size, first, second));
    return plain::copyToBothLines(text, size, first, second, escapeQuotes);
}

}  // namespace sse2
using sse2::copyToBothLines;
using sse2::crOrZero;
#else
using plain::copyToBothLines;
using plain::crOrZero;
#endif

#if VARNEL_SIMD_CHOSEN
using swar::digitsValue8;
using swar::eightAsciiBytesAt;
using swar::writeDecimal;
#else
using plain::digitsValue8;
using plain::eightAsciiBytesAt;
using plain::writeDecimal;
#endif

}  // namespace varnel::text_kernels
