#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "run/run_host.hpp"

namespace varnel {

// The write-back methods, in the order of the window's list. ASCII and UniCode write each text
// in place; "资源" rebuilds the resource section with the texts at any length; ".NET" rewrites
// user-string blobs in place.
enum class WriteMethod : std::uint8_t { Ascii = 0, Unicode = 1, Resources = 2, DotNet = 3 };

// What the write-back button hands over, taken once when the run starts.
struct WriteBackOptions {
    std::string programPath, comparisonPath;
    bool padWithSpaces = false, wholeSentence = false, adjustLengthMarker = false, useRange = false;
    std::string rangeMin, rangeMax;  // as typed
    WriteMethod method = WriteMethod::Ascii;
    bool borrowZeroBytes = true, backupOriginal = true;
    // "资源": the language the translated resources are stored under; without it, each replaces
    // the resource its texts came from.
    std::optional<std::uint16_t> asLanguage;
    // Over-long translations that something refers to go into a new section of a PE32/PE32+
    // program, their references repointed; not with whole sentences or length markers.
    bool relocateOverlong = false;
    // Nothing is written while an entry has an error that may crash the program (a printf
    // conversion or a format item that differs from its text).
    bool strict = false;
    // The original bytes come from PROGRAM.BAK, when every selected entry verifies there, and the
    // result replaces PROGRAM; the .BAK stays the original. For a program that already holds
    // translations.
    bool fromOriginal = false;
    // The window keeps an undo copy for its restore button, under the name it holds (without one
    // the run stops before it changes anything); the command line has no use for one and leaves
    // the window's alone.
    bool makeUndoCopy = true;
    std::filesystem::path undoCopyPath;
};

// Checks the inputs in their fixed order, verifies and places every selected entry in memory,
// and only when all have passed writes the report, the backup, the undo copy and then the
// program file. Shows exactly one message.
RunOutcome runWriteBack(const WriteBackOptions& options, RunHost& host);

// The write-back method and length-marker box that the comparison file's name stands for.
struct WriteBackSettings {
    WriteMethod method;
    bool adjustLengthMarker;
};
WriteBackSettings writeBackSettingsForComparisonPath(std::string_view path);

}  // namespace varnel
