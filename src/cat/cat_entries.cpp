/*
 * Walks a comparison text once, entry by entry, and gives each entry an id that a document outside
 * can refer to: its offset, with a counter added when the offset comes back. The offset and text
 * fields are views into the given text, so that text must outlive the entries. roomNote works on
 * the finished entries and puts into words the room and description, which the reading itself
 * leaves unset.
 */
#include "cat/cat_entries.hpp"

#include <unordered_map>

#include "format/entry_reader.hpp"

namespace varnel {

std::vector<CatEntry> readCatEntries(std::string_view text) {
    std::vector<CatEntry> entries;
    entries.reserve(countComparisonEntries(text));
    // Offsets ascend in a comparison file as written: a repeated one is then the one before it.
    // The map is for files that someone put together out of order.
    std::unordered_map<std::string_view, int> seen;
    bool ascending = true;
    for (std::size_t from = 0; std::optional<FoundEntry> found = findComparisonEntry(text, from);) {
        const ComparisonEntry& entry = found->entry;
        CatEntry cat;
        cat.offsetText = entry.offsetText;
        cat.originalText = entry.originalText;
        const std::size_t lineEnd =
            static_cast<std::size_t>(entry.originalText.data() - text.data()) + entry.originalText.size();
        // Another entry's comparison line, or nothing: the text ended after the comparison line.
        const bool nextEntry = entry.originalText.empty() && !entry.translationPrefix.empty();
        const auto translationAt = static_cast<std::size_t>(entry.translationText.data() - text.data());
        // The two cases resume at different places. With another comparison line directly behind,
        // the search restarts at that line, two bytes past this one's end, because resuming at
        // found->end could skip the entry.
        if (nextEntry || translationAt >= text.size()) {
            cat.hasTranslationLine = false;
            cat.translationAt = lineEnd + 2;
            from = nextEntry ? lineEnd + 2 : found->end;
        } else {
            cat.translationText = entry.translationText;
            cat.translationAt = translationAt;
            from = found->end;
        }
        cat.id = std::string(entry.offsetText);
        if (ascending && !entries.empty()) {
            const std::string_view before = entries.back().offsetText;
            const std::string_view now = entry.offsetText;
            // Length is compared before bytes so that digits order as numbers: "99" comes before
            // "100" although its first byte is larger.
            if (now.size() < before.size() || (now.size() == before.size() && now < before)) {
                ascending = false;
                // The map starts with all earlier entries counted, so offsets 10, 20, 10 give the
                // third entry repeat 2 and the id "10-2".
                for (const CatEntry& earlier : entries) ++seen[earlier.offsetText];
            } else if (now == before) {
                cat.repeat = entries.back().repeat + 1;
            }
        }
        if (!ascending) cat.repeat = ++seen[entry.offsetText];
        if (cat.repeat > 1) cat.id.append("-").append(std::to_string(cat.repeat));
        entries.push_back(std::move(cat));
    }
    return entries;
}

std::string roomNote(const CatEntry& entry) {
    std::string note;
    if (entry.room) {
        const EntryRoom& room = *entry.room;
        note.append("可用 ").append(std::to_string(room.room)).append(" 字节（原文 ");
        note.append(std::to_string(room.originalSize)).append(" 字节");
        // A room of 10 for an original of 6 reports 4 borrowed bytes. The test also keeps the
        // unsigned difference from wrapping.
        if (room.room > room.originalSize)
            note.append("，另可借用其后 ").append(std::to_string(room.room - room.originalSize)).append(" 个零字节");
        note.append("）；不超过 ").append(std::to_string(room.characters)).append(" 个字符时一定放得下。");
    }
    if (!entry.about.empty()) note += (note.empty() ? "" : " ") + entry.about;
    return note;
}

}  // namespace varnel
