#include "pe/section_append.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "pe/program_image.hpp"
#include "platform/little_endian.hpp"

namespace varnel {
namespace {

bool isPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

std::uint64_t alignUp(std::uint64_t value, std::uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Where a section's addresses end. Raw data beyond VirtualSize is not loaded, but an address
// there still maps to a file offset by the raw-range rule that the reference search uses: the
// new section starts after both, so none of its addresses can be read as an older section's.
// For a normal image (raw data padded to FileAlignment <= SectionAlignment) that is the same page.
std::uint64_t virtualEnd(const PeHeaders::Section& section) {
    return std::uint64_t{section.virtualAddress} + std::max(section.virtualSize, section.sizeOfRawData);
}

bool allZero(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char byte) { return byte == 0; });
}

}  // namespace

namespace {

std::string sectionNumber(std::size_t index) { return "第 " + std::to_string(index + 1) + " 节"; }

}  // namespace

std::optional<std::string> inconsistentHeaders(std::string_view file, const PeHeaders& headers) {
    if (!isPowerOfTwo(headers.sectionAlignment) || !isPowerOfTwo(headers.fileAlignment))
        return "SectionAlignment 或 FileAlignment 不是 2 的幂。";
    if (headers.fileAlignment > headers.sectionAlignment) return "FileAlignment 大于 SectionAlignment。";
    if (headers.sections.empty() || headers.sections.size() >= 0xFFFF)
        return "节的数目不对（" + std::to_string(headers.sections.size()) + "）。";
    const std::uint64_t tableEnd = headers.sectionTable + sectionHeaderSize * headers.sections.size();
    if (headers.sizeOfHeaders < tableEnd) return "SizeOfHeaders 小于节表的结尾。";

    std::uint64_t previousEnd = 0;  // the previous section's aligned end in memory
    for (std::size_t k = 0; k < headers.sections.size(); ++k) {
        const PeHeaders::Section& section = headers.sections[k];
        if (section.sizeOfRawData != 0) {
            if (std::uint64_t{section.pointerToRawData} + section.sizeOfRawData > file.size())
                return sectionNumber(k) + "的文件数据超出文件末尾。";
            if (section.pointerToRawData < headers.sizeOfHeaders)
                return "SizeOfHeaders 超过" + sectionNumber(k) + "的文件数据开头。";
        }
        if (section.virtualAddress % headers.sectionAlignment != 0)
            return sectionNumber(k) + "的虚拟地址未按 SectionAlignment 对齐。";
        const std::uint64_t end =
            alignUp(std::uint64_t{section.virtualAddress} + loadedSize(section), headers.sectionAlignment);
        if (end > std::numeric_limits<std::uint32_t>::max()) return sectionNumber(k) + "的虚拟地址范围超出 4 GB。";
        if (section.virtualAddress < previousEnd || (k == 0 && section.virtualAddress < headers.sizeOfHeaders))
            return sectionNumber(k) + "的虚拟地址范围与前面的节或头部重叠，或各节未按地址升序排列。";
        previousEnd = end;
    }
    if (headers.sizeOfImage < previousEnd) return "SizeOfImage 小于各节所占的地址范围。";

    // Data in the file: no two sections share a byte.
    std::vector<std::size_t> byPlace;
    for (std::size_t k = 0; k < headers.sections.size(); ++k)
        if (headers.sections[k].sizeOfRawData != 0) byPlace.push_back(k);
    std::sort(byPlace.begin(), byPlace.end(), [&](std::size_t a, std::size_t b) {
        return headers.sections[a].pointerToRawData < headers.sections[b].pointerToRawData;
    });
    for (std::size_t k = 1; k < byPlace.size(); ++k) {
        const PeHeaders::Section& before = headers.sections[byPlace[k - 1]];
        if (std::uint64_t{before.pointerToRawData} + before.sizeOfRawData >
            headers.sections[byPlace[k]].pointerToRawData)
            return sectionNumber(byPlace[k - 1]) + "与" + sectionNumber(byPlace[k]) + "的文件数据重叠。";
    }
    return std::nullopt;
}

namespace {

// What follows the sections' raw data: the symbol table with its string table, then the
// certificate table, each optional, or a failure naming the first bytes that are neither.
struct TrailingData {
    std::uint64_t symbolTableOffset = 0;
    std::uint64_t symbolTableSize = 0;
    bool certificate = false;
};

std::variant<TrailingData, SectionAppendFailure> readTrailingData(std::string_view file, const PeHeaders& headers,
                                                                  std::uint64_t rawEnd) {
    TrailingData trailing;
    std::uint64_t at = rawEnd;
    const auto unknown = [&](std::uint64_t from) {
        return SectionAppendFailure{SectionAppendRefusal::Overlay, "最后一节的数据之后，文件偏移 " + hexNumber(from) +
                                                                       " 处有 " + std::to_string(file.size() - from) +
                                                                       " 字节的未知数据。"};
    };
    // A symbol table that the header places after the sections: count, string table length.
    if (headers.pointerToSymbolTable != 0 && headers.pointerToSymbolTable >= rawEnd) {
        const std::uint64_t symbols = headers.pointerToSymbolTable;
        const std::uint64_t strings = symbols + file_header::symbolSize * headers.numberOfSymbols;
        const std::optional<std::uint32_t> stringsSize = readLittleEndian<std::uint32_t>(file, strings);
        // Only zeros, less than a file alignment unit of them, between the sections and the table.
        const bool padded = symbols - rawEnd < headers.fileAlignment && allZero(file.substr(rawEnd, symbols - rawEnd));
        if (stringsSize && *stringsSize >= 4 && strings + *stringsSize <= file.size() && padded) {
            trailing.symbolTableOffset = symbols;
            trailing.symbolTableSize = strings + *stringsSize - symbols;
            at = strings + *stringsSize;
        } else if (file.size() > rawEnd) {
            return SectionAppendFailure{SectionAppendRefusal::Overlay,
                                        "PointerToSymbolTable（" + hexNumber(symbols) +
                                            "）所指的符号表不完整，其后有 " + std::to_string(file.size() - rawEnd) +
                                            " 字节的数据（文件偏移 " + hexNumber(rawEnd) + " 起）。"};
        }
    }
    if (file.size() <= at) return trailing;
    // Then only the certificate table, after at most its 8-byte alignment padding.
    const std::uint64_t certificateEnd = std::uint64_t{headers.certificateOffset} + headers.certificateSize;
    if (headers.certificateSize == 0 || headers.certificateOffset < at) return unknown(at);
    if (headers.certificateOffset - at >= 8 || !allZero(file.substr(at, headers.certificateOffset - at)))
        return unknown(at);
    if (certificateEnd != file.size()) return unknown(std::min<std::uint64_t>(certificateEnd, file.size()));
    trailing.certificate = true;
    return trailing;
}

}  // namespace

namespace {

// Where the sections end: their raw data in the file, their addresses, and the first raw data.
struct SectionExtent {
    std::uint64_t rawEnd = 0;
    std::uint64_t firstRaw = 0;
    std::uint64_t lastVirtualEnd = 0;
};

SectionExtent sectionExtent(const PeHeaders& headers) {
    SectionExtent extent;
    extent.firstRaw = headers.sizeOfHeaders;
    for (const PeHeaders::Section& section : headers.sections) {
        extent.lastVirtualEnd = std::max(extent.lastVirtualEnd, virtualEnd(section));
        if (section.sizeOfRawData == 0) continue;
        extent.rawEnd =
            std::max<std::uint64_t>(extent.rawEnd, std::uint64_t{section.pointerToRawData} + section.sizeOfRawData);
        extent.firstRaw = std::min<std::uint64_t>(extent.firstRaw, section.pointerToRawData);
    }
    return extent;
}

}  // namespace

namespace {

// The placement of `dataSize` bytes at `virtualAddress` and `pointerToRawData`, the symbol table
// moved behind them; too large when the image or the file would end beyond 4 GiB.
std::variant<SectionPlacement, SectionAppendFailure> placedAt(SectionPlacement placement, std::uint64_t virtualAddress,
                                                              std::uint64_t pointerToRawData, std::uint32_t dataSize,
                                                              std::uint64_t sizeOfRawData, std::uint64_t sizeOfImage,
                                                              const TrailingData& found) {
    const std::uint64_t fileEnd = pointerToRawData + sizeOfRawData + found.symbolTableSize;
    if (sizeOfImage > 0xFFFFFFFF || fileEnd > 0xFFFFFFFF)
        return SectionAppendFailure{SectionAppendRefusal::TooLarge, {}};
    placement.virtualAddress = static_cast<std::uint32_t>(virtualAddress);
    placement.pointerToRawData = static_cast<std::uint32_t>(pointerToRawData);
    placement.virtualSize = dataSize;
    placement.sizeOfRawData = static_cast<std::uint32_t>(sizeOfRawData);
    placement.sizeOfImage = static_cast<std::uint32_t>(sizeOfImage);
    if (found.symbolTableSize != 0) {
        placement.symbolTableOffset = found.symbolTableOffset;
        placement.symbolTableSize = found.symbolTableSize;
        placement.newSymbolTableOffset = static_cast<std::uint32_t>(pointerToRawData + sizeOfRawData);
    }
    return placement;
}

}  // namespace

std::variant<SectionPlacement, SectionAppendFailure> placeNewSection(std::string_view file, const PeHeaders& headers,
                                                                     std::uint32_t dataSize) {
    if (const std::optional<std::string> problem = inconsistentHeaders(file, headers))
        return SectionAppendFailure{SectionAppendRefusal::Malformed, *problem};

    const auto [rawEnd, firstRaw, lastVirtualEnd] = sectionExtent(headers);

    // The new header goes right after the table, into bytes nothing else uses.
    const std::uint64_t newHeader = headers.sectionTable + sectionHeaderSize * headers.sections.size();
    if (newHeader + sectionHeaderSize > firstRaw || newHeader + sectionHeaderSize > file.size() ||
        !allZero(file.substr(newHeader, sectionHeaderSize)))
        return SectionAppendFailure{SectionAppendRefusal::NoRoomForHeader, {}};

    // Whatever follows the raw data must be the symbol table or the certificate table: an
    // installer's payload there would be cut off or left behind a section that now claims its place.
    const auto trailing = readTrailingData(file, headers, rawEnd);
    if (const auto* failure = std::get_if<SectionAppendFailure>(&trailing)) return *failure;
    const auto& found = std::get<TrailingData>(trailing);
    SectionPlacement placement;
    placement.rawDataEnd = rawEnd;
    // An entry that points at nothing in the file is cleared all the same, as it is no longer true.
    placement.removesCertificate = found.certificate || headers.certificateSize != 0;

    const std::uint64_t virtualAddress = alignUp(lastVirtualEnd, headers.sectionAlignment);
    const std::uint64_t pointerToRawData = alignUp(rawEnd, headers.fileAlignment);
    const std::uint64_t sizeOfRawData = alignUp(dataSize, headers.fileAlignment);
    const std::uint64_t sizeOfImage = alignUp(virtualAddress + dataSize, headers.sectionAlignment);
    return placedAt(placement, virtualAddress, pointerToRawData, dataSize, sizeOfRawData, sizeOfImage, found);
}

std::variant<SectionPlacement, SectionAppendFailure> placeGrownLastSection(std::string_view file,
                                                                           const PeHeaders& headers,
                                                                           std::uint32_t dataSize) {
    if (const std::optional<std::string> problem = inconsistentHeaders(file, headers))
        return SectionAppendFailure{SectionAppendRefusal::Malformed, *problem};
    const SectionExtent extent = sectionExtent(headers);
    const PeHeaders::Section& last = headers.sections.back();
    if (last.sizeOfRawData == 0 || std::uint64_t{last.pointerToRawData} + last.sizeOfRawData != extent.rawEnd)
        return SectionAppendFailure{SectionAppendRefusal::Malformed, "最后一节的文件数据不在各节数据的末尾。"};

    const auto trailing = readTrailingData(file, headers, extent.rawEnd);
    if (const auto* failure = std::get_if<SectionAppendFailure>(&trailing)) return *failure;
    const auto& found = std::get<TrailingData>(trailing);
    SectionPlacement placement;
    placement.rawDataEnd = last.pointerToRawData;  // the old content goes from its first byte on
    placement.removesCertificate = found.certificate || headers.certificateSize != 0;

    const std::uint64_t sizeOfRawData = alignUp(dataSize, headers.fileAlignment);
    const std::uint64_t sizeOfImage = alignUp(std::uint64_t{last.virtualAddress} + dataSize, headers.sectionAlignment);
    return placedAt(placement, last.virtualAddress, last.pointerToRawData, dataSize, sizeOfRawData, sizeOfImage, found);
}

namespace {

// The section's raw data, padded to its SizeOfRawData, then the symbol table, in place of
// everything from placement.rawDataEnd on.
void writeTail(ProgramImage& image, const SectionPlacement& placement, std::string_view data) {
    // The raw data first: it changes the end of the image only, the header changes come after it.
    std::string tail(placement.pointerToRawData - placement.rawDataEnd, '\0');
    tail += data;
    tail.resize(tail.size() + (placement.sizeOfRawData - data.size()), '\0');
    if (placement.symbolTableSize != 0)
        tail += image.bytesAt(placement.symbolTableOffset, static_cast<std::size_t>(placement.symbolTableSize));
    image.replace(placement.rawDataEnd, image.size() - placement.rawDataEnd, tail);
}

// The header fields that follow from the new end of the sections.
void writeTrailingFields(ProgramImage& image, const PeHeaders& headers, const SectionPlacement& placement) {
    image.replace(headers.sizeOfImageField, sizeof(std::uint32_t), littleEndianBytes(placement.sizeOfImage));
    if (placement.removesCertificate)
        image.replace(headers.certificateEntryField, data_directory::entrySize,
                      std::string(data_directory::entrySize, '\0'));
    if (placement.symbolTableSize != 0)
        image.replace(headers.symbolTableField, sizeof(std::uint32_t),
                      littleEndianBytes(placement.newSymbolTableOffset));
}

}  // namespace

void replaceLastSection(ProgramImage& image, const PeHeaders& headers, const SectionPlacement& placement,
                        std::string_view data) {
    writeTail(image, placement, data);
    const std::uint64_t header = headers.sectionTable + sectionHeaderSize * (headers.sections.size() - 1);
    image.replace(header + section_header::virtualSize, sizeof(std::uint32_t),
                  littleEndianBytes(placement.virtualSize));
    image.replace(header + section_header::sizeOfRawData, sizeof(std::uint32_t),
                  littleEndianBytes(placement.sizeOfRawData));
    writeTrailingFields(image, headers, placement);
}

void appendNewSection(ProgramImage& image, const PeHeaders& headers, const SectionPlacement& placement,
                      std::string_view data, std::string_view name) {
    writeTail(image, placement, data);

    std::string header(sectionHeaderSize, '\0');
    header.replace(0, std::min(name.size(), section_header::nameSize), name.substr(0, section_header::nameSize));
    const auto field = [&](std::uint64_t at, std::uint32_t value) { storeLittleEndian(header.data() + at, value); };
    field(section_header::virtualSize, placement.virtualSize);
    field(section_header::virtualAddress, placement.virtualAddress);
    field(section_header::sizeOfRawData, placement.sizeOfRawData);
    field(section_header::pointerToRawData, placement.pointerToRawData);
    // No relocations, no line numbers.
    field(section_header::characteristics, newSectionCharacteristics);
    const std::uint64_t newHeader = headers.sectionTable + sectionHeaderSize * headers.sections.size();
    image.replace(newHeader, header.size(), header);
    image.replace(headers.numberOfSectionsField, sizeof(std::uint16_t),
                  littleEndianBytes(static_cast<std::uint16_t>(headers.sections.size() + 1)));
    writeTrailingFields(image, headers, placement);
}

}  // namespace varnel
