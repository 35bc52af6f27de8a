#pragma once

#include <filesystem>

// The comparison file an extraction is about to replace may hold someone's translations: this
// decides whether it is copied first.
namespace varnel {

// Whether the comparison file at `file` holds translations (an entry whose translation line
// differs from its text); false when there is no file to read.
bool holdsTranslations(const std::filesystem::path& file);

}  // namespace varnel
