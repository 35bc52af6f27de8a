#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cat/cat_text.hpp"

namespace varnel {

// The room the write-back gives an entry's translation, as the check computes it.
struct EntryRoom {
    std::uint64_t room = 0;          // bytes of the write form the place holds
    std::uint64_t originalSize = 0;  // the original's write form
    std::uint64_t characters = 0;    // a character limit that always fits: room / 2 (UniCode: its terminator first)
};

// One entry of a comparison file as the exchange formats carry it.
struct CatEntry {
    std::string id;                    // the offset; a repeated offset gets "-2", "-3", ...
    int repeat = 1;                    // which of the entries of this offset it is
    std::string_view offsetText;       // into the comparison text
    std::string_view originalText;     // escaped, into the comparison text
    std::string_view translationText;  // escaped, into the comparison text; empty when it has none
    std::size_t translationAt = 0;     // where the translation line starts (or would start)
    bool hasTranslationLine = true;    // false: the text ends, or the next comparison line follows
    std::optional<EntryRoom> room;     // with a program only
    std::string about;                 // what the entry is (a resource's type, ID, language, item), if known

    bool translated() const { return hasTranslationLine && translationText != originalText; }
};

// The entries of a comparison text, as the write-back finds them; an entry whose next line is
// another entry's comparison line (its text was empty) has no translation line and does not
// swallow that entry.
std::vector<CatEntry> readCatEntries(std::string_view comparisonText);

// The note a translator reads beside a unit: the room in words, and what the entry is.
std::string roomNote(const CatEntry& entry);

}  // namespace varnel
