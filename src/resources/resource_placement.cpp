#include "resources/resource_placement.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "pe/program_image.hpp"
#include "platform/little_endian.hpp"

namespace varnel {
namespace {

// SizeOfInitializedData, from the start of the optional header (PE32 and PE32+ alike).
constexpr std::uint64_t sizeOfInitializedDataOffset = 8;

std::uint64_t optionalHeaderOf(const PeHeaders& headers) {
    return headers.sizeOfImageField - optional_header::sizeOfImage;
}

}  // namespace

std::variant<ResourcePlacement, SectionAppendFailure> placeResourceTree(std::string_view file, const PeHeaders& headers,
                                                                        std::uint64_t treeSize) {
    if (treeSize > std::numeric_limits<std::uint32_t>::max())
        return SectionAppendFailure{SectionAppendRefusal::TooLarge, {}};
    if (headers.directories.size() <= resourceDirectory)
        return SectionAppendFailure{SectionAppendRefusal::Malformed, "可选头中没有资源目录的数据目录项。"};
    const auto size = static_cast<std::uint32_t>(treeSize);

    // The old tree's place is reused only when nothing else can lie behind it in its section.
    const std::uint32_t address = headers.directories[resourceDirectory].address;
    const PeHeaders::Section* last = headers.sections.empty() ? nullptr : &headers.sections.back();
    const bool lastHoldsTree =
        last && headers.directories[resourceDirectory].size != 0 && address == last->virtualAddress &&
        last->sizeOfRawData != 0 &&
        std::all_of(headers.sections.begin(), headers.sections.end() - 1, [&](const PeHeaders::Section& section) {
            return std::uint64_t{section.pointerToRawData} + section.sizeOfRawData <= last->pointerToRawData;
        });
    ResourcePlacement placement;
    placement.replacesLastSection = lastHoldsTree;
    auto section = lastHoldsTree ? placeGrownLastSection(file, headers, size) : placeNewSection(file, headers, size);
    if (auto* failure = std::get_if<SectionAppendFailure>(&section)) return std::move(*failure);
    placement.section = std::get<SectionPlacement>(section);
    return placement;
}

void putResourceTree(ProgramImage& image, const PeHeaders& headers, const ResourcePlacement& placement,
                     std::string_view tree) {
    const std::uint64_t initializedField = optionalHeaderOf(headers) + sizeOfInitializedDataOffset;
    const std::uint64_t oldRawSize = placement.replacesLastSection ? headers.sections.back().sizeOfRawData : 0;
    if (placement.replacesLastSection)
        replaceLastSection(image, headers, placement.section, tree);
    else
        appendNewSection(image, headers, placement.section, tree, resourceSectionName);

    const std::uint64_t directoryField =
        optionalHeaderOf(headers) +
        (headers.is64 ? optional_header::dataDirectories64 : optional_header::dataDirectories32) +
        data_directory::entrySize * resourceDirectory;
    std::string directory = littleEndianBytes(placement.rva());
    directory += littleEndianBytes(static_cast<std::uint32_t>(tree.size()));
    image.replace(directoryField, directory.size(), directory);

    // The initialised data grows by what the section's raw data grew by.
    const std::string field = image.bytesAt(initializedField, sizeof(std::uint32_t));
    const std::int64_t initialized = std::int64_t{readLittleEndian<std::uint32_t>(field, 0).value_or(0)} +
                                     placement.section.sizeOfRawData - static_cast<std::int64_t>(oldRawSize);
    image.replace(initializedField, sizeof(std::uint32_t),
                  littleEndianBytes(static_cast<std::uint32_t>(
                      std::clamp<std::int64_t>(initialized, 0, std::numeric_limits<std::uint32_t>::max()))));
}

}  // namespace varnel
