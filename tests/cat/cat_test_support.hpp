#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cat/cat_entries.hpp"
#include "support/file_bytes.hpp"
#include "support/run_command.hpp"

namespace varnel::testing {

// "译" in GBK and in BIG5.
inline constexpr std::string_view gbkMark = "\xD2\xEB";
inline constexpr std::string_view big5Mark = "\xC4\xB6";

// The comparison text with every entry whose translation line is not empty translated: `mark`
// put in front of the line. A translation depends on the text alone, so that a tool filling
// repeated texts from a memory gives every one the same translation.
inline std::string translatedComparison(std::string_view text, std::string_view mark = gbkMark) {
    std::string translated;
    std::size_t copied = 0;
    for (const CatEntry& entry : readCatEntries(text)) {
        if (!entry.hasTranslationLine || entry.originalText.empty()) continue;
        translated.append(text, copied, entry.translationAt - copied);
        translated += mark;
        translated += entry.originalText;
        copied = entry.translationAt + entry.translationText.size();
    }
    translated.append(text, copied);
    return translated;
}

// A comparison file extracted from a program by the built program, in one search mode.
struct Extracted {
    std::string name;  // what the case is
    std::string text;  // the comparison file's bytes
    bool big5 = false;
};

// Every search mode over the fixture programs and over a program made of strings that need
// care (escapes, quotes, prefixed lines; GBK, BIG5 and UTF-16 texts).
inline std::vector<Extracted> extractedComparisons(const std::filesystem::path& dir) {
    using namespace std::string_literals;
    const std::string fixtures = VARNEL_FIXTURES_DIR;
    const std::string made = (dir / "made.exe").string();
    writeBytes(made,
               "\x01\x02\x03\x04"
               "Open \"file\"\0\x05\x06"
               "12:30\0\x07"
               "C:\\dir\tx\r\ny\0\x02\x03"
               "\xD6\xD0\xCE\xC4\xB2\xCB\xB5\xA5\0\x04"  // 中文菜单, GBK
               "\xB6\x7D\xB1\xD2\xC0\xC9\xAE\xD7\0\x04"  // 開啟檔案, BIG5
               "W\0i\0d\0e\0 \0t\0e\0x\0t\0\0\0\x05"
               "\x2D\x4E\x87\x65\0\0\x06"s);  // 中文, UTF-16
    struct Case {
        std::string program, mode;
        std::vector<std::string> flags;
        bool big5 = false;
    };
    const std::vector<Case> cases = {
        {fixtures + "/strings_demo.exe", "ascii-va", {"--gbk", "--english"}},
        {fixtures + "/strings_demo.exe", "ascii-all", {"--gbk", "--english", "--escape-quotes"}},
        {fixtures + "/strings_demo.exe", "unicode-va", {"--gbk", "--english"}},
        {fixtures + "/strings_demo.exe", "unicode-all", {"--gbk", "--english"}},
        {fixtures + "/version_demo_1.exe", "ascii-va", {"--gbk", "--english"}},
        {made, "ascii-all", {"--gbk", "--english", "--min-english", "4"}},
        {made, "ascii-all", {"--gbk", "--english", "--escape-quotes", "--min-english", "4"}},
        {made, "ascii-all", {"--big5", "--english", "--min-english", "4"}, true},
        {made, "unicode-all", {"--gbk", "--english"}},
    };
    std::vector<Extracted> extracted;
    int k = 0;
    for (const Case& c : cases) {
        const std::string comparison = (dir / ("extracted" + std::to_string(++k) + ".txt")).string();
        std::vector<std::string> arguments{"extract", c.program, comparison, "--mode", c.mode};
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        const CommandResult result = runVarnel(arguments);
        if (result.exitStatus != 0) throw std::runtime_error("extract failed: " + result.err);
        std::string name = std::filesystem::path(c.program).filename().string() + " " + c.mode;
        for (const std::string& flag : c.flags) name += " " + flag;
        extracted.push_back({name, readBytes(comparison), c.big5});
    }
    return extracted;
}

}  // namespace varnel::testing
