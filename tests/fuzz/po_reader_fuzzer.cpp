// The PO reader on any document; the first byte chooses the code page.
//
// Invariants: no crash; whatever the reader accepts travels through a comparison file and back
// (see checkUnitsTravel).

#include <cstdint>
#include <string>

#include "cat_fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnel;
    if (size == 0) return 0;
    const CatCodePage codePage = data[0] & 1 ? CatCodePage::Big5 : CatCodePage::Gbk;
    const std::string document(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<CatUnit> units;
    std::string error;
    if (!readPo(document, units, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    fuzz::checkUnitsTravel(units, CatFormat::Po, codePage);
    return 0;
}
