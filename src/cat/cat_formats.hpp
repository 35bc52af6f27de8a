#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cat/cat_entries.hpp"
#include "cat/cat_text.hpp"

namespace varnel {

// The exchange formats of translators' tools.
enum class CatFormat { Xliff, Po, Tmx };

struct CatDocumentInfo {
    std::string originalName;  // the comparison file's name
    std::string sourceLanguage = "en";
    std::string targetLanguage = "zh-CN";
    CatCodePage codePage = CatCodePage::Gbk;
};

// Takes what a writer has collected and empties it: a large document goes to its file in pieces
// rather than held whole (fresh memory costs a page fault per page).
using CatSpill = std::function<void(std::string&)>;
// How much a writer collects before it spills: a few of the staged file's 64 KiB blocks.
inline constexpr std::size_t catSpillSize = std::size_t{1} << 20;

// Writers; each appends the whole document (UTF-8) to `out`, spilling it as it grows when given
// a spill.
// XLIFF 1.2: one trans-unit per entry, a target in every one (a copy of the source, marked
// needs-translation, when the entry is untranslated); maxbytes, maxwidth and a note with a room.
void writeXliff(const std::vector<CatEntry>& entries, const CatDocumentInfo& info, std::string& out,
                const CatSpill& spill = {});
// PO: msgctxt the id, msgstr the translation or empty; the room as a comment and Weblate's
// max-length flag. Entries with an empty text are left out: gettext has no such message.
void writePo(const std::vector<CatEntry>& entries, const CatDocumentInfo& info, std::string& out,
             const CatSpill& spill = {});
// TMX 1.4: the translated entries only.
void writeTmx(const std::vector<CatEntry>& entries, const CatDocumentInfo& info, std::string& out,
              const CatSpill& spill = {});

// One unit of a translated file, as the readers give it.
struct CatUnit {
    std::string id;
    TextPieces source;
    std::optional<TextPieces> target;  // none: the unit has no target
    bool fuzzy = false;                // PO: marked fuzzy
};

// Readers; false with a reason (and where the parser knows it, the line) in `error`.
bool readXliff(std::string_view document, std::vector<CatUnit>& units, std::string& error);
bool readPo(std::string_view document, std::vector<CatUnit>& units, std::string& error);

}  // namespace varnel
