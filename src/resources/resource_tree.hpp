#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pe/pe_headers.hpp"
#include "resources/resource_types.hpp"

// The resource directory of a PE file (data directory 2): read strictly, three levels (type,
// name, language) over data entries, and written anew as a complete section.
namespace varnel {

// The fields of a resource directory table that say nothing of its entries. The root's are kept
// and written into every table of a new tree, as resource compilers write the same into all.
struct ResourceDirectoryAttributes {
    std::uint32_t characteristics = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint16_t majorVersion = 0;
    std::uint16_t minorVersion = 0;
    friend bool operator==(const ResourceDirectoryAttributes&, const ResourceDirectoryAttributes&) = default;
};

struct ResourceTree {
    ResourceDirectoryAttributes attributes;
    std::vector<ResourceEntry> entries;  // in tree order, as stored
};

// Data directory 2 is empty (address or size 0).
struct NoResourceDirectory {};

// What is wrong with the tree, for the user: "资源目录损坏：…".
struct ResourceTreeProblem {
    std::string text;
};

using ResourceTreeRead = std::variant<NoResourceDirectory, ResourceTree, ResourceTreeProblem>;

// Reads the tree of `file` (whose headers are `headers`). Every table, entry and name lies inside
// the section that holds the directory; every resource's bytes lie wholly inside the file.
ResourceTreeRead readResourceTree(std::string_view file, const PeHeaders& headers);

// One resource with its bytes, as a new tree is written from them.
struct ResourceData {
    ResourceEntry entry;  // type, name, language and code page are written; the rest is ignored
    std::string bytes;
};

// Every resource of `tree` with its bytes from `file`.
std::vector<ResourceData> resourcesWithBytes(std::string_view file, const ResourceTree& tree);

// The size serializeResourceTree gives for `resources`, wherever the tree goes.
std::uint64_t serializedResourceTreeSize(const std::vector<ResourceData>& resources);

// The bytes of a complete resource section that starts at `sectionRva`: the directory tables
// (in each, names first in ascending order, then IDs ascending, as the loader's binary search
// expects; resources already in that order keep it), the names, the data entries, then each
// resource's bytes on an 8-byte boundary.
std::string serializeResourceTree(const ResourceDirectoryAttributes& attributes,
                                  const std::vector<ResourceData>& resources, std::uint32_t sectionRva);

// Puts `resource` under `language` (same type and name): replaces the resource of that type,
// name and language where there is one, or else inserts it where the tree's order has it.
void putUnderLanguage(std::vector<ResourceData>& resources, ResourceData resource, std::uint16_t language);

// The order of the keys in a directory table: names first (by their UTF-16 units), then IDs.
bool resourceKeyBefore(const ResourceKey& a, const ResourceKey& b);

}  // namespace varnel
