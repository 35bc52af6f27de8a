#include "cat/cat_formats.hpp"

namespace varnel {

void appendXmlEscaped(std::string& out, std::string_view text, bool attribute);
void appendXmlInline(std::string& out, const TextPieces& pieces, std::string_view codeElement,
                     std::string_view codeIdAttribute);

void writeTmx(const std::vector<CatEntry>& entries, const CatDocumentInfo& info, std::string& out,
              const CatSpill& spill) {
    out +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tmx version=\"1.4\">\n<header creationtool=\"varnel-assistant\" "
        "creationtoolversion=\"1.20\" segtype=\"block\" o-tmf=\"varnel\" adminlang=\"en\" srclang=\"";
    appendXmlEscaped(out, info.sourceLanguage, true);
    out += "\" datatype=\"plaintext\"/>\n<body>\n";
    for (const CatEntry& entry : entries) {
        if (!entry.translated()) continue;
        out += "<tu tuid=\"";
        appendXmlEscaped(out, entry.id, true);
        out += "\"><tuv xml:lang=\"";
        appendXmlEscaped(out, info.sourceLanguage, true);
        out += "\"><seg>";
        appendXmlInline(out, piecesOfComparisonText(entry.originalText, info.codePage), "ph", "x");
        out += "</seg></tuv><tuv xml:lang=\"";
        appendXmlEscaped(out, info.targetLanguage, true);
        out += "\"><seg>";
        appendXmlInline(out, piecesOfComparisonText(entry.translationText, info.codePage), "ph", "x");
        out += "</seg></tuv></tu>\n";
        if (spill && out.size() >= catSpillSize) spill(out);
    }
    out += "</body>\n</tmx>\n";
}

}  // namespace varnel
