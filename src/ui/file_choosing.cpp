/*
 * Turns file dialog filters, dropped text and program paths into the forms the window needs, using
 * plain strings without Qt types. Filters are cut into pairs and rebuilt, drops are reduced to one
 * path and checked by extension, and comparison names are made by appending a suffix to the
 * program path.
 */
#include "ui/file_choosing.hpp"

#include <algorithm>

namespace varnel::ui {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The parts are views into text, which must outlive them. Empty parts are kept, so n separators
// give n + 1 parts and an empty text gives one empty part.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

std::vector<std::string> qtNameFilters(std::string_view pipeSeparatedFilter) {
    const std::vector<std::string_view> parts = splitAt(pipeSeparatedFilter, '|');
    std::vector<std::string> filters;
    // Parts pair up as description and patterns; a last part without a partner is dropped. "Text
    // (*.txt)|*.txt;*.ini" becomes "Text (*.txt *.ini)": the old bracket is cut off before the new
    // one is added.
    for (std::size_t index = 0; index + 1 < parts.size(); index += 2) {
        std::string_view description = parts[index];
        if (!description.empty() && description.back() == ')') {
            const std::size_t open = description.rfind('(');
            if (open != std::string_view::npos) description = description.substr(0, open);
        }
        while (!description.empty() && description.back() == ' ') description.remove_suffix(1);

        std::string patterns;
        for (std::string_view pattern : splitAt(parts[index + 1], ';')) {
            if (pattern.empty()) continue;
            if (!patterns.empty()) patterns += ' ';
            patterns += pattern;
        }
        filters.push_back(std::string(description) + " (" + patterns + ")");
    }
    return filters;
}

std::string_view firstDroppedPath(std::string_view droppedText) {
    const std::size_t lineEnd = droppedText.find("\r\n");
    return lineEnd == std::string_view::npos ? droppedText : droppedText.substr(0, lineEnd);
}

bool hasAcceptedExtension(std::string_view path, std::span<const std::string_view> extensions) {
    // The last four bytes are compared, dot included, so an accepted extension of another length
    // never matches. "NOTES.TXT" matches ".txt".
    if (path.size() < 4) return false;
    const std::string_view tail = path.substr(path.size() - 4);
    return std::any_of(extensions.begin(), extensions.end(), [tail](std::string_view extension) {
        return extension.size() == 4 && std::equal(tail.begin(), tail.end(), extension.begin(),
                                                   [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
    });
}

std::string derivedComparisonPath(std::string_view programPath, SearchMode mode) {
    return std::string(programPath) + comparisonSuffix(mode);
}

std::string derivedWriteBackComparisonPath(std::string_view programPath, bool unicodeWriteBack) {
    return std::string(programPath) + (unicodeWriteBack ? ".u.txt" : ".a.txt");
}

}  // namespace varnel::ui
