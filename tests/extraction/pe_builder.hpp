#pragma once

// Builds small PE32 and PE32+ files byte by byte: "MZ", e_lfanew 64, "PE\0\0", the section
// count, the optional-header magic and size, the image base, and the section table (behind the
// standard optional header). Everything else is zero until the test puts bytes there.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pe/pe_headers.hpp"
#include "pe/pe_layout.hpp"
#include "platform/little_endian.hpp"

namespace varnel::testing {

inline constexpr std::size_t peHeaderOffset = 64;
inline constexpr std::size_t sectionTableOffset = peHeaderOffset + sectionTableDistance;

// The byte editing shared by both builders; each call returns the builder itself.
template <typename Builder>
class PeBytes {
public:
    Builder& put(std::size_t offset, std::string_view data) {
        if (bytes_.size() < offset + data.size()) bytes_.resize(offset + data.size(), '\0');
        bytes_.replace(offset, data.size(), data);
        return self();
    }
    Builder& putUint16(std::size_t offset, std::uint16_t value) { return put(offset, littleEndianBytes(value)); }
    Builder& putUint32(std::size_t offset, std::uint32_t value) { return put(offset, littleEndianBytes(value)); }
    Builder& putUint64(std::size_t offset, std::uint64_t value) { return put(offset, littleEndianBytes(value)); }
    // Zero-terminated text.
    Builder& putString(std::size_t offset, std::string_view text) {
        put(offset, text);
        return put(offset + text.size(), std::string_view("\0", 1));
    }
    // A section header named ".sect" with the four fields of the address mapping.
    Builder& putSectionHeader(std::size_t header, const SectionInfo& section) {
        put(header, ".sect");
        putUint32(header + section_header::virtualSize, section.virtualSize);
        putUint32(header + section_header::virtualAddress, section.virtualAddress);
        putUint32(header + section_header::sizeOfRawData, section.sizeOfRawData);
        return putUint32(header + section_header::pointerToRawData, section.pointerToRawData);
    }
    Builder& truncate(std::size_t size) {
        bytes_.resize(size);
        return self();
    }

    const std::string& bytes() const { return bytes_; }

protected:
    explicit PeBytes(std::size_t size) : bytes_(size, '\0') {}

private:
    Builder& self() { return static_cast<Builder&>(*this); }

    std::string bytes_;
};

class Pe32Builder : public PeBytes<Pe32Builder> {
public:
    Pe32Builder(std::uint32_t imageBase, const std::vector<SectionInfo>& sections, std::size_t fileSize)
        : PeBytes(std::max(fileSize, sectionTableOffset + sectionHeaderSize * sections.size())) {
        constexpr std::size_t optional = peHeaderOffset + file_header::optionalHeader;
        put(0, dos_header::magic);
        putUint32(dos_header::peOffset, peHeaderOffset);
        put(peHeaderOffset, file_header::signature);
        putUint16(peHeaderOffset + file_header::numberOfSections, static_cast<std::uint16_t>(sections.size()));
        putUint16(peHeaderOffset + file_header::sizeOfOptionalHeader, optional_header::standardSize32);
        putUint16(optional + optional_header::magic, optional_header::pe32Magic);
        putUint32(optional + optional_header::imageBase32, imageBase);
        for (std::size_t i = 0; i < sections.size(); ++i)
            putSectionHeader(sectionTableOffset + sectionHeaderSize * i, sections[i]);
    }
};

// A PE32+ file: the PE32+ magic, the 64-bit image base, the standard SizeOfOptionalHeader, and
// each section header with its Characteristics.
inline constexpr std::size_t optionalHeader64Size = optional_header::standardSize64;
inline constexpr std::size_t sectionTable64Offset = peHeaderOffset + file_header::optionalHeader + optionalHeader64Size;
inline constexpr std::uint32_t codeCharacteristics = sectionContainsCode | sectionMemoryExecute | sectionMemoryRead;
inline constexpr std::uint32_t dataCharacteristics = sectionContainsInitializedData | sectionMemoryRead;

class Pe64Builder : public PeBytes<Pe64Builder> {
public:
    Pe64Builder(std::uint64_t imageBase, const std::vector<Pe64Section>& sections, std::size_t fileSize)
        : PeBytes(std::max(fileSize, sectionTable64Offset + sectionHeaderSize * sections.size())) {
        constexpr std::size_t optional = peHeaderOffset + file_header::optionalHeader;
        constexpr std::uint16_t machineAmd64 = 0x8664;  // the COFF Machine field, right after the signature
        put(0, dos_header::magic);
        putUint32(dos_header::peOffset, peHeaderOffset);
        put(peHeaderOffset, file_header::signature);
        putUint16(peHeaderOffset + file_header::signature.size(), machineAmd64);
        putUint16(peHeaderOffset + file_header::numberOfSections, static_cast<std::uint16_t>(sections.size()));
        putUint16(peHeaderOffset + file_header::sizeOfOptionalHeader, optionalHeader64Size);
        putUint16(optional + optional_header::magic, optional_header::pe32PlusMagic);
        putUint64(optional + optional_header::imageBase64, imageBase);
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const std::size_t header = sectionTable64Offset + sectionHeaderSize * i;
            putSectionHeader(header, sections[i].info);
            putUint32(header + section_header::characteristics, sections[i].characteristics);
        }
    }
};

}  // namespace varnel::testing
