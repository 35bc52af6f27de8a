#pragma once

#include <cstdint>
#include <string>

namespace varnel {

// The resource types whose texts this tool reads and rebuilds.
namespace resource_type {
inline constexpr std::uint16_t menu = 4;
inline constexpr std::uint16_t dialog = 5;
inline constexpr std::uint16_t stringTable = 6;
inline constexpr std::uint16_t messageTable = 11;
inline constexpr std::uint16_t version = 16;
}  // namespace resource_type

// A type or a name in the resource tree: a number, or a name of UTF-16 units.
struct ResourceKey {
    bool named = false;
    std::uint16_t id = 0;
    std::u16string name;
    friend bool operator==(const ResourceKey&, const ResourceKey&) = default;
};

// One resource (a leaf of the tree): where it sits in the tree and where its bytes are.
struct ResourceEntry {
    ResourceKey type;
    ResourceKey name;
    std::uint16_t language = 0;
    std::uint32_t dataRva = 0;
    std::uint32_t size = 0;
    std::uint32_t codePage = 0;
    std::uint64_t fileOffset = 0;  // of the resource's first byte
};

// One text of a resource, as the resource holds it.
struct ResourceText {
    std::uint32_t offset = 0;      // of its first character, from the resource's first byte
    std::uint32_t byteLength = 0;  // of the text alone: no terminator, no count
    bool utf16 = true;             // false: an ANSI message-table entry, bytes as they stand
    std::string item;              // what it is, in UTF-8, for notes: "101", "&File", "FileDescription"
};

}  // namespace varnel
