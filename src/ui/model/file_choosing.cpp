#include "ui/model/file_choosing.hpp"

#include <algorithm>

namespace varnel::ui {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view firstDroppedPath(std::string_view droppedText) {
    const std::size_t lineEnd = droppedText.find("\r\n");
    return lineEnd == std::string_view::npos ? droppedText : droppedText.substr(0, lineEnd);
}

bool hasAcceptedExtension(std::string_view path, std::span<const std::string_view> extensions) {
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
