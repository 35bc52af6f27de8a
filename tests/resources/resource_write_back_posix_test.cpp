// The resource jobs end to end through the built program: "资源字串" lists what the demo shows,
// "资源" writes translations of any length back, and the demo itself, run under Wine, shows them
// through Windows' own readers; pefile reads every written file and finds the untouched resources
// unchanged.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "format/text_encoding.hpp"
#include "pe/pe_headers.hpp"
#include "platform/code_page_936.hpp"
#include "support/resource_demo.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing::kChineseSimplified;
using testing::kEnglishUs;
using testing::readBytes;
using testing::runVarnel;
using testing::writeBytes;

struct Entry {
    std::string offset, text, translation;  // as the comparison file holds them (code page 936)
};

std::vector<Entry> entriesOf(const std::string& comparison) {
    std::vector<Entry> entries;
    const std::regex line("\r\n([0-9]+):([^\r\n]*)\r\n([^\r\n]*)");
    for (auto it = std::sregex_iterator(comparison.begin(), comparison.end(), line); it != std::sregex_iterator(); ++it)
        entries.push_back({(*it)[1], (*it)[2], (*it)[3]});
    return entries;
}

std::string comparisonOf(const std::vector<Entry>& entries) {
    std::string text;
    for (const Entry& entry : entries)
        text += "\r\n" + entry.offset + ":" + entry.text + "\r\n" + entry.translation + "\r\n";
    return text;
}

// "kind id: text" -> text.
std::string textOfLine(const std::string& line) { return line.substr(line.find(": ") + 2); }

std::vector<std::string> textsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> texts;
    for (const std::string& line : lines) texts.push_back(textOfLine(line));
    return texts;
}

std::vector<std::string> utf8TextsOf(const std::vector<Entry>& entries, bool translations) {
    std::vector<std::string> texts;
    for (const Entry& entry : entries)
        texts.push_back(codePage936ToUtf8(translations ? entry.translation : entry.text));
    return texts;
}

std::string gbk(std::string_view utf8) {
    std::string bytes;
    EXPECT_TRUE(appendUtf8AsCodePage936(bytes, utf8));
    return bytes;
}

// Longer and shorter in turn: Chinese labels are longer than English ones, and some are shorter.
std::vector<Entry> translated(std::vector<Entry> entries, const std::string& mark) {
    for (std::size_t k = 0; k < entries.size(); ++k)
        entries[k].translation = k % 2 == 0 ? gbk(mark) + entries[k].text + gbk("（译）") : gbk("短");
    return entries;
}

class ResourceWriteBack : public ::testing::Test {
protected:
    fs::path copyOf(const fs::path& fixture, const std::string& name) {
        const fs::path copy = dir_.path() / name;
        fs::copy_file(fixture, copy);
        return copy;
    }
    std::vector<Entry> extract(const fs::path& program, const std::vector<std::string>& flags) {
        std::vector<std::string> arguments{"extract", program.string(), program.string() + ".r.txt", "--mode",
                                           "resources"};
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        const testing::CommandResult result = runVarnel(arguments);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        return entriesOf(readBytes(program.string() + ".r.txt"));
    }
    testing::CommandResult writeBack(const fs::path& program, const std::vector<Entry>& entries,
                                     const std::vector<std::string>& flags = {}) {
        const std::string comparison = program.string() + ".r.txt";
        writeBytes(comparison, comparisonOf(entries));
        std::vector<std::string> arguments{"write-back", program.string(), comparison};
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        return runVarnel(arguments);
    }
    testing::TempDir dir_;
};

const fs::path fixtures[] = {testing::resourceDemo64(), testing::resourceDemo32(), testing::resourceDemo32Symbols()};

TEST_F(ResourceWriteBack, TheModeListsEveryTextTheProgramShowsInEachLanguage) {
    for (const fs::path& fixture : fixtures) {
        const fs::path program = copyOf(fixture, fixture.filename().string());
        const std::vector<Entry> english = extract(program, {});
        const std::vector<Entry> chinese = extract(program, {"--language", "2052", "--gbk", "--english"});
        EXPECT_EQ(extract(program, {"--language", "1033"}).size(), english.size());
        EXPECT_EQ(extract(program, {"--language", "all", "--gbk", "--english"}).size(),
                  english.size() + chinese.size());
        // Both outside readers print the same texts in the same tree order.
        if (testing::pefileAvailable()) {
            EXPECT_EQ(utf8TextsOf(english, false), textsOf(testing::pefileResourceTexts(program, kEnglishUs).lines));
            EXPECT_EQ(utf8TextsOf(chinese, false),
                      textsOf(testing::pefileResourceTexts(program, kChineseSimplified).lines));
        }
        if (const auto shown = testing::runResourceDemo(program, kEnglishUs)) {
            EXPECT_EQ(utf8TextsOf(english, false), textsOf(shown->lines)) << fixture;
        }
        fs::remove(program);
    }
}

// Wine's own programs carry some 45 languages: the English-US user's language gives each menu,
// dialog, string table and version text once, whole, as pefile reads them.
TEST_F(ResourceWriteBack, WinesProgramsGiveEveryTextOfTheChosenLanguageWhole) {
    if (!testing::pefileAvailable()) GTEST_SKIP() << "pefile (Debian python3-pefile) is not installed";
    for (const char* folder : {"x86_64-windows", "i386-windows"}) {
        for (const char* name : {"notepad.exe", "winemine.exe"}) {
            const fs::path wine = fs::path("/usr/lib/x86_64-linux-gnu/wine") / folder / name;
            if (!fs::exists(wine)) continue;
            SCOPED_TRACE(wine.string());
            const fs::path program = copyOf(wine, std::string(folder) + "-" + name);
            const std::vector<Entry> entries = extract(program, {"--english", "--gbk"});
            EXPECT_GT(entries.size(), 20U);
            EXPECT_EQ(utf8TextsOf(entries, false), textsOf(testing::pefileResourceTexts(program, kEnglishUs).lines));
        }
    }
}

TEST_F(ResourceWriteBack, LongerAndShorterTranslationsShowInTheRunningProgram) {
    for (const fs::path& fixture : fixtures) {
        const fs::path program = copyOf(fixture, fixture.filename().string());
        const std::vector<Entry> entries = translated(extract(program, {}), "中文·");
        const testing::CommandResult written = writeBack(program, entries);
        ASSERT_EQ(written.exitStatus, 0) << written.err << written.out;
        EXPECT_NE(written.out.find("已重建 8 个资源"), std::string::npos) << written.out;
        EXPECT_EQ(readBytes(program.string() + ".BAK"), readBytes(fixture));

        // The written program reads as a whole: its texts are the translations, and every
        // resource without a translated text is the original byte for byte.
        if (testing::pefileAvailable()) {
            EXPECT_EQ(utf8TextsOf(entries, true), textsOf(testing::pefileResourceTexts(program, kEnglishUs).lines));
            const std::vector<std::string> before = testing::pefileResourceList(fixture).lines;
            const std::vector<std::string> after = testing::pefileResourceList(program).lines;
            ASSERT_EQ(before.size(), after.size());
            const std::regex translatedType("^(4|5|6|11|16) ");
            for (std::size_t k = 0; k < before.size(); ++k) {
                const bool english = before[k].find(" 1033 ") != std::string::npos;
                if (!english || !std::regex_search(before[k], translatedType)) {
                    EXPECT_EQ(before[k], after[k]);
                }
            }
        }
        // ANSI message texts are shown in the system's code page: 936 on a Chinese system.
        if (const auto shown = testing::runResourceDemo(program, kEnglishUs, "zh_CN.UTF-8")) {
            ASSERT_TRUE(shown->ok()) << fixture << shown->err;
            EXPECT_EQ(utf8TextsOf(entries, true), textsOf(shown->lines)) << fixture;
        }
        fs::remove(program);
        fs::remove(program.string() + ".BAK");
    }
}

TEST_F(ResourceWriteBack, AnotherLanguageGainsTheTranslationsAndTheOriginalStays) {
    const fs::path program = copyOf(testing::resourceDemo64(), "demo.exe");
    const std::vector<Entry> entries = translated(extract(program, {}), "中文·");
    const testing::CommandResult written = writeBack(program, entries, {"--as-language", "2052"});
    ASSERT_EQ(written.exitStatus, 0) << written.err << written.out;
    if (testing::pefileAvailable()) {
        EXPECT_EQ(utf8TextsOf(entries, true), textsOf(testing::pefileResourceTexts(program, kChineseSimplified).lines));
        EXPECT_EQ(utf8TextsOf(entries, false), textsOf(testing::pefileResourceTexts(program, kEnglishUs).lines));
    }
    // Windows picks the new Chinese resources for a Chinese user, the English ones elsewhere.
    if (const auto chinese = testing::runResourceDemo(program, std::nullopt, "zh_CN.UTF-8")) {
        EXPECT_EQ(utf8TextsOf(entries, true), textsOf(chinese->lines));
        const auto english = testing::runResourceDemo(program, std::nullopt, "en_US.UTF-8");
        ASSERT_TRUE(english);
        EXPECT_EQ(utf8TextsOf(entries, false), textsOf(english->lines));
    }
}

// The relocation's ".varnel" and the rebuilt ".rsrc" each go behind the last section: a program
// that gets both, in either order, shows both.
TEST_F(ResourceWriteBack, TheRelocationAndTheRebuildGoTogetherInEitherOrder) {
    for (const bool resourcesFirst : {true, false}) {
        const fs::path program = copyOf(testing::resourceDemo64(), resourcesFirst ? "first.exe" : "second.exe");
        const std::vector<Entry> resources = translated(extract(program, {}), "中文·");
        const testing::CommandResult made = runVarnel({"extract", program.string(), "--mode", "ascii-va"});
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        std::vector<Entry> kinds = entriesOf(readBytes(program.string() + ".a.txt"));
        for (Entry& entry : kinds)
            if (entry.text == "menu") entry.translation = "MENU-OF-THE-PROGRAM";
        const auto relocate = [&] {
            writeBytes(program.string() + ".a.txt", comparisonOf(kinds));
            const testing::CommandResult result =
                runVarnel({"write-back", program.string(), program.string() + ".a.txt", "--relocate-overlong"});
            ASSERT_EQ(result.exitStatus, 0) << result.err << result.out;
            EXPECT_NE(result.out.find("移入新节"), std::string::npos) << result.out;
        };
        const auto rebuild = [&] {
            const testing::CommandResult result = writeBack(program, resources);
            ASSERT_EQ(result.exitStatus, 0) << result.err << result.out;
        };
        if (resourcesFirst) {
            rebuild();
            relocate();
        } else {
            relocate();
            rebuild();
        }
        if (testing::pefileAvailable()) {
            EXPECT_EQ(utf8TextsOf(resources, true), textsOf(testing::pefileResourceTexts(program, kEnglishUs).lines));
        }
        if (const auto shown = testing::runResourceDemo(program, kEnglishUs, "zh_CN.UTF-8")) {
            ASSERT_TRUE(shown->ok()) << shown->err;
            ASSERT_FALSE(shown->lines.empty());
            EXPECT_EQ(shown->lines.front(), "MENU-OF-THE-PROGRAM 100: " + codePage936ToUtf8(resources[0].translation));
            EXPECT_EQ(utf8TextsOf(resources, true), textsOf(shown->lines));
        }
    }
}

// A menu written by the UniCode method: the shorter label is padded with spaces although zero
// padding is chosen, as a zero inside the old length would end the item and shift the menu.
TEST_F(ResourceWriteBack, AMenuLabelWrittenInPlaceIsPaddedWithSpaces) {
    const fs::path program = copyOf(testing::resourceDemo64(), "demo.exe");
    const testing::CommandResult made = runVarnel({"extract", program.string(), "--mode", "unicode-all"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    std::vector<Entry> entries = entriesOf(readBytes(program.string() + ".u.txt"));
    for (Entry& entry : entries)
        if (entry.text == "&Recent") entry.translation = "&Rec";
    writeBytes(program.string() + ".u.txt", comparisonOf(entries));
    const testing::CommandResult written = runVarnel({"write-back", program.string(), program.string() + ".u.txt"});
    ASSERT_EQ(written.exitStatus, 0) << written.err;
    EXPECT_NE(written.out.find("1 条译文位于菜单或对话框资源中：已用空格填充"), std::string::npos) << written.out;
    if (const auto shown = testing::runResourceDemo(program, kEnglishUs)) {
        std::vector<std::string> expected = testing::runResourceDemo(testing::resourceDemo64(), kEnglishUs)->lines;
        for (std::string& line : expected)
            if (line == "menu 100: &Recent") line = "menu 100: &Rec   ";
        EXPECT_EQ(shown->lines, expected);
    }
}

TEST_F(ResourceWriteBack, AnEntryThatIsNoTextOfTheResourcesStopsTheRunAndChangesNothing) {
    const fs::path program = copyOf(testing::resourceDemo64(), "demo.exe");
    std::vector<Entry> entries = translated(extract(program, {}), "中文·");
    // The same text one character further on is no text of the tree, though its bytes match.
    Entry inside = entries[1];
    inside.offset = std::to_string(std::stoull(inside.offset) + 2);
    inside.text = inside.text.substr(1);
    entries.push_back(inside);
    const testing::CommandResult refused = writeBack(program, entries);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("与程序文件实际位置处 UniCode 字串不符"), std::string::npos) << refused.err;
    EXPECT_EQ(readBytes(program), readBytes(testing::resourceDemo64()));
    EXPECT_FALSE(fs::exists(program.string() + ".BAK"));
}

TEST_F(ResourceWriteBack, ProgramsWithoutResourcesOrWithABrokenTreeAreSaidSo) {
    const fs::path plain = dir_.path() / "plain.txt";
    writeBytes(plain, "no program at all");
    testing::CommandResult result = runVarnel({"extract", plain.string(), "--mode", "resources"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("此文件非 PE 格式，无法查找资源字串！"), std::string::npos) << result.err;

    const fs::path bare = copyOf(fs::path(VARNEL_FIXTURES_DIR) / "strings_demo.exe", "bare.exe");
    result = runVarnel({"extract", bare.string(), "--mode", "resources"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find("程序文件中没有资源"), std::string::npos) << result.out;
    EXPECT_EQ(readBytes(bare.string() + ".r.txt"), "");

    // A root directory that claims more entries than its section holds: both jobs refuse it.
    const fs::path broken = copyOf(testing::resourceDemo64(), "broken.exe");
    const std::vector<Entry> entries = translated(extract(broken, {}), "中文·");
    std::string bytes = readBytes(broken);
    const std::optional<PeHeaders> headers = readPeHeaders(bytes);
    ASSERT_TRUE(headers);
    const std::optional<std::uint64_t> root =
        fileOffsetOfAddress(*headers, headers->directories[resourceDirectory].address, 16);
    ASSERT_TRUE(root);
    bytes[*root + 14] = bytes[*root + 15] = '\xFF';
    writeBytes(broken, bytes);
    result = runVarnel({"extract", broken.string(), "--mode", "resources"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("资源目录损坏"), std::string::npos) << result.err;
    EXPECT_EQ(writeBack(broken, entries).exitStatus, 1);
    EXPECT_EQ(readBytes(broken), bytes);
}

}  // namespace
}  // namespace varnel
