#include "extraction/vb_scanner.hpp"

#include <optional>
#include <string>

#include "extraction/qualification.hpp"
#include "extraction/scanners.hpp"
#include "extraction/zero_search.hpp"

namespace varnel {
namespace {

// The byte at a signed index; bytes before the start of the image count as zero.
unsigned byteAt(std::string_view image, std::size_t zeroPair, std::size_t back) {
    return zeroPair >= back ? static_cast<unsigned char>(image[zeroPair - back]) : 0;
}

}  // namespace

std::vector<StringRecord> findVbStrings(std::string_view image, TextScope scope) {
    std::vector<StringRecord> records;
    const std::size_t size = image.size();
    const auto isZero = [&](std::size_t at) { return at < size && image[at] == 0; };
    // Every query starts at or after the previous one; the pair found for a text's first zero
    // pair is also where the next prefix search lands, so each stretch is scanned once.
    ZeroPairCursor zeroPairs(image);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t pair = zeroPairs.next(pos);
        if (pair == noZeroPair) break;
        std::size_t length;
        if (isZero(pair + 2)) {
            length = byteAt(image, pair, 1);
            pos = pair + 3;
        } else {
            length = byteAt(image, pair, 2) + 256 * byteAt(image, pair, 1);
            pos = pair + 2;
        }
        if (pos >= size) continue;  // no text at all; the next search ends the phase
        const bool startsWithZero =
            scope == TextScope::EnglishOnly ? image[pos] == 0 : image[pos] == 0 && isZero(pos + 1);
        if (startsWithZero || length % 2 != 0) continue;
        const std::size_t end = pos + length;
        if (end + 1 >= size || image[end] != 0 || image[end + 1] != 0) continue;
        const std::size_t first = zeroPairs.next(pos);
        if (first + 1 == end || first == end)
            records.push_back({static_cast<std::int64_t>(pos), static_cast<std::int64_t>(length)});
    }
    return records;
}

bool scanVbStrings(const ExtractionOptions& options, ComparisonWriter& writer, RunHost& host) {
    const std::optional<MappedFile> mapped = MappedFile::open(pathFromUtf8(options.programPath));
    if (!mapped) return false;
    const std::string_view image = mapped->bytes();
    const std::vector<StringRecord> records = findVbStrings(image, options.textScope);
    host.setProgressMaximum(static_cast<std::int64_t>(records.size()));
    std::int64_t done = 0;
    for (const StringRecord& record : records) {
        const std::string text = qualifyUnicodeString(
            image.substr(static_cast<std::size_t>(record.start), static_cast<std::size_t>(record.length)), options);
        if (!text.empty()) emitComparisonEntry(writer, static_cast<std::uint64_t>(record.start), text, options);
        host.setProgressPosition(++done);
    }
    return true;
}

}  // namespace varnel
