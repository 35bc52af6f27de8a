/*
 * Writes comparison entries as a PO document and reads such a document back into units. The writer
 * puts out a header and then one block for each entry that has source text, with the entry's id as
 * msgctxt. The reader goes line by line, gathers strings into the pieces of the entry under way,
 * and turns them into a unit when a blank line, the start of the next entry or the end of the
 * document closes it. Bytes that are no text cross in both directions as escapes and come back as
 * code pieces.
 */
#include <cctype>
#include <string>

#include "cat/cat_formats.hpp"
#include "format/entry_reader.hpp"

namespace varnel {
namespace {

// A PO string as gettext writes it: the C escapes of the characters it must escape; a code's
// bytes as octal escapes.
void appendPoString(std::string& out, const TextPieces& pieces) {
    // The whole string stays on one line; a line break in the text is written as an escape.
    out += '"';
    for (const TextPiece& piece : pieces) {
        for (const char c : piece.text) {
            const auto byte = static_cast<unsigned char>(c);
            if (piece.code) {
                out += '\\';
                // Three digits are written even for small values, so that a digit following in the
                // text is not taken into the escape: 0x1B becomes \033, and a "7" after it stays
                // text.
                out.push_back(static_cast<char>('0' + (byte >> 6)));
                out.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
                out.push_back(static_cast<char>('0' + (byte & 7)));
                continue;
            }
            switch (c) {
                case '\\': out += "\\\\"; break;
                case '"': out += "\\\""; break;
                case '\n': out += "\\n"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                default: out.push_back(c);
            }
        }
    }
    out += '"';
}

void appendPoComment(std::string& out, std::string_view marker, std::string_view text) {
    out += marker;
    // A comment ends with its line, so the rest of a note with a line break would be read as PO
    // syntax.
    for (const char c : text) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    out += '\n';
}

// PO writes locale names with an underscore: "zh-CN" becomes "zh_CN".
std::string poLanguage(std::string language) {
    for (char& c : language)
        if (c == '-') c = '_';
    return language;
}

}  // namespace

// The document is appended to `out`. With a spill, what was added after its last call is still in
// `out` on return and is the caller's to write.
void writePo(const std::vector<CatEntry>& entries, const CatDocumentInfo& info, std::string& out,
             const CatSpill& spill) {
    out += "# ";
    out += info.originalName;
    out += "\nmsgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: ";
    // Quotes and backslashes become spaces, as either would break the quoted header string.
    for (const char c : info.originalName) out += c == '"' || c == '\\' ? ' ' : c;
    // The revision date is a constant, so the header does not depend on when it is written.
    out +=
        "\\n\"\n\"PO-Revision-Date: 2000-01-01 00:00+0000\\n\"\n\"Last-Translator: \\n\"\n\"Language-Team: \\n\"\n"
        "\"Language: " +
        poLanguage(info.targetLanguage) +
        "\\n\"\n\"MIME-Version: 1.0\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Content-Transfer-Encoding: 8bit\\n\"\n\"X-Source-Language: " +
        poLanguage(info.sourceLanguage) + "\\n\"\n\"X-Generator: varnel-assistant 1.20\\n\"\n";
    for (const CatEntry& entry : entries) {
        const TextPieces source = piecesOfComparisonText(entry.originalText, info.codePage);
        // An empty msgid is PO's mark of the header, and an entry without source has nothing to
        // translate.
        if (piecesEmpty(source)) continue;
        out += '\n';
        if (const std::string note = roomNote(entry); !note.empty()) appendPoComment(out, "#. ", note);
        // A flag line; readPo looks for "fuzzy" in it and passes over the length.
        if (entry.room) out += "#, max-length:" + std::to_string(entry.room->characters) + "\n";
        out += "msgctxt \"" + entry.id + "\"\nmsgid ";
        appendPoString(out, source);
        out += "\nmsgstr ";
        // An untranslated entry gets an empty msgstr, which is how PO marks it.
        appendPoString(
            out, entry.translated() ? piecesOfComparisonText(entry.translationText, info.codePage) : TextPieces{});
        out += '\n';
        // Tested after a complete entry, so a spill does not cut one in two.
        if (spill && out.size() >= catSpillSize) spill(out);
    }
}

namespace {

// Holds the state of one entry at a time; finish makes the unit and clears the state for the next.
// The parser keeps a view of the document, which must outlive it, and is good for one pass.
class PoParser {
public:
    explicit PoParser(std::string_view document) : text_(document) {}

    // Units are added as their entries close, so after an error `units` may already hold the
    // entries before it.
    bool parse(std::vector<CatUnit>& units, std::string& error) {
        // The byte order mark would otherwise stick to the first keyword or comment sign.
        if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
        if (!isValidUtf8(text_)) return fail(error, "the file is not UTF-8");
        while (nextLine()) {
            std::string_view line = trim(line_);
            if (line.empty()) {
                // Does no harm when no entry is open: it then just clears what comments have set.
                if (!finish(units, error)) return false;
                continue;
            }
            if (line.starts_with("#~")) {
                // The keywords behind this marker are not read. The flag keeps finish from making
                // a unit and lasts until finish clears it.
                obsolete_ = true;
                continue;
            }
            if (line.starts_with("#,")) {
                // A flag line after a keyword belongs to the next entry. The open one must be
                // closed before the flag is set, since finish clears fuzzy_.
                if (started_ && !finish(units, error)) return false;
                if (line.find("fuzzy") != std::string_view::npos) fuzzy_ = true;
                continue;
            }
            if (line.starts_with("#:")) {
                if (started_ && field_ != Field::None && !finish(units, error)) return false;
                // Tools that convert an XLIFF file keep its unit ids here, having no msgctxt.
                const std::string_view references = trim(line.substr(2));
                // The first word of the first reference line that has one: "#: a1 b2" gives "a1".
                // finish uses it when there is no msgctxt.
                if (reference_.empty()) reference_ = std::string(references.substr(0, references.find_first_of(" \t")));
                continue;
            }
            if (line.starts_with("#")) {
                if (started_ && field_ != Field::None && !finish(units, error)) return false;
                continue;
            }
            if (line.starts_with("\"")) {
                // Long strings go on over several lines, each added to the field of the last
                // keyword, so a line before any keyword has nowhere to go.
                if (field_ == Field::None) return fail(error, "a string outside any keyword");
                if (!appendString(line, error)) return false;
                continue;
            }
            const std::size_t space = line.find_first_of(" \t");
            // Without a blank the whole line is the keyword and the rest is empty, which the test
            // for a string below reports.
            const std::string_view keyword = line.substr(0, space);
            const std::string_view rest =
                space == std::string_view::npos ? std::string_view() : trim(line.substr(space));
            Field field = Field::None;
            if (keyword == "msgctxt") {
                if (started_ && !finish(units, error)) return false;
                field = Field::Context;
            } else if (keyword == "msgid") {
                // A msgid straight after a msgctxt belongs to the same entry; after any other
                // field it opens a new one, so entries need no blank line between them.
                if (started_ && field_ != Field::Context && !finish(units, error)) return false;
                field = Field::Id;
            } else if (keyword == "msgid_plural") {
                // Plural entries are checked for syntax but give no unit.
                field = Field::Ignored;
                plural_ = true;
            } else if (keyword == "msgstr" || keyword.starts_with("msgstr[")) {
                field = keyword == "msgstr" || keyword == "msgstr[0]" ? Field::Str : Field::Ignored;
                if (field == Field::Str) hasStr_ = true;
            } else {
                return fail(error, "unknown keyword " + std::string(keyword));
            }
            started_ = true;
            // Must be set before appendString, which chooses its target by it.
            field_ = field;
            if (!rest.starts_with("\"")) return fail(error, "a keyword without its string");
            if (!appendString(rest, error)) return false;
        }
        // The last entry may end with the document, without a blank line after it.
        return finish(units, error);
    }

private:
    // Ignored strings are parsed like the others, so that errors in them are still found.
    enum class Field { None, Context, Id, Str, Ignored };

    // Returns false so that a caller can report and leave in one statement.
    bool fail(std::string& error, const std::string& reason) const {
        error = reason + " (line " + std::to_string(lineNumber_) + ")";
        return false;
    }

    static std::string_view trim(std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        // The CR is for files with CRLF line ends.
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
            text.remove_suffix(1);
        return text;
    }

    // A last line without a line break is still given; a break at the very end adds no empty line.
    // Lines count from 1 for the messages.
    bool nextLine() {
        if (at_ > text_.size() || (at_ == text_.size())) return false;
        const std::size_t end = text_.find('\n', at_);
        line_ = text_.substr(at_, end == std::string_view::npos ? std::string_view::npos : end - at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
        ++lineNumber_;
        return true;
    }

    TextPieces& fieldPieces() {
        switch (field_) {
            case Field::Context: return context_;
            case Field::Id: return id_;
            case Field::Str: return str_;
            default: return ignored_;
        }
    }

    // One quoted string; its escapes go into the field's pieces.
    bool appendString(std::string_view quoted, std::string& error) {
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one.
        if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
            return fail(error, "an unclosed string");
        const std::string_view body = quoted.substr(1, quoted.size() - 2);
        TextPieces& pieces = fieldPieces();
        for (std::size_t at = 0; at < body.size(); ++at) {
            const char c = body[at];
            if (c == '"') return fail(error, "a quote inside a string");
            if (c != '\\') {
                const std::size_t plain = body.find_first_of("\\\"", at);
                appendPiece(pieces, false, body.substr(at, plain == std::string_view::npos ? plain : plain - at));
                // One before the stop, as the loop adds one: in ab\n the run ends at 2, `at`
                // becomes 1 and the next turn sees the backslash.
                at = plain == std::string_view::npos ? body.size() : plain - 1;
                continue;
            }
            // In "abc\" the last quote is escaped and so closes nothing; with it cut off, the body
            // ends in the backslash.
            if (++at == body.size()) return fail(error, "a string ending in a backslash");
            const char e = body[at];
            switch (e) {
                case 'n': appendPiece(pieces, false, "\n"); break;
                case 't': appendPiece(pieces, false, "\t"); break;
                // Passed as text, but appendPiece makes a code of it, just as
                // piecesOfComparisonText does with a CR, so the two sides compare alike.
                case 'r': appendPiece(pieces, false, "\r"); break;
                case '\\': appendPiece(pieces, false, "\\"); break;
                case '"': appendPiece(pieces, false, "\""); break;
                case 'a': appendPiece(pieces, true, "\a"); break;
                case 'b': appendPiece(pieces, true, "\b"); break;
                case 'f': appendPiece(pieces, true, "\f"); break;
                case 'v': appendPiece(pieces, true, "\v"); break;
                case 'x': {
                    unsigned value = 0;
                    std::size_t digits = 0;
                    // Two digits at most: \x41B is the byte 0x41 and then the text "B". The byte
                    // becomes a code even where it is ASCII.
                    while (at + 1 < body.size() && digits < 2 &&
                           std::isxdigit(static_cast<unsigned char>(body[at + 1]))) {
                        const char d = body[++at];
                        value = value * 16 + static_cast<unsigned>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
                        ++digits;
                    }
                    if (digits == 0) return fail(error, "\\x without digits");
                    // Built with a length, because a zero byte would end a C string.
                    appendPiece(pieces, true, std::string(1, static_cast<char>(value)));
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        auto value = static_cast<unsigned>(e - '0');
                        // Up to two more digits: \033 gives 0, 3 and 27. Three digits can reach
                        // 511, so \400, which is 256, is refused below.
                        for (int k = 0; k < 2 && at + 1 < body.size() && body[at + 1] >= '0' && body[at + 1] <= '7';
                             ++k)
                            value = value * 8 + static_cast<unsigned>(body[++at] - '0');
                        if (value > 0xFF) return fail(error, "an octal escape past a byte");
                        appendPiece(pieces, true, std::string(1, static_cast<char>(value)));
                        break;
                    }
                    return fail(error, std::string("an unknown escape \\") + e);
            }
        }
        return true;
    }

    // Drops the difference between text and code, which is why finish refuses codes in a msgctxt
    // before using it as an id.
    static std::string plainText(const TextPieces& pieces) {
        std::string text;
        for (const TextPiece& piece : pieces) text += piece.text;
        return text;
    }

    // Called at each boundary between entries. After true the state is empty; after false parsing
    // stops.
    bool finish(std::vector<CatUnit>& units, std::string& error) {
        if (started_ && !obsolete_) {
            // Both must be empty: an entry with a msgctxt and an empty msgid is a normal unit.
            if (piecesEmpty(id_) && context_.empty()) {
                // The header: its charset must be the one the strings are read in.
                const std::string header = plainText(str_);
                const std::size_t charset = header.find("charset=");
                if (charset != std::string::npos) {
                    // The name runs from behind the eight characters of "charset=" to the next
                    // space, semicolon or line break, or to the end of the header.
                    std::string name =
                        header.substr(charset + 8, header.find_first_of(" ;\n", charset + 8) - charset - 8);
                    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    // The name is in lower case by now; "charset" is the placeholder of an
                    // unfilled gettext template. A header that names no charset passes.
                    if (name != "utf-8" && name != "utf8" && name != "charset")
                        return fail(error, "the file's charset is " + name + ", not UTF-8");
                }
            } else if (!plural_) {
                for (const TextPiece& piece : context_)
                    if (piece.code) return fail(error, "a msgctxt with escaped bytes");
                // A missing msgstr is an error, while an empty one gives a unit with an empty
                // target.
                if (!hasStr_) return fail(error, "an entry without msgstr");
                // The msgctxt comes before the reference as the id; with neither, the id is empty.
                units.push_back({context_.empty() ? reference_ : plainText(context_), id_, str_, fuzzy_});
            }
        }
        // Also clears what comment lines have set, so a flag or reference does not carry over to
        // the next entry.
        started_ = obsolete_ = fuzzy_ = plural_ = hasStr_ = false;
        reference_.clear();
        field_ = Field::None;
        context_.clear();
        id_.clear();
        str_.clear();
        ignored_.clear();
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string_view line_;
    std::size_t lineNumber_ = 0;
    Field field_ = Field::None;
    bool started_ = false, obsolete_ = false, fuzzy_ = false, plural_ = false, hasStr_ = false;
    TextPieces context_, id_, str_, ignored_;
    std::string reference_;
};

}  // namespace

// `error` is written only when the result is false.
bool readPo(std::string_view document, std::vector<CatUnit>& units, std::string& error) {
    return PoParser(document).parse(units, error);
}

}  // namespace varnel
