#pragma once

#include <cstdint>
#include <filesystem>

// The comparison file an extraction is about to replace may hold someone's translations: these
// decide whether it is copied first.
namespace varnel {

// Files from this size on are checked in two halves, on two threads.
inline constexpr std::int64_t halvedCheckSize = std::int64_t{4} << 20;

// Whether the comparison file at `file` holds translations (an entry whose translation line
// differs from its text); false when there is no file to read. A file of `halvedFrom` bytes or
// more is walked as two halves at once, each answering for its part.
bool holdsTranslations(const std::filesystem::path& file, std::int64_t halvedFrom = halvedCheckSize);

// Whether the file is in the system's cache, as far as it can tell: its check then costs
// processor time alone, no waiting for the disk.
bool comparisonFileIsCached(const std::filesystem::path& file);

}  // namespace varnel
