#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "extraction/pe_layout.hpp"
#include "platform/files.hpp"
#include "platform/run_host.hpp"

namespace varnel {

// The pointer pass of the VA modes: the file offset of every 32-bit little-endian value in the
// file that lies in [low, high] of the layout and maps to a file offset, sorted ascending with
// duplicates kept. A value is looked at where its top byte is a searched byte: the first zero
// byte of every run of zeros when the image base is below 16 MiB, and the top bytes of the
// image's address range. The file is read in chunks of `chunkSize` bytes; the result is the
// same for every chunk size, and the same as a walk over 4099-byte blocks that overlap by 3.
// The progress bar gets one step per 4096 bytes, each followed by event processing.
std::vector<std::uint32_t> collectPointerTargets(const InputFile& program, const PeLayout& layout,
                                                 RunHost& host, std::size_t chunkSize = std::size_t{1} << 20);

// Sorts 32-bit values ascending; a radix sort for long lists, where it is several times faster.
void sortFileOffsets(std::vector<std::uint32_t>& offsets);

}  // namespace varnel
