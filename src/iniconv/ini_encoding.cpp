#include "iniconv/ini_encoding.hpp"

#include <cstdint>
#include <cstring>

#include "format/entry_reader.hpp"
#include "format/text_kernels.hpp"
#include "iniconv/ini_lines.hpp"
#include "platform/code_page_936.hpp"

namespace varnel {
namespace {

// Whether the bytes read as code page 936: single bytes below 0x80 (and 0x80 itself), or a lead
// byte 0x81..0xFE followed by a trail byte 0x40..0xFE other than 0x7F.
bool isCodePage936(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (text_kernels::eightAsciiBytesAt(text, at)) {
            at += 8;
            continue;
        }
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead <= 0x80) {
            ++at;
            continue;
        }
        if (lead == 0xFF || at + 1 >= text.size()) return false;
        const auto trail = static_cast<unsigned char>(text[at + 1]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
        at += 2;
    }
    return true;
}

// Appends the code page 936 form of a UTF-8 value; false on a character without one.
bool appendCodePage936(std::string& out, std::string_view utf8) {
    const CodePage936Table* table = nullptr;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++at;
            continue;
        }
        // One well-formed character at a time; only those of the basic plane can have a form.
        const std::string_view rest = utf8.substr(at, lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2);
        if (lead >= 0xF0 || !isValidUtf8(rest)) return false;
        std::uint32_t unit = lead >= 0xE0 ? lead & 0x0F : lead & 0x1F;
        for (std::size_t k = 1; k < rest.size(); ++k) unit = unit << 6 | (static_cast<unsigned char>(rest[k]) & 0x3F);
        if (!table) table = &codePage936Table();
        const CodePage936Bytes& form = (*table)[unit];
        // The table's "?" for a character it cannot map.
        if (form.length == 1 && form.bytes[0] == '?') return false;
        out.append(reinterpret_cast<const char*>(form.bytes), form.length);
        at += rest.size();
    }
    return true;
}

}  // namespace

bool IniEncodingDetector::feed(std::string_view run) {
    if (!started_) {
        started_ = true;
        if (run.starts_with(utf8ByteOrderMark)) {
            byteOrderMark_ = true;
            return false;
        }
    }
    if (!isValidUtf8(run)) {
        utf8_ = false;
        return false;
    }
    if (looksLikeUtf8Text(run)) {
        beyondAscii_ = true;
        // Runs end at an LF, which no character of either encoding contains.
        if (codePage936_) codePage936_ = isCodePage936(run);
    }
    return true;
}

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
        if (!appendCodePage936(out, entry->value)) {
            failedKey = entry->key;
            return std::nullopt;
        }
        out.append(line.substr(contentEnd));
    }
    return out;
}

DecodedIniText decodeIniText(std::string_view iniText) {
    DecodedIniText decoded;
    IniEncodingDetector detector;
    const std::string_view text = iniText.substr(0, iniText.find('\0'));
    if (!text.empty()) detector.feed(text);
    if (!detector.isUtf8()) return decoded;
    decoded.converted = true;
    if (std::optional<std::string> converted = utf8IniToCodePage936(text, decoded.failedKey))
        decoded.text = std::move(*converted);
    else
        decoded.failed = true;
    return decoded;
}

std::string unconvertibleIniMessage(const std::string& iniPath, const std::string& key) {
    return "ini 文件“" + iniPath + "”是 UTF-8 编码，其中键“" + key +
           "”的值含有 GBK 编码中没有的字符（或不是有效的 UTF-8），无法写回。Varnel对照文件未作改动。";
}

}  // namespace varnel
