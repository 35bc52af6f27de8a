#pragma once

#include <string>

#include "resources/resource_types.hpp"

namespace varnel {

// A resource in words, for messages and notes (UTF-8): "菜单 101，语言 1033".
std::string resourceDescription(const ResourceEntry& entry);

// A type or name key in words: its number, or its name.
std::string resourceKeyText(const ResourceKey& key);

}  // namespace varnel
