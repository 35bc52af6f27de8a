// The option rules of the extraction and write-back tabs, driven through the model's events.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ui/model/window_model.hpp"

using namespace varnel;
using namespace varnel::ui;
using enum ControlId;

namespace {

// A click on a check box: the box turns over, unless the model refuses it.
void click(WindowModel& model, ControlId box) { model.setChecked(box, !model.checked(box)); }

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');) parts.push_back(part);
    return parts;
}

}  // namespace

TEST(OptionRulesTest, EncodingBoxes) {
    struct Case {
        const char* clicks;  // pure, gb2312, gbk, big5
        TextScope textScope;
        int minLength;
        bool rejectPureEnglish;
        EncodingClass multiByteClass;
        const char* multiByteEnabled;  // GB2312, GBK, BIG5: 1 enabled
        bool garbageFilterEnabled;
    };
    using enum TextScope;
    using enum EncodingClass;
    // The "纯英文:" box holds 3 and the "中英混合:" box 5, so minLength tells which is in force.
    const Case cases[] = {
        {"", EnglishOnly, 3, false, PureEnglish, "111", true},
        {"gbk", Mixed, 5, false, Gbk, "010", true},
        {"gbk,gbk", EnglishOnly, 3, false, Gbk, "111", true},
        {"big5,pure", Mixed, 5, true, Big5, "001", false},
        {"pure", EnglishOnly, 3, false, PureEnglish, "111", true},  // pure English off alone changes nothing
        {"pure,gb2312", Mixed, 5, true, Gb2312Extended, "100", false},
        {"big5,pure,pure", Mixed, 5, false, Big5, "001", true},
        {"pure,big5,big5", Mixed, 5, true, Big5, "111", false},             // nothing left checked keeps the values
        {"big5,big5,pure,pure", EnglishOnly, 3, false, Big5, "111", true},  // the class outlives its box
        {"gbk,big5,gb2312", Mixed, 5, false, Gbk, "010", true},             // disabled boxes take no click
    };
    const std::map<std::string, ControlId> boxes{
        {"pure", PureEnglishBox}, {"gb2312", Gb2312Box}, {"gbk", GbkBox}, {"big5", Big5Box}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicks);
        WindowModel model;
        model.setText(EnglishLengthBox, "3");
        model.setText(MixedLengthBox, "5");
        model.settleMinimumLengths();
        for (const std::string& name : split(c.clicks)) click(model, boxes.at(name));

        const OptionValues& values = model.values();
        EXPECT_EQ(values.textScope, c.textScope);
        EXPECT_EQ(values.minLength, c.minLength);
        EXPECT_EQ(values.rejectPureEnglish, c.rejectPureEnglish);
        EXPECT_EQ(values.multiByteClass, c.multiByteClass);
        std::string enabled;
        for (ControlId box : {Gb2312Box, GbkBox, Big5Box}) enabled += model.state(box).enabled ? '1' : '0';
        EXPECT_EQ(enabled, c.multiByteEnabled);
        EXPECT_EQ(model.state(GarbageFilterBox).enabled, c.garbageFilterEnabled);
    }
}

TEST(OptionRulesTest, MinimumLengthBoxes) {
    struct Case {
        const char* name;
        bool mixedInForce;  // "中英混合:" holds 4 and GBK is checked
        ControlId box;
        const char* typed;
        const char* textWhileTyping;
        int minLengthWhileTyping;
        const char* textAfterFocusLost;
        int minLengthAfterFocusLost;
    };
    const Case cases[] = {
        {"over the limit", false, EnglishLengthBox, "3000", "2048", 2, "2048", 2048},
        {"zero empties the box", false, EnglishLengthBox, "0", "", 2, "1", 1},
        {"digits only", false, EnglishLengthBox, "-7", "7", 2, "7", 7},
        {"double zero stays until the focus leaves", false, EnglishLengthBox, "00", "00", 2, "1", 1},
        {"emptied box becomes 1", false, EnglishLengthBox, "", "", 2, "1", 1},
        {"box not in force leaves minLength", true, EnglishLengthBox, "", "", 4, "1", 4},
        {"mixed box in force", true, MixedLengthBox, "12", "12", 4, "12", 12},
        {"a number too large for an int", false, EnglishLengthBox, "99999999999", "2048", 2, "2048", 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowModel model;
        model.setText(MixedLengthBox, "4");
        if (c.mixedInForce) click(model, GbkBox);
        EXPECT_TRUE(model.setText(c.box, c.typed).contains(c.box));
        EXPECT_EQ(model.text(c.box), c.textWhileTyping);
        EXPECT_EQ(model.values().minLength, c.minLengthWhileTyping);
        model.focusLost(c.box);
        EXPECT_EQ(model.text(c.box), c.textAfterFocusLost);
        EXPECT_EQ(model.values().minLength, c.minLengthAfterFocusLost);
    }

    // A corrected text goes back to the view even when the model's text stays as it was.
    WindowModel model;
    model.setText(EnglishLengthBox, "2048");
    EXPECT_TRUE(model.setText(EnglishLengthBox, "20480").contains(EnglishLengthBox));
    EXPECT_EQ(model.text(EnglishLengthBox), "2048");
}

TEST(OptionRulesTest, ArrowsStepWithinOneAndTheLimit) {
    struct Case {
        const char* text;
        int steps;
        int stepped;
    };
    for (const Case& c : {Case{"2", 1, 3}, Case{"2048", 1, 2048}, Case{"1", -1, 1}, Case{"", 1, 1}, Case{"", -1, 1},
                          Case{"00", 5, 5}, Case{"100", -10, 90}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(steppedMinimumLength(c.text, c.steps), c.stepped);
    }
}

TEST(OptionRulesTest, SearchMethodList) {
    struct Case {
        SearchMode mode;
        bool nonVaMode;
        const char* suffix;
    };
    using enum SearchMode;
    const Case cases[] = {{AsciiVa, false, ".a.txt"},   {AsciiAll, true, ".a.txt"},   {DelphiString, true, ".d.txt"},
                          {UnicodeVa, false, ".u.txt"}, {UnicodeAll, true, ".u.txt"}, {VbString, true, ".txt"}};
    for (const Case& c : cases) {
        const int mode = static_cast<int>(c.mode);
        SCOPED_TRACE(mode);
        WindowModel model;
        // Without a program the comparison box keeps what was typed into it.
        model.setText(ExtractComparisonBox, "/work/typed.txt");
        model.select(SearchModeList, mode == 0 ? 1 : 0);
        model.select(SearchModeList, mode);
        EXPECT_EQ(model.text(ExtractComparisonBox), "/work/typed.txt");
        EXPECT_EQ(model.nonVaMode(), c.nonVaMode);
        EXPECT_EQ(model.state(OverlapFilterBox).enabled, !c.nonVaMode);
        EXPECT_TRUE(model.checked(OverlapFilterBox));  // disabling keeps the check mark

        model.fileChosen(ExtractProgramBrowse, "/work/app/demo.exe");
        EXPECT_EQ(model.text(ExtractComparisonBox), std::string("/work/app/demo.exe") + c.suffix);
    }
}

TEST(OptionRulesTest, WriteBackSettingsFollowTheComparisonName) {
    struct Case {
        const char* path;
        bool unicode;
        bool lengthMarker;
    };
    const Case cases[] = {{"/w/demo.exe.a.txt", false, false}, {"/w/demo.exe.u.txt", true, false},
                          {"/w/demo.exe.d.txt", false, true},  {"/w/demo.exe.txt", true, true},
                          {"/w/DEMO.EXE.A.TXT", false, false}, {"/w/demo.exe.lst", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        WindowModel model;
        model.fileChosen(WriteBackProgramBrowse, "/w/demo.exe");
        // From the opposite settings, so that every value has to change.
        model.select(WriteBackMethodList, c.unicode ? 0 : 1);
        model.setChecked(LengthMarkerBox, !c.lengthMarker);

        const ChangedControls changed = model.fileChosen(WriteBackComparisonBrowse, c.path);
        EXPECT_EQ(model.unicodeWriteBack(), c.unicode);
        EXPECT_EQ(model.state(WriteBackMethodList).currentIndex, c.unicode ? 1 : 0);
        EXPECT_EQ(model.checked(LengthMarkerBox), c.lengthMarker);
        EXPECT_EQ(model.text(LengthMarkerBox),
                  c.unicode ? "智能修改字串长度标识（VB）" : "智能修改字串长度标识（Delphi）");
        for (ControlId id : {WriteBackComparisonBox, WriteBackMethodList, LengthMarkerBox})
            EXPECT_TRUE(changed.contains(id));
        // Set from the name, the method renames nothing: the chosen name stays.
        EXPECT_EQ(model.text(WriteBackComparisonBox), c.path);
    }
}

TEST(OptionRulesTest, WriteBackMethodRenamesTheComparisonFile) {
    WindowModel model;
    model.select(WriteBackMethodList, 1);  // no program yet: only the caption changes
    EXPECT_EQ(model.text(WriteBackComparisonBox), "");
    EXPECT_EQ(model.text(LengthMarkerBox), "智能修改字串长度标识（VB）");
    model.select(WriteBackMethodList, 0);
    EXPECT_EQ(model.text(LengthMarkerBox), "智能修改字串长度标识（Delphi）");

    model.dropped(WriteBackProgramBox, "/w/demo.exe");
    model.fileChosen(WriteBackComparisonBrowse, "/w/demo.exe.txt");
    EXPECT_TRUE(model.checked(LengthMarkerBox));
    EXPECT_TRUE(model.unicodeWriteBack());

    model.select(WriteBackMethodList, 0);
    EXPECT_EQ(model.text(WriteBackComparisonBox), "/w/demo.exe.a.txt");
    EXPECT_FALSE(model.checked(LengthMarkerBox));
    EXPECT_FALSE(model.unicodeWriteBack());
    model.select(WriteBackMethodList, 1);
    EXPECT_EQ(model.text(WriteBackComparisonBox), "/w/demo.exe.u.txt");
    EXPECT_EQ(model.text(LengthMarkerBox), "智能修改字串长度标识（VB）");
    EXPECT_TRUE(model.unicodeWriteBack());
    // The methods that read the program's structures, and back from their names.
    model.select(WriteBackMethodList, 2);
    EXPECT_EQ(model.text(WriteBackComparisonBox), "/w/demo.exe.r.txt");
    EXPECT_EQ(model.writeMethod(), WriteMethod::Resources);
    model.select(WriteBackMethodList, 3);
    EXPECT_EQ(model.text(WriteBackComparisonBox), "/w/demo.exe.n.txt");
    model.fileChosen(WriteBackComparisonBrowse, "/w/other.exe.r.txt");
    EXPECT_EQ(model.writeMethod(), WriteMethod::Resources);
    model.fileChosen(WriteBackComparisonBrowse, "/w/other.exe.n.txt");
    EXPECT_EQ(model.writeMethod(), WriteMethod::DotNet);
    EXPECT_EQ(model.writeBackOptions().method, WriteMethod::DotNet);
}

TEST(OptionRulesTest, WholeSentenceAndRangeBoxes) {
    WindowModel model;
    click(model, PadWithSpacesBox);
    click(model, WholeSentenceBox);
    EXPECT_FALSE(model.state(PadWithSpacesBox).enabled);
    EXPECT_FALSE(model.state(LengthMarkerBox).enabled);
    EXPECT_TRUE(model.checked(PadWithSpacesBox));  // disabled, the check mark stays
    click(model, PadWithSpacesBox);                // and takes no click
    EXPECT_TRUE(model.checked(PadWithSpacesBox));
    click(model, WholeSentenceBox);
    EXPECT_TRUE(model.state(PadWithSpacesBox).enabled && model.state(LengthMarkerBox).enabled);

    EXPECT_TRUE(model.setText(RangeMinBox, "12").contains(RangeMinBox));  // disabled: refused
    EXPECT_EQ(model.text(RangeMinBox), "");
    click(model, RangeBox);
    EXPECT_EQ(model.text(WriteBackButton), "选择性回写");
    EXPECT_TRUE(model.state(RangeMinBox).enabled && model.state(RangeMaxBox).enabled);
    EXPECT_TRUE(model.setText(RangeMinBox, "12a-3").contains(RangeMinBox));
    EXPECT_EQ(model.text(RangeMinBox), "123");
    // Entry numbers are file offsets: no int limit.
    model.setText(RangeMaxBox, "99999999999");
    EXPECT_EQ(model.text(RangeMaxBox), "99999999999");
    click(model, RangeBox);
    EXPECT_EQ(model.text(WriteBackButton), "全部回写");
    EXPECT_FALSE(model.state(RangeMinBox).enabled || model.state(RangeMaxBox).enabled);
    EXPECT_EQ(model.text(RangeMinBox), "123");  // kept for the next time
}

// What a view raises while it shows a change ends there: every control set to what it holds
// reports nothing, also a disabled one.
TEST(OptionRulesTest, SettingWhatAControlHoldsChangesNothing) {
    WindowModel model;
    model.dropped(WriteBackProgramBox, "/w/demo.exe");
    click(model, GbkBox);
    for (const ControlSpec& spec : mainWindowForm()) {
        SCOPED_TRACE(std::string(spec.name));
        const ControlState state = model.state(spec.id);
        EXPECT_TRUE(model.setText(spec.id, state.text).empty());
        EXPECT_TRUE(model.setChecked(spec.id, state.checked).empty());
        EXPECT_TRUE(model.select(spec.id, state.currentIndex).empty());
    }
    // A disabled control's change is refused and reported, so that its view shows it again.
    const ChangedControls refused = model.setChecked(Big5Box, true);
    EXPECT_TRUE(refused.contains(Big5Box));
    EXPECT_FALSE(model.checked(Big5Box));
    EXPECT_EQ(refused.ids(), std::vector<ControlId>{Big5Box});
}
