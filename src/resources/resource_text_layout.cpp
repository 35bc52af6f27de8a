#include "resources/resource_text_layout.hpp"

#include <algorithm>
#include <limits>

#include "platform/little_endian.hpp"

namespace varnel::resource_layout {
namespace {

bool isMessage(SlotForm form) { return form == SlotForm::MessageUtf16 || form == SlotForm::MessageAnsi; }

// A range of the resource written anew, and where it went.
struct Edit {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool leading = false;  // padding that belongs to what follows it
    std::uint64_t outStart = 0;
    std::uint64_t outEnd = 0;
};

struct Range {
    std::uint32_t start;
    std::uint32_t end;
};

// Where original position `p` lies in the output. An empty padding edit at `p` counts as part of
// what starts there, not of what ends there.
std::uint64_t mapPosition(const std::vector<Edit>& edits, std::uint32_t p, bool asStart) {
    const auto before = [&](const Edit& e) {
        if (e.end != p) return e.end < p;
        return !(e.start == e.end && e.leading && !asStart);
    };
    const auto next = std::partition_point(edits.begin(), edits.end(), before);
    if (next != edits.end() && next->start < p)
        return next->outStart + std::min<std::uint64_t>(p - next->start, next->outEnd - next->outStart);
    if (next == edits.begin()) return p;
    const Edit& previous = *(next - 1);
    return previous.outEnd + (p - previous.end);
}

bool validReplacement(SlotForm form, std::string_view text) {
    if (form == SlotForm::MessageAnsi) return text.find('\0') == std::string_view::npos;
    if (text.size() % 2 != 0) return false;
    if (form == SlotForm::Utf16Counted) return true;
    // A zero unit would end the text early; 0xFFFF first would turn it into an ordinal.
    for (std::size_t k = 0; k < text.size(); k += 2)
        if (loadLittleEndian<std::uint16_t>(text.data() + k) == 0) return false;
    if (form == SlotForm::Utf16OrOrdinal && !text.empty() && loadLittleEndian<std::uint16_t>(text.data()) == 0xFFFF)
        return false;
    return true;
}

void padToDword(std::string& out) { out.append((4 - out.size() % 4) % 4, '\0'); }

}  // namespace

bool consistent(const Layout& layout, std::size_t resourceSize) {
    std::vector<Range> taken;
    taken.reserve(layout.slots.size() + layout.alignments.size());
    for (const Slot& s : layout.slots) {
        if (s.start > s.end || s.end > s.tailEnd || s.tailEnd > resourceSize) return false;
        taken.push_back({s.start, s.tailEnd});
    }
    for (const Alignment& a : layout.alignments) {
        if (a.start > a.end || a.end > resourceSize) return false;
        taken.push_back({a.start, a.end});
    }
    std::sort(taken.begin(), taken.end(),
              [](const Range& x, const Range& y) { return x.start != y.start ? x.start < y.start : x.end < y.end; });
    for (std::size_t k = 1; k < taken.size(); ++k)
        if (taken[k].start < taken[k - 1].end ||
            (taken[k].start == taken[k - 1].start && taken[k].end == taken[k].start))
            return false;
    for (const Field& f : layout.fields) {
        if (f.at > resourceSize || resourceSize - f.at < f.width) return false;
        if (f.spanStart > f.spanEnd || f.spanEnd > resourceSize) return false;
        // The ranges are sorted and apart: only the first that ends after the field's start can
        // overlap it (a message table holds thousands of fields).
        const auto first =
            std::partition_point(taken.begin(), taken.end(), [&](const Range& r) { return r.end <= f.at; });
        if (first != taken.end() && first->start < f.at + f.width) return false;
    }
    return true;
}

std::vector<ResourceText> textsOf(const Layout& layout) {
    std::vector<ResourceText> texts;
    texts.reserve(layout.slots.size());
    for (const Slot& s : layout.slots)
        if (s.end > s.start) texts.push_back({s.start, s.end - s.start, s.form != SlotForm::MessageAnsi, s.item});
    return texts;
}

std::optional<std::string> rebuild(const Layout& layout, std::string_view resource,
                                   const std::map<std::uint32_t, std::string>& replacements) {
    // The slots that take a replacement, and every alignment, in the order of the resource.
    struct Piece {
        std::uint32_t start;
        std::uint32_t end;
        const Slot* slot;  // nothing: an alignment
        const std::string* text;
    };
    std::vector<Piece> pieces;
    std::size_t used = 0;
    for (const Slot& s : layout.slots) {
        if (s.end == s.start) continue;
        const auto found = replacements.find(s.start);
        if (found == replacements.end()) continue;
        if (!validReplacement(s.form, found->second)) return std::nullopt;
        pieces.push_back({s.start, s.tailEnd, &s, &found->second});
        ++used;
    }
    if (used != replacements.size()) return std::nullopt;
    for (const Alignment& a : layout.alignments) pieces.push_back({a.start, a.end, nullptr, nullptr});
    // An empty padding before a text at the same place goes first.
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& x, const Piece& y) { return x.start != y.start ? x.start < y.start : x.end < y.end; });

    std::string out;
    out.reserve(resource.size() + resource.size() / 4);
    std::vector<Edit> edits;
    edits.reserve(pieces.size() * 2);
    std::uint32_t copied = 0;
    for (const Piece& piece : pieces) {
        out.append(resource.substr(copied, piece.start - copied));
        if (piece.slot == nullptr) {
            Edit e{piece.start, piece.end, true, out.size(), 0};
            // Kept while the item keeps its place modulo 4 (so the identity holds for any padding).
            if ((out.size() - piece.start) % 4 == 0)
                out.append(resource.substr(piece.start, piece.end - piece.start));
            else
                padToDword(out);
            e.outEnd = out.size();
            edits.push_back(e);
        } else {
            const Slot& s = *piece.slot;
            Edit text{s.start, s.end, false, out.size(), 0};
            out.append(*piece.text);
            text.outEnd = out.size();
            edits.push_back(text);
            if (isMessage(s.form)) {
                Edit tail{s.end, s.tailEnd, false, out.size(), 0};
                out.append(s.form == SlotForm::MessageUtf16 ? 2 : 1, '\0');
                padToDword(out);
                tail.outEnd = out.size();
                edits.push_back(tail);
            }
        }
        copied = piece.end;
    }
    out.append(resource.substr(copied));

    for (const Field& f : layout.fields) {
        const std::uint64_t oldValue = f.width == 2 ? loadLittleEndian<std::uint16_t>(resource.data() + f.at)
                                                    : loadLittleEndian<std::uint32_t>(resource.data() + f.at);
        const std::uint64_t newSpan = mapPosition(edits, f.spanEnd, f.offset) - mapPosition(edits, f.spanStart, true);
        const std::uint64_t oldSpan = f.spanEnd - f.spanStart;
        const auto difference = static_cast<std::int64_t>(newSpan) - static_cast<std::int64_t>(oldSpan);
        if (difference % f.divisor != 0) return std::nullopt;
        std::int64_t value = static_cast<std::int64_t>(oldValue) + difference / f.divisor;
        if (f.recount && difference != 0) value = static_cast<std::int64_t>(newSpan / 2 + 1);
        const std::int64_t limit =
            f.width == 2 ? std::numeric_limits<std::uint16_t>::max() : std::numeric_limits<std::uint32_t>::max();
        if (value < 0 || value > limit) return std::nullopt;
        const std::uint64_t at = mapPosition(edits, f.at, true);
        if (f.width == 2)
            storeLittleEndian<std::uint16_t>(out.data() + at, static_cast<std::uint16_t>(value));
        else
            storeLittleEndian<std::uint32_t>(out.data() + at, static_cast<std::uint32_t>(value));
    }
    return out;
}

}  // namespace varnel::resource_layout
