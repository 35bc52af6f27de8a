#pragma once

#include <cstdint>

#include "pe/pe_headers.hpp"

namespace varnel {

class ProgramImage;

// The standard PE checksum of the image, its CheckSum field counted as zero.
std::uint32_t peChecksum(const ProgramImage& image, std::uint64_t checksumField);

// Writes the image's checksum into its header, when the header had one (a CheckSum of 0 means
// none was asked for).
void updatePeChecksum(ProgramImage& image, const PeHeaders& headers);

}  // namespace varnel
