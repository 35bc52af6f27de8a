#pragma once

// Builds small PE32 and PE32+ files byte by byte: "MZ", e_lfanew 64, "PE\0\0", the section
// count, the optional-header magic and size, the image base, and the section table (248 bytes
// behind the PE signature in PE32). Everything else is zero until the test puts bytes there.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pe/pe_layout.hpp"

namespace varnel::testing {

inline constexpr std::size_t peHeaderOffset = 64;
inline constexpr std::size_t sectionTableOffset = peHeaderOffset + 248;

// The byte editing shared by both builders; each call returns the builder itself.
template <typename Builder>
class PeBytes {
public:
    Builder& put(std::size_t offset, std::string_view data) {
        if (bytes_.size() < offset + data.size()) bytes_.resize(offset + data.size(), '\0');
        bytes_.replace(offset, data.size(), data);
        return self();
    }
    Builder& putUint16(std::size_t offset, std::uint16_t value) { return putLittleEndian(offset, value, 2); }
    Builder& putUint32(std::size_t offset, std::uint32_t value) { return putLittleEndian(offset, value, 4); }
    Builder& putUint64(std::size_t offset, std::uint64_t value) { return putLittleEndian(offset, value, 8); }
    // Zero-terminated text.
    Builder& putString(std::size_t offset, std::string_view text) {
        put(offset, text);
        return put(offset + text.size(), std::string_view("\0", 1));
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
    Builder& putLittleEndian(std::size_t offset, std::uint64_t value, std::size_t width) {
        char le[8];
        for (std::size_t k = 0; k < width; ++k) le[k] = static_cast<char>(value >> (8 * k));
        return put(offset, std::string_view(le, width));
    }

    std::string bytes_;
};

class Pe32Builder : public PeBytes<Pe32Builder> {
public:
    Pe32Builder(std::uint32_t imageBase, const std::vector<SectionInfo>& sections, std::size_t fileSize)
        : PeBytes(std::max(fileSize, sectionTableOffset + 40 * sections.size())) {
        put(0, "MZ");
        putUint32(60, peHeaderOffset);
        put(peHeaderOffset, std::string_view("PE\0\0", 4));
        putUint16(peHeaderOffset + 6, static_cast<std::uint16_t>(sections.size()));
        putUint16(peHeaderOffset + 20, 224);
        putUint16(peHeaderOffset + 24, 0x10B);
        putUint32(peHeaderOffset + 52, imageBase);
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const std::size_t header = sectionTableOffset + 40 * i;
            put(header, ".sect");
            putUint32(header + 8, sections[i].virtualSize);
            putUint32(header + 12, sections[i].virtualAddress);
            putUint32(header + 16, sections[i].sizeOfRawData);
            putUint32(header + 20, sections[i].pointerToRawData);
        }
    }
};

// A PE32+ file: magic 0x20B, the 64-bit image base at e_lfanew + 48, SizeOfOptionalHeader 240
// (the standard one), so the section table stands at e_lfanew + 264; each header with its
// Characteristics.
inline constexpr std::size_t optionalHeader64Size = 240;
inline constexpr std::size_t sectionTable64Offset = peHeaderOffset + 24 + optionalHeader64Size;
inline constexpr std::uint32_t codeCharacteristics = 0x60000020;  // code, execute, read
inline constexpr std::uint32_t dataCharacteristics = 0x40000040;  // initialised data, read

class Pe64Builder : public PeBytes<Pe64Builder> {
public:
    Pe64Builder(std::uint64_t imageBase, const std::vector<Pe64Section>& sections, std::size_t fileSize)
        : PeBytes(std::max(fileSize, sectionTable64Offset + 40 * sections.size())) {
        put(0, "MZ");
        putUint32(60, peHeaderOffset);
        put(peHeaderOffset, std::string_view("PE\0\0", 4));
        putUint16(peHeaderOffset + 4, 0x8664);
        putUint16(peHeaderOffset + 6, static_cast<std::uint16_t>(sections.size()));
        putUint16(peHeaderOffset + 20, optionalHeader64Size);
        putUint16(peHeaderOffset + 24, 0x20B);
        putUint64(peHeaderOffset + 48, imageBase);
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const std::size_t header = sectionTable64Offset + 40 * i;
            put(header, ".sect");
            putUint32(header + 8, sections[i].info.virtualSize);
            putUint32(header + 12, sections[i].info.virtualAddress);
            putUint32(header + 16, sections[i].info.sizeOfRawData);
            putUint32(header + 20, sections[i].info.pointerToRawData);
            putUint32(header + 36, sections[i].characteristics);
        }
    }
};

}  // namespace varnel::testing
