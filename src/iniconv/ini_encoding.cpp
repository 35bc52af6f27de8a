#include "iniconv/ini_encoding.hpp"

#include <cstdint>
#include <cstring>

#include "format/text_encoding.hpp"
#include "iniconv/ini_lines.hpp"

namespace varnel {
std::optional<std::string> utf8IniToCodePage936(std::string_view utf8Text, std::string& failedKey) {
    std::string_view text = utf8Text.substr(0, utf8Text.find('\0'));
    if (text.starts_with(utf8ByteOrderMark)) text.remove_prefix(utf8ByteOrderMark.size());
    std::string out;
    out.reserve(text.size());
    // Only the values change: keys are digits, and the lines that are no entries are never read.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(start, end - start);
        start = end;
        std::size_t contentEnd = line.size();
        if (contentEnd > 0 && line[contentEnd - 1] == '\n') --contentEnd;
        if (contentEnd > 0 && line[contentEnd - 1] == '\r') --contentEnd;
        const std::optional<IniEntry> entry = matchIniEntry(line.substr(0, contentEnd));
        if (!entry) {
            out.append(line);
            continue;
        }
        out.append(entry->key);
        out.push_back('=');
        if (!appendUtf8AsCodePage936(out, entry->value)) {
            failedKey = entry->key;
            return std::nullopt;
        }
        out.append(line.substr(contentEnd));
    }
    return out;
}

DecodedIniText decodeIniText(std::string_view iniText) {
    DecodedIniText decoded;
    std::string utf8;
    std::string_view text;
    if (const Utf16Form form = utf16FormOf(iniText, true); form != Utf16Form::None) {
        utf8 = utf16ToUtf8(iniText, form);
        text = std::string_view(utf8).substr(0, utf8.find('\0'));
        decoded.reading = InputReading::Utf16;
    } else {
        text = iniText.substr(0, iniText.find('\0'));
        IniEncodingDetector detector;
        if (!text.empty()) detector.feed(text);
        if (detector.readsBothWays()) decoded.reading = InputReading::CodePageNotUtf8;
        if (detector.isUtf8()) decoded.reading = InputReading::Utf8;
    }
    decoded.empty = isBlankIniText(text.starts_with(utf8ByteOrderMark) ? text.substr(utf8ByteOrderMark.size()) : text);
    if (decoded.reading != InputReading::Utf8 && decoded.reading != InputReading::Utf16) return decoded;
    decoded.converted = true;
    if (std::optional<std::string> converted = utf8IniToCodePage936(text, decoded.failedKey))
        decoded.text = std::move(*converted);
    else
        decoded.failed = true;
    return decoded;
}

bool isBlankIniText(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::string unconvertibleIniMessage(const std::string& iniPath, const std::string& key, bool utf16) {
    return "ini 文件“" + iniPath + "”是 " + (utf16 ? "UTF-16" : "UTF-8") + " 编码，其中键“" + key +
           "”的值含有 GBK 编码中没有的字符（或不是有效的 UTF-8），无法写回。Varnel对照文件未作改动。";
}

std::string emptyIniMessage(const std::string& iniPath) {
    return "ini 文件“" + iniPath + "”是空的，没有可写回的条目。Varnel对照文件未作改动。";
}

}  // namespace varnel
