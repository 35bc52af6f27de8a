#include "extraction/extraction_options.hpp"

namespace varnel {

EncodingSettings deriveEncodingSettings(const EncodingBoxes& boxes, int minEnglishLength, int minMixedLength) {
    EncodingSettings settings;
    if (boxes.gb2312Extended)
        settings.multiByteClass = EncodingClass::Gb2312Extended;
    else if (boxes.gbk)
        settings.multiByteClass = EncodingClass::Gbk;
    else if (boxes.big5)
        settings.multiByteClass = EncodingClass::Big5;

    // With no multi-byte box ticked, even when no box is ticked at all, the defaults stay:
    // English-only scope and no rejection of pure English.
    if (settings.multiByteClass != EncodingClass::PureEnglish) {
        settings.textScope = TextScope::Mixed;
        // With GBK and pure English both ticked, English strings are kept; with GBK alone they are
        // rejected.
        settings.rejectPureEnglish = !boxes.pureEnglish;
        settings.minLength = minMixedLength;
    } else {
        settings.minLength = minEnglishLength;
    }
    return settings;
}

bool isVaMode(SearchMode mode) { return mode == SearchMode::AsciiVa || mode == SearchMode::UnicodeVa; }

const char* searchModeKindWord(SearchMode mode) {
    switch (mode) {
        case SearchMode::AsciiVa:
        case SearchMode::AsciiAll: return "ASCII";
        case SearchMode::DelphiString: return "Delphi";
        case SearchMode::UnicodeVa:
        case SearchMode::UnicodeAll: return "UniCode";
        case SearchMode::VbString: return "VB";
        case SearchMode::Resources: return "资源";
        case SearchMode::DotNet: return ".NET";
    }
    return "ASCII";
}

const char* comparisonSuffix(SearchMode mode) {
    switch (mode) {
        case SearchMode::AsciiVa:
        case SearchMode::AsciiAll: return ".a.txt";
        case SearchMode::DelphiString: return ".d.txt";
        case SearchMode::UnicodeVa:
        case SearchMode::UnicodeAll: return ".u.txt";
        case SearchMode::VbString: return ".txt";
        case SearchMode::Resources: return ".r.txt";
        case SearchMode::DotNet: return ".n.txt";
    }
    return ".a.txt";
}

const char* searchModeCaption(SearchMode mode) {
    switch (mode) {
        case SearchMode::AsciiVa: return "ASCII[VA]";
        case SearchMode::AsciiAll: return "ASCII[全部]";
        case SearchMode::DelphiString: return "Delphi字串";
        case SearchMode::UnicodeVa: return "UniCode[VA]";
        case SearchMode::UnicodeAll: return "UniCode[全部]";
        case SearchMode::VbString: return "VB字串";
        case SearchMode::Resources: return "资源字串";
        case SearchMode::DotNet: return ".NET字串";
    }
    return "ASCII[VA]";
}

}  // namespace varnel
