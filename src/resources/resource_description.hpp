#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "resources/resource_types.hpp"

namespace varnel {

// A resource in words, for messages and notes (UTF-8): "菜单 101，语言 1033".
std::string resourceDescription(const ResourceEntry& entry);

// Every text of every resource of a program file, by the file offset of its first character, in
// words: "菜单 100，语言 1033，项 40001". Empty for a file without a readable resource tree.
std::map<std::uint64_t, std::string> resourceTextDescriptions(std::string_view file);

// A type or name key in words: its number, or its name.
std::string resourceKeyText(const ResourceKey& key);

}  // namespace varnel
