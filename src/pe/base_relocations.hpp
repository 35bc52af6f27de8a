#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pe/section_append.hpp"

namespace varnel {

// The places the loader adjusts when it moves the image: where a relocatable image keeps its
// absolute addresses. Addresses relative to the image base, ascending, each once.
struct BaseRelocations {
    bool present = false;                // the image has a non-empty base relocation directory
    std::vector<std::uint32_t> highLow;  // IMAGE_REL_BASED_HIGHLOW: a 32-bit address
    std::vector<std::uint32_t> dir64;    // IMAGE_REL_BASED_DIR64: a 64-bit address
};

// The base relocation table (data directory 5) of `file`, read strictly: blocks of PageRVA and
// BlockSize (at least 8, even, within the directory) that fill the directory exactly, entries of
// type << 12 | offset, every adjusted place inside SizeOfImage, the table itself in one
// section's data. A table that breaks one of these gives what was wrong, said for the user.
std::variant<BaseRelocations, std::string> readBaseRelocations(std::string_view file, const PeHeaders& headers);

}  // namespace varnel
