#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "extraction/extraction_options.hpp"
#include "format/comparison_file.hpp"

namespace varnel {

// A text whose place a program's own structures give (a resource, a .NET user string): its
// first byte's file offset and its bytes, UTF-16LE or, for `utf16` false, single- and double-byte
// code-page bytes.
struct LocatedText {
    std::uint64_t offset = 0;
    std::string_view bytes;
    bool utf16 = true;
};

// Writes every text that qualifies as a whole, converted as the UniCode modes convert (an ANSI
// text as the ASCII modes take it), with the same encoding boxes and minimum length. The texts
// come in the order of the structures that hold them.
void emitLocatedTexts(std::span<const LocatedText> texts, const ExtractionOptions& options, ComparisonWriter& writer);

}  // namespace varnel
