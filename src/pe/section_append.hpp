#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pe/pe_layout.hpp"

namespace varnel {

class ProgramImage;

// The headers of a PE32 or PE32+ file that adding a section reads and changes, with the file
// offsets of the fields it rewrites. Read from the real section-table position
// (e_lfanew + 24 + SizeOfOptionalHeader).
struct PeHeaders {
    // The four fields the placement needs, as the VA scanners read them.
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

inline constexpr std::size_t exportDirectory = 0;
inline constexpr std::size_t importDirectory = 1;
inline constexpr std::size_t resourceDirectory = 2;
inline constexpr std::size_t exceptionDirectory = 3;
inline constexpr std::size_t baseRelocationDirectory = 5;
inline constexpr std::size_t debugDirectory = 6;
inline constexpr std::size_t importAddressTableDirectory = 12;

// None when the file is not a PE32 or PE32+ image or its headers run past its end.
std::optional<PeHeaders> readPeHeaders(std::string_view file);

// What in the headers contradicts the file or the rest of the headers, said for the user (a
// section table no section can be added to without guessing); none when they agree: alignments
// that are powers of two, FileAlignment <= SectionAlignment, SizeOfHeaders from the end of the
// section table to the first section's data, every section's data inside the file, sections
// aligned, in ascending order of address, their addresses and their data overlapping nowhere,
// no address range beyond 4 GiB, SizeOfImage covering every section.
std::optional<std::string> inconsistentHeaders(std::string_view file, const PeHeaders& headers);

// Where a section loads the bytes at file offset `position` (`length` of them, all loaded from
// the file): the address relative to the image base, or none.
std::optional<std::uint32_t> addressOfFileOffset(const PeHeaders& headers, std::uint64_t position,
                                                 std::uint64_t length);
// The file offset that `length` bytes at `address` (relative to the image base) are loaded from.
std::optional<std::uint64_t> fileOffsetOfAddress(const PeHeaders& headers, std::uint64_t address, std::uint64_t length);

enum class SectionAppendRefusal {
    Malformed,        // headers that contradict themselves or the file (inconsistentHeaders)
    NoRoomForHeader,  // no 40 free bytes after the section table within SizeOfHeaders
    Overlay,          // bytes after the sections' raw data that are neither the symbol nor the certificate table
    TooLarge,         // the new section would end beyond 4 GiB
};

struct SectionAppendFailure {
    SectionAppendRefusal reason = SectionAppendRefusal::Malformed;
    std::string detail;  // what was found, for the message; may be empty
};

struct SectionPlacement {
    std::uint32_t virtualAddress = 0;  // RVA of the section's first byte
    std::uint32_t pointerToRawData = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t sizeOfRawData = 0;
    std::uint32_t sizeOfImage = 0;
    std::uint64_t rawDataEnd = 0;  // where the sections' raw data ends: the file is cut here
    bool removesCertificate = false;
    // The symbol table with its string table, moved byte for byte behind the new section's data.
    std::uint64_t symbolTableOffset = 0;
    std::uint64_t symbolTableSize = 0;  // 0: there is none to move
    std::uint32_t newSymbolTableOffset = 0;
};

// Where a new section of `dataSize` bytes goes in `file`, or why it cannot: after the last
// section, its address aligned to SectionAlignment, its raw data to FileAlignment.
std::variant<SectionPlacement, SectionAppendFailure> placeNewSection(std::string_view file, const PeHeaders& headers,
                                                                     std::uint32_t dataSize);

// Changes `image` (the file of `headers`, same size, possibly with bytes changed in place): drops
// the certificate table, appends the section ".varnel" (readable initialised data) holding
// `data`, moves the symbol table behind it, and updates NumberOfSections, SizeOfImage and
// PointerToSymbolTable. The checksum is left to the caller, as later changes come first.
void appendNewSection(ProgramImage& image, const PeHeaders& headers, const SectionPlacement& placement,
                      std::string_view data);

// The standard PE checksum of the image, its CheckSum field counted as zero.
std::uint32_t peChecksum(const ProgramImage& image, std::uint64_t checksumField);

// Writes the image's checksum into its header, when the header had one (a CheckSum of 0 means
// none was asked for).
void updatePeChecksum(ProgramImage& image, const PeHeaders& headers);

inline constexpr std::string_view newSectionName = ".varnel";
// IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ
inline constexpr std::uint32_t newSectionCharacteristics = 0x40000040;

}  // namespace varnel
