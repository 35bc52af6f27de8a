#include "writeback/translation_rules.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "format/entry_reader.hpp"
#include "platform/code_page_936.hpp"

namespace varnel {
namespace {

constexpr bool isLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
constexpr bool isTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE; }

// The length of the character at `at`: a double-byte one's trail byte may be '{', '}' or '\\'
// and is never taken for one.
std::size_t characterLength(std::string_view text, std::size_t at) {
    return isLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() &&
                   isTrailByte(static_cast<unsigned char>(text[at + 1]))
               ? 2
               : 1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What printf reads for one argument. The integer kinds follow Windows' sizes: long is 32 bits.
enum class ArgumentKind { Int32, Int64, IntPointerSized, Double, Char, NarrowString, WideString, Pointer, Count };

std::string_view kindName(ArgumentKind kind) {
    switch (kind) {
        case ArgumentKind::Int32: return "整数";
        case ArgumentKind::Int64: return "64位整数";
        case ArgumentKind::IntPointerSized: return "指针长度整数";
        case ArgumentKind::Double: return "浮点数";
        case ArgumentKind::Char: return "字符";
        case ArgumentKind::NarrowString: return "字串";
        case ArgumentKind::WideString: return "宽字串";
        case ArgumentKind::Pointer: return "指针";
        case ArgumentKind::Count: return "计数指针";
    }
    return "";
}

struct Conversions {
    std::vector<ArgumentKind> arguments;
    std::vector<std::string> specifiers;  // as written, for the report
};

// Every conversion printf would make of the text, with the arguments it reads ("*" reads an int).
// A "%" not followed by a whole conversion is printed as it stands and reads nothing.
Conversions printfConversions(std::string_view text) {
    Conversions found;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '%') {
            i += characterLength(text, i);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            i += 2;
            continue;
        }
        std::size_t k = i + 1;
        std::vector<ArgumentKind> stars;
        while (k < text.size() && std::string_view("-+ #0").find(text[k]) != std::string_view::npos) ++k;
        const auto widthOrPrecision = [&] {
            if (k < text.size() && text[k] == '*') {
                stars.push_back(ArgumentKind::Int32);
                ++k;
            } else {
                while (k < text.size() && isDigit(text[k])) ++k;
            }
        };
        widthOrPrecision();
        if (k < text.size() && text[k] == '.') {
            ++k;
            widthOrPrecision();
        }
        const std::string_view rest = text.substr(k);
        std::string_view length;
        for (const std::string_view candidate : {"I64", "I32", "hh", "ll", "h", "l", "L", "I", "j", "z", "t", "w"})
            if (rest.starts_with(candidate)) {
                length = candidate;
                break;
            }
        k += length.size();
        if (k >= text.size()) break;
        const char conversion = text[k];
        std::optional<ArgumentKind> kind;
        switch (conversion) {
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                kind = length == "ll" || length == "I64" || length == "j" ? ArgumentKind::Int64
                       : length == "I" || length == "z" || length == "t"  ? ArgumentKind::IntPointerSized
                                                                          : ArgumentKind::Int32;
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A': kind = ArgumentKind::Double; break;
            case 'c':
            case 'C': kind = ArgumentKind::Char; break;
            case 's':
                kind = length == "l" || length == "w" ? ArgumentKind::WideString : ArgumentKind::NarrowString;
                break;
            case 'S':
                // Microsoft's printf: %S is the other width, %hS narrow.
                kind = length == "h" ? ArgumentKind::NarrowString : ArgumentKind::WideString;
                break;
            case 'p': kind = ArgumentKind::Pointer; break;
            case 'n': kind = ArgumentKind::Count; break;
            default: break;
        }
        if (!kind) {
            ++i;
            continue;
        }
        found.arguments.insert(found.arguments.end(), stars.begin(), stars.end());
        found.arguments.push_back(*kind);
        found.specifiers.emplace_back(text.substr(i, k + 1 - i));
        i = k + 1;
    }
    return found;
}

// The composite format items, "{index[,alignment][:format]}"; "{{" and "}}" are literal braces.
std::multiset<std::string> formatItems(std::string_view text) {
    std::multiset<std::string> items;
    for (std::size_t i = 0; i < text.size();) {
        if ((text[i] == '{' || text[i] == '}') && i + 1 < text.size() && text[i + 1] == text[i]) {
            i += 2;
            continue;
        }
        if (text[i] != '{' || i + 1 >= text.size() || !isDigit(text[i + 1])) {
            i += characterLength(text, i);
            continue;
        }
        std::size_t k = i + 1;
        while (k < text.size() && text[k] != '}' && text[k] != '{') k += characterLength(text, k);
        if (k < text.size() && text[k] == '}') {
            items.emplace(text.substr(i, k + 1 - i));
            i = k + 1;
        } else {
            i = k;
        }
    }
    return items;
}

std::size_t acceleratorCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                i += 2;
                continue;
            }
            if (i + 1 < text.size()) ++count;
            ++i;
            continue;
        }
        i += characterLength(text, i);
    }
    return count;
}

// Whether every byte belongs to a one-byte character or a lead/trail pair of code page 936.
bool isValidGbk(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x81) {
            ++i;
            continue;
        }
        if (byte == 0xFF || i + 1 >= text.size()) return false;
        const auto trail = static_cast<unsigned char>(text[i + 1]);
        if (!isTrailByte(trail) || trail == 0x7F) return false;
        i += 2;
    }
    return true;
}

bool isEdgeSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view leadingSpaces(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && isEdgeSpace(text[n])) ++n;
    return text.substr(0, n);
}

std::string_view trailingSpaces(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && isEdgeSpace(text[text.size() - 1 - n])) ++n;
    return text.substr(text.size() - n);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
    return text.empty() ? "（无）" : text;
}

std::string kindsOf(const std::vector<ArgumentKind>& kinds) {
    std::string text;
    for (const ArgumentKind kind : kinds) text += (text.empty() ? "" : "、") + std::string(kindName(kind));
    return text.empty() ? "（无）" : text;
}

// Whether the UniCode write method changes the text: bytes that form no character of code page
// 936 come back as "?" (or as what the system's converter makes of them).
bool losesCharacters(std::string_view decoded) {
    return utf16leToCodePage936(codePage936ToUtf16le(decoded)) != decoded;
}

}  // namespace

std::vector<TranslationFinding> checkTranslation(std::string_view text, std::string_view translation, WriteMode mode) {
    std::vector<TranslationFinding> findings;
    const std::string original = decodeComparisonText(text);
    const std::string translated = decodeComparisonText(translation);

    const Conversions before = printfConversions(original), after = printfConversions(translated);
    if (before.arguments != after.arguments)
        findings.push_back({FindingKind::Conversions, true,
                            "格式符不一致：原文 " + codePage936ToUtf8(joined(before.specifiers)) + "（" +
                                kindsOf(before.arguments) + "），译文 " + codePage936ToUtf8(joined(after.specifiers)) +
                                "（" + kindsOf(after.arguments) + "）"});
    const std::multiset<std::string> itemsBefore = formatItems(original), itemsAfter = formatItems(translated);
    if (itemsBefore != itemsAfter)
        findings.push_back({FindingKind::FormatItems, true,
                            "格式项不一致：原文 " +
                                codePage936ToUtf8(joined({itemsBefore.begin(), itemsBefore.end()})) + "，译文 " +
                                codePage936ToUtf8(joined({itemsAfter.begin(), itemsAfter.end()}))});

    if (const std::size_t a = acceleratorCount(original), b = acceleratorCount(translated); a != b)
        findings.push_back({FindingKind::Accelerators, false,
                            "快捷键“&”个数不同：原文 " + std::to_string(a) + " 个，译文 " + std::to_string(b) + " 个"});
    std::string escapes;
    for (const auto& [byte, name] : {std::pair{'\t', "\\t"}, std::pair{'\n', "\\n"}, std::pair{'\r', "\\r"}})
        if (std::count(translated.begin(), translated.end(), byte) > std::count(original.begin(), original.end(), byte))
            escapes.append(escapes.empty() ? "" : " ").append(name);
    if (!escapes.empty())
        findings.push_back(
            {FindingKind::NewEscapes, false, "译文中有原文没有的转义 " + escapes + "（路径中的“\\”须写成“\\\\”）"});
    if (leadingSpaces(original) != leadingSpaces(translated) || trailingSpaces(original) != trailingSpaces(translated))
        findings.push_back({FindingKind::EdgeSpaces, false, "首尾的空格或换行与原文不同"});
    if (mode == WriteMode::Unicode)
        if (losesCharacters(translated))
            findings.push_back({FindingKind::NoCodePageForm, false, "译文中有代码页 936 无法表示的字符，将写成“?”"});
    if (looksLikeUtf8Text(translated) && !isValidGbk(translated))
        findings.push_back({FindingKind::ReadsAsUtf8, false, "译文像是 UTF-8 编码，不是代码页 936（GBK）"});
    return findings;
}

bool hasTranslationError(const std::vector<TranslationFinding>& findings) {
    return std::any_of(findings.begin(), findings.end(), [](const TranslationFinding& f) { return f.error; });
}

}  // namespace varnel
