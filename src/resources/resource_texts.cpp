#include "resources/resource_texts.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/little_endian.hpp"
#include "resources/resource_text_layout.hpp"

namespace varnel {
namespace {

using resource_layout::Alignment;
using resource_layout::Field;
using resource_layout::Layout;
using resource_layout::Slot;
using resource_layout::SlotForm;

std::uint32_t alignToDword(std::uint32_t position) { return (position + 3) & ~std::uint32_t{3}; }

// Reads fields of a resource; a read outside it fails the whole reading and returns zero, so that
// the loops below end at the next check.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }

    std::uint16_t word(std::uint64_t at) {
        const auto value = readLittleEndian<std::uint16_t>(bytes_, at);
        if (!value) fail();
        return value.value_or(0);
    }
    std::uint32_t dword(std::uint64_t at) {
        const auto value = readLittleEndian<std::uint32_t>(bytes_, at);
        if (!value) fail();
        return value.value_or(0);
    }

    // Where the zero unit ending the UTF-16 string at `at` stands, before `limit`.
    std::uint32_t terminator(std::uint32_t at, std::uint32_t limit) {
        for (std::uint64_t p = at; ok_ && p + 2 <= limit; p += 2)
            if (bytes_[p] == 0 && bytes_[p + 1] == 0) return static_cast<std::uint32_t>(p);
        fail();
        return limit;
    }

    // Past a name-or-ordinal field (a menu, a class): 0xFFFF and a number, or a string.
    std::uint32_t skipNameOrOrdinal(std::uint32_t at) {
        if (word(at) == 0xFFFF) return at + 4;
        return terminator(at, size()) + 2;
    }

    std::u16string utf16(std::uint32_t start, std::uint32_t end) const {
        std::u16string text((end - start) / 2, u'\0');
        for (std::size_t k = 0; k < text.size(); ++k)
            text[k] = static_cast<char16_t>(loadLittleEndian<std::uint16_t>(bytes_.data() + start + 2 * k));
        return text;
    }

private:
    std::string_view bytes_;
    bool ok_ = size() == bytes_.size();  // a resource of 4 GiB or more has no 32-bit offsets
};

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// For notes only: a lone surrogate becomes U+FFFD.
std::string utf8(std::u16string_view text) {
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const std::uint32_t unit = text[k];
        if (unit >= 0xD800 && unit < 0xDC00 && k + 1 < text.size() && text[k + 1] >= 0xDC00 && text[k + 1] < 0xE000) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[k + 1] - 0xDC00u));
            ++k;
        } else {
            appendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        }
    }
    return out;
}

void addText(Layout& layout, std::uint32_t start, std::uint32_t end, SlotForm form, std::string item) {
    if (end > start) layout.slots.push_back({start, end, end, form, std::move(item)});
}

// Sixteen strings, each a count of UTF-16 units and the units.
std::optional<Layout> stringTableLayout(const ResourceKey& name, Cursor& in) {
    Layout layout;
    const bool numbered = !name.named && name.id > 0;
    std::uint32_t at = 0;
    for (std::uint32_t index = 0; index < 16 && in.ok(); ++index) {
        const std::uint32_t count = in.word(at);
        const std::uint32_t start = at + 2;
        const std::uint32_t end = start + 2 * count;
        if (end > in.size()) in.fail();
        if (count > 0 && in.ok()) {
            const std::uint32_t id = numbered ? (name.id - 1u) * 16 + index : index;
            addText(layout, start, end, SlotForm::Utf16Counted, std::to_string(id));
            layout.fields.push_back({.at = at, .width = 2, .divisor = 2, .spanStart = start, .spanEnd = end});
        }
        at = end;
    }
    if (!in.ok()) return std::nullopt;
    return layout;
}

namespace menu_flag {
constexpr std::uint16_t popup = 0x10;
constexpr std::uint16_t end = 0x80;
constexpr std::uint16_t exPopup = 0x01;
}  // namespace menu_flag

// MENU (version 0) and MENUEX (version 1): items in a row, a popup's items after it, the last
// item of each level flagged. `parentEnds` holds, for each open popup, whether it ended its own
// level too; kept on the heap, as a resource can nest thousands deep.
std::optional<Layout> menuLayout(Cursor& in) {
    Layout layout;
    const std::uint16_t version = in.word(0);
    const bool extended = version == 1;
    if (version > 1) return std::nullopt;
    std::uint32_t at = 4 + std::uint32_t{in.word(2)};
    std::vector<bool> parentEnds;
    while (in.ok()) {
        std::optional<Alignment> padding;  // MENUEX: before the next item, if one follows
        bool popup = false;
        bool last = false;
        std::uint32_t id = 0;
        if (extended) {
            id = in.dword(at + 8);
            const std::uint16_t info = in.word(at + 12);
            popup = (info & menu_flag::exPopup) != 0;
            last = (info & menu_flag::end) != 0;
            const std::uint32_t end = in.terminator(at + 14, in.size());
            addText(layout, at + 14, end, SlotForm::Utf16Terminated, popup ? "popup" : std::to_string(id));
            const std::uint32_t next = alignToDword(end + 2);
            padding = Alignment{end + 2, std::min(next, in.size())};
            at = popup ? next + 4 : next;  // a popup's help ID
        } else {
            const std::uint16_t flags = in.word(at);
            popup = (flags & menu_flag::popup) != 0;
            last = (flags & menu_flag::end) != 0;
            at += 2;
            if (!popup) {
                id = in.word(at);
                at += 2;
            }
            const std::uint32_t end = in.terminator(at, in.size());
            addText(layout, at, end, SlotForm::Utf16Terminated, popup ? "popup" : std::to_string(id));
            at = end + 2;
        }
        if (!in.ok()) break;
        if (popup || !last) {
            if (padding) layout.alignments.push_back(*padding);
            if (popup) parentEnds.push_back(last);
            continue;
        }
        // This level ends, and with it every popup that was the last of its own level.
        bool finished = true;
        while (!parentEnds.empty()) {
            const bool parentLast = parentEnds.back();
            parentEnds.pop_back();
            if (!parentLast) {
                finished = false;
                break;
            }
        }
        if (finished) break;
        if (padding) layout.alignments.push_back(*padding);
    }
    if (!in.ok()) return std::nullopt;
    return layout;
}

constexpr std::uint32_t dialogSetFont = 0x40;

// DLGTEMPLATE or DLGTEMPLATEEX: a header, the menu, class and caption, the font, then the
// controls, each on a DWORD with its class, its text (or an ordinal) and its creation data.
std::optional<Layout> dialogLayout(Cursor& in) {
    Layout layout;
    const bool extended = in.word(0) == 1 && in.word(2) == 0xFFFF;
    const std::uint32_t style = in.dword(extended ? 12 : 0);
    const std::uint16_t controls = in.word(extended ? 16 : 8);
    std::uint32_t at = extended ? 26 : 18;
    at = in.skipNameOrOrdinal(at);  // menu
    at = in.skipNameOrOrdinal(at);  // class
    const std::uint32_t captionEnd = in.terminator(at, in.size());
    addText(layout, at, captionEnd, SlotForm::Utf16Terminated, "caption");
    at = captionEnd + 2;
    if ((style & dialogSetFont) != 0) at = in.terminator(at + (extended ? 6 : 2), in.size()) + 2;
    for (std::uint32_t k = 0; k < controls && in.ok(); ++k) {
        const std::uint32_t start = alignToDword(at);
        layout.alignments.push_back({at, std::min(start, in.size())});
        const std::uint32_t id = extended ? in.dword(start + 20) : in.word(start + 16);
        at = in.skipNameOrOrdinal(start + (extended ? 24 : 18));  // class
        if (in.word(at) == 0xFFFF) {
            at += 4;
        } else {
            const std::uint32_t end = in.terminator(at, in.size());
            addText(layout, at, end, SlotForm::Utf16OrOrdinal, std::to_string(id));
            at = end + 2;
        }
        at += 2 + std::uint32_t{in.word(at)};  // creation data
        if (at > in.size()) in.fail();
    }
    if (!in.ok()) return std::nullopt;
    return layout;
}

// VS_VERSIONINFO: blocks of wLength, wValueLength, wType, a key and a value, their children on
// DWORDs after it. Only StringFileInfo's tables are opened; the rest is copied whole.
class VersionReader {
public:
    VersionReader(Cursor& in, Layout& layout) : in_(in), layout_(layout) {}

    enum class Level { Root, StringFileInfo, StringTable, String, Other };

    std::uint32_t block(std::uint32_t start, std::uint32_t limit, Level level) {
        const std::uint32_t length = in_.word(start);
        const std::uint32_t valueLength = in_.word(start + 2);
        const std::uint16_t type = in_.word(start + 4);
        const std::uint32_t end = start + length;
        if (length < 6 || end > limit) in_.fail();
        if (!in_.ok()) return limit;
        if (level == Level::Other) return end;
        const std::uint32_t keyEnd = in_.terminator(start + 6, end);
        if (!in_.ok()) return limit;
        const std::u16string key = in_.utf16(start + 6, keyEnd);
        if (level == Level::Root && key != u"VS_VERSION_INFO") in_.fail();
        layout_.fields.push_back({.at = start, .width = 2, .spanStart = start, .spanEnd = end});
        const std::uint32_t valueStart = alignToDword(keyEnd + 2);
        if (level == Level::String) {
            if (valueLength == 0 || valueStart >= end) return end;
            const std::uint32_t textEnd = in_.terminator(valueStart, end);
            if (!in_.ok() || textEnd == valueStart) return end;
            addText(layout_, valueStart, textEnd, SlotForm::Utf16Terminated, utf8(key));
            // Windows counts characters with the terminator; some tools count bytes, or leave it
            // out. A value that fits none of these is written as Windows would once it changes.
            const std::uint32_t bytes = textEnd - valueStart;
            const bool characters = valueLength == bytes / 2 || valueLength == bytes / 2 + 1;
            const bool inBytes = valueLength == bytes || valueLength == bytes + 2;
            layout_.fields.push_back({.at = start + 2,
                                      .width = 2,
                                      .divisor = static_cast<std::uint8_t>(characters || !inBytes ? 2 : 1),
                                      .recount = !characters && !inBytes,
                                      .spanStart = valueStart,
                                      .spanEnd = textEnd});
            return end;
        }
        const Level childLevel = level == Level::StringFileInfo ? Level::StringTable
                                 : level == Level::StringTable  ? Level::String
                                                                : Level::Other;
        std::uint32_t previous = valueStart + (type == 1 ? 2 * valueLength : valueLength);
        for (std::uint32_t child = alignToDword(previous); child < end && in_.ok(); child = alignToDword(previous)) {
            layout_.alignments.push_back({previous, child});
            previous = block(child, end, level == Level::Root ? rootChild(child, end) : childLevel);
        }
        // The last child's padding inside this block: where the child's length changes, the
        // block must still end on the DWORD after it, or a reader looks for another child there.
        if (previous < end) layout_.alignments.push_back({previous, end});
        return end;
    }

private:
    // The root's children are StringFileInfo (opened) and VarFileInfo (copied).
    Level rootChild(std::uint32_t start, std::uint32_t limit) {
        constexpr std::u16string_view key = u"StringFileInfo";
        const std::uint64_t keyEnd = start + 6 + 2 * (key.size() + 1);
        if (keyEnd > limit) return Level::Other;
        return in_.utf16(start + 6, static_cast<std::uint32_t>(keyEnd)) == std::u16string(key.data(), key.size() + 1)
                   ? Level::StringFileInfo
                   : Level::Other;
    }

    Cursor& in_;
    Layout& layout_;
};

std::optional<Layout> versionLayout(Cursor& in) {
    Layout layout;
    VersionReader reader(in, layout);
    reader.block(0, in.size(), VersionReader::Level::Root);
    if (!in.ok()) return std::nullopt;
    return layout;
}

constexpr std::uint16_t messageUnicode = 0x0001;

// MESSAGE_RESOURCE_DATA: blocks of consecutive IDs, each with the offset of its entries; an entry
// is its length (with header and padding), its flags and the text with its terminator.
std::optional<Layout> messageTableLayout(Cursor& in, std::string_view bytes) {
    Layout layout;
    const std::uint32_t blocks = in.dword(0);
    if (blocks > in.size() / 12) return std::nullopt;
    std::uint64_t entriesLeft = in.size() / 4;  // entries cannot overlap: no more than this many
    // Every entry, empty ones too: one inside another (or inside the blocks) would change with it.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries = {{0, 4 + 12 * blocks}};
    for (std::uint32_t b = 0; b < blocks && in.ok(); ++b) {
        const std::uint32_t header = 4 + 12 * b;
        const std::uint32_t low = in.dword(header);
        const std::uint32_t high = in.dword(header + 4);
        std::uint32_t at = in.dword(header + 8);
        if (high < low || std::uint64_t{high} - low + 1 > entriesLeft) in.fail();
        if (!in.ok()) break;
        entriesLeft -= std::uint64_t{high} - low + 1;
        layout.fields.push_back({.at = header + 8, .width = 4, .offset = true, .spanStart = 0, .spanEnd = at});
        for (std::uint64_t id = low; id <= high && in.ok(); ++id) {
            const std::uint32_t length = in.word(at);
            const std::uint16_t flags = in.word(at + 2);
            const std::uint32_t end = at + length;
            if (length < 4 || end > in.size() || flags > messageUnicode) in.fail();
            if (!in.ok()) break;
            entries.emplace_back(at, end);
            const std::uint32_t start = at + 4;
            std::uint32_t textEnd = start;
            if (flags == messageUnicode) {
                while (textEnd + 2 <= end && (bytes[textEnd] != 0 || bytes[textEnd + 1] != 0)) textEnd += 2;
            } else {
                const void* zero = std::memchr(bytes.data() + start, 0, end - start);
                textEnd = zero ? static_cast<std::uint32_t>(static_cast<const char*>(zero) - bytes.data()) : end;
            }
            if (textEnd > start) {
                char item[16];
                std::snprintf(item, sizeof item, "0x%08X", static_cast<unsigned>(id));
                const SlotForm form = flags == messageUnicode ? SlotForm::MessageUtf16 : SlotForm::MessageAnsi;
                layout.slots.push_back({start, textEnd, end, form, item});
                layout.fields.push_back({.at = at, .width = 2, .spanStart = at, .spanEnd = end});
            }
            at = end;
        }
    }
    std::sort(entries.begin(), entries.end());
    for (std::size_t k = 1; k < entries.size() && in.ok(); ++k)
        if (entries[k].first < entries[k - 1].second) in.fail();
    if (!in.ok()) return std::nullopt;
    return layout;
}

// The layout of a resource whose texts this tool knows; an empty one for other types.
std::optional<Layout> layoutOf(const ResourceKey& type, const ResourceKey& name, std::string_view resource) {
    if (type.named) return Layout{};
    Cursor in(resource);
    if (!in.ok()) return std::nullopt;
    std::optional<Layout> layout;
    switch (type.id) {
        case resource_type::stringTable: layout = stringTableLayout(name, in); break;
        case resource_type::menu: layout = menuLayout(in); break;
        case resource_type::dialog: layout = dialogLayout(in); break;
        case resource_type::version: layout = versionLayout(in); break;
        case resource_type::messageTable: layout = messageTableLayout(in, resource); break;
        default: return Layout{};
    }
    if (layout && !resource_layout::consistent(*layout, resource.size())) return std::nullopt;
    return layout;
}

}  // namespace

std::optional<std::vector<ResourceText>> resourceTexts(const ResourceKey& type, const ResourceKey& name,
                                                       std::string_view resource) {
    const std::optional<Layout> layout = layoutOf(type, name, resource);
    if (!layout) return std::nullopt;
    return resource_layout::textsOf(*layout);
}

std::optional<std::string> rebuildResource(const ResourceKey& type, const ResourceKey& name, std::string_view resource,
                                           const std::map<std::uint32_t, std::string>& replacements) {
    const std::optional<Layout> layout = layoutOf(type, name, resource);
    if (!layout) return std::nullopt;
    return resource_layout::rebuild(*layout, resource, replacements);
}

}  // namespace varnel
