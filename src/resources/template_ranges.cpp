#include "resources/template_ranges.hpp"

#include <algorithm>
#include <variant>

#include "pe/pe_headers.hpp"
#include "resources/resource_tree.hpp"

namespace varnel {

std::vector<ByteRange> menuAndDialogRanges(std::string_view file) {
    std::vector<ByteRange> ranges;
    const std::optional<PeHeaders> headers = readPeHeaders(file);
    if (!headers) return ranges;
    const ResourceTreeRead read = readResourceTree(file, *headers);
    const auto* tree = std::get_if<ResourceTree>(&read);
    if (!tree) return ranges;
    for (const ResourceEntry& entry : tree->entries)
        if (!entry.type.named && (entry.type.id == resource_type::menu || entry.type.id == resource_type::dialog))
            ranges.push_back({entry.fileOffset, entry.fileOffset + entry.size});
    std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    return ranges;
}

bool insideAny(const std::vector<ByteRange>& ranges, std::uint64_t offset) {
    // Resources may share bytes: any range that starts at or before the offset may hold it.
    auto after = std::upper_bound(ranges.begin(), ranges.end(), offset,
                                  [](std::uint64_t value, const ByteRange& range) { return value < range.begin; });
    while (after != ranges.begin()) {
        --after;
        if (offset < after->end) return true;
    }
    return false;
}

}  // namespace varnel
