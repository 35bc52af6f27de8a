// The language list of "资源字串": shown in the overlap filter's place only in that mode, filled
// from the chosen program's resources, its choice kept across programs, and what the extraction
// request takes from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/model/window_model.hpp"

using namespace varnel;
using namespace varnel::ui;
using enum ControlId;

namespace {

constexpr int resourcesMode = static_cast<int>(SearchMode::Resources);

// A lister over made-up programs; "/w/broken.exe" cannot be read. Records every program asked for.
struct FakeLister {
    std::map<std::string, std::vector<std::uint16_t>> programs = {
        {"/w/multi.exe", {2052, 1033, 1031, 2052}},  // as a tree gives them: by type, repeated
        {"/w/chinese.exe", {3076, 2052}},
        {"/w/english.exe", {1033}},
        {"/w/plain.exe", {}},
    };
    std::vector<std::string> asked;

    ResourceLanguageLister lister() {
        return [this](const std::string& program) {
            asked.push_back(program);
            if (program == "/w/broken.exe") throw std::runtime_error("unreadable");
            return programs.at(program);
        };
    }
};

std::vector<std::string> itemsOf(const WindowModel& model) { return model.state(ResourceLanguageList).items; }

}  // namespace

TEST(ResourceLanguagesTest, TheListTakesTheOverlapFiltersPlaceOnlyInItsMode) {
    FakeLister fake;
    WindowModel model(fake.lister());
    EXPECT_FALSE(model.state(ResourceLanguageList).visible);
    EXPECT_EQ(itemsOf(model), (std::vector<std::string>{"默认语言", "全部语言"}));

    // Chosen in another mode, a program's resources are not read.
    model.dropped(ExtractProgramBox, "/w/multi.exe");
    EXPECT_TRUE(fake.asked.empty());

    for (int mode = 0; mode < searchModeCount; ++mode) {
        SCOPED_TRACE(mode);
        model.select(SearchModeList, mode);
        const bool resources = mode == resourcesMode;
        EXPECT_EQ(model.state(ResourceLanguageList).visible, resources);
        EXPECT_EQ(model.state(OverlapFilterBox).visible, !resources);
        EXPECT_TRUE(model.checked(OverlapFilterBox));  // hiding keeps the check mark
    }
    EXPECT_EQ(fake.asked, std::vector<std::string>{"/w/multi.exe"});

    const ChangedControls changed = model.select(SearchModeList, resourcesMode);
    for (ControlId id : {ResourceLanguageList, OverlapFilterBox, ExtractComparisonBox}) {
        EXPECT_TRUE(changed.contains(id));
    }
    EXPECT_EQ(itemsOf(model), (std::vector<std::string>{"默认语言", "全部语言", "1031 德语(德国)", "1033 英语(美国)",
                                                        "2052 中文(简体)"}));
    EXPECT_EQ(model.state(ResourceLanguageList).currentIndex, 0);
    EXPECT_EQ(model.text(ExtractComparisonBox), "/w/multi.exe.r.txt");

    // A program chosen in the mode is read at once; one that cannot be read offers the fixed entries.
    model.dropped(ExtractProgramBox, "/w/broken.exe");
    EXPECT_EQ(itemsOf(model), (std::vector<std::string>{"默认语言", "全部语言"}));
    // An entry it no longer has is refused, and reported so that the view shows the list again.
    EXPECT_TRUE(model.select(ResourceLanguageList, 2).contains(ResourceLanguageList));
    EXPECT_EQ(model.state(ResourceLanguageList).currentIndex, 0);
}

TEST(ResourceLanguagesTest, AChosenLanguageSurvivesAProgramThatHasIt) {
    struct Step {
        const char* program;
        int shown;   // the entry chosen once the program is
        int choose;  // then chosen by the user; -1: none
    };
    const Step steps[] = {
        {"/w/multi.exe", 0, 4},                             // 2052 of 1031, 1033, 2052
        {"/w/chinese.exe", 2, -1},                          // 2052 of 2052, 3076
        {"/w/english.exe", 0, -1},                          // no 2052: the default
        {"/w/multi.exe", 0, 1},                             // every language
        {"/w/plain.exe", 1, -1},                            // still every language
        {"/w/broken.exe", 1, -1},  {"/w/multi.exe", 1, 3},  // 1033
        {"/w/english.exe", 2, -1},
    };
    FakeLister fake;
    WindowModel model(fake.lister());
    model.select(SearchModeList, resourcesMode);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.program);
        model.fileChosen(ExtractProgramBrowse, step.program);
        EXPECT_EQ(model.state(ResourceLanguageList).currentIndex, step.shown);
        if (step.choose >= 0) {
            model.select(ResourceLanguageList, step.choose);
            EXPECT_EQ(model.state(ResourceLanguageList).currentIndex, step.choose);
        }
    }
}

TEST(ResourceLanguagesTest, TheExtractionRequestTakesTheChosenLanguage) {
    struct Case {
        int index;
        std::optional<std::uint16_t> language;
        bool allLanguages;
    };
    const Case cases[] = {{0, std::nullopt, false}, {1, std::nullopt, true}, {2, 1031, false}, {4, 2052, false}};
    FakeLister fake;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        WindowModel model(fake.lister());
        model.dropped(ExtractProgramBox, "/w/multi.exe");
        model.select(SearchModeList, resourcesMode);
        model.select(ResourceLanguageList, c.index);
        ExtractionOptions options = model.extractionRequest().options;
        EXPECT_EQ(options.searchMode, SearchMode::Resources);
        EXPECT_EQ(options.language, c.language);
        EXPECT_EQ(options.allLanguages, c.allLanguages);

        // Another mode reads no language, whatever the hidden list holds.
        model.select(SearchModeList, static_cast<int>(SearchMode::UnicodeAll));
        options = model.extractionRequest().options;
        EXPECT_FALSE(options.language.has_value() || options.allLanguages);
    }
}

TEST(ResourceLanguagesTest, WithoutAListerOnlyTheFixedEntriesAreOffered) {
    WindowModel model;
    model.dropped(ExtractProgramBox, "/w/multi.exe");
    model.select(SearchModeList, resourcesMode);
    EXPECT_TRUE(model.state(ResourceLanguageList).visible);
    EXPECT_EQ(itemsOf(model), (std::vector<std::string>{"默认语言", "全部语言"}));
}

TEST(ResourceLanguagesTest, AnEntryNamesTheLanguageOrGivesItsNumberAlone) {
    const std::pair<std::uint16_t, const char*> cases[] = {
        {2052, "2052 中文(简体)"},
        {1033, "1033 英语(美国)"},
        {0, "0 中性"},
        {1025, "1025 阿拉伯语(沙特阿拉伯)"},
        {6153, "6153 英语(爱尔兰)"},
        {9, "9"},
        {2053, "2053"},
        {65535, "65535"},
    };
    for (const auto& [language, item] : cases) EXPECT_EQ(languageItem(language), item);
}
