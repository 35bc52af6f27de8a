#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resources/resource_types.hpp"

namespace varnel {

// The texts of one resource (string table, MENU/MENUEX, DIALOG/DIALOGEX, version information,
// message table), in the resource's own order, empty ones left out; an empty list for other
// types; nothing when the resource cannot be read (a field, count or string past its end).
std::optional<std::vector<ResourceText>> resourceTexts(const ResourceKey& type, const ResourceKey& name,
                                                       std::string_view resource);

// The resource serialised again with new texts of any length, keyed by the offset of a listed
// text: UTF-16LE without terminator, or for an ANSI message entry the bytes to store. Counts,
// lengths, offsets and DWORD padding follow the new texts; every other byte stays, so that
// without replacements the result is the input. Nothing when a key names no listed text or a
// text cannot be stored there (a zero inside it, an odd UTF-16 length, a count that overflows).
std::optional<std::string> rebuildResource(const ResourceKey& type, const ResourceKey& name, std::string_view resource,
                                           const std::map<std::uint32_t, std::string>& replacements);

}  // namespace varnel
