#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pe/section_append.hpp"
#include "platform/files.hpp"
#include "run/run_host.hpp"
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
    Malformed,               // headers that contradict themselves or the file (inconsistentHeaders)
    BadBaseRelocations,      // a base relocation table that does not read as one
    NoRoomForHeader,         // no room for one more section header before the first section's data
    Overlay,                 // bytes after the last section's data that are no symbol or certificate table
    TooLarge,                // the new section would end beyond 4 GiB, or a 32-bit address would
    DisplacementOutOfRange,  // a RIP-relative lea cannot reach the new section
};

struct RelocatedEntry {
    std::size_t entry = 0;         // index into the over-long entries
    std::uint64_t newAddress = 0;  // virtual address of the translation in the new section
    std::size_t referencesRewritten = 0;
    // File offsets of rewritten addresses that no base relocation table confirms (the image has
    // none): most likely pointers, but a value that only looks like one cannot be told apart.
    std::vector<std::uint64_t> uncertainPositions;
};

struct RelocationOutcome {
    bool applicable = false;  // the program is a PE32 or PE32+ image
    RelocationRefusal refusal = RelocationRefusal::None;
    std::string refusalDetail;              // what was found, for the message; may be empty
    std::vector<RelocatedEntry> relocated;  // in the order of the entries; empty on refusal
    bool certificateRemoved = false;
    bool baseRelocated = false;  // the image has base relocations: only the places they list were rewritten
};

// Moves the over-long translations that something refers to into a new section ".varnel" of
// `image` and points every reference at them. `original` holds the same bytes as `program`, the
// unchanged file; `image` is `original` with in-place translations written, same size. On a
// refusal, or when no entry has a reference, `image` is left as it was.
// The candidates are found in `program` exactly as the VA modes find them, but a value that
// merely equals an address is no reason to overwrite it: in an image with base relocations an
// absolute address counts only where the table lists it (HIGHLOW in PE32, DIR64 in PE32+); in
// one without, never inside the export, import, resource, exception, debug or import address
// directories, and every other one is reported as uncertain. A RIP-relative lea in code counts
// as found. A candidate whose bytes an in-place translation has changed, or that the loader does
// not load from the sections' data, is left alone.
RelocationOutcome relocateOverlongEntries(ProgramImage& image, std::string_view original, const InputFile& program,
                                          const std::vector<OverlongEntry>& entries, WriteMode mode, RunHost& host);

// The refusal's reason as the stop message says it.
std::string relocationRefusalText(RelocationRefusal refusal);
// The same with what was found.
std::string relocationRefusalText(const RelocationOutcome& outcome);
// Why no section can be added, as the relocation says it; also for the resource rebuild.
RelocationRefusal relocationRefusalOf(SectionAppendRefusal reason);
std::string sectionAppendRefusalText(const SectionAppendFailure& failure);

}  // namespace varnel
