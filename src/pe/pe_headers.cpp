#include "pe/pe_headers.hpp"

#include <algorithm>
#include <limits>

#include "platform/little_endian.hpp"

namespace varnel {

std::optional<PeHeaders> readPeHeaders(std::string_view file) {
    const auto u16 = [&](std::uint64_t at) { return readLittleEndian<std::uint16_t>(file, at); };
    const auto u32 = [&](std::uint64_t at) { return readLittleEndian<std::uint32_t>(file, at); };
    const auto u64 = [&](std::uint64_t at) { return readLittleEndian<std::uint64_t>(file, at); };
    namespace opt = optional_header;

    const std::optional<std::uint32_t> peOffset = u32(dos_header::peOffset);
    if (file.substr(0, dos_header::magic.size()) != dos_header::magic || !peOffset) return std::nullopt;
    const std::uint64_t pe = *peOffset;
    if (pe + file_header::signature.size() > file.size() ||
        file.substr(pe, file_header::signature.size()) != file_header::signature)
        return std::nullopt;
    const std::uint64_t optional = pe + file_header::optionalHeader;
    const auto sectionCount = u16(pe + file_header::numberOfSections);
    const auto optionalSize = u16(pe + file_header::sizeOfOptionalHeader);
    const auto magic = u16(optional + opt::magic);
    if (!sectionCount || !optionalSize || !magic || (*magic != opt::pe32Magic && *magic != opt::pe32PlusMagic))
        return std::nullopt;

    PeHeaders headers;
    headers.is64 = *magic == opt::pe32PlusMagic;
    const std::uint64_t directories = optional + (headers.is64 ? opt::dataDirectories64 : opt::dataDirectories32);
    // Up to the data directories' count: a shorter optional header would put the fields read
    // below into the section table.
    if (optional + *optionalSize < directories) return std::nullopt;
    const std::uint64_t directoryCountField =
        optional + (headers.is64 ? opt::numberOfRvaAndSizes64 : opt::numberOfRvaAndSizes32);
    std::optional<std::uint64_t> imageBase = u64(optional + opt::imageBase64);
    if (!headers.is64) imageBase = u32(optional + opt::imageBase32);
    const auto sectionAlignment = u32(optional + opt::sectionAlignment);
    const auto fileAlignment = u32(optional + opt::fileAlignment);
    const auto sizeOfImage = u32(optional + opt::sizeOfImage);
    const auto sizeOfHeaders = u32(optional + opt::sizeOfHeaders);
    const auto checksum = u32(optional + opt::checkSum);
    const auto directoryCount = u32(directoryCountField);
    const auto pointerToSymbolTable = u32(pe + file_header::pointerToSymbolTable);
    const auto numberOfSymbols = u32(pe + file_header::numberOfSymbols);
    if (!imageBase || !sectionAlignment || !fileAlignment || !sizeOfImage || !sizeOfHeaders || !checksum ||
        !directoryCount || !pointerToSymbolTable || !numberOfSymbols)
        return std::nullopt;
    headers.imageBase = *imageBase;
    headers.sectionAlignment = *sectionAlignment;
    headers.fileAlignment = *fileAlignment;
    headers.sizeOfImage = *sizeOfImage;
    headers.sizeOfHeaders = *sizeOfHeaders;
    headers.checksum = *checksum;
    headers.symbolTableField = pe + file_header::pointerToSymbolTable;
    headers.pointerToSymbolTable = *pointerToSymbolTable;
    headers.numberOfSymbols = *numberOfSymbols;
    headers.numberOfSectionsField = pe + file_header::numberOfSections;
    headers.sizeOfImageField = optional + opt::sizeOfImage;
    headers.checksumField = optional + opt::checkSum;

    // The certificate entry only where the optional header holds it.
    const std::uint64_t certificateEntry = directories + data_directory::entrySize * certificateDirectory;
    if (*directoryCount > certificateDirectory &&
        certificateEntry + data_directory::entrySize <= optional + *optionalSize) {
        const auto offset = u32(certificateEntry);
        const auto size = u32(certificateEntry + data_directory::size);
        if (!offset || !size) return std::nullopt;
        headers.certificateEntryField = certificateEntry;
        headers.certificateOffset = *offset;
        headers.certificateSize = *size;
    }

    // The loader reads at most 16 directories, and only those the optional header holds.
    const std::uint64_t directoriesHeld = (optional + *optionalSize - directories) / data_directory::entrySize;
    const auto directoryTotal = std::min<std::uint64_t>({*directoryCount, data_directory::limit, directoriesHeld});
    for (std::uint64_t k = 0; k < directoryTotal; ++k) {
        const std::uint64_t entry = directories + data_directory::entrySize * k;
        const auto address = u32(entry);
        const auto size = u32(entry + data_directory::size);
        if (!address || !size) return std::nullopt;
        headers.directories.push_back({*address, *size});
    }

    headers.sectionTable = optional + *optionalSize;
    if (headers.sectionTable + sectionHeaderSize * *sectionCount > file.size()) return std::nullopt;
    headers.sections.reserve(*sectionCount);
    for (std::uint64_t k = 0; k < *sectionCount; ++k) {
        const std::uint64_t header = headers.sectionTable + sectionHeaderSize * k;
        headers.sections.push_back(
            {*u32(header + section_header::virtualSize), *u32(header + section_header::virtualAddress),
             *u32(header + section_header::sizeOfRawData), *u32(header + section_header::pointerToRawData)});
    }
    return headers;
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

std::string hexNumber(std::uint64_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return "0x" + out;
}

}  // namespace varnel
