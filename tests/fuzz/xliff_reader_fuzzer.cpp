// The XLIFF reader on any document; the first byte chooses the code page.
//
// Invariants: no crash; whatever the reader accepts travels through a comparison file and back
// (see checkUnitsTravel).

#include <cstdint>

#include "cat_fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return varnel::fuzz::fuzzExchangeReader(data, size, varnel::readXliff, varnel::CatFormat::Xliff);
}
