#pragma once

// Builds small PE32 files byte by byte: "MZ", e_lfanew 64, "PE\0\0", the section count, the
// optional-header magic 0x10B and the image base, and the section table 248 bytes behind the
// PE signature. Everything else is zero until the test puts bytes there.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extraction/pe_layout.hpp"

namespace varnel::testing {

inline constexpr std::size_t peHeaderOffset = 64;
inline constexpr std::size_t sectionTableOffset = peHeaderOffset + 248;

class Pe32Builder {
public:
    Pe32Builder(std::uint32_t imageBase, const std::vector<SectionInfo>& sections, std::size_t fileSize)
        : bytes_(std::max(fileSize, sectionTableOffset + 40 * sections.size()), '\0') {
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

    Pe32Builder& put(std::size_t offset, std::string_view data) {
        if (bytes_.size() < offset + data.size()) bytes_.resize(offset + data.size(), '\0');
        bytes_.replace(offset, data.size(), data);
        return *this;
    }
    Pe32Builder& putUint16(std::size_t offset, std::uint16_t value) {
        const char le[2] = {static_cast<char>(value), static_cast<char>(value >> 8)};
        return put(offset, std::string_view(le, 2));
    }
    Pe32Builder& putUint32(std::size_t offset, std::uint32_t value) {
        const char le[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                            static_cast<char>(value >> 24)};
        return put(offset, std::string_view(le, 4));
    }
    // Zero-terminated text.
    Pe32Builder& putString(std::size_t offset, std::string_view text) {
        put(offset, text);
        return put(offset + text.size(), std::string_view("\0", 1));
    }
    Pe32Builder& truncate(std::size_t size) {
        bytes_.resize(size);
        return *this;
    }

    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace varnel::testing
