#include "format/comparison_file.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <vector>

#if defined(__SSE2__) && (!defined(VARNEL_SIMD) || VARNEL_SIMD)
#include <emmintrin.h>
#endif

namespace varnel {
namespace {

// For each byte: its escape sequence's second byte, 1 for the protected trail byte (one plain
// backslash), or 0 when the byte is written as it is.
constexpr std::array<char, 256> makeEscapeTable(bool escapeQuotes) {
    std::array<char, 256> table{};
    table['\\'] = '\\';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table[static_cast<unsigned char>(protectedTrailByte)] = 1;
    if (escapeQuotes) table['"'] = '"';
    return table;
}

constexpr auto escapeTable = makeEscapeTable(false);
constexpr auto escapeTableWithQuotes = makeEscapeTable(true);

}  // namespace

char* writeEscapedComparisonText(char* out, std::string_view text, bool escapeQuotes) {
    const auto& table = escapeQuotes ? escapeTableWithQuotes : escapeTable;
    for (const char c : text) {
        const char escape = table[static_cast<unsigned char>(c)];
        if (escape == 0) {
            *out++ = c;
            continue;
        }
        *out++ = '\\';
        if (escape != 1) *out++ = escape;
    }
    return out;
}

void appendEscapedComparisonText(std::string& out, std::string_view text, bool escapeQuotes) {
    const std::size_t oldSize = out.size();
    out.resize(oldSize + 2 * text.size());
    char* const end = writeEscapedComparisonText(out.data() + oldSize, text, escapeQuotes);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string escapeComparisonText(std::string_view text, bool escapeQuotes) {
    std::string escaped;
    escaped.reserve(text.size() + 8);
    appendEscapedComparisonText(escaped, text, escapeQuotes);
    return escaped;
}

std::string formatComparisonEntry(std::string_view offsetText, std::string_view escapedText) {
    std::string entry;
    entry.reserve(offsetText.size() + 2 * escapedText.size() + 7);
    entry += "\r\n";
    entry += offsetText;
    entry += ':';
    entry += escapedText;
    entry += "\r\n";
    entry += escapedText;
    entry += "\r\n";
    return entry;
}

char* EntryBuffer::reserveTail(std::size_t count) {
    if (capacity_ - size_ < count) {
        const std::size_t capacity = std::max({capacity_ * 2, size_ + count, std::size_t{4096}});
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0) std::memcpy(grown.get(), data_, size_);
        owned_ = std::move(grown);
        data_ = owned_.get();
        capacity_ = capacity;
    }
    return data_ + size_;
}

void EntryBuffer::append(std::string_view entry) {
    ++entryCount_;
    std::memcpy(reserveTail(entry.size()), entry.data(), entry.size());
    size_ += entry.size();
}

namespace {

// The eight decimal digits of a value below 10^8, first digit in the lowest byte, as numbers
// 0 to 9: the value is split into two halves of four digits, each into two pairs, each pair into
// two digits, all lanes of one 64-bit word at a time (the multiply-shift pairs divide exactly by
// 100 and by 10 in that range).
std::uint64_t eightDigits(std::uint32_t value) {
    const std::uint64_t halves = value / 10000 | std::uint64_t{value % 10000} << 32;
    const std::uint64_t hundreds = (halves * 10486) >> 20 & 0x0000007F0000007F;
    const std::uint64_t pairs = hundreds | (halves - 100 * hundreds) << 16;
    const std::uint64_t tens = (pairs * 103) >> 10 & 0x000F000F000F000F;
    return tens | (pairs - 10 * tens) << 8;
}

// The offset in decimal; writes up to 8 bytes past the digits. Offsets have at most nine or ten
// digits, which this makes without a division loop.
char* writeDecimal(char* out, std::uint64_t value) {
    if constexpr (std::endian::native != std::endian::little) return std::to_chars(out, out + 20, value).ptr;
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
    const int leadingZeros = __builtin_ctzll(digits) / 8;
    const std::uint64_t text = (digits | 0x3030303030303030) >> (8 * leadingZeros);
    std::memcpy(out, &text, 8);
    return out + 8 - leadingZeros;
}

// Copies the text to both lines a byte at a time; true when a byte needs escaping.
bool copyBytesToBothLines(const char* text, std::size_t size, char* first, char* second, bool escapeQuotes) {
    const auto& table = escapeQuotes ? escapeTableWithQuotes : escapeTable;
    char escapes = 0;
    for (std::size_t i = 0; i < size; ++i) {
        escapes |= table[static_cast<unsigned char>(text[i])];
        first[i] = second[i] = text[i];
    }
    return escapes != 0;
}

#if defined(__SSE2__) && (!defined(VARNEL_SIMD) || VARNEL_SIMD)
// The bytes of `bytes` that may need escaping: TAB, LF, CR and the protected trail byte lie in
// 0x08..0x0D (whose other two bytes the exact pass writes as they are), then the backslash and
// perhaps the quote.
__m128i mayNeedEscaping(__m128i bytes, bool escapeQuotes) {
    const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(0x08));
    __m128i hits = _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(0x05)), shifted);
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    if (escapeQuotes) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
    return hits;
}

template <typename Word>
Word loadWord(const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

template <typename Word>
void storeWord(char* at, Word word) {
    std::memcpy(at, &word, sizeof word);
}

// Copies a text of one to two words to both lines as a word from each end (overlapping); its
// bytes in the low lanes, zero bytes (which need no escaping) in any lanes left.
template <typename Word>
__m128i copyEndsToBothLines(const char* text, std::size_t size, char* first, char* second) {
    const auto head = loadWord<Word>(text);
    const auto tail = loadWord<Word>(text + size - sizeof(Word));
    for (char* line : {first, second}) {
        storeWord(line, head);
        storeWord(line + size - sizeof(Word), tail);
    }
    return _mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(head));
}

// Copies the text to both lines whole blocks at a time, the last block overlapping the one
// before it (never reading or writing past either end); true when a byte may need escaping.
bool copyToBothLines(const char* text, std::size_t size, char* first, char* second, bool escapeQuotes) {
    if (size >= 16) {
        __m128i hits = _mm_setzero_si128();
        const auto copyBlock = [&](std::size_t at) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(first + at), block);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(second + at), block);
            hits = _mm_or_si128(hits, mayNeedEscaping(block, escapeQuotes));
        };
        for (std::size_t at = 0; at + 16 < size; at += 16) copyBlock(at);
        copyBlock(size - 16);
        return _mm_movemask_epi8(hits) != 0;
    }
    const auto anyToEscape = [&](__m128i bytes) {
        return _mm_movemask_epi8(mayNeedEscaping(bytes, escapeQuotes)) != 0;
    };
    if (size >= 8) return anyToEscape(copyEndsToBothLines<std::uint64_t>(text, size, first, second));
    if (size >= 4) return anyToEscape(copyEndsToBothLines<std::uint32_t>(text, size, first, second));
    return copyBytesToBothLines(text, size, first, second, escapeQuotes);
}
#else
bool copyToBothLines(const char* text, std::size_t size, char* first, char* second, bool escapeQuotes) {
    return copyBytesToBothLines(text, size, first, second, escapeQuotes);
}
#endif

}  // namespace

void EntryBuffer::appendEntry(std::uint64_t offset, std::string_view text, bool escapeQuotes) {
    ++entryCount_;
    const std::size_t worstCase = worstEntrySize(text.size());
    char* const start = capacity_ - size_ >= worstCase ? data_ + size_ : reserveTail(worstCase);
    char* out = start;
    *out++ = '\r';
    *out++ = '\n';
    out = writeDecimal(out, offset);
    *out++ = ':';
    // Texts rarely hold a byte to escape: both lines are written in one pass as plain copies of
    // the text, and written again escaped only when the pass met such a byte.
    const std::size_t size = text.size();
    if (!copyToBothLines(text.data(), size, out, out + size + 2, escapeQuotes)) {
        out += size;
        *out++ = '\r';
        *out++ = '\n';
        out += size;
    } else {
        out = writeEscapedComparisonText(out, text, escapeQuotes);
        *out++ = '\r';
        *out++ = '\n';
        out = writeEscapedComparisonText(out, text, escapeQuotes);
    }
    *out++ = '\r';
    *out++ = '\n';
    size_ += static_cast<std::size_t>(out - start);
}

void ComparisonWriter::flush() {
    if (!pending_.bytes().empty() && !file_.write(pending_.bytes())) failed_ = true;
    entriesWritten_ += pending_.entryCount();
    pending_.clear();
}

void ComparisonWriter::appendEntries(std::span<EntryBuffer> buffers) {
    flush();
    std::vector<std::string_view> parts;
    parts.reserve(buffers.size());
    for (EntryBuffer& entries : buffers) {
        parts.push_back(entries.bytes());
        entriesWritten_ += entries.entryCount();
    }
    if (!file_.write(parts)) failed_ = true;
    for (EntryBuffer& entries : buffers) entries.clear();
}

bool ComparisonWriter::complete() {
    if (completed_) return !failed_;
    completed_ = true;
    flush();
    // A file with a failed write is never put in place: the old one stays.
    if (failed_ || !file_.finish()) failed_ = true;
    return !failed_;
}

bool ComparisonWriter::publish() {
    if (!completed_ || failed_ || !file_.publish()) failed_ = true;
    return !failed_;
}

}  // namespace varnel
