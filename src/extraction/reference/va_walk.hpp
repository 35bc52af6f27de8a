#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pe/pe_layout.hpp"

// The plain twins of the VA modes' pointer passes (extraction/va_scanner), walked as the rules
// read: short, slow and plainly right. The build without vector kernels runs them on whole
// files, and the differential tests hold the fast passes to them.
namespace varnel::reference {

// PE32: the file in blocks of 4099 bytes that start every 4096 and so overlap by 3. In each
// block, every position p >= 3 whose byte is a searched top byte (the first zero of every run of
// zeros when the image base is below 16 MiB, and firstTop..highTop, firstTop being the image
// base's top byte or 1 when that is 0) gives the 32-bit value at p - 3; a value in [low, high]
// that maps to a file offset inside the file gives that offset. Sorted, each once.
std::vector<std::uint32_t> pointerTargets(std::string_view file, const PeLayout& layout);

// PE32+: every 64-bit value at every byte offset in [low, high], and every RIP-relative lea in
// code (see pe/references), mapped to file offsets inside the file. Sorted, each once.
std::vector<std::uint32_t> pe64References(std::string_view file, const Pe64Layout& layout);

}  // namespace varnel::reference
