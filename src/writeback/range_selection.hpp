#pragma once

#include <cstddef>
#include <string_view>

#include "format/entry_reader.hpp"
#include "run/result.hpp"
#include "run/run_host.hpp"

namespace varnel {

// The entries a run works on: `count` entries, the first of them found by searching the text from
// position `from` on.
struct EntrySelection {
    std::size_t from = 0;
    std::size_t count = 0;
};

// The range of entries between the entry numbered `rangeMin` and the one numbered `rangeMax` (the
// numbers in front of the comparison lines' colons). Both must occur in the file, the minimum's
// entry before the maximum's; a later entry numbered like the minimum moves the start. Pending
// events are processed after each entry scanned. A range that is not there stops the run as an
// invalid choice; a bound that is empty or no decimal number with the message that asks for a
// valid range.
Result<EntrySelection> selectEntryRange(std::string_view text, std::string_view rangeMin, std::string_view rangeMax,
                                        RunHost& host);

}  // namespace varnel
