#pragma once

#include <cstdint>
#include <string_view>

#include "pe/program_image.hpp"
#include "writeback/write_forms.hpp"

namespace varnel {

enum class FitOutcome { Written, Overlong };

struct FitOptions {
    WriteMode mode = WriteMode::Ascii;
    bool borrowZeroBytes = true;
    bool padWithSpaces = false;
    bool adjustLengthMarker = false;
};

// What pads a shorter translation: a space or a zero, one byte (ASCII) or one unit (UniCode).
std::string_view fillUnit(const FitOptions& options);

// Whether the original's write form stands in the image at `place`. In UniCode mode the form
// carries its terminator, so the string must be followed by a zero unit there; an empty form
// (ASCII, empty text) is always in place.
bool verifyOriginalAt(const ProgramImage& image, std::uint64_t place, std::string_view originalForm);

// The bytes a translation may take at `offset` in place of an original write form of
// `originalSize` bytes: those bytes, and with borrowing the zero bytes after them that the fitting
// may take (ASCII keeps one to end the text; a UniCode form brings its own terminator). Zero bytes
// are counted only until the room reaches `enough`: a section's padding would make it huge.
std::uint64_t roomAt(const ProgramImage& image, std::uint64_t offset, std::uint64_t originalSize,
                     const FitOptions& options, std::uint64_t enough);

// Puts the translation in place of the verified original at `offset` without changing the
// image's length: a shorter one is padded, a longer one may take over the zero bytes after the
// original, else it is Overlong and nothing changes. After a write the Delphi (ASCII) or VB
// (UniCode) length marker in front of the string is rewritten on request.
FitOutcome fitTranslation(ProgramImage& image, std::uint64_t offset, std::string_view originalForm,
                          std::string_view translationForm, const FitOptions& options);

}  // namespace varnel
