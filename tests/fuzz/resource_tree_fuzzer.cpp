// The resource tree reader on arbitrary directory bytes, and the tree written anew from what it
// accepts. The input: a flags byte (bit 0: PE32+; bit 1: the first resource also put under
// another language; bit 2: the directory 16 bytes into its section), a 2-byte page number (the
// section's address is page × 0x1000, at least 0x1000), a 2-byte language, then the directory's
// bytes. The harness builds a one-section program around them and points data directory 2 there.
//
// Invariants: the reader answers (a tree, or a problem saying "资源目录损坏："), and a tree it
// accepts keeps every resource inside the file; that tree, written anew and placed into the
// program (over the old one when the directory starts its section, else in a new section),
// reads back with the same resources in the tree's order (names first, IDs ascending, languages
// ascending) and the same bytes; the placement never refuses this program.

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_support.hpp"
#include "pe/pe_headers.hpp"
#include "pe/program_image.hpp"
#include "platform/little_endian.hpp"
#include "resources/resource_placement.hpp"
#include "resources/resource_tree.hpp"

namespace {

using namespace varnel;

constexpr std::uint32_t fileAlignment = 0x200;
constexpr std::uint32_t sectionAlignment = 0x1000;

// A program of one section ".rsrc" holding `data` at `rva`, data directory 2 pointing `skip`
// bytes into it.
std::string programAround(std::string_view data, std::uint32_t rva, bool is64, std::uint32_t skip) {
    const std::uint64_t peOffset = 0x40;
    const std::uint64_t optionalHeader = peOffset + file_header::optionalHeader;
    const std::uint64_t optionalSize = is64 ? optional_header::standardSize64 : optional_header::standardSize32;
    const std::uint64_t sectionTable = optionalHeader + optionalSize;
    const auto rawSize = static_cast<std::uint32_t>((data.size() + fileAlignment - 1) / fileAlignment * fileAlignment);
    std::string file(fileAlignment + rawSize, '\0');
    const auto put16 = [&](std::uint64_t at, std::uint16_t value) { storeLittleEndian(file.data() + at, value); };
    const auto put32 = [&](std::uint64_t at, std::uint32_t value) { storeLittleEndian(file.data() + at, value); };
    file.replace(0, 2, dos_header::magic);
    put32(dos_header::peOffset, static_cast<std::uint32_t>(peOffset));
    file.replace(peOffset, 4, file_header::signature);
    put16(peOffset + 4, is64 ? 0x8664 : 0x14C);
    put16(peOffset + file_header::numberOfSections, 1);
    put16(peOffset + file_header::sizeOfOptionalHeader, static_cast<std::uint16_t>(optionalSize));
    put16(optionalHeader + optional_header::magic, is64 ? optional_header::pe32PlusMagic : optional_header::pe32Magic);
    put32(optionalHeader + optional_header::sectionAlignment, sectionAlignment);
    put32(optionalHeader + optional_header::fileAlignment, fileAlignment);
    const std::uint64_t loaded = std::max<std::uint64_t>(data.size(), 1);
    put32(optionalHeader + optional_header::sizeOfImage,
          static_cast<std::uint32_t>((rva + loaded + sectionAlignment - 1) / sectionAlignment * sectionAlignment));
    put32(optionalHeader + optional_header::sizeOfHeaders, fileAlignment);
    put32(optionalHeader + (is64 ? optional_header::numberOfRvaAndSizes64 : optional_header::numberOfRvaAndSizes32),
          data_directory::limit);
    const std::uint64_t directories =
        optionalHeader + (is64 ? optional_header::dataDirectories64 : optional_header::dataDirectories32);
    put32(directories + data_directory::entrySize * resourceDirectory, rva + skip);
    put32(directories + data_directory::entrySize * resourceDirectory + data_directory::size,
          static_cast<std::uint32_t>(data.size() - skip));
    file.replace(sectionTable, 5, ".rsrc");
    put32(sectionTable + section_header::virtualSize, static_cast<std::uint32_t>(loaded));
    put32(sectionTable + section_header::virtualAddress, rva);
    put32(sectionTable + section_header::sizeOfRawData, rawSize);
    put32(sectionTable + section_header::pointerToRawData, fileAlignment);
    put32(sectionTable + section_header::characteristics, sectionContainsInitializedData | sectionMemoryRead);
    file.replace(fileAlignment, data.size(), data);
    return file;
}

std::string whole(const ProgramImage& image) {
    std::string out;
    image.forEachPiece([&](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

bool before(const ResourceEntry& a, const ResourceEntry& b) {
    if (resourceKeyBefore(a.type, b.type)) return true;
    if (resourceKeyBefore(b.type, a.type)) return false;
    if (resourceKeyBefore(a.name, b.name)) return true;
    if (resourceKeyBefore(b.name, a.name)) return false;
    return a.language < b.language;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    varnel::fuzz::InputReader input(data, size);
    const std::uint8_t flags = input.byte();
    const std::uint32_t rva = std::max<std::uint32_t>(input.uint16(), 1) * sectionAlignment;
    const std::uint16_t language = input.uint16();
    const std::uint32_t skip = (flags & 4) != 0 ? 16 : 0;
    const std::string directory(input.bytes(1 << 20));
    const std::string section = directory.empty() ? directory : std::string(skip, '\0') + directory;
    const std::string file = programAround(section, rva, (flags & 1) != 0, section.empty() ? 0 : skip);
    const std::optional<PeHeaders> headers = readPeHeaders(file);
    FUZZ_CHECK(headers);

    const ResourceTreeRead read = readResourceTree(file, *headers);
    if (const auto* problem = std::get_if<ResourceTreeProblem>(&read)) {
        FUZZ_CHECK(problem->text.starts_with("资源目录损坏："));
        return 0;
    }
    if (std::holds_alternative<NoResourceDirectory>(read)) {
        FUZZ_CHECK(directory.empty());
        return 0;
    }
    const ResourceTree& tree = std::get<ResourceTree>(read);
    for (const ResourceEntry& entry : tree.entries)
        FUZZ_CHECK(entry.fileOffset <= file.size() && file.size() - entry.fileOffset >= entry.size);

    std::vector<ResourceData> resources = resourcesWithBytes(file, tree);
    if ((flags & 2) != 0 && !resources.empty()) putUnderLanguage(resources, resources.front(), language);
    const std::uint64_t treeSize = serializedResourceTreeSize(resources);
    const auto placement = placeResourceTree(file, *headers, treeSize);
    FUZZ_CHECK(std::holds_alternative<ResourcePlacement>(placement));
    const auto& placed = std::get<ResourcePlacement>(placement);
    FUZZ_CHECK(placed.replacesLastSection == (skip == 0));
    const std::string tree2 = serializeResourceTree(tree.attributes, resources, placed.rva());
    FUZZ_CHECK(tree2.size() == treeSize);
    ProgramImage image(file);
    putResourceTree(image, *headers, placed, tree2);
    const std::string written = whole(image);

    const std::optional<PeHeaders> again = readPeHeaders(written);
    FUZZ_CHECK(again);
    const ResourceTreeRead reread = readResourceTree(written, *again);
    const auto* back = std::get_if<ResourceTree>(&reread);
    FUZZ_CHECK(back);
    FUZZ_CHECK(back->attributes == tree.attributes);
    std::stable_sort(resources.begin(), resources.end(),
                     [](const ResourceData& a, const ResourceData& b) { return before(a.entry, b.entry); });
    FUZZ_CHECK(back->entries.size() == resources.size());
    for (std::size_t k = 0; k < resources.size(); ++k) {
        const ResourceEntry& got = back->entries[k];
        const ResourceEntry& want = resources[k].entry;
        FUZZ_CHECK(got.type == want.type && got.name == want.name && got.language == want.language);
        FUZZ_CHECK(got.codePage == want.codePage);
        FUZZ_CHECK(written.substr(got.fileOffset, got.size) == resources[k].bytes);
    }
    return 0;
}
