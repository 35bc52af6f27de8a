#include "resources/template_ranges.hpp"

#include <algorithm>
#include <iterator>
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
    // Resources may share bytes: overlapping ranges become one, so that a lookup sees one range.
    std::vector<ByteRange> merged;
    for (const ByteRange& range : ranges) {
        if (!merged.empty() && range.begin <= merged.back().end)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }
    return merged;
}

bool insideAny(const std::vector<ByteRange>& ranges, std::uint64_t offset) {
    const auto after =
        std::upper_bound(ranges.begin(), ranges.end(), offset,
                         [](std::uint64_t value, const ByteRange& range) { return value < range.begin; });
    return after != ranges.begin() && offset < std::prev(after)->end;
}

}  // namespace varnel
