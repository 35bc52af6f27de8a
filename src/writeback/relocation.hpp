#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "platform/run_host.hpp"
#include "writeback/write_forms.hpp"

namespace varnel {

class ProgramImage;

// An entry whose translation did not fit in place.
struct OverlongEntry {
    std::uint64_t offset = 0;
    std::string translationForm;  // its write form (UniCode: with the two-byte terminator)
};

enum class RelocationRefusal {
    None,
    Malformed,               // headers that no section can be added to (alignments, sections beyond the file)
    NoRoomForHeader,         // no room for one more section header before the first section's data
    Overlay,                 // bytes after the last section's data that are not a certificate table
    TooLarge,                // the new section would end beyond 4 GiB, or a 32-bit address would
    DisplacementOutOfRange,  // a RIP-relative lea cannot reach the new section
};

struct RelocatedEntry {
    std::size_t entry = 0;           // index into the over-long entries
    std::uint64_t newAddress = 0;    // virtual address of the translation in the new section
    std::size_t referencesRewritten = 0;
};

struct RelocationOutcome {
    bool applicable = false;  // the program is a PE32 or PE32+ image
    RelocationRefusal refusal = RelocationRefusal::None;
    std::vector<RelocatedEntry> relocated;  // in the order of the entries; empty on refusal
    bool certificateRemoved = false;
};

// Moves the over-long translations that something refers to into a new section ".varnel" of
// `image` and points every reference (found in `program`, the unchanged file, exactly as the VA
// modes find them) at them. `original` holds the same bytes as `program`; `image` is `original`
// with in-place translations written, same size. On a refusal, or when no entry has a reference,
// `image` is left as it was. A reference whose bytes an in-place translation has changed, or
// that lies outside the sections' data, is string data rather than an address and is left alone.
RelocationOutcome relocateOverlongEntries(ProgramImage& image, std::string_view original, const InputFile& program,
                                          const std::vector<OverlongEntry>& entries, WriteMode mode, RunHost& host);

// The refusal's reason as the stop message says it.
std::string relocationRefusalText(RelocationRefusal refusal);

}  // namespace varnel
