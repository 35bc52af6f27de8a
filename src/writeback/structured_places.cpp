#include "writeback/structured_places.hpp"

#include <variant>
#include <vector>

#include "dotnet/user_strings.hpp"
#include "pe/pe_headers.hpp"
#include "resources/resource_description.hpp"
#include "resources/resource_placement.hpp"
#include "resources/resource_texts.hpp"
#include "resources/resource_tree.hpp"
#include "run/messages.hpp"
#include "writeback/relocation.hpp"

namespace varnel {

// Where each text lies: its resource (an index into the tree) and its offset inside it, or its blob.
struct StructuredPlaces::Structures {
    PeHeaders headers;
    std::optional<ResourceTree> tree;
    std::unordered_map<std::uint64_t, std::pair<std::size_t, std::uint32_t>> resourceOf;
    std::optional<UserStringHeap> heap;
};

StructuredPlaces::StructuredPlaces() = default;
StructuredPlaces::StructuredPlaces(StructuredPlaces&&) noexcept = default;
StructuredPlaces& StructuredPlaces::operator=(StructuredPlaces&&) noexcept = default;
StructuredPlaces::~StructuredPlaces() = default;

namespace {

RunStop unsupported(std::string reason) {
    return {StopReason::UnsupportedFile, std::move(reason) + "\r\n\r\n" + std::string(programUntouched)};
}

}  // namespace

Result<StructuredPlaces> StructuredPlaces::read(WriteMethod method, std::string_view program,
                                                const std::string& programPath) {
    StructuredPlaces places;
    places.structures_ = std::make_unique<Structures>();
    Structures& structures = *places.structures_;
    const std::optional<PeHeaders> headers = readPeHeaders(program);
    if (!headers)
        return unsupported("“" + programPath + "”不是 PE 格式的程序，无法用“" +
                           (method == WriteMethod::Resources ? "资源" : ".NET") + "”方式回写。");
    structures.headers = *headers;

    if (method == WriteMethod::DotNet) {
        UserStringReading read = readUserStrings(program, *headers);
        if (std::holds_alternative<NotAnAssembly>(read))
            return unsupported("“" + programPath + "”不是 .NET 程序集，无法用“.NET”方式回写。");
        if (const auto* problem = std::get_if<UserStringProblem>(&read)) return unsupported(problem->message);
        structures.heap = std::move(std::get<UserStringHeap>(read));
        for (const UserStringBlob& blob : structures.heap->blobs)
            places.places_.emplace(blob.textOffset, StructuredPlace{2 * blob.characterCount, true});
        return places;
    }

    ResourceTreeRead read = readResourceTree(program, *headers);
    if (std::holds_alternative<NoResourceDirectory>(read))
        return unsupported("“" + programPath + "”中没有资源，无法用“资源”方式回写。");
    if (const auto* problem = std::get_if<ResourceTreeProblem>(&read)) return unsupported(problem->text);
    structures.tree = std::move(std::get<ResourceTree>(read));
    // Every language's texts: the comparison file may have been made from any of them.
    const std::vector<ResourceEntry>& entries = structures.tree->entries;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const ResourceEntry& entry = entries[k];
        const std::optional<std::vector<ResourceText>> texts =
            resourceTexts(entry.type, entry.name, program.substr(entry.fileOffset, entry.size));
        if (!texts) continue;  // its entries fail their check, naming the entry
        for (const ResourceText& text : *texts) {
            const std::uint64_t offset = entry.fileOffset + text.offset;
            if (places.places_.emplace(offset, StructuredPlace{text.byteLength, text.utf16}).second)
                structures.resourceOf.emplace(offset, std::pair{k, text.offset});
        }
    }
    return places;
}

const StructuredPlace* StructuredPlaces::at(std::uint64_t offset) const {
    const auto found = places_.find(offset);
    return found == places_.end() ? nullptr : &found->second;
}

std::optional<StructuredPlaces::InPlace> StructuredPlaces::inPlace(std::uint64_t offset, std::string_view units,
                                                                   std::uint64_t& room) const {
    room = units.size();
    if (!structures_ || !structures_->heap) return std::nullopt;  // resources take any length
    const UserStringBlob* blob = userStringBlobAt(*structures_->heap, offset);
    if (!blob) return std::nullopt;
    room = userStringRoom(blob->blobSize);
    std::u16string text(units.size() / 2, u'\0');
    for (std::size_t k = 0; k < text.size(); ++k)
        text[k] = static_cast<char16_t>(static_cast<unsigned char>(units[2 * k]) |
                                        static_cast<unsigned char>(units[2 * k + 1]) << 8);
    std::optional<std::string> bytes = userStringBlobInPlace(text, blob->blobSize);
    if (!bytes) return std::nullopt;
    return InPlace{blob->blobOffset, std::move(*bytes)};
}

Result<StructuredPlaces::Finish> StructuredPlaces::finish(ProgramImage& image, std::string_view program,
                                                          const std::map<std::uint64_t, std::string>& translations,
                                                          const WriteBackOptions& options) const {
    Finish finish;
    const Structures& structures = *structures_;
    if (structures.heap) {
        if (image.changed() && structures.heap->strongNameSigned) {
            image.replace(structures.heap->flagsField, 4, flagsWithoutStrongName(*structures.heap));
            finish.strongNameCleared = true;
        }
        return finish;
    }

    // The translations of each resource, keyed by their offset inside it.
    const ResourceTree& tree = *structures.tree;
    std::map<std::size_t, std::map<std::uint32_t, std::string>> byResource;
    for (const auto& [offset, text] : translations) {
        const auto found = structures.resourceOf.find(offset);
        if (found != structures.resourceOf.end()) byResource[found->second.first][found->second.second] = text;
    }
    std::vector<ResourceData> resources = resourcesWithBytes(program, tree);
    std::vector<ResourceData> translated;
    for (const auto& [index, replacements] : byResource) {
        const ResourceEntry& entry = tree.entries[index];
        std::optional<std::string> rebuilt =
            rebuildResource(entry.type, entry.name, resources[index].bytes, replacements);
        if (!rebuilt)
            return unsupported("无法重建资源（" + resourceDescription(entry) + "）：其中的译文无法存入该资源。");
        translated.push_back({entry, std::move(*rebuilt)});
    }
    finish.resourcesRebuilt = translated.size();
    if (options.asLanguage) {
        for (ResourceData& resource : translated) putUnderLanguage(resources, std::move(resource), *options.asLanguage);
    } else {
        std::size_t next = 0;
        for (const auto& [index, replacements] : byResource)
            resources[index].bytes = std::move(translated[next++].bytes);
    }

    const std::uint64_t size = serializedResourceTreeSize(resources);
    const auto placed = placeResourceTree(program, structures.headers, size);
    if (const auto* failure = std::get_if<SectionAppendFailure>(&placed))
        return unsupported("资源无法写入程序：" + sectionAppendRefusalText(*failure));
    const auto& placement = std::get<ResourcePlacement>(placed);
    putResourceTree(image, structures.headers, placement,
                    serializeResourceTree(tree.attributes, resources, placement.rva()));
    finish.certificateRemoved = placement.removesCertificate();
    return finish;
}

}  // namespace varnel
