#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "resources/resource_types.hpp"

namespace varnel {

// Which languages of a program's resources are read: one (`language`), every one
// (`allLanguages`), or, with neither, for each resource the one Windows shows an English-US user.
struct LanguageChoice {
    std::optional<std::uint16_t> language;
    bool allLanguages = false;
};

// The languages the resources come in, each once, in the order of the tree.
std::vector<std::uint16_t> resourceLanguages(std::span<const ResourceEntry> entries);

// The languages of the resources of a program file; none when it is no PE file or its resource
// tree cannot be read.
std::vector<std::uint16_t> programResourceLanguages(std::string_view file);

// The indexes of the entries chosen, in tree order. Without a language given, each resource
// (type and name) contributes the language Windows prefers for an English-US user: 1033, then any
// English, then a neutral language, then the first the tree holds.
std::vector<std::size_t> chosenResources(std::span<const ResourceEntry> entries, const LanguageChoice& choice);

}  // namespace varnel
