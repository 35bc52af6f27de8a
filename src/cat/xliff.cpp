#include <string>

#include "cat/cat_formats.hpp"
#include "platform/xml_reader.hpp"

namespace varnel {
namespace {

void appendXmlText(std::string& out, std::string_view text, bool attribute) {
    std::size_t plain = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const char* replacement = nullptr;
        switch (c) {
            case '&': replacement = "&amp;"; break;
            case '<': replacement = "&lt;"; break;
            case '>': replacement = "&gt;"; break;
            // A parser turns a raw CR into LF, and in an attribute TAB and LF into spaces.
            case '\r': replacement = "&#13;"; break;
            case '"': replacement = attribute ? "&quot;" : nullptr; break;
            case '\t': replacement = attribute ? "&#9;" : nullptr; break;
            case '\n': replacement = attribute ? "&#10;" : nullptr; break;
            default: break;
        }
        if (!replacement) continue;
        out.append(text, plain, at - plain);
        out += replacement;
        plain = at + 1;
    }
    out.append(text, plain);
}

void appendXmlPieces(std::string& out, const TextPieces& pieces, std::string_view codeElement,
                     std::string_view codeIdAttribute) {
    int code = 0;
    for (const TextPiece& piece : pieces) {
        if (!piece.code) {
            appendXmlText(out, piece.text, false);
            continue;
        }
        // One inline code per byte run; its content is how the bytes read.
        out += '<';
        out += codeElement;
        out += ' ';
        out += codeIdAttribute;
        out += "=\"";
        out += std::to_string(++code);
        out += "\">";
        out += codeBytesText(piece.text);
        out += "</";
        out += codeElement;
        out += '>';
    }
}

}  // namespace

// The XLIFF helpers the TMX writer shares.
void appendXmlEscaped(std::string& out, std::string_view text, bool attribute) { appendXmlText(out, text, attribute); }
void appendXmlInline(std::string& out, const TextPieces& pieces, std::string_view codeElement,
                     std::string_view codeIdAttribute) {
    appendXmlPieces(out, pieces, codeElement, codeIdAttribute);
}

void writeXliff(const std::vector<CatEntry>& entries, const CatDocumentInfo& info, std::string& out,
                const CatSpill& spill) {
    out +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xliff version=\"1.2\" "
        R"(xmlns="urn:oasis:names:tc:xliff:document:1.2">)"
        "\n<file original=\"";
    appendXmlText(out, info.originalName, true);
    out += R"(" datatype="plaintext" source-language=")";
    appendXmlText(out, info.sourceLanguage, true);
    out += "\" target-language=\"";
    appendXmlText(out, info.targetLanguage, true);
    out += "\">\n<header><tool tool-id=\"varnel-assistant\" tool-name=\"varnel-assistant\"/></header>\n<body>\n";
    // Most texts are one run of text: written from a reused buffer, without pieces.
    std::string plain;
    const auto appendText = [&](std::string_view escapedText) {
        if (plainTextOfComparisonText(escapedText, info.codePage, plain)) {
            appendXmlText(out, plain, false);
        } else {
            appendXmlPieces(out, piecesOfComparisonText(escapedText, info.codePage), "ph", "id");
        }
    };
    for (const CatEntry& entry : entries) {
        const bool translated = entry.translated();
        out += "<trans-unit id=\"";
        appendXmlText(out, entry.id, true);
        out += "\" resname=\"";
        appendXmlText(out, entry.offsetText, true);
        out += '"';
        if (entry.room) {
            out += " maxbytes=\"" + std::to_string(entry.room->room) + "\" maxwidth=\"" +
                   std::to_string(entry.room->characters) + R"(" size-unit="char")";
        }
        out += " xml:space=\"preserve\">\n<source>";
        const std::size_t sourceAt = out.size();
        appendText(entry.originalText);
        const std::size_t sourceEnd = out.size();
        out +=
            translated ? "</source>\n<target state=\"translated\">" : "</source>\n<target state=\"needs-translation\">";
        if (translated) {
            appendText(entry.translationText);
        } else {
            out.append(out, sourceAt, sourceEnd - sourceAt);
        }
        out += "</target>\n";
        if (const std::string note = roomNote(entry); !note.empty()) {
            out += "<note from=\"varnel-assistant\">";
            appendXmlText(out, note, false);
            out += "</note>\n";
        }
        out += "</trans-unit>\n";
        if (spill && out.size() >= catSpillSize) spill(out);
    }
    out += "</body>\n</file>\n</xliff>\n";
}

bool readXliff(std::string_view document, std::vector<CatUnit>& units, std::string& error) {
    XmlPullReader reader(document);
    // Units as this program writes them take more than 128 bytes: no growth for ours.
    units.reserve(units.size() + document.size() / 128);
    XmlNode node;
    std::vector<std::string> open;  // the elements around the current node
    bool inUnit = false;
    TextPieces* into = nullptr;  // the source or target being read
    std::size_t intoDepth = 0;   // its depth in `open`
    bool inCode = false;         // inside an inline code of `into`
    std::string codeText;
    bool sawXliff = false;
    const auto fail = [&](std::string reason) {
        error = std::move(reason);
        return false;
    };
    while (reader.next(node)) {
        switch (node.kind) {
            case XmlNode::Kind::StartElement: {
                if (open.empty()) {
                    if (node.name != "xliff") return fail("not an XLIFF file (its root is <" + node.name + ">)");
                    sawXliff = true;
                }
                if (into) {
                    // Inline elements: codes carry bytes, the others (g, mrk) only wrap text.
                    if (inCode) return fail("an element inside an inline code of unit " + units.back().id);
                    if (node.name == "ph" || node.name == "bpt" || node.name == "ept" || node.name == "it") {
                        inCode = true;
                        codeText.clear();
                    }
                } else if (node.name == "trans-unit") {
                    if (inUnit) return fail("a trans-unit inside another");
                    const std::string* id = node.attribute("id");
                    if (!id) return fail("a trans-unit without an id");
                    inUnit = true;
                    units.push_back({*id, {}, std::nullopt, false});
                } else if (inUnit && open.back() == "trans-unit" && (node.name == "source" || node.name == "target")) {
                    CatUnit& unit = units.back();
                    if (node.name == "source") {
                        into = &unit.source;
                    } else {
                        unit.target.emplace();
                        into = &*unit.target;
                    }
                    into->clear();
                    intoDepth = open.size() + 1;
                }
                open.push_back(node.name);
                break;
            }
            case XmlNode::Kind::EndElement: {
                if (open.empty()) return fail("an end tag without its start");
                open.pop_back();
                if (into && inCode &&
                    (node.name == "ph" || node.name == "bpt" || node.name == "ept" || node.name == "it")) {
                    std::string bytes;
                    if (!codeBytesOfText(codeText, bytes))
                        return fail("unit " + units.back().id +
                                    " holds an inline code that this program did not write");
                    appendPiece(*into, true, bytes);
                    inCode = false;
                } else if (into && open.size() + 1 == intoDepth) {
                    into = nullptr;
                } else if (node.name == "trans-unit") {
                    inUnit = false;
                }
                break;
            }
            case XmlNode::Kind::Text:
                if (inCode) {
                    codeText += node.text;
                } else if (into) {
                    appendPiece(*into, false, node.text);
                }
                break;
        }
    }
    if (reader.failed()) return fail(reader.error());
    if (!sawXliff) return fail("not an XLIFF file");
    return true;
}

}  // namespace varnel
