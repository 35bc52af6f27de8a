#include "pe/section_append.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "pe/little_endian.hpp"
#include "writeback/program_image.hpp"

namespace varnel {
namespace {

constexpr std::uint16_t pe32Magic = 0x10B;
constexpr std::uint16_t pe32PlusMagic = 0x20B;
constexpr std::uint64_t sectionHeaderBytes = 40;
constexpr std::uint32_t certificateDirectory = 4;
constexpr std::uint64_t symbolBytes = 18;
constexpr std::uint32_t directoryLimit = 16;

bool isPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

std::uint64_t alignUp(std::uint64_t value, std::uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

std::string littleEndian(std::uint64_t value, std::size_t bytes) {
    std::string out(bytes, '\0');
    for (std::size_t k = 0; k < bytes; ++k) out[k] = static_cast<char>(value >> (8 * k));
    return out;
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

std::optional<PeHeaders> readPeHeaders(std::string_view file) {
    const auto u16 = [&](std::uint64_t at) { return readLittleEndian<std::uint16_t>(file, at); };
    const auto u32 = [&](std::uint64_t at) { return readLittleEndian<std::uint32_t>(file, at); };
    const auto u64 = [&](std::uint64_t at) { return readLittleEndian<std::uint64_t>(file, at); };

    const std::optional<std::uint32_t> peOffset = u32(0x3C);
    if (file.substr(0, 2) != "MZ" || !peOffset) return std::nullopt;
    const std::uint64_t pe = *peOffset;
    if (pe + 4 > file.size() || file.substr(pe, 4) != std::string_view("PE\0\0", 4)) return std::nullopt;
    const std::uint64_t optional = pe + 24;
    const auto sectionCount = u16(pe + 6);
    const auto optionalSize = u16(pe + 20);
    const auto magic = u16(optional);
    if (!sectionCount || !optionalSize || !magic || (*magic != pe32Magic && *magic != pe32PlusMagic))
        return std::nullopt;

    PeHeaders headers;
    headers.is64 = *magic == pe32PlusMagic;
    // Up to the data directories' count: a shorter optional header would put the fields read
    // below into the section table.
    if (*optionalSize < (headers.is64 ? 112 : 96)) return std::nullopt;
    const std::uint64_t directoryCountField = optional + (headers.is64 ? 108 : 92);
    const std::uint64_t directories = optional + (headers.is64 ? 112 : 96);
    std::optional<std::uint64_t> imageBase = u64(optional + 24);
    if (!headers.is64) imageBase = u32(optional + 28);
    const auto sectionAlignment = u32(optional + 32);
    const auto fileAlignment = u32(optional + 36);
    const auto sizeOfImage = u32(optional + 56);
    const auto sizeOfHeaders = u32(optional + 60);
    const auto checksum = u32(optional + 64);
    const auto directoryCount = u32(directoryCountField);
    const auto pointerToSymbolTable = u32(pe + 12);
    const auto numberOfSymbols = u32(pe + 16);
    if (!imageBase || !sectionAlignment || !fileAlignment || !sizeOfImage || !sizeOfHeaders || !checksum ||
        !directoryCount || !pointerToSymbolTable || !numberOfSymbols)
        return std::nullopt;
    headers.imageBase = *imageBase;
    headers.sectionAlignment = *sectionAlignment;
    headers.fileAlignment = *fileAlignment;
    headers.sizeOfImage = *sizeOfImage;
    headers.sizeOfHeaders = *sizeOfHeaders;
    headers.checksum = *checksum;
    headers.symbolTableField = pe + 12;
    headers.pointerToSymbolTable = *pointerToSymbolTable;
    headers.numberOfSymbols = *numberOfSymbols;
    headers.numberOfSectionsField = pe + 6;
    headers.sizeOfImageField = optional + 56;
    headers.checksumField = optional + 64;

    // The certificate entry only where the optional header holds it.
    const std::uint64_t certificateEntry = directories + std::uint64_t{8} * certificateDirectory;
    if (*directoryCount > certificateDirectory && certificateEntry + 8 <= optional + *optionalSize) {
        const auto offset = u32(certificateEntry);
        const auto size = u32(certificateEntry + 4);
        if (!offset || !size) return std::nullopt;
        headers.certificateEntryField = certificateEntry;
        headers.certificateOffset = *offset;
        headers.certificateSize = *size;
    }

    // The loader reads at most 16 directories, and only those the optional header holds.
    const std::uint64_t directoriesHeld = (optional + *optionalSize - directories) / 8;
    const auto directoryTotal = std::min<std::uint64_t>({*directoryCount, directoryLimit, directoriesHeld});
    for (std::uint64_t k = 0; k < directoryTotal; ++k) {
        const auto address = u32(directories + 8 * k);
        const auto size = u32(directories + 8 * k + 4);
        if (!address || !size) return std::nullopt;
        headers.directories.push_back({*address, *size});
    }

    headers.sectionTable = optional + *optionalSize;
    if (headers.sectionTable + sectionHeaderBytes * *sectionCount > file.size()) return std::nullopt;
    headers.sections.reserve(*sectionCount);
    for (std::uint64_t k = 0; k < *sectionCount; ++k) {
        const std::uint64_t header = headers.sectionTable + sectionHeaderBytes * k;
        headers.sections.push_back({*u32(header + 8), *u32(header + 12), *u32(header + 16), *u32(header + 20)});
    }
    return headers;
}

namespace {

// The bytes a section occupies in memory: VirtualSize, or SizeOfRawData where that is 0.
std::uint64_t loadedSize(const PeHeaders::Section& section) {
    return section.virtualSize != 0 ? section.virtualSize : section.sizeOfRawData;
}

std::string sectionNumber(std::size_t index) { return "第 " + std::to_string(index + 1) + " 节"; }

std::string hex(std::uint64_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return "0x" + out;
}

}  // namespace

std::optional<std::string> inconsistentHeaders(std::string_view file, const PeHeaders& headers) {
    if (!isPowerOfTwo(headers.sectionAlignment) || !isPowerOfTwo(headers.fileAlignment))
        return "SectionAlignment 或 FileAlignment 不是 2 的幂。";
    if (headers.fileAlignment > headers.sectionAlignment) return "FileAlignment 大于 SectionAlignment。";
    if (headers.sections.empty() || headers.sections.size() >= 0xFFFF)
        return "节的数目不对（" + std::to_string(headers.sections.size()) + "）。";
    const std::uint64_t tableEnd = headers.sectionTable + sectionHeaderBytes * headers.sections.size();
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

std::optional<std::uint32_t> addressOfFileOffset(const PeHeaders& headers, std::uint64_t position,
                                                 std::uint64_t length) {
    for (const PeHeaders::Section& section : headers.sections) {
        const std::uint64_t loaded = std::min<std::uint64_t>(loadedSize(section), section.sizeOfRawData);
        if (position < section.pointerToRawData || position - section.pointerToRawData + length > loaded) continue;
        const std::uint64_t address = section.virtualAddress + (position - section.pointerToRawData);
        if (address > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(address);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> fileOffsetOfAddress(const PeHeaders& headers, std::uint64_t address,
                                                 std::uint64_t length) {
    for (const PeHeaders::Section& section : headers.sections) {
        const std::uint64_t loaded = std::min<std::uint64_t>(loadedSize(section), section.sizeOfRawData);
        if (address < section.virtualAddress || address - section.virtualAddress + length > loaded) continue;
        return section.pointerToRawData + (address - section.virtualAddress);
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
        return SectionAppendFailure{SectionAppendRefusal::Overlay, "最后一节的数据之后，文件偏移 " + hex(from) +
                                                                       " 处有 " + std::to_string(file.size() - from) +
                                                                       " 字节的未知数据。"};
    };
    // A symbol table that the header places after the sections: count, string table length.
    if (headers.pointerToSymbolTable != 0 && headers.pointerToSymbolTable >= rawEnd) {
        const std::uint64_t symbols = headers.pointerToSymbolTable;
        const std::uint64_t strings = symbols + symbolBytes * headers.numberOfSymbols;
        const std::optional<std::uint32_t> stringsSize = readLittleEndian<std::uint32_t>(file, strings);
        // Only zeros, less than a file alignment unit of them, between the sections and the table.
        const bool padded = symbols - rawEnd < headers.fileAlignment && allZero(file.substr(rawEnd, symbols - rawEnd));
        if (stringsSize && *stringsSize >= 4 && strings + *stringsSize <= file.size() && padded) {
            trailing.symbolTableOffset = symbols;
            trailing.symbolTableSize = strings + *stringsSize - symbols;
            at = strings + *stringsSize;
        } else if (file.size() > rawEnd) {
            return SectionAppendFailure{SectionAppendRefusal::Overlay,
                                        "PointerToSymbolTable（" + hex(symbols) + "）所指的符号表不完整，其后有 " +
                                            std::to_string(file.size() - rawEnd) + " 字节的数据（文件偏移 " +
                                            hex(rawEnd) + " 起）。"};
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

std::variant<SectionPlacement, SectionAppendFailure> placeNewSection(std::string_view file, const PeHeaders& headers,
                                                                     std::uint32_t dataSize) {
    if (const std::optional<std::string> problem = inconsistentHeaders(file, headers))
        return SectionAppendFailure{SectionAppendRefusal::Malformed, *problem};

    std::uint64_t rawEnd = 0;
    std::uint64_t firstRaw = headers.sizeOfHeaders;
    std::uint64_t lastVirtualEnd = 0;
    for (const PeHeaders::Section& section : headers.sections) {
        lastVirtualEnd = std::max(lastVirtualEnd, virtualEnd(section));
        if (section.sizeOfRawData == 0) continue;
        rawEnd = std::max<std::uint64_t>(rawEnd, std::uint64_t{section.pointerToRawData} + section.sizeOfRawData);
        firstRaw = std::min<std::uint64_t>(firstRaw, section.pointerToRawData);
    }

    // The new header goes right after the table, into bytes nothing else uses.
    const std::uint64_t newHeader = headers.sectionTable + sectionHeaderBytes * headers.sections.size();
    if (newHeader + sectionHeaderBytes > firstRaw || newHeader + sectionHeaderBytes > file.size() ||
        !allZero(file.substr(newHeader, sectionHeaderBytes)))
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

void appendNewSection(ProgramImage& image, const PeHeaders& headers, const SectionPlacement& placement,
                      std::string_view data) {
    // The raw data first: it changes the end of the image only, the header changes come after it.
    std::string tail(placement.pointerToRawData - placement.rawDataEnd, '\0');
    tail += data;
    tail.resize(tail.size() + (placement.sizeOfRawData - data.size()), '\0');
    if (placement.symbolTableSize != 0)
        tail += image.bytesAt(placement.symbolTableOffset, static_cast<std::size_t>(placement.symbolTableSize));
    image.replace(placement.rawDataEnd, image.size() - placement.rawDataEnd, tail);

    std::string header(newSectionName);
    header.resize(8, '\0');
    header += littleEndian(placement.virtualSize, 4);
    header += littleEndian(placement.virtualAddress, 4);
    header += littleEndian(placement.sizeOfRawData, 4);
    header += littleEndian(placement.pointerToRawData, 4);
    header += std::string(12, '\0');  // no relocations, no line numbers
    header += littleEndian(newSectionCharacteristics, 4);
    const std::uint64_t newHeader = headers.sectionTable + sectionHeaderBytes * headers.sections.size();
    image.replace(newHeader, header.size(), header);
    image.replace(headers.numberOfSectionsField, 2, littleEndian(headers.sections.size() + 1, 2));
    image.replace(headers.sizeOfImageField, 4, littleEndian(placement.sizeOfImage, 4));
    if (placement.removesCertificate) image.replace(headers.certificateEntryField, 8, std::string(8, '\0'));
    if (placement.symbolTableSize != 0)
        image.replace(headers.symbolTableField, 4, littleEndian(placement.newSymbolTableOffset, 4));
}

namespace {

// The sum of the little-endian 16-bit words of `bytes`, which starts at an even file offset;
// an odd last byte counts as a word of its own. Exact: no carries are folded yet.
std::uint64_t wordSum(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::uint64_t total = 0;
    std::size_t k = 0;
    // Eight bytes at a time into two 32-bit lanes, each taking two words per step: a lane can
    // take 32,768 steps before it could overflow.
    constexpr std::uint64_t lowWords = 0x0000FFFF0000FFFFULL;
    constexpr std::size_t stepsPerRound = 32768;
    while (size - k >= 8) {
        const std::size_t steps = std::min(stepsPerRound, (size - k) / 8);
        std::uint64_t lanes = 0;
        for (std::size_t step = 0; step < steps; ++step, k += 8) {
            const auto word = loadLittleEndian<std::uint64_t>(data + k);
            lanes += (word & lowWords) + ((word >> 16) & lowWords);
        }
        total += (lanes & 0xFFFFFFFF) + (lanes >> 32);
    }
    for (; k + 1 < size; k += 2) total += loadLittleEndian<std::uint16_t>(data + k);
    if (k < size) total += data[k];
    return total;
}

std::uint32_t foldToWord(std::uint64_t sum) {
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum);
}

}  // namespace

std::uint32_t peChecksum(const ProgramImage& image, std::uint64_t checksumField) {
    std::uint64_t sum = 0;
    std::uint64_t position = 0;
    image.forEachPiece([&](std::string_view piece) {
        if (piece.empty()) return true;
        if (position % 2 == 1) {
            // The high byte of a word that began in the previous piece.
            sum += std::uint64_t{static_cast<unsigned char>(piece[0])} << 8;
            piece.remove_prefix(1);
            ++position;
        }
        sum += wordSum(piece);
        position += piece.size();
        return true;
    });
    // The CheckSum field counts as zero: take its bytes out again (the sum is still exact).
    const std::string field = image.bytesAt(checksumField, 4);
    for (std::size_t k = 0; k < field.size(); ++k)
        sum -= std::uint64_t{static_cast<unsigned char>(field[k])} << (8 * ((checksumField + k) % 2));
    // The end-around-carry sum of the words, folded to 16 bits, plus the file's length.
    return foldToWord(sum) + static_cast<std::uint32_t>(image.size());
}

void updatePeChecksum(ProgramImage& image, const PeHeaders& headers) {
    if (headers.checksum == 0) return;
    image.replace(headers.checksumField, 4, littleEndian(peChecksum(image, headers.checksumField), 4));
}

}  // namespace varnel
