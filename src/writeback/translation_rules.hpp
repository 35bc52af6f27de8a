#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "writeback/write_forms.hpp"

namespace varnel {

// What a translation may break that its text had right. Errors may crash the program (printf
// reads its arguments by the conversions); warnings show up wrong on the screen.
enum class FindingKind {
    Conversions,     // error: printf conversions differ in count, order or argument kind
    FormatItems,     // error: the set of composite format items ({0}, {1:N2}) differs
    Accelerators,    // warning: a different number of & accelerators
    NewEscapes,      // warning: TAB, CR or LF the text lacks (a path typed with single backslashes)
    EdgeSpaces,      // warning: leading or trailing spaces and line breaks differ
    NoCodePageForm,  // warning: characters the write method writes as "?"
    ReadsAsUtf8,     // warning: UTF-8 where code page 936 bytes belong
};

struct TranslationFinding {
    FindingKind kind;
    bool error;
    std::string detail;  // UTF-8, for the report
};

// Both texts escaped as the comparison file holds them, code page 936 bytes; they are decoded as
// the write-back decodes them.
std::vector<TranslationFinding> checkTranslation(std::string_view text, std::string_view translation, WriteMode mode);

bool hasTranslationError(const std::vector<TranslationFinding>& findings);

}  // namespace varnel
