#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// The code page the comparison file's texts are in.
enum class CatCodePage { Gbk, Big5 };

// A comparison text as a translator's tool sees it: runs of UTF-8 text, and the bytes that have
// no place in one (control bytes, bytes that form no character of the code page), kept as they
// are so that they come back unchanged: XLIFF carries them as inline codes, PO as C escapes.
struct TextPiece {
    bool code = false;  // bytes to carry as they are
    std::string text;   // UTF-8 text, or the raw bytes of a code
    bool operator==(const TextPiece&) const = default;
};
using TextPieces = std::vector<TextPiece>;

// Pieces of the escaped comparison text (its escapes undone, converted to UTF-8).
TextPieces piecesOfComparisonText(std::string_view escapedText, CatCodePage codePage);

// The UTF-8 of a comparison text that is one run of text (no escapes, no bytes kept as codes),
// the one text piece piecesOfComparisonText gives (none when empty), into `utf8` without a
// piece of its own; false when the text needs pieces.
bool plainTextOfComparisonText(std::string_view escapedText, CatCodePage codePage, std::string& utf8);
// Whether the pieces are that one run of text.
bool piecesArePlainText(const TextPieces& pieces, std::string_view utf8);

// The escaped comparison text of the pieces, or false naming in `failedCharacter` the first
// character that the code page has no form for.
bool comparisonTextOfPieces(const TextPieces& pieces, CatCodePage codePage, bool escapeQuotes, std::string& out,
                            std::string& failedCharacter);

// Appends a piece, merging it with the last one of the same kind.
void appendPiece(TextPieces& pieces, bool code, std::string_view text);
bool piecesEmpty(const TextPieces& pieces);

// Whether the comparison file writes a double quote as \" (the extraction's escapeQuotes).
bool comparisonUsesEscapedQuotes(std::string_view comparisonText);

// "\x01" for the byte 0x01: how a code's bytes are shown inside an XLIFF inline code.
std::string codeBytesText(std::string_view bytes);
// The bytes of such a text; false when it is not one.
bool codeBytesOfText(std::string_view text, std::string& bytes);

}  // namespace varnel
