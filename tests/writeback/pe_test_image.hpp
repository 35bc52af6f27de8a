#pragma once

// A small PE32 or PE32+ image with the headers that adding a section reads: two sections, code
// at RVA 0x1000 (file 0x400..0x600) and data at RVA 0x2000 (file 0x600..), the data section's
// memory reaching 0x2000 + dataVirtualSize; alignments 0x1000 and 0x200, headers up to 0x400,
// 16 data directories. Image base 0x400000 (PE32) or 0x140000000 (PE32+).

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "extraction/pe_builder.hpp"

namespace varnel::testing {

inline constexpr std::size_t optionalHeader = peHeaderOffset + file_header::optionalHeader;

// Data directory `index` of an image made by makePe.
inline std::size_t directoryEntry(bool is64, std::size_t index) {
    return optionalHeader + (is64 ? optional_header::dataDirectories64 : optional_header::dataDirectories32) +
           data_directory::entrySize * index;
}

struct Shape {
    bool is64 = false;
    std::uint32_t fileAlignment = 0x200;
    std::uint32_t sizeOfHeaders = 0x400;
    std::uint32_t secondRawSize = 0x200;
    std::uint32_t checksum = 0;
    std::uint32_t dataVirtualSize = 0x1800;
};

inline std::string makePe(const Shape& shape) {
    const std::uint32_t rawEnd = 0x600 + shape.secondRawSize;
    const std::vector<SectionInfo> sections = {{0x150, 0x1000, 0x200, 0x400},
                                               {shape.dataVirtualSize, 0x2000, shape.secondRawSize, 0x600}};
    std::string bytes;
    if (shape.is64) {
        constexpr std::uint32_t writableData = sectionContainsInitializedData | sectionMemoryRead | sectionMemoryWrite;
        Pe64Builder pe(0x140000000, {{sections[0], codeCharacteristics}, {sections[1], writableData}}, rawEnd);
        pe.putUint32(optionalHeader + optional_header::numberOfRvaAndSizes64, data_directory::limit);
        bytes = pe.bytes();
    } else {
        Pe32Builder pe(0x400000, sections, rawEnd);
        pe.putUint32(optionalHeader + optional_header::numberOfRvaAndSizes32, data_directory::limit);
        bytes = pe.bytes();
    }
    const auto put32 = [&](std::size_t at, std::uint32_t value) { storeLittleEndian(bytes.data() + at, value); };
    put32(optionalHeader + optional_header::sectionAlignment, 0x1000);
    put32(optionalHeader + optional_header::fileAlignment, shape.fileAlignment);
    // SizeOfImage: the data section's memory, aligned (raw data beyond it is not loaded).
    put32(optionalHeader + optional_header::sizeOfImage,
          std::max<std::uint32_t>(0x4000, (0x2000 + shape.dataVirtualSize + 0xFFF) & ~0xFFFu));
    put32(optionalHeader + optional_header::sizeOfHeaders, shape.sizeOfHeaders);
    put32(optionalHeader + optional_header::checkSum, shape.checksum);
    for (std::size_t k = 0x400; k < rawEnd; ++k) bytes[k] = static_cast<char>(k * 7 + 1);
    return bytes;
}

}  // namespace varnel::testing
