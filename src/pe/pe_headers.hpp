#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The layout of a PE file's headers, named once for every reader and writer of them: the DOS
// header's pointer to the PE signature, the COFF file header behind the signature, the optional
// header (PE32 and PE32+), its data directories, and the section table.
namespace varnel {

namespace dos_header {
inline constexpr std::uint64_t peOffset = 0x3C;  // e_lfanew: where the PE signature stands
inline constexpr std::string_view magic = "MZ";
}  // namespace dos_header

// Offsets from the PE signature.
namespace file_header {
inline constexpr std::string_view signature("PE\0\0", 4);
inline constexpr std::uint64_t numberOfSections = 6;
inline constexpr std::uint64_t pointerToSymbolTable = 12;
inline constexpr std::uint64_t numberOfSymbols = 16;
inline constexpr std::uint64_t sizeOfOptionalHeader = 20;
inline constexpr std::uint64_t optionalHeader = 24;  // the signature and the 20-byte COFF header
inline constexpr std::uint64_t symbolSize = 18;      // one entry of the COFF symbol table
}  // namespace file_header

// Offsets from the start of the optional header; where PE32 and PE32+ differ, both are named.
namespace optional_header {
inline constexpr std::uint16_t pe32Magic = 0x10B;
inline constexpr std::uint16_t pe32PlusMagic = 0x20B;
inline constexpr std::uint64_t magic = 0;
inline constexpr std::uint64_t imageBase32 = 28;
inline constexpr std::uint64_t imageBase64 = 24;
inline constexpr std::uint64_t sectionAlignment = 32;
inline constexpr std::uint64_t fileAlignment = 36;
inline constexpr std::uint64_t sizeOfImage = 56;
inline constexpr std::uint64_t sizeOfHeaders = 60;
inline constexpr std::uint64_t checkSum = 64;
inline constexpr std::uint64_t numberOfRvaAndSizes32 = 92;
inline constexpr std::uint64_t numberOfRvaAndSizes64 = 108;
inline constexpr std::uint64_t dataDirectories32 = 96;
inline constexpr std::uint64_t dataDirectories64 = 112;
inline constexpr std::uint64_t standardSize32 = 224;  // with all 16 data directories
inline constexpr std::uint64_t standardSize64 = 240;
}  // namespace optional_header

// A data directory entry: address (relative to the image base, a file offset for the
// certificate table) and size. The loader reads at most `limit` of them.
namespace data_directory {
inline constexpr std::uint64_t entrySize = 8;
inline constexpr std::uint64_t size = 4;  // offset of the size in the entry
inline constexpr std::size_t limit = 16;
}  // namespace data_directory

inline constexpr std::size_t exportDirectory = 0;
inline constexpr std::size_t importDirectory = 1;
inline constexpr std::size_t resourceDirectory = 2;
inline constexpr std::size_t exceptionDirectory = 3;
inline constexpr std::size_t certificateDirectory = 4;
inline constexpr std::size_t baseRelocationDirectory = 5;
inline constexpr std::size_t debugDirectory = 6;
inline constexpr std::size_t importAddressTableDirectory = 12;
inline constexpr std::size_t cliHeaderDirectory = 14;

// Offsets in a 40-byte section header.
namespace section_header {
inline constexpr std::size_t nameSize = 8;
inline constexpr std::uint64_t virtualSize = 8;
inline constexpr std::uint64_t virtualAddress = 12;
inline constexpr std::uint64_t sizeOfRawData = 16;
inline constexpr std::uint64_t pointerToRawData = 20;
inline constexpr std::uint64_t characteristics = 36;
}  // namespace section_header
inline constexpr std::size_t sectionHeaderSize = 40;

// Where the section table stands behind the PE signature with the standard PE32 optional header.
inline constexpr std::uint64_t sectionTableDistance = file_header::optionalHeader + optional_header::standardSize32;

// Section Characteristics.
inline constexpr std::uint32_t sectionContainsCode = 0x20;             // IMAGE_SCN_CNT_CODE
inline constexpr std::uint32_t sectionContainsInitializedData = 0x40;  // IMAGE_SCN_CNT_INITIALIZED_DATA
inline constexpr std::uint32_t sectionMemoryExecute = 0x20000000;      // IMAGE_SCN_MEM_EXECUTE
inline constexpr std::uint32_t sectionMemoryRead = 0x40000000;         // IMAGE_SCN_MEM_READ
inline constexpr std::uint32_t sectionMemoryWrite = 0x80000000;        // IMAGE_SCN_MEM_WRITE

// The four fields of a section header that the address mapping uses.
struct SectionInfo {
    std::uint32_t virtualSize = 0;
    std::uint32_t virtualAddress = 0;
    std::uint32_t sizeOfRawData = 0;
    std::uint32_t pointerToRawData = 0;
};

// The headers of a PE32 or PE32+ file as the strict reader finds them, with the file offsets of
// the fields a writer rewrites. Read from the real section-table position
// (e_lfanew + 24 + SizeOfOptionalHeader).
struct PeHeaders {
    using Section = SectionInfo;

    bool is64 = false;
    std::uint64_t imageBase = 0;
    std::uint32_t sectionAlignment = 0;
    std::uint32_t fileAlignment = 0;
    std::uint32_t sizeOfHeaders = 0;
    std::uint32_t checksum = 0;
    std::uint64_t numberOfSectionsField = 0;  // file offsets of the fields
    std::uint64_t sizeOfImageField = 0;
    std::uint64_t checksumField = 0;
    std::uint64_t sectionTable = 0;
    // The certificate table's data directory entry (its address is a file offset); 0 when the
    // optional header has no such entry.
    std::uint64_t certificateEntryField = 0;
    std::uint32_t certificateOffset = 0;
    std::uint32_t certificateSize = 0;
    std::uint32_t sizeOfImage = 0;
    // The COFF symbol table (PointerToSymbolTable, NumberOfSymbols) that unstripped mingw builds
    // keep after their sections, with the string table behind it.
    std::uint64_t symbolTableField = 0;
    std::uint32_t pointerToSymbolTable = 0;
    std::uint32_t numberOfSymbols = 0;
    // The data directories the optional header holds (at most 16), addresses relative to the
    // image base except the certificate table's.
    struct Directory {
        std::uint32_t address = 0;
        std::uint32_t size = 0;
    };
    std::vector<Directory> directories;
    std::vector<Section> sections;
};

// A number as messages about headers give it: "0x1A2B".
std::string hexNumber(std::uint64_t value);

// None when the file is not a PE32 or PE32+ image or its headers run past its end.
std::optional<PeHeaders> readPeHeaders(std::string_view file);

// The bytes a section occupies in memory: VirtualSize, or SizeOfRawData where that is 0.
inline std::uint64_t loadedSize(const SectionInfo& section) {
    return section.virtualSize != 0 ? section.virtualSize : section.sizeOfRawData;
}

// Where a section loads the bytes at file offset `position` (`length` of them, all loaded from
// the file): the address relative to the image base, or none.
std::optional<std::uint32_t> addressOfFileOffset(const PeHeaders& headers, std::uint64_t position,
                                                 std::uint64_t length);
// The file offset that `length` bytes at `address` (relative to the image base) are loaded from.
std::optional<std::uint64_t> fileOffsetOfAddress(const PeHeaders& headers, std::uint64_t address, std::uint64_t length);

}  // namespace varnel
