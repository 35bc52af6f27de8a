#include "format/text_encoding.hpp"

#include <cstddef>

#include "format/entry_reader.hpp"
#include "format/text_kernels.hpp"
#include "platform/code_page_936.hpp"

namespace varnel {
namespace {

// The pairs looked at for UTF-16 without a mark: a comparison or ini file opens with ASCII lines.
constexpr std::size_t utf16PairsLooked = utf16HeadSize / 2;

void appendUtf8(std::string& out, std::uint32_t point) {
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | point >> 6));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | point >> 12));
        out.push_back(static_cast<char>(0x80 | (point >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | point >> 18));
        out.push_back(static_cast<char>(0x80 | (point >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

// One line of a text read as UTF-8: converted when it is UTF-8, else as it stands.
bool appendLine(std::string& out, std::string_view line, bool mustConvert) {
    if (!mustConvert && !isValidUtf8(line)) {
        out.append(line);
        return true;
    }
    return appendUtf8AsCodePage936(out, line);
}

}  // namespace

Utf16Form utf16FormOf(std::string_view bytes, bool markOnly) {
    if (bytes.starts_with("\xFF\xFE")) return Utf16Form::LittleEndian;
    if (bytes.starts_with("\xFE\xFF")) return Utf16Form::BigEndian;
    if (markOnly) return Utf16Form::None;
    std::size_t pairs = 0;
    std::size_t little = 0;
    std::size_t big = 0;
    for (std::size_t at = 0; at + 1 < bytes.size() && pairs < utf16PairsLooked; at += 2, ++pairs) {
        const bool lowZero = bytes[at] == '\0';
        const bool highZero = bytes[at + 1] == '\0';
        little += !lowZero && highZero ? 1 : 0;
        big += lowZero && !highZero ? 1 : 0;
    }
    // Three in four: a few characters beyond ASCII among the first ones do not hide it.
    if (pairs >= 2 && little * 4 >= pairs * 3) return Utf16Form::LittleEndian;
    if (pairs >= 2 && big * 4 >= pairs * 3) return Utf16Form::BigEndian;
    return Utf16Form::None;
}

bool readsAsCodePage936(std::string_view text) {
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

bool Utf8TextDetector::feed(std::string_view piece) {
    if (!started_) {
        started_ = true;
        if (piece.starts_with(utf8ByteOrderMark)) {
            byteOrderMark_ = true;
            return false;
        }
    }
    if (!isValidUtf8(piece)) {
        utf8_ = false;
        return false;
    }
    if (looksLikeUtf8Text(piece)) {
        beyondAscii_ = true;
        if (codePage936_) codePage936_ = readsAsCodePage936(piece);
    }
    return true;
}

bool appendUtf8AsCodePage936(std::string& out, std::string_view utf8) {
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

std::string utf16ToUtf8(std::string_view utf16, Utf16Form form) {
    const bool big = form == Utf16Form::BigEndian;
    const auto unitAt = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(utf16[at]);
        const auto second = static_cast<unsigned char>(utf16[at + 1]);
        return static_cast<std::uint32_t>(big ? first << 8 | second : second << 8 | first);
    };
    std::size_t at = utf16FormOf(utf16, true) != Utf16Form::None ? 2 : 0;
    std::string out;
    out.reserve(utf16.size());
    for (; at + 1 < utf16.size(); at += 2) {
        std::uint32_t unit = unitAt(at);
        if (unit >= 0xD800 && unit < 0xDC00 && at + 3 < utf16.size()) {
            const std::uint32_t low = unitAt(at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
        appendUtf8(out, unit);
    }
    return out;
}

std::string_view DecodedComparisonText::text(std::string_view fileBytes) const {
    return reading == ComparisonReading::Utf8 ? std::string_view(converted) : comparisonTextOf(fileBytes);
}

DecodedComparisonText decodeComparisonFile(std::string_view fileBytes) {
    DecodedComparisonText decoded;
    if (utf16FormOf(fileBytes) != Utf16Form::None) {
        decoded.utf16 = true;
        return decoded;
    }
    std::string_view text = comparisonTextOf(fileBytes);
    Utf8TextDetector detector;
    if (text.starts_with(utf8ByteOrderMark)) {
        detector.feed(text);
        text.remove_prefix(utf8ByteOrderMark.size());
    } else {
        for (std::size_t from = 0; const std::optional<FoundEntry> found = findComparisonEntry(text, from);) {
            if (!detector.feed(found->entry.translationText)) break;
            from = found->end;
        }
    }
    if (!detector.isUtf8()) {
        if (detector.readsBothWays()) decoded.reading = ComparisonReading::CodePageNotUtf8;
        return decoded;
    }
    decoded.reading = ComparisonReading::Utf8;
    // Entry by entry, so that a failure names its entry; what lies between entries is ASCII or
    // lines no reader takes.
    std::string& out = decoded.converted;
    out.reserve(text.size());
    std::size_t copied = 0;
    const auto copyTo = [&](std::string_view part) {
        const auto start = static_cast<std::size_t>(part.data() - text.data());
        out.append(text.substr(copied, start - copied));
        copied = start + part.size();
    };
    for (std::size_t from = 0; const std::optional<FoundEntry> found = findComparisonEntry(text, from);) {
        const ComparisonEntry& entry = found->entry;
        copyTo(entry.originalText);
        bool converted = appendLine(out, entry.originalText, false);
        copyTo(entry.translationText);
        converted = converted && appendLine(out, entry.translationText, true);
        if (!converted) {
            decoded.unconvertible = true;
            decoded.failedOffset = std::string(entry.offsetText);
            decoded.converted.clear();
            return decoded;
        }
        from = found->end;
    }
    out.append(text.substr(copied));
    return decoded;
}

std::string utf16ComparisonMessage(const std::string& comparisonPath) {
    return "Varnel对照文件“" + comparisonPath +
           "”是 UTF-16（Unicode）编码，无法读取。请用记事本打开它，选择“另存为”，编码选“ANSI”，保存后再试。";
}

std::string unconvertibleComparisonMessage(const std::string& comparisonPath, std::string_view offset) {
    return "Varnel对照文件“" + comparisonPath + "”按 UTF-8 读取，其中偏移 " + std::string(offset) +
           " 的条目含有 GBK 编码中没有的字符（或不是有效的 UTF-8），无法转换。";
}

}  // namespace varnel
