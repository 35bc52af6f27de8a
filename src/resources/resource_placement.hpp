#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "pe/pe_headers.hpp"
#include "pe/section_append.hpp"

// Where a resource tree written anew goes in the program: over the old one when its section is
// the last (grown or shrunk to fit), otherwise into a new last section ".rsrc".
namespace varnel {

class ProgramImage;

struct ResourcePlacement {
    bool replacesLastSection = false;  // false: a new section is appended
    SectionPlacement section;
    // The tree's first byte: serialize the tree for this address.
    std::uint32_t rva() const { return section.virtualAddress; }
    bool removesCertificate() const { return section.removesCertificate; }
};

inline constexpr std::string_view resourceSectionName = ".rsrc";

// Where a tree of `treeSize` bytes goes in `file` (whose headers are `headers`), or why it
// cannot. The tree replaces the old one in place when the section holding the resource
// directory is the last section, the directory starts at its first byte, and its data is the
// last in the file.
std::variant<ResourcePlacement, SectionAppendFailure> placeResourceTree(std::string_view file, const PeHeaders& headers,
                                                                        std::uint64_t treeSize);

// Puts `tree` (serialized for placement.rva(), of the size it was placed for) into `image` (the
// file of `headers`, same size): the section's data, the symbol table moved behind it, the
// certificate table removed, and data directory 2, SizeOfImage and SizeOfInitializedData (and
// NumberOfSections for a new section) rewritten. The checksum is left to the caller.
void putResourceTree(ProgramImage& image, const PeHeaders& headers, const ResourcePlacement& placement,
                     std::string_view tree);

}  // namespace varnel
