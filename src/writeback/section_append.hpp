#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "extraction/pe_layout.hpp"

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
    std::vector<Section> sections;
};

// None when the file is not a PE32 or PE32+ image or its headers run past its end.
std::optional<PeHeaders> readPeHeaders(std::string_view file);

enum class SectionAppendRefusal {
    Malformed,        // alignments that are not powers of two, sections beyond the file
    NoRoomForHeader,  // no 40 free bytes after the section table within SizeOfHeaders
    Overlay,          // bytes after the sections' raw data that are not the certificate table
    TooLarge,         // the new section would end beyond 4 GiB
};

struct SectionPlacement {
    std::uint32_t virtualAddress = 0;  // RVA of the section's first byte
    std::uint32_t pointerToRawData = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t sizeOfRawData = 0;
    std::uint32_t sizeOfImage = 0;
    std::uint64_t rawDataEnd = 0;  // where the sections' raw data ends: the file is cut here
    bool removesCertificate = false;
};

// Where a new section of `dataSize` bytes goes in `file`, or why it cannot: after the last
// section, its address aligned to SectionAlignment, its raw data to FileAlignment.
std::variant<SectionPlacement, SectionAppendRefusal> placeNewSection(std::string_view file, const PeHeaders& headers,
                                                                     std::uint32_t dataSize);

// Changes `image` (the file of `headers`, same size, possibly with bytes changed in place): drops
// the certificate table, appends the section ".varnel" (readable initialised data) holding
// `data`, and updates NumberOfSections and SizeOfImage. The checksum is left to the caller, as
// later changes come first.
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
