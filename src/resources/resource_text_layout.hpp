#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resources/resource_types.hpp"

namespace varnel::resource_layout {

// How a text slot is stored, which decides what a replacement may hold and what follows it.
enum class SlotForm : std::uint8_t {
    Utf16Terminated,  // a zero-terminated string; the terminator after it stays as it is
    Utf16OrOrdinal,   // the same where 0xFFFF first would read as an ordinal
    Utf16Counted,     // a string-table string: its count is a field, no terminator
    MessageUtf16,     // a message entry: terminator and padding after it are written anew
    MessageAnsi,
};

// One text of a resource and, for message entries, the tail (terminator, padding) after it.
struct Slot {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t tailEnd = 0;
    SlotForm form = SlotForm::Utf16Terminated;
    std::string item;
};

// Padding before an item that must begin on a DWORD: kept as it was while the item keeps its
// place modulo 4, written as zeros when it moves.
struct Alignment {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// A length, count or offset over bytes [spanStart, spanEnd) of the resource. Rebuilt as its old
// value plus the span's growth (divided by `divisor` for counts of UTF-16 units), so that a value
// that counted differently from the usual rule keeps counting that way.
struct Field {
    std::uint32_t at = 0;
    std::uint8_t width = 2;
    std::uint8_t divisor = 1;
    bool offset = false;   // the span's end is where something starts (an offset, not a length)
    bool recount = false;  // a value that follows no rule: once its span changes, units + terminator
    std::uint32_t spanStart = 0;
    std::uint32_t spanEnd = 0;
};

// A resource as the rebuild sees it: every other byte is copied.
struct Layout {
    std::vector<Slot> slots;  // in the resource's own order
    std::vector<Alignment> alignments;
    std::vector<Field> fields;
};

// Whether the pieces fit together: slots, tails and alignments apart from each other, fields
// outside all of them, spans inside the resource. A layout that fails is not accepted.
bool consistent(const Layout& layout, std::size_t resourceSize);

std::vector<ResourceText> textsOf(const Layout& layout);

// The resource with the replacements (keyed by slot start) in place, or nothing when a key names
// no slot, a replacement cannot be stored there, or a field overflows.
std::optional<std::string> rebuild(const Layout& layout, std::string_view resource,
                                   const std::map<std::uint32_t, std::string>& replacements);

}  // namespace varnel::resource_layout
