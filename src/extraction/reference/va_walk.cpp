#include "extraction/reference/va_walk.hpp"

#include <algorithm>

#include "pe/references.hpp"
#include "platform/little_endian.hpp"

namespace varnel::reference {
namespace {

constexpr std::size_t blockStep = 4096;
constexpr std::size_t blockSize = blockStep + 3;

void sortUniqueInside(std::vector<std::uint32_t>& targets, std::size_t fileSize) {
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    std::erase_if(targets, [&](std::uint32_t offset) { return offset >= fileSize; });
}

bool isRipLea(std::string_view file, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(file[at + k]); };
    return byte(0) >= 0x48 && byte(0) <= 0x4F && byte(1) == 0x8D && (byte(2) & 0xC7) == 0x05;
}

}  // namespace

std::vector<std::uint32_t> pointerTargets(std::string_view file, const PeLayout& layout) {
    std::vector<std::uint32_t> targets;
    if (!layout.hasSections()) return targets;
    const bool zeroPass = layout.imageBaseTopByte == 0;
    const unsigned firstTop = zeroPass ? 1u : layout.imageBaseTopByte;
    for (std::size_t start = 0; start < file.size(); start += blockStep) {
        const std::string_view block = file.substr(start, blockSize);
        for (std::size_t p = 3; p < block.size(); ++p) {
            const auto byte = static_cast<unsigned char>(block[p]);
            const bool zeroHit = zeroPass && byte == 0 && block[p - 1] != 0;
            const bool topHit = byte >= firstTop && byte <= layout.highTopByte;
            if (!zeroHit && !topHit) continue;
            const auto value = loadLittleEndian<std::uint32_t>(block.data() + p - 3);
            if (value < layout.low || value > layout.high) continue;
            if (const auto offset = vaToFileOffset(value, layout)) targets.push_back(*offset);
        }
    }
    sortUniqueInside(targets, file.size());
    return targets;
}

std::vector<std::uint32_t> pe64References(std::string_view file, const Pe64Layout& layout) {
    std::vector<std::uint32_t> targets;
    if (!layout.hasSections()) return targets;
    const auto take = [&](std::uint64_t address) {
        if (const auto offset = vaToFileOffset(address, layout); offset && *offset < file.size())
            targets.push_back(static_cast<std::uint32_t>(*offset));
    };
    for (std::size_t at = 0; at + sizeof(std::uint64_t) <= file.size(); ++at) {
        const auto value = loadLittleEndian<std::uint64_t>(file.data() + at);
        if (layout.low <= value && value <= layout.high) take(value);
    }
    for (std::size_t at = 0; at + ripLeaLength <= file.size(); ++at) {
        if (!isRipLea(file, at)) continue;
        // The first code section, in table order, whose raw data holds the lea's first byte.
        for (const Pe64Section& section : layout.sections) {
            const SectionInfo& s = section.info;
            const std::uint64_t rawEnd = std::uint64_t{s.pointerToRawData} + s.sizeOfRawData;
            if (!section.holdsCode() || at < s.pointerToRawData || at >= rawEnd) continue;
            if (at + ripLeaLength <= rawEnd) {
                const auto displacement =
                    static_cast<std::int32_t>(loadLittleEndian<std::uint32_t>(file.data() + at + ripLeaDisplacement));
                take(layout.imageBase + s.virtualAddress + (at - s.pointerToRawData) + ripLeaLength +
                     static_cast<std::uint64_t>(std::int64_t{displacement}));
            }
            break;
        }
    }
    sortUniqueInside(targets, file.size());
    return targets;
}

}  // namespace varnel::reference
