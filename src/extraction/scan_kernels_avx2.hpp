#pragma once

#include <cstddef>
#include <cstdint>

// The AVX2 kernels, compiled in a file of their own with AVX2 enabled and called only on
// processors that have it: nothing else is compiled there, so no shared inline function is ever
// emitted with AVX2 instructions for the rest of the program to pick up.
namespace varnel::scan_kernels::avx2 {

// Whether this build has the AVX2 kernels and the processor runs them.
bool usable();

// For each of `blocks` blocks of 64 bytes from `bytes`: zeros[j], its zero bytes, and
// runBytes[j], bit k for whether bytes[64 j - 1 + k] can stand in a run of the ASCII whole-file
// scan (`mixed`: the Mixed scope). Reads bytes[-1].
void blockMasks64(const unsigned char* bytes, std::size_t blocks, bool mixed, std::uint64_t* zeros,
                  std::uint64_t* runBytes);

}  // namespace varnel::scan_kernels::avx2
