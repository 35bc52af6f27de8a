#include "extraction/delphi_scanner.hpp"

#include <cstring>
#include <optional>
#include <string>

#include "extraction/qualification.hpp"
#include "extraction/scanners.hpp"
#include "extraction/zero_search.hpp"

namespace varnel {
namespace {

constexpr char referenceCountMarker[] = "\xFF\xFF\xFF\xFF";

// Index of the first FF FF FF FF at or after `from`, or noZeroPair.
std::size_t findMarker(std::string_view image, std::size_t from) {
    const std::size_t found = image.find(std::string_view(referenceCountMarker, 4), from);
    return found == std::string_view::npos ? noZeroPair : found;
}

// The 32-bit signed little-endian length at `at`; bytes past the end count as zero.
std::int64_t storedLength(std::string_view image, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k)
        if (at + k < image.size())
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(image[at + k])) << (8 * k);
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::vector<StringRecord> findDelphiStrings(std::string_view image) {
    std::vector<StringRecord> records;
    // Each header's search for its zero byte starts further on than the last one, so one
    // cursor answers them all and a long run of FF bytes is not scanned over and over.
    ZeroByteCursor zeroBytes(image);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t marker = findMarker(image, pos);
        if (marker == noZeroPair) break;
        pos = marker + 4;
        const std::int64_t length = storedLength(image, pos);
        const std::size_t start = pos + 4;
        const std::size_t zero = zeroBytes.next(start);
        if (zero == noZeroPair) break;
        if (static_cast<std::int64_t>(zero - start) == length)
            records.push_back({static_cast<std::int64_t>(start), length});
    }
    return records;
}

bool scanDelphiStrings(const ExtractionOptions& options, ComparisonWriter& writer, RunHost& host) {
    const std::optional<MappedFile> mapped = MappedFile::open(pathFromUtf8(options.programPath));
    if (!mapped) return false;
    const std::string_view image = mapped->bytes();
    const std::vector<StringRecord> records = findDelphiStrings(image);
    host.setProgressMaximum(static_cast<std::int64_t>(records.size()));
    std::int64_t done = 0;
    for (const StringRecord& record : records) {
        const std::string text = qualifyAnsiString(
            image.substr(static_cast<std::size_t>(record.start), static_cast<std::size_t>(record.length)), options);
        if (!text.empty()) emitComparisonEntry(writer, static_cast<std::uint64_t>(record.start), text, options);
        host.setProgressPosition(++done);
    }
    return true;
}

}  // namespace varnel
