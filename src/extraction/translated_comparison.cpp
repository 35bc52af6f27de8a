/*
 * Maps an existing comparison file and searches its text for a translated entry.
 */
#include "extraction/translated_comparison.hpp"

#include <optional>

#include "format/comparison_file.hpp"
#include "format/entry_reader.hpp"
#include "platform/files.hpp"

namespace varnel {

bool holdsTranslations(const std::filesystem::path& file) {
    const std::optional<MappedFile> old = MappedFile::open(file);
    // The test of old comes first, so a failed open gives false without dereferencing an empty
    // optional.
    return old && hasTranslatedEntry(comparisonTextOf(old->bytes()));
}

}  // namespace varnel
