#include "writeback/fitting.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/little_endian.hpp"

namespace varnel {
namespace {

// The marker to write in front of the string, or empty when the one there does not match.
std::string adjustedMarker(const ProgramImage& image, std::uint64_t offset, std::uint64_t lo, std::uint64_t lt,
                           WriteMode mode) {
    constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    std::string marker;
    if (mode == WriteMode::Ascii) {
        // Delphi: 0xFF (top byte of the constant's reference count -1), then the byte length.
        if (offset < 5 || lo > limit || lt > limit) return marker;
        const std::string front = image.bytesAt(offset - 5, 5);
        if (static_cast<unsigned char>(front[0]) != 0xFF || readLittleEndian<std::uint32_t>(front, 1) != lo)
            return marker;
        appendLittleEndian(marker, static_cast<std::uint32_t>(lt));
    } else {
        // VB: the byte length without the terminator.
        if (offset < 4 || lo - 2 > limit || lt - 2 > limit) return marker;
        if (readLittleEndian<std::uint32_t>(image.bytesAt(offset - 4, 4), 0) != lo - 2) return marker;
        appendLittleEndian(marker, static_cast<std::uint32_t>(lt - 2));
    }
    return marker;
}

}  // namespace

std::string_view fillUnit(const FitOptions& options) {
    using namespace std::string_view_literals;
    if (options.mode == WriteMode::Ascii) return options.padWithSpaces ? " "sv : "\0"sv;
    return options.padWithSpaces ? " \0"sv : "\0\0"sv;
}

bool verifyOriginalAt(const ProgramImage& image, std::uint64_t place, std::string_view originalForm) {
    return originalForm.empty() || image.matchesAt(place, originalForm);
}

std::uint64_t roomAt(const ProgramImage& image, std::uint64_t offset, std::uint64_t originalSize,
                     const FitOptions& options, std::uint64_t enough) {
    if (!options.borrowZeroBytes || enough <= originalSize ||
        offset > std::numeric_limits<std::uint64_t>::max() - originalSize)
        return originalSize;
    const bool unicode = options.mode == WriteMode::Unicode;
    // ASCII needs the zero that ends the original and one more to end the longer text.
    const std::uint64_t wanted = unicode ? enough - originalSize : enough - originalSize + 1;
    const std::uint64_t at = offset + originalSize;
    if (at >= image.size()) return originalSize;
    const std::string after = image.bytesAt(at, static_cast<std::size_t>(std::min(wanted, image.size() - at)));
    const std::size_t zeroes = std::min(after.find_first_not_of('\0'), after.size());
    if (unicode) return originalSize + zeroes;
    return zeroes == 0 ? originalSize : originalSize + zeroes - 1;
}

FitOutcome fitTranslation(ProgramImage& image, std::uint64_t offset, std::string_view originalForm,
                          std::string_view translationForm, const FitOptions& options) {
    const std::uint64_t lo = originalForm.size();
    const std::uint64_t lt = translationForm.size();
    const bool unicode = options.mode == WriteMode::Unicode;

    std::string written;
    if (lt > lo) {
        if (roomAt(image, offset, lo, options, lt) < lt) return FitOutcome::Overlong;
        written.assign(translationForm);
    } else {
        const std::string_view fill = fillUnit(options);
        const std::uint64_t units = (lo - lt) / fill.size();
        written.reserve(lo);
        if (unicode) {
            // The padding goes between the characters and the terminator.
            written.append(translationForm.substr(0, lt >= 2 ? lt - 2 : 0));
            for (std::uint64_t k = 0; k < units; ++k) written.append(fill);
            written.append(translationForm.substr(lt >= 2 ? lt - 2 : 0));
        } else {
            written.append(translationForm);
            written.append(units, fill[0]);
        }
    }

    // The marker sits right in front of the string, so both go in as one change.
    const std::string marker = options.adjustLengthMarker && !options.padWithSpaces
                                   ? adjustedMarker(image, offset, lo, lt, options.mode)
                                   : std::string();
    if (marker.empty())
        image.replace(offset, written.size(), written);
    else
        image.replace(offset - 4, 4 + written.size(), marker + written);
    return FitOutcome::Written;
}

}  // namespace varnel
