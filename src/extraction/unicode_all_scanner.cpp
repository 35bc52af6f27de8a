#include "extraction/unicode_all_scanner.hpp"

#include <optional>

#include "extraction/qualification.hpp"
#include "extraction/scanners.hpp"
#include "extraction/zero_search.hpp"

namespace varnel {
namespace {

constexpr std::size_t progressBlockSize = 4096;

bool convertEnglishOnly(std::string_view candidate, std::uint64_t& start, std::string& text) {
    const auto* c = reinterpret_cast<const unsigned char*>(candidate.data());
    const std::size_t n = candidate.size();
    std::size_t p = 0;
    std::size_t run = 0;
    while (p + 1 < n) {
        if (isAsciiUnit(c[p], c[p + 1])) {
            run += 2;
            p += 2;
        } else {
            run = 0;
            p += 1;
        }
    }
    if (p != n || run == 0) return false;  // a single byte left over gives nothing
    start += n - run;
    for (std::size_t k = n - run; k < n; k += 2) text.push_back(static_cast<char>(c[k]));
    return true;
}

bool convertMixed(std::string_view candidate, std::uint64_t& start, EncodingClass cls, std::string& text) {
    const auto* c = reinterpret_cast<const unsigned char*>(candidate.data());
    std::size_t n = candidate.size();
    std::size_t p = 0;
    std::size_t run = 0;
    while (p < n) {
        if (p == n - 1) {
            if (c[p] != 0) {
                text.clear();
                return false;
            }
            n -= 1;
            break;
        }
        if (isAsciiUnit(c[p], c[p + 1])) {
            text.push_back(static_cast<char>(c[p]));
            run += 2;
            p += 2;
            continue;
        }
        char pair[2];
        if (unitToDoubleByte(static_cast<std::uint16_t>(c[p] | c[p + 1] << 8), cls, pair)) {
            text.append(pair, 2);
            run += 2;
            p += 2;
        } else {
            text.clear();
            run = 0;
            p += 1;
        }
    }
    if (run == 0) {
        text.clear();
        return false;
    }
    start += n - run;
    return true;
}

}  // namespace

bool convertUnicodeCandidate(std::string_view candidate, std::uint64_t& start,
                             const ExtractionOptions& options, std::string& text) {
    text.clear();
    if (options.textScope == TextScope::EnglishOnly) return convertEnglishOnly(candidate, start, text);
    return convertMixed(candidate, start, options.multiByteClass, text);
}

std::string convertUnicodeCandidate(std::string_view candidate, std::uint64_t& start,
                                    const ExtractionOptions& options) {
    std::string text;
    convertUnicodeCandidate(candidate, start, options, text);
    return text;
}

void scanUnicodeAll(const ExtractionOptions& options, ComparisonWriter& writer, RunHost& host) {
    const std::optional<MappedFile> mapped = MappedFile::open(pathFromUtf8(options.programPath));
    const std::string_view image = mapped ? mapped->bytes() : std::string_view();
    const std::size_t length = image.size();
    const auto blocks = static_cast<std::int64_t>((length + progressBlockSize - 1) / progressBlockSize);
    host.setProgressMaximum(blocks);

    const bool englishOnly = options.textScope == TextScope::EnglishOnly;
    ZeroByteCursor zeroBytes(image);
    ZeroPairCursor zeroPairs(image);
    std::string text;
    std::size_t pos = 0;
    std::size_t threshold = progressBlockSize;
    std::int64_t progress = 0;
    while (length > 0) {
        pos = skipZeroBytes(image, pos, length - 1);  // the last byte is never skipped
        std::size_t start = pos;
        if (englishOnly) {
            // The string starts at the byte before its first zero byte: junk in front of it
            // belongs to no unit of it.
            const std::size_t zero = zeroBytes.next(pos);
            if (zero == noZeroPair || zero == length - 1) break;
            if (image[zero + 1] == 0) {
                pos = zero;
                continue;
            }
            start = zero - 1;
            pos = zero;
        }
        const std::size_t pair = zeroPairs.next(pos);
        if (pair == noZeroPair) break;
        pos = pair;
        // When the last unit's high byte is zero, the pair found is that byte plus the
        // terminator's first byte; the extra byte takes it into the candidate.
        const std::size_t count = pair - start + (pair + 2 < length && image[pair + 2] == 0 ? 1 : 0);
        std::uint64_t offset = start;
        if (convertUnicodeCandidate(image.substr(start, count), offset, options, text))
            emitComparisonEntry(writer, offset, text, options);
        if (pair + 1 >= threshold) {
            host.setProgressPosition(++progress);
            threshold += progressBlockSize;
        }
    }
    host.setProgressPosition(blocks);
}

}  // namespace varnel
