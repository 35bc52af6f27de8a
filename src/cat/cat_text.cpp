/*
 * Turns the escaped text of a comparison file into runs of UTF-8 text and raw bytes, and back. On
 * the way out the escapes are undone and double-byte pairs are looked up in a table; a pair the
 * table does not hold becomes a code. On the way back the pieces are first joined as bytes of the
 * code page, then escaped, so the two directions share one set of byte ranges and one pair table.
 * The tables are built on first use and kept for the life of the process. A quicker path handles a
 * text without escapes or codes.
 */
#include "cat/cat_text.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "format/entry_reader.hpp"
#include "format/text_encoding.hpp"
#include "platform/code_page_936.hpp"
#include "writeback/write_forms.hpp"

namespace varnel {
namespace {

// A lead byte makes a pair only together with a byte that passes isTrail; 0x80 and 0xFF are
// outside the range and end up as codes.
constexpr bool isLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
// The range includes ASCII letters and the backslash 0x5C, so a scan must go pair by pair: the
// second byte of a pair looks like ordinary text when seen alone.
constexpr bool isTrail(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

// What each double-byte pair of a code page reads as: its UTF-16 unit, or 0 when the pair is no
// character or does not come back as itself (such bytes travel as a code, so that they return
// unchanged). Built once from the system's converter, a lead byte's pairs in one call. For BIG5,
// which has no table of forms here, the forms are the pairs read (the first pair of a unit).
struct PairTable {
    // Indexed by the pair as lead << 8 | trail, so the bytes 0x81 0x40 are at 0x8140.
    std::array<std::uint16_t, 65536> unit{};
    // Indexed by the UTF-16 unit; it stays all zero in the GBK table, whose reverse direction uses
    // the code page 936 table.
    std::array<std::uint16_t, 65536> form{};  // BIG5: the pair of a unit, 0 when none
};

// Takes one UTF-16 unit of at most 0xFFFF that is no surrogate, which buildPairs ensures, so three
// bytes are enough. For 0x4E2D the bytes are E4 B8 AD.
void appendUtf8(std::string& out, std::uint32_t unit) {
    if (unit < 0x80) {
        out.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
        out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
}

// The table is 256 KB, so it is made on the heap. An entry is filled in only after the pair has
// been shown to survive the trip to Unicode and back.
std::unique_ptr<PairTable> buildPairs(CatCodePage codePage) {
    auto table = std::make_unique<PairTable>();
    const bool gbk = codePage == CatCodePage::Gbk;
    const CodePage936Table* forms = gbk ? &codePage936Table() : nullptr;
    std::string pairs;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        pairs.clear();
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            pairs.push_back(static_cast<char>(lead));
            pairs.push_back(static_cast<char>(trail));
        }
        // Entry k is the UTF-16LE of pair k. The 190 pairs of a lead byte take 380 bytes, and one
        // unit for each pair takes 380 bytes too, so equal sizes let the result be cut at 2 * k.
        std::vector<std::string> units;
        const std::string whole = gbk ? codePage936ToUtf16le(pairs) : codePage950ToUtf16le(pairs);
        // A pair that is no character may swallow its neighbour's byte: then pair by pair.
        for (std::size_t k = 0; k < pairs.size() / 2; ++k)
            units.push_back(whole.size() == pairs.size() ? whole.substr(2 * k, 2)
                                                         : (gbk ? codePage936ToUtf16le(pairs.substr(2 * k, 2))
                                                                : codePage950ToUtf16le(pairs.substr(2 * k, 2))));
        for (std::size_t k = 0; k < units.size(); ++k) {
            // A pair that gives no unit, or more than one, keeps its 0 and travels as a code.
            if (units[k].size() != 2) continue;
            // The converter's result is low byte first, while the pair below is put together high
            // byte first, in the order of the file.
            const auto unit = static_cast<std::uint16_t>(static_cast<unsigned char>(units[k][0]) |
                                                         static_cast<unsigned char>(units[k][1]) << 8);
            const auto pair = static_cast<std::uint16_t>(static_cast<unsigned char>(pairs[2 * k]) << 8 |
                                                         static_cast<unsigned char>(pairs[2 * k + 1]));
            // ASCII results, the replacement character and lone surrogates would not lead back to
            // this pair.
            if (unit < 0x80 || unit == 0xFFFD || (unit >= 0xD800 && unit <= 0xDFFF)) continue;
            if (gbk) {
                const CodePage936Bytes& form = (*forms)[unit];
                // Several pairs may read as the same unit; just the one the table writes for that
                // unit is text, as another would come back changed.
                if (form.length != 2 || (form.bytes[0] << 8 | form.bytes[1]) != pair) continue;
            } else {
                // Pairs come in ascending order, so the lowest pair of a unit becomes its form and
                // later duplicates stay codes.
                if (table->form[unit] == 0) table->form[unit] = pair;
                if (table->form[unit] != pair) continue;
            }
            table->unit[pair] = unit;
        }
    }
    return table;
}

// The reference stays valid until the program ends. call_once lets threads ask at the same time,
// and a table that is not asked for is not built.
const PairTable& pairTable(CatCodePage codePage) {
    static std::once_flag onceGbk, onceBig5;
    static std::unique_ptr<PairTable> gbk, big5;
    if (codePage == CatCodePage::Big5) {
        std::call_once(onceBig5, [] { big5 = buildPairs(CatCodePage::Big5); });
        return *big5;
    }
    std::call_once(onceGbk, [] { gbk = buildPairs(CatCodePage::Gbk); });
    return *gbk;
}

// One UTF-8 character in BIG5, from the pairs read.
bool appendUtf8AsBig5(std::string& out, std::string_view character) {
    // The character must not be empty, and the caller has dealt with ASCII. Four-byte characters
    // lie above 0xFFFF, past the end of the form array; the validity check also catches a
    // character cut off at the end of its piece.
    const auto lead = static_cast<unsigned char>(character[0]);
    if (lead >= 0xF0 || !isValidUtf8(character)) return false;
    // The lead byte's payload bits come first, then six from each byte after it: E4 B8 AD gives
    // 0x4, 0x138 and 0x4E2D.
    std::uint32_t unit = lead >= 0xE0 ? lead & 0x0F : lead & 0x1F;
    for (std::size_t k = 1; k < character.size(); ++k)
        unit = unit << 6 | (static_cast<unsigned char>(character[k]) & 0x3F);
    const std::uint16_t pair = pairTable(CatCodePage::Big5).form[unit];
    if (pair == 0) return false;
    out.push_back(static_cast<char>(pair >> 8));
    out.push_back(static_cast<char>(pair & 0xFF));
    return true;
}

// A byte that every format carries as text. A CR is not: XML turns a raw one into LF, and tools
// that read "&#13;" write it back raw.
constexpr bool isTextByte(unsigned char byte) { return byte == 0x09 || byte == 0x0A || (byte >= 0x20 && byte != 0x7F); }

}  // namespace

namespace {

// Keeps two rules that piecesArePlainText relies on: no piece is empty, and neighbours differ in
// kind.
void appendRun(TextPieces& pieces, bool code, std::string_view text) {
    if (text.empty()) return;
    if (!pieces.empty() && pieces.back().code == code) {
        pieces.back().text.append(text);
    } else {
        pieces.push_back({code, std::string(text)});
    }
}

}  // namespace

// Text is split into alternating runs, so "a\rb" becomes the text "a", the code 0D and the text
// "b". Either run may be empty at a turn, which appendRun ignores; together they take at least one
// byte, so the loop advances.
void appendPiece(TextPieces& pieces, bool code, std::string_view text) {
    if (code) return appendRun(pieces, true, text);
    // Control bytes in a text read from a file are codes, as the comparison text's are.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at;
        while (end < text.size() && isTextByte(static_cast<unsigned char>(text[end]))) ++end;
        appendRun(pieces, false, text.substr(at, end - at));
        at = end;
        while (end < text.size() && !isTextByte(static_cast<unsigned char>(text[end]))) ++end;
        appendRun(pieces, true, text.substr(at, end - at));
        at = end;
    }
}

bool piecesEmpty(const TextPieces& pieces) {
    for (const TextPiece& piece : pieces)
        if (!piece.text.empty()) return false;
    return true;
}

// At most one of the two buffers, text and code, holds anything at a time: adding to one flushes
// the other first, which keeps the pieces in the order of the bytes.
TextPieces piecesOfComparisonText(std::string_view escapedText, CatCodePage codePage) {
    const std::string bytes = decodeComparisonText(escapedText);
    TextPieces pieces;
    const PairTable* table = nullptr;
    std::string text;
    std::string code;
    const auto flushText = [&] {
        appendRun(pieces, false, text);
        text.clear();
    };
    const auto flushCode = [&] {
        appendRun(pieces, true, code);
        code.clear();
    };
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        // The test for ASCII is needed because isTextByte also accepts the high bytes.
        if (byte < 0x80 && isTextByte(byte)) {
            flushCode();
            text.push_back(static_cast<char>(byte));
            ++at;
            continue;
        }
        if (isLead(byte) && at + 1 < bytes.size() && isTrail(static_cast<unsigned char>(bytes[at + 1]))) {
            // Fetched at the first pair, so that a text of ASCII alone does not build a table.
            if (!table) table = &pairTable(codePage);
            const std::uint16_t unit =
                table->unit[static_cast<std::size_t>(byte) << 8 | static_cast<unsigned char>(bytes[at + 1])];
            if (unit != 0) {
                flushCode();
                appendUtf8(text, unit);
            } else {
                flushText();
                // Both bytes go into the code. Were the lead taken alone, a trail such as 0x41
                // would be read next as the letter A.
                code.append(bytes, at, 2);
            }
            at += 2;
            continue;
        }
        // Control bytes, 0x7F, 0x80, 0xFF and a lead byte without its trail come here. One byte is
        // taken and the next is judged afresh: 81 31 gives the code 81 and the text "1".
        flushText();
        code.push_back(static_cast<char>(byte));
        ++at;
    }
    flushText();
    flushCode();
    return pieces;
}

// Reads the escaped text directly, without decoding it. After false, `utf8` may hold the part
// converted so far and must not be used; an empty text gives true and an empty result.
bool plainTextOfComparisonText(std::string_view escapedText, CatCodePage codePage, std::string& utf8) {
    utf8.clear();
    const PairTable* table = nullptr;
    for (std::size_t at = 0; at < escapedText.size();) {
        const auto byte = static_cast<unsigned char>(escapedText[at]);
        if (byte < 0x80) {
            // A run of ASCII at once.
            std::size_t end = at;
            while (end < escapedText.size() && static_cast<unsigned char>(escapedText[end]) < 0x80) {
                const auto ascii = static_cast<unsigned char>(escapedText[end]);
                // A backslash here starts an escape, which needs the decoding of
                // piecesOfComparisonText. One that is the trail of a pair does not get here, as
                // pairs are stepped over whole.
                if (ascii == '\\' || !isTextByte(ascii)) return false;
                ++end;
            }
            utf8.append(escapedText, at, end - at);
            at = end;
            continue;
        }
        if (!isLead(byte) || at + 1 >= escapedText.size() || !isTrail(static_cast<unsigned char>(escapedText[at + 1])))
            return false;
        if (!table) table = &pairTable(codePage);
        const std::uint16_t unit =
            table->unit[static_cast<std::size_t>(byte) << 8 | static_cast<unsigned char>(escapedText[at + 1])];
        if (unit == 0) return false;
        appendUtf8(utf8, unit);
        at += 2;
    }
    return true;
}

bool piecesArePlainText(const TextPieces& pieces, std::string_view utf8) {
    // An empty text has no piece at all, not one empty piece.
    if (utf8.empty()) return pieces.empty();
    return pieces.size() == 1 && !pieces.front().code && pieces.front().text == utf8;
}

// Works in two passes, first all pieces into code page bytes, then the escapes over the whole. On
// failure `out` is left as it was.
bool comparisonTextOfPieces(const TextPieces& pieces, CatCodePage codePage, bool escapeQuotes, std::string& out,
                            std::string& failedCharacter) {
    std::string bytes;
    for (const TextPiece& piece : pieces) {
        if (piece.code) {
            bytes.append(piece.text);
            continue;
        }
        // A character at a time, so that a failure names it.
        for (std::size_t at = 0; at < piece.text.size();) {
            const auto lead = static_cast<unsigned char>(piece.text[at]);
            // The length comes from the lead byte alone; substr shortens the view at the end of
            // the piece, and the conversion decides whether the character is complete.
            const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            const std::string_view character = std::string_view(piece.text).substr(at, length);
            if (lead < 0x80) {
                std::size_t end = at + 1;
                while (end < piece.text.size() && static_cast<unsigned char>(piece.text[end]) < 0x80) ++end;
                bytes.append(piece.text, at, end - at);
                at = end;
                continue;
            }
            if (codePage == CatCodePage::Big5 ? !appendUtf8AsBig5(bytes, character)
                                              : !appendUtf8AsCodePage936(bytes, character)) {
                failedCharacter = std::string(character);
                return false;
            }
            at += length;
        }
    }
    // The extraction's escapes; a trail byte 0x5C of a double-byte character stays single.
    out.clear();
    out.reserve(bytes.size() + bytes.size() / 8);
    // Bytes that can be copied in a run. A lead byte ends the run because the loop has to look at
    // it together with its trail.
    const auto plainByte = [](unsigned char byte) {
        return !isLead(byte) && byte != '\\' && byte != '\t' && byte != '\n' && byte != '\r' && byte != '"';
    };
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        // The pair is copied whole, so A5 5C stays two bytes, while a 5C standing alone is
        // doubled.
        if (isLead(byte) && at + 1 < bytes.size() && isTrail(static_cast<unsigned char>(bytes[at + 1]))) {
            out.push_back(bytes[at]);
            out.push_back(bytes[++at]);
            continue;
        }
        switch (byte) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += escapeQuotes ? "\\\"" : "\""; break;
            default: {
                // This byte and the run of plain bytes after it.
                std::size_t end = at + 1;
                while (end < bytes.size() && plainByte(static_cast<unsigned char>(bytes[end]))) ++end;
                out.append(bytes, at, end - at);
                // One short of the run's end, because the loop's own increment adds the last step.
                // A lead byte without a trail is also copied here.
                at = end - 1;
            }
        }
    }
    return true;
}

// One such quote anywhere decides for the whole file; a file without quotes gives false.
bool comparisonUsesEscapedQuotes(std::string_view comparisonText) {
    // An odd run of backslashes before a quote: the escape, not an escaped backslash.
    for (std::size_t at = comparisonText.find('"'); at != std::string_view::npos;
         at = comparisonText.find('"', at + 1)) {
        std::size_t run = 0;
        while (run < at && comparisonText[at - 1 - run] == '\\') ++run;
        // Two backslashes and a quote are an escaped backslash and a plain quote; with one or
        // three, the last backslash belongs to the quote.
        if (run % 2 == 1) return true;
    }
    return false;
}

std::string codeBytesText(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += "\\x";
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 15]);
    }
    return text;
}

// The reverse of codeBytesText, which also takes lowercase digits. Empty text is refused, and
// after false `bytes` may hold the part already read.
bool codeBytesOfText(std::string_view text, std::string& bytes) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    bytes.clear();
    if (text.empty() || text.size() % 4 != 0) return false;
    for (std::size_t at = 0; at < text.size(); at += 4) {
        if (text[at] != '\\' || text[at + 1] != 'x') return false;
        const int high = digit(text[at + 2]);
        const int low = digit(text[at + 3]);
        if (high < 0 || low < 0) return false;
        // The digits 1 and F give 1 << 4 | 15, the byte 0x1F.
        bytes.push_back(static_cast<char>(high << 4 | low));
    }
    return true;
}

}  // namespace varnel
