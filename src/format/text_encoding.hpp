#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

// What a text file's bytes read as. Comparison and ini files belong in code page 936, but editors
// save them in UTF-8 (Notepad does once Chinese is typed into a file of plain ASCII) or UTF-16
// (Notepad's "Unicode"); their text is then converted before anything reads it.

inline constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

enum class Utf16Form { None, LittleEndian, BigEndian };

// How much of a file's start utf16FormOf looks at: the first 64 characters.
inline constexpr std::size_t utf16HeadSize = 128;

// UTF-16 by its byte order mark (FF FE, FE FF), or without one by its zero bytes: the text's
// first characters are ASCII, so every other byte of them is zero. `bytes` is the file's start.
Utf16Form utf16FormOf(std::string_view bytes, bool markOnly = false);

// Whether the bytes read as code page 936: single bytes below 0x80 (and 0x80 itself), or a lead
// byte 0x81..0xFE followed by a trail byte 0x40..0xFE other than 0x7F.
bool readsAsCodePage936(std::string_view text);

// Decides whether a text is UTF-8 from its pieces, fed in order; stops wanting more as soon as
// the answer is known (a byte order mark, a byte that is not UTF-8), so that a text in code page
// 936 costs only its first lines. Pieces must end at an LF (or the text's end): no character of
// either encoding holds one.
class Utf8TextDetector {
public:
    // False once the answer is known.
    bool feed(std::string_view piece);
    // UTF-8: it opens with a byte order mark, or it is well-formed UTF-8 with characters beyond
    // ASCII that do not also read as code page 936.
    bool isUtf8() const { return byteOrderMark_ || (utf8_ && beyondAscii_ && !codePage936_); }
    // No mark, and characters beyond ASCII that read both ways: taken as code page 936.
    bool readsBothWays() const { return !byteOrderMark_ && utf8_ && beyondAscii_ && codePage936_; }
    bool byteOrderMark() const { return byteOrderMark_; }

private:
    bool started_ = false;
    bool byteOrderMark_ = false;
    bool utf8_ = true;
    bool beyondAscii_ = false;
    bool codePage936_ = true;
};

// Appends the code page 936 form of UTF-8 text; false on a character without one or on bytes
// that are not UTF-8. The rule every UTF-8 text of the system goes by.
bool appendUtf8AsCodePage936(std::string& out, std::string_view utf8);

// UTF-16 text (its mark, if any, dropped; a trailing odd byte ignored) as UTF-8; a lone surrogate
// becomes U+FFFD, which has no code page 936 form.
std::string utf16ToUtf8(std::string_view utf16, Utf16Form form);

// How a comparison file's text was taken.
enum class ComparisonReading {
    CodePage,         // as it stands
    Utf8,             // converted from UTF-8
    CodePageNotUtf8,  // no mark; its translations read as code page 936 and as UTF-8: taken as the first
};

// A comparison file's bytes as the readers are to see them.
struct DecodedComparisonText {
    ComparisonReading reading = ComparisonReading::CodePage;
    bool utf16 = false;          // UTF-16: not to be read at all
    bool unconvertible = false;  // UTF-8 with a character that has no code page 936 form
    std::string failedOffset;    // the entry of that character
    std::string converted;       // the text, when converted

    // The text to read; valid while both this and the file's bytes are.
    std::string_view text(std::string_view fileBytes) const;
};

// Reads a comparison file's bytes: UTF-8 when it opens with the byte order mark or when its
// translation lines are UTF-8 beyond ASCII and not code page 936; its lines are then converted to
// code page 936 (a line that is not UTF-8 stays as it stands: it can only be the program's bytes).
DecodedComparisonText decodeComparisonFile(std::string_view fileBytes);

// The stop messages of a comparison file that cannot be read as it stands.
std::string utf16ComparisonMessage(const std::string& comparisonPath);
std::string unconvertibleComparisonMessage(const std::string& comparisonPath, std::string_view offset);

}  // namespace varnel
