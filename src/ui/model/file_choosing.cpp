#include "ui/model/file_choosing.hpp"

#include <algorithm>
#include <array>

namespace varnel::ui {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The blanks around pasted text, in UTF-8: ASCII white space, the no-break, Ogham and typographic
// spaces, the line and paragraph separators and the ideographic space.
constexpr std::string_view blanks[] = {" ",      "\t",     "\n",     "\r",     "\v",     "\f",     "\u0085",
                                       "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                       "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
                                       "\u2029", "\u202F", "\u205F", "\u3000"};

// One pass tries the blanks in list order, so " \t x" loses its first space and the tab, and the
// space behind them goes in the next pass. The result points into the caller's text.
std::string_view trimmed(std::string_view text) {
    bool cut = true;
    while (cut) {
        cut = false;
        for (std::string_view blank : blanks) {
            if (text.starts_with(blank)) {
                text.remove_prefix(blank.size());
                cut = true;
            }
            if (text.ends_with(blank)) {
                text.remove_suffix(blank.size());
                cut = true;
            }
        }
    }
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" escapes decoded; a "%" not followed by two hex digits stays as it is.
std::string percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // In "%%41" the first "%" has no two hex digits after it and stays, then "%41" becomes
        // "A".
        if (text[at] == '%' && at + 2 < text.size() && hexDigit(text[at + 1]) >= 0 && hexDigit(text[at + 2]) >= 0) {
            decoded += static_cast<char>(hexDigit(text[at + 1]) * 16 + hexDigit(text[at + 2]));
            at += 2;
        } else {
            decoded += text[at];
        }
    }
    return decoded;
}

// The local path of a "file://" URL: its query and fragment go, a host names a network share.
std::string fileUrlPath(std::string_view url) {
    std::string_view rest = url.substr(std::string_view("file://").size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    // Decoding follows the cut at "?" or "#", so an escaped "%23" survives as "#" in a file name.
    std::string path = percentDecoded(rest);
    if (!path.starts_with('/')) return "//" + path;
#ifdef _WIN32
    // "file:///C:/dir" names "C:/dir".
    if (path.size() >= 3 && path[2] == ':') path.erase(0, 1);
#endif
    return path;
}

bool isAbsolutePath(std::string_view path) {
#ifdef _WIN32
    if (path.size() >= 3 && path[1] == ':' && (path[2] == '/' || path[2] == '\\')) return true;
    if (path.starts_with('\\')) return true;
#endif
    return path.starts_with('/');
}

}  // namespace

std::optional<std::string> pastedPath(std::string_view text) {
    text = trimmed(text);
    if (text.empty() || text.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    if (text.size() >= 2 && text.starts_with('"') && text.ends_with('"')) text = text.substr(1, text.size() - 2);
    const std::string path = text.starts_with("file://") ? fileUrlPath(text) : std::string(text);
    // A relative path would be read against a folder the user never sees.
    if (!isAbsolutePath(path)) return std::nullopt;
    return path;
}

std::string_view firstDroppedPath(std::string_view droppedText) {
    const std::size_t lineEnd = droppedText.find("\r\n");
    return lineEnd == std::string_view::npos ? droppedText : droppedText.substr(0, lineEnd);
}

bool hasAcceptedExtension(std::string_view path, std::span<const std::string_view> extensions) {
    return std::any_of(extensions.begin(), extensions.end(), [path](std::string_view extension) {
        if (path.size() < extension.size()) return false;
        const std::string_view tail = path.substr(path.size() - extension.size());
        return std::equal(tail.begin(), tail.end(), extension.begin(),
                          [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
    });
}

std::string derivedComparisonPath(std::string_view programPath, SearchMode mode) {
    return std::string(programPath) + comparisonSuffix(mode);
}

std::string derivedWriteBackComparisonPath(std::string_view programPath, WriteMethod method) {
    static constexpr std::array<std::string_view, 4> suffixes = {".a.txt", ".u.txt", ".r.txt", ".n.txt"};
    return std::string(programPath).append(suffixes[static_cast<std::size_t>(method)]);
}

}  // namespace varnel::ui
