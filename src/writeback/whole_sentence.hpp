#pragma once

#include <cstdint>
#include <string_view>

#include "pe/program_image.hpp"

namespace varnel {

// Replaces the original form that the run has just verified at `place` by the translation form,
// whatever their lengths, and returns `shift` moved by the difference, so that later entries
// are looked for where the change has moved them. No padding, borrowing or length marker; in
// UniCode mode the terminators are part of the forms and move with the text. An empty original
// form inserts the translation at its place; nothing changes when the place lies past the end.
std::int64_t replaceWholeSentence(ProgramImage& image, std::uint64_t place, std::string_view originalForm,
                                  std::string_view translationForm, std::int64_t shift);

}  // namespace varnel
