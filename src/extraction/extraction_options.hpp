#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varnel {

// The search methods, in the order of the window's search-method list.
enum class SearchMode : std::uint8_t {
    AsciiVa = 0,       // "ASCII[VA]"
    AsciiAll = 1,      // "ASCII[全部]"
    DelphiString = 2,  // "Delphi字串"
    UnicodeVa = 3,     // "UniCode[VA]"
    UnicodeAll = 4,    // "UniCode[全部]"
    VbString = 5,      // "VB字串"
    Resources = 6,     // "资源字串": the texts of the resource section
    DotNet = 7,        // ".NET字串": the user strings of a .NET assembly
};
inline constexpr int searchModeCount = 8;

// The encoding classes of the four check boxes. As `multiByteClass`, PureEnglish means that no
// multi-byte class has been chosen.
enum class EncodingClass : std::uint8_t {
    PureEnglish = 0,     // "纯英文和符号"
    Gb2312Extended = 1,  // "GB2312[扩展]"
    Gbk = 2,             // "GBK[全部]"
    Big5 = 3,            // "BIG5[全部]"
};

enum class TextScope : std::uint8_t { EnglishOnly = 1, Mixed = 2 };

inline constexpr int minimumLengthLimit = 2048;

// The options of one extraction run, taken when it starts.
struct ExtractionOptions {
    std::string programPath;     // UTF-8
    std::string comparisonPath;  // UTF-8
    SearchMode searchMode = SearchMode::AsciiVa;
    bool nonVaMode = false;
    bool filterOverlaps = true;
    bool filterGarbage = false;
    TextScope textScope = TextScope::EnglishOnly;
    int minLength = 2;
    bool rejectPureEnglish = false;
    EncodingClass multiByteClass = EncodingClass::PureEnglish;
    bool escapeQuotes = false;
    // "资源字串": the language whose resources are read; `allLanguages` reads every one, and
    // without `language` the one Windows shows an English-US user.
    std::optional<std::uint16_t> language;
    bool allLanguages = false;
};

// The four encoding check boxes.
struct EncodingBoxes {
    bool pureEnglish = true;
    bool gb2312Extended = false;
    bool gbk = false;
    bool big5 = false;

    bool any() const { return pureEnglish || gb2312Extended || gbk || big5; }
    int multiByteCount() const { return int(gb2312Extended) + int(gbk) + int(big5); }
};

// What the window's option handling derives from the boxes: text scope, multi-byte class,
// rejection of pure English and the minimum length in force. With several multi-byte boxes
// (which the window never allows) the first one counts.
struct EncodingSettings {
    TextScope textScope = TextScope::EnglishOnly;
    EncodingClass multiByteClass = EncodingClass::PureEnglish;
    bool rejectPureEnglish = false;
    int minLength = 2;
};
EncodingSettings deriveEncodingSettings(const EncodingBoxes& boxes, int minEnglishLength, int minMixedLength);

bool isVaMode(SearchMode mode);
// Kind word of the completion message: "ASCII", "UniCode", "Delphi", "VB", "资源" or ".NET".
const char* searchModeKindWord(SearchMode mode);
// Suffix of the derived comparison file name: ".a.txt", ".u.txt", ".d.txt", ".txt", ".r.txt" or ".n.txt".
const char* comparisonSuffix(SearchMode mode);
// Caption in the search-method list.
const char* searchModeCaption(SearchMode mode);

}  // namespace varnel
