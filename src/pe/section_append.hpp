#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pe/pe_headers.hpp"

namespace varnel {

class ProgramImage;

// What in the headers contradicts the file or the rest of the headers, said for the user (a
// section table no section can be added to without guessing); none when they agree: alignments
// that are powers of two, FileAlignment <= SectionAlignment, SizeOfHeaders from the end of the
// section table to the first section's data, every section's data inside the file, sections
// aligned, in ascending order of address, their addresses and their data overlapping nowhere,
// no address range beyond 4 GiB, SizeOfImage covering every section.
std::optional<std::string> inconsistentHeaders(std::string_view file, const PeHeaders& headers);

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

inline constexpr std::string_view newSectionName = ".varnel";

// Changes `image` (the file of `headers`, same size, possibly with bytes changed in place): drops
// the certificate table, appends the section `name` (readable initialised data, at most 8 bytes
// of name) holding `data`, moves the symbol table behind it, and updates NumberOfSections,
// SizeOfImage and PointerToSymbolTable. The checksum is left to the caller, as later changes come
// first.
void appendNewSection(ProgramImage& image, const PeHeaders& headers, const SectionPlacement& placement,
                      std::string_view data, std::string_view name = newSectionName);

// Where the last section's new content of `dataSize` bytes goes when it replaces the old one from
// the section's start, or why it cannot: the last section in the table must also hold the last
// raw data of the file. Its address and raw data stay where they are; the sizes follow `dataSize`.
std::variant<SectionPlacement, SectionAppendFailure> placeGrownLastSection(std::string_view file,
                                                                           const PeHeaders& headers,
                                                                           std::uint32_t dataSize);

// Changes `image` as appendNewSection does, but replaces the last section's content by `data`
// (placed by placeGrownLastSection): its VirtualSize and SizeOfRawData are rewritten, its name and
// characteristics kept.
void replaceLastSection(ProgramImage& image, const PeHeaders& headers, const SectionPlacement& placement,
                        std::string_view data);
// Readable initialised data.
inline constexpr std::uint32_t newSectionCharacteristics = sectionContainsInitializedData | sectionMemoryRead;

}  // namespace varnel
