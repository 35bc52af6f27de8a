#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pe/program_image.hpp"
#include "run/result.hpp"
#include "writeback/writeback_run.hpp"

namespace varnel {

// A text that the program's own structures locate (a resource's text, a .NET user string), by
// the file offset of its first character.
struct StructuredPlace {
    std::uint32_t byteLength = 0;  // of the text alone, as the program holds it
    bool utf16 = true;             // false: an ANSI message-table text
};

// Every such text of a program, read for the methods "资源" and ".NET". The structures themselves
// stay behind the pointer: only this file and its implementation know them.
class StructuredPlaces {
public:
    StructuredPlaces();
    StructuredPlaces(StructuredPlaces&&) noexcept;
    StructuredPlaces& operator=(StructuredPlaces&&) noexcept;
    ~StructuredPlaces();

    // Reads the program's resource tree and the texts of every resource ("资源"), or its
    // user-string heap (".NET"). A program without them, or with malformed ones, stops the run.
    static Result<StructuredPlaces> read(WriteMethod method, std::string_view program, const std::string& programPath);

    const StructuredPlace* at(std::uint64_t offset) const;

    // ".NET": the bytes that replace the user string at `offset` in place, from its blob's first
    // byte (`blobStart`) to the blob's end, or none when the translation's `units` (UTF-16LE) do
    // not fit; `room` is the translation's room in bytes either way.
    struct InPlace {
        std::uint64_t blobStart = 0;
        std::string bytes;
    };
    std::optional<InPlace> inPlace(std::uint64_t offset, std::string_view units, std::uint64_t& room) const;

    // After the entries: "资源" rebuilds every resource a translation names (texts keyed by
    // offset, UTF-16LE without terminator or ANSI bytes) and places the new tree; ".NET" clears
    // the strong-name flag of a changed assembly that carries one.
    struct Finish {
        std::size_t resourcesRebuilt = 0;
        bool certificateRemoved = false;
        bool strongNameCleared = false;
    };
    Result<Finish> finish(ProgramImage& image, std::string_view program,
                          const std::map<std::uint64_t, std::string>& translations,
                          const WriteBackOptions& options) const;

private:
    struct Structures;
    std::unique_ptr<Structures> structures_;
    std::unordered_map<std::uint64_t, StructuredPlace> places_;
};

}  // namespace varnel
