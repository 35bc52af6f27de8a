// The form table: one entry per control, a tree of containers, every control inside its parent
// and clear of its siblings, and the start-up state it gives the model.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ui/model/form.hpp"
#include "ui/model/window_model.hpp"

using namespace varnel;
using namespace varnel::ui;

namespace {

// Walks the table from mainWindowForm to check its structure and layout, then compares a fresh
// WindowModel with the expected start-up values. The helpers sort controls by kind and do the
// rectangle arithmetic for the layout test. Parents are looked up by id through controlSpec, so
// the layout test leans on the ids and parent links that the first test checks. Each table loop
// names the current control in a trace, so a failure tells which entry broke.
bool isContainer(ControlKind kind) {
    return kind == ControlKind::Window || kind == ControlKind::Menu || kind == ControlKind::TabControl ||
           kind == ControlKind::TabPage || kind == ControlKind::GroupBox;
}

// Edges are inclusive, so a control may touch its parent's border: x 90 with width 10 fits a
// parent of width 100, x 91 does not.
bool inside(FormRect inner, FormRect outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// Strict comparisons let neighbours share an edge: spans 0 to 10 and 10 to 20 do not overlap,
// because 10 < 10 is false.
bool overlap(FormRect a, FormRect b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Where a control's rectangle lies in its parent's coordinates. A tab page's controls are
// measured from the tab control's corner, so they are compared with the page's own rectangle.
FormRect parentArea(const ControlSpec& parent) {
    if (parent.kind == ControlKind::TabPage) return parent.geometry;
    return {0, 0, parent.geometry.width, parent.geometry.height};
}

// Picks the controls whose own rectangle is checked. Siblings are not filtered by it, so a menu
// under the same parent is still compared with them.
bool placed(const ControlSpec& spec) {
    return spec.kind != ControlKind::Window && spec.kind != ControlKind::Menu && spec.kind != ControlKind::MenuItem;
}

}  // namespace

TEST(FormTest, HoldsEveryControlOnceWithItsParentBeforeIt) {
    const auto form = mainWindowForm();
    ASSERT_EQ(form.size(), controlCount);
    std::set<std::string_view> names;
    for (std::size_t index = 0; index < form.size(); ++index) {
        const ControlSpec& spec = form[index];
        SCOPED_TRACE(std::string(spec.name));
        // Ties the order of the table to the ids. An id entered twice fails here too, since it
        // cannot match two positions.
        EXPECT_EQ(indexOf(spec.id), index);
        // Controls without a name are exempt, so several may share the empty one.
        if (!spec.name.empty()) {
            EXPECT_TRUE(names.insert(spec.name).second) << "name used twice";
        }
        // The first entry is the root; no index lies below 0, so the parent checks cannot apply to
        // it.
        if (index == 0) continue;
        // A strictly smaller parent index also rules out cycles: each step up the tree moves
        // towards entry 0.
        EXPECT_LT(indexOf(spec.parent), index);
        EXPECT_TRUE(isContainer(controlSpec(spec.parent).kind));
        if (spec.kind == ControlKind::DropDownList) {
            EXPECT_FALSE(spec.items.empty());
        }
        if (spec.kind == ControlKind::MenuItem) {
            EXPECT_EQ(controlSpec(spec.parent).kind, ControlKind::Menu);
        }
        if (spec.kind == ControlKind::TabPage) {
            EXPECT_EQ(spec.parent, ControlId::Tabs);
        }
    }
}

TEST(FormTest, EveryControlLiesInsideItsParentAndClearOfItsSiblings) {
    const auto form = mainWindowForm();
    for (const ControlSpec& spec : form) {
        if (!placed(spec) || spec.parent == ControlId::None) continue;
        SCOPED_TRACE(std::string(spec.name));
        EXPECT_TRUE(inside(spec.geometry, parentArea(controlSpec(spec.parent))));
        for (const ControlSpec& sibling : form)
            if (sibling.id != spec.id && sibling.parent == spec.parent && spec.kind != ControlKind::TabPage &&
                !shareAPlace(spec.id, sibling.id)) {
                EXPECT_FALSE(overlap(spec.geometry, sibling.geometry)) << "overlaps " << sibling.name;
            }
    }
}

TEST(FormTest, TheModelStartsAsTheFormSays) {
    const WindowModel model;
    const std::set<ControlId> checkedAtStart{ControlId::AlwaysOnTopItem, ControlId::BackupOriginalItem,
                                             ControlId::PureEnglishBox, ControlId::OverlapFilterBox,
                                             ControlId::BorrowZeroBytesBox};
    const std::set<ControlId> disabledAtStart{ControlId::RangeMinBox, ControlId::RangeMaxBox, ControlId::TestRunButton,
                                              ControlId::RestoreButton};
    for (const ControlSpec& spec : mainWindowForm()) {
        SCOPED_TRACE(std::string(spec.name));
        EXPECT_EQ(model.checked(spec.id), checkedAtStart.contains(spec.id));
        EXPECT_EQ(model.state(spec.id).enabled, !disabledAtStart.contains(spec.id));
        // The language list waits for its search mode in the overlap filter's place.
        EXPECT_EQ(model.state(spec.id).visible, spec.id != ControlId::ResourceLanguageList);
        EXPECT_EQ(model.state(spec.id).items.size(), spec.items.size());
    }
    EXPECT_TRUE(shareAPlace(ControlId::OverlapFilterBox, ControlId::ResourceLanguageList));
    EXPECT_TRUE(shareAPlace(ControlId::ResourceLanguageList, ControlId::OverlapFilterBox));
    EXPECT_FALSE(shareAPlace(ControlId::OverlapFilterBox, ControlId::ExtractButton));
    EXPECT_EQ(model.text(ControlId::EnglishLengthBox), "2");
    EXPECT_EQ(model.text(ControlId::MixedLengthBox), "2");
    EXPECT_EQ(model.text(ControlId::ExtractProgramBox), "");
    EXPECT_EQ(model.text(ControlId::LengthMarkerBox), "智能修改字串长度标识（Delphi）");
    EXPECT_EQ(model.text(ControlId::WriteBackButton), "全部回写");
    EXPECT_EQ(model.state(ControlId::Tabs).currentIndex, 2);
    EXPECT_EQ(model.searchMode(), SearchMode::AsciiVa);
    EXPECT_FALSE(model.unicodeWriteBack());

    const auto modes = controlSpec(ControlId::SearchModeList).items;
    ASSERT_EQ(modes.size(), 8U);
    EXPECT_EQ(modes[1], "ASCII[全部]");
    EXPECT_EQ(modes[5], "VB字串");
    EXPECT_EQ(modes[6], "资源字串");
    EXPECT_EQ(modes[7], ".NET字串");
    const auto methods = controlSpec(ControlId::WriteBackMethodList).items;
    ASSERT_EQ(methods.size(), 4U);
    EXPECT_EQ(methods[2], "资源");
    EXPECT_EQ(methods[1], "UniCode");
    EXPECT_EQ(methods[3], ".NET");
    const auto languages = controlSpec(ControlId::ResourceLanguageList).items;
    ASSERT_EQ(languages.size(), 2U);
    EXPECT_EQ(languages[0], "默认语言");
    EXPECT_EQ(languages[1], "全部语言");

    const OptionValues& values = model.values();
    EXPECT_EQ(values.textScope, TextScope::EnglishOnly);
    EXPECT_EQ(values.minLength, 2);
    EXPECT_FALSE(values.rejectPureEnglish);
    EXPECT_EQ(values.multiByteClass, EncodingClass::PureEnglish);
}

TEST(FormTest, ARunButtonsProgressBarIsTheOneOnItsTab) {
    EXPECT_EQ(progressBarFor(ControlId::ToIniButton), ControlId::ToIniProgress);
    EXPECT_EQ(progressBarFor(ControlId::MergeButton), ControlId::MergeProgress);
    EXPECT_EQ(progressBarFor(ControlId::ExtractButton), ControlId::ExtractProgress);
    // These buttons share one bar, unlike the others, which each have their own.
    for (ControlId button : {ControlId::WriteBackButton, ControlId::TestRunButton, ControlId::RestoreButton})
        EXPECT_EQ(progressBarFor(button), ControlId::WriteBackProgress);
    EXPECT_EQ(progressBarFor(ControlId::CarryButton), ControlId::CarryProgress);
}
