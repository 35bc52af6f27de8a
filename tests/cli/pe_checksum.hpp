#pragma once

#include <optional>
#include <string>

#include "pe/checksum.hpp"
#include "pe/program_image.hpp"
#include "pe/section_append.hpp"

namespace varnel::testing {

// `bytes` with its PE CheckSum brought up to date, as every write-back that changes a PE file
// leaves it; a CheckSum of 0 (none asked for) stays 0.
inline std::string withUpdatedPeChecksum(const std::string& bytes) {
    const std::optional<PeHeaders> headers = readPeHeaders(bytes);
    if (!headers) return bytes;
    ProgramImage image(bytes);
    updatePeChecksum(image, *headers);
    std::string updated;
    image.forEachPiece([&updated](std::string_view piece) {
        updated += piece;
        return true;
    });
    return updated;
}

}  // namespace varnel::testing
