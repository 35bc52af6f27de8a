#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "format/text_encoding.hpp"
#include "run/run_host.hpp"

namespace varnel {

// Translated ini files often come back from an editor in UTF-8 while the comparison file holds
// code page 936 bytes. Such an ini is recognised and its values converted before the merge.

// An ini's encoding is decided as any text's is.
using IniEncodingDetector = Utf8TextDetector;

// The ini text (cut at its first zero byte) as code page 936: the byte order mark dropped, the
// value of every entry line converted from UTF-8, every other byte as it stands. None when a value
// holds a character that code page 936 lacks or bytes that are not UTF-8; `failedKey` then names
// its entry.
std::optional<std::string> utf8IniToCodePage936(std::string_view utf8Text, std::string& failedKey);

// The ini text as the merge reads it: none of it converted unless it is UTF-8 or UTF-16.
struct DecodedIniText {
    InputReading reading = InputReading::AsWritten;
    bool converted = false;
    bool failed = false;  // UTF-8 or UTF-16 with a value that has no code page 936 form
    bool empty = false;   // nothing but its mark, spaces and line breaks: nothing to merge
    std::string text;     // the converted text
    std::string failedKey;
};
DecodedIniText decodeIniText(std::string_view iniText);

// Whether an ini's text (as read, mark dropped) holds anything but spaces and line breaks.
bool isBlankIniText(std::string_view text);

// The stop message for a UTF-8 ini whose value cannot be converted.
std::string unconvertibleIniMessage(const std::string& iniPath, const std::string& key, bool utf16 = false);
// The stop message for an ini file with nothing in it.
std::string emptyIniMessage(const std::string& iniPath);

}  // namespace varnel
