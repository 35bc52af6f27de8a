#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnel {

// Translated ini files often come back from an editor in UTF-8 while the comparison file holds
// code page 936 bytes. Such an ini is recognised and its values converted before the merge.

// Decides an ini text's encoding from its runs of lines, fed in order; stops wanting more as soon
// as the answer is known (a byte order mark, a byte that is not UTF-8), so that an ini in code
// page 936 costs only its first lines.
class IniEncodingDetector {
public:
    // False once the answer is known.
    bool feed(std::string_view run);
    // UTF-8: it opens with a byte order mark, or it is well-formed UTF-8 with characters beyond
    // ASCII that do not also read as code page 936.
    bool isUtf8() const { return byteOrderMark_ || (utf8_ && beyondAscii_ && !codePage936_); }

private:
    bool started_ = false;
    bool byteOrderMark_ = false;
    bool utf8_ = true;
    bool beyondAscii_ = false;
    bool codePage936_ = true;
};

inline constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

// The ini text (cut at its first zero byte) as code page 936: the byte order mark dropped, the
// value of every entry line converted from UTF-8, every other byte as it stands. None when a value
// holds a character that code page 936 lacks or bytes that are not UTF-8; `failedKey` then names
// its entry.
std::optional<std::string> utf8IniToCodePage936(std::string_view utf8Text, std::string& failedKey);

// The ini text as the merge reads it: none of it converted unless it is UTF-8.
struct DecodedIniText {
    bool converted = false;
    bool failed = false;  // UTF-8 with a value that has no code page 936 form
    std::string text;     // the converted text
    std::string failedKey;
};
DecodedIniText decodeIniText(std::string_view iniText);

// The stop message for a UTF-8 ini whose value cannot be converted.
std::string unconvertibleIniMessage(const std::string& iniPath, const std::string& key);

}  // namespace varnel
