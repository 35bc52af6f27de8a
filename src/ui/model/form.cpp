/*
 * Describes the main window as a constant table of controls, with the kind, parent, rectangle,
 * caption and starting state of each entry; it creates no widgets itself. The table is put
 * together from shared rectangles, row helpers and the two item lists, built once on the first
 * request and then handed out as a read-only view. The lookups for a control, its tab page and its
 * progress bar read that same table and follow its parent links. Nothing here changes after the
 * build, so the state of a running window has to be kept elsewhere.
 */
#include "ui/model/form.hpp"

#include <array>

#include "extraction/extraction_options.hpp"
#include "ui/model/window_texts.hpp"

// Each entry names only what differs from a ControlSpec's defaults; GCC warns of the others.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace varnel::ui {
namespace {

using enum ControlId;
using K = ControlKind;

// The table keeps only a span over these entries, so the array needs static storage. Entry 0 is
// selected at the start, which is why the length-marker box starts with its ASCII caption;
// reordering the entries means changing that caption too.
constexpr std::array<std::string_view, 2> writeBackMethodItems = {"ASCII", "UniCode"};

// Returns a reference to a static array because the drop-down's spec stores a span and does not
// copy the entries. A local array returned by value would leave that span dangling.
const std::array<std::string_view, 6>& searchModeItems() {
    static const std::array<std::string_view, 6> items = [] {
        // The string_views own no characters, so searchModeCaption has to hand back text that
        // outlives this function.
        std::array<std::string_view, 6> captions{};
        // A list position is the numeric value of its SearchMode, so a selected index can be cast
        // straight back to the mode. The loop covers the values 0 to 5; a further mode would need
        // a larger array here and in the return type.
        for (std::size_t mode = 0; mode < captions.size(); ++mode)
            captions[mode] = searchModeCaption(static_cast<SearchMode>(mode));
        return captions;
    }();
    return items;
}

// The tab pages lie below the tab strip; their controls are measured from the tab control's corner.
constexpr FormRect pageRect{2, 21, 416, 194};
// Measured from the tab control's corner like pageRect, so it is not relative to the page: the
// page starts at (2, 21), which puts the frame 10 units right of and 4 below the page's own
// corner. The frame ends at y 185, and controls inside it are measured from the frame's corner
// instead.
constexpr FormRect frameRect{12, 25, 395, 160};
// Lies below the frame, not in it: the frame ends at 25 + 160 = 185, the bar runs from 193 to 213
// and the page ends at 21 + 194 = 215. Making the frame more than 8 units taller would run it into
// the bar.
constexpr FormRect progressRect{4, 193, 411, 20};
// In frame coordinates, for the two ini tabs. It starts 12 units under the second path row, which
// ends at 45 + 18 = 63, and its right edge at 15 + 265 = 280 leaves 12 units before the run
// button.
constexpr FormRect helpRect{15, 75, 265, 72};
// Shared by the two ini tabs only; the extraction and write-back tabs place their buttons with
// rectangles of their own.
constexpr FormRect runButtonRect{292, 93, 90, 35};

// One path row of a tab's frame at height y: label, path box and "..." button.
constexpr FormRect rowLabel(int y) { return {13, y, 55, 18}; }
// The three parts of a row must fit side by side: the label ends at 13 + 55 = 68, this box runs
// from 74 to 339 and the browse button starts at 348. Widening one part means moving its
// neighbours.
constexpr FormRect rowBox(int y) { return {74, y, 265, 18}; }
// Ends at 348 + 35 = 383, which leaves 12 units to the right edge of the 395 wide frame.
constexpr FormRect rowBrowse(int y) { return {348, y, 35, 18}; }

// Rectangles add up along the parents: the pure-English box at (8, 16) lies in a group at (12,
// 66), in a frame at (12, 25), in a tab control at (0, 20), so it appears at (32, 127) in the
// window. Initial states belong together: the range box starts unchecked, so its two number fields
// are disabled and the write-back button carries the "all" caption. The tab control's index 2,
// counted from zero, opens the extraction page. Designated initializers must follow the order of
// ControlSpec's members.
std::array<ControlSpec, controlCount> buildForm() {
    return {{
        {.id = None, .kind = K::Window, .name = mainWindowName, .caption = mainWindowTitle},

        {.id = OptionsMenu, .kind = K::Menu, .caption = "选项(&O)"},
        {.id = AlwaysOnTopItem, .kind = K::MenuItem, .name = "窗口置顶菜单项", .parent = OptionsMenu,
         .caption = "窗口置顶(&S)", .checked = true, .checkable = true},
        {.id = BackupOriginalItem, .kind = K::MenuItem, .name = "备份原文件菜单项", .parent = OptionsMenu,
         .caption = "备份原文件(&B)", .checked = true, .checkable = true},
        {.id = AboutMenu, .kind = K::Menu, .caption = "关于(&A)"},
        {.id = AboutItem, .kind = K::MenuItem, .name = "关于程序菜单项", .parent = AboutMenu, .caption = "关于程序..."},

        {.id = CreditLabel, .kind = K::Label, .name = "标签1", .geometry = {0, 0, 425, 20}, .caption = creditText},
        {.id = Tabs, .kind = K::TabControl, .name = "选择夹1", .geometry = {0, 20, 420, 217}, .currentIndex = 2},

        {.id = ToIniPage, .kind = K::TabPage, .parent = Tabs, .geometry = pageRect, .caption = "Varnel=>ini"},
        {.id = ToIniGroup, .kind = K::GroupBox, .name = "分组框1", .parent = ToIniPage, .geometry = frameRect},
        {.id = ToIniProgress, .kind = K::ProgressBar, .name = "进度条1", .parent = ToIniPage, .geometry = progressRect},
        {.id = ToIniComparisonLabel, .kind = K::Label, .name = "标签2", .parent = ToIniGroup, .geometry = rowLabel(18),
         .caption = "Varnel文件:"},
        {.id = ToIniComparisonBox, .kind = K::PathBox, .name = "编辑框1", .parent = ToIniGroup, .geometry = rowBox(18)},
        {.id = ToIniComparisonBrowse, .kind = K::BrowseButton, .name = "按钮1", .parent = ToIniGroup,
         .geometry = rowBrowse(18), .caption = "..."},
        {.id = ToIniIniLabel, .kind = K::Label, .name = "标签3", .parent = ToIniGroup, .geometry = rowLabel(45),
         .caption = "ini 文件:"},
        {.id = ToIniIniBox, .kind = K::PathBox, .name = "编辑框2", .parent = ToIniGroup, .geometry = rowBox(45),
         .editable = true},
        {.id = ToIniIniBrowse, .kind = K::BrowseButton, .name = "按钮2", .parent = ToIniGroup,
         .geometry = rowBrowse(45), .caption = "..."},
        {.id = ToIniHelp, .kind = K::HelpText, .name = "编辑框3", .parent = ToIniGroup, .geometry = helpRect,
         .caption = iniHelpText},
        {.id = ToIniButton, .kind = K::Button, .name = "按钮3", .parent = ToIniGroup, .geometry = runButtonRect,
         .caption = "转为 ini 格式"},

        {.id = MergePage, .kind = K::TabPage, .parent = Tabs, .geometry = pageRect, .caption = "ini=>Varnel"},
        {.id = MergeGroup, .kind = K::GroupBox, .name = "分组框2", .parent = MergePage, .geometry = frameRect},
        {.id = MergeProgress, .kind = K::ProgressBar, .name = "进度条2", .parent = MergePage, .geometry = progressRect},
        {.id = MergeComparisonLabel, .kind = K::Label, .name = "标签4", .parent = MergeGroup, .geometry = rowLabel(18),
         .caption = "Varnel文件:"},
        {.id = MergeComparisonBox, .kind = K::PathBox, .name = "编辑框4", .parent = MergeGroup, .geometry = rowBox(18)},
        {.id = MergeComparisonBrowse, .kind = K::BrowseButton, .name = "按钮4", .parent = MergeGroup,
         .geometry = rowBrowse(18), .caption = "..."},
        {.id = MergeIniLabel, .kind = K::Label, .name = "标签5", .parent = MergeGroup, .geometry = rowLabel(45),
         .caption = "ini 文件:"},
        {.id = MergeIniBox, .kind = K::PathBox, .name = "编辑框5", .parent = MergeGroup, .geometry = rowBox(45)},
        {.id = MergeIniBrowse, .kind = K::BrowseButton, .name = "按钮5", .parent = MergeGroup,
         .geometry = rowBrowse(45), .caption = "..."},
        {.id = MergeHelp, .kind = K::HelpText, .name = "编辑框6", .parent = MergeGroup, .geometry = helpRect,
         .caption = mergeHelpText},
        {.id = MergeButton, .kind = K::Button, .name = "按钮6", .parent = MergeGroup, .geometry = runButtonRect,
         .caption = "写回Varnel文件"},

        {.id = ExtractPage, .kind = K::TabPage, .parent = Tabs, .geometry = pageRect, .caption = "程序=>Varnel"},
        {.id = ExtractGroup, .kind = K::GroupBox, .name = "分组框3", .parent = ExtractPage, .geometry = frameRect},
        {.id = ExtractProgress, .kind = K::ProgressBar, .name = "进度条3", .parent = ExtractPage,
         .geometry = progressRect},
        {.id = ExtractProgramLabel, .kind = K::Label, .name = "标签6", .parent = ExtractGroup, .geometry = rowLabel(18),
         .caption = "程序文件:"},
        {.id = ExtractProgramBox, .kind = K::PathBox, .name = "编辑框7", .parent = ExtractGroup, .geometry = rowBox(18)},
        {.id = ExtractProgramBrowse, .kind = K::BrowseButton, .name = "按钮7", .parent = ExtractGroup,
         .geometry = rowBrowse(18), .caption = "..."},
        {.id = ExtractComparisonLabel, .kind = K::Label, .name = "标签7", .parent = ExtractGroup,
         .geometry = rowLabel(44), .caption = "Varnel文件:"},
        {.id = ExtractComparisonBox, .kind = K::PathBox, .name = "编辑框8", .parent = ExtractGroup,
         .geometry = rowBox(44), .editable = true},
        {.id = ExtractComparisonBrowse, .kind = K::BrowseButton, .name = "按钮8", .parent = ExtractGroup,
         .geometry = rowBrowse(44), .caption = "..."},
        {.id = EncodingGroup, .kind = K::GroupBox, .name = "分组框5", .parent = ExtractGroup,
         .geometry = {12, 66, 110, 83}, .caption = "编码类型"},
        {.id = PureEnglishBox, .kind = K::CheckBox, .name = "选择框5", .parent = EncodingGroup,
         .geometry = {8, 16, 100, 12}, .caption = "纯英文和符号", .checked = true},
        {.id = Gb2312Box, .kind = K::CheckBox, .name = "选择框6", .parent = EncodingGroup, .geometry = {8, 32, 95, 12},
         .caption = "GB2312[扩展]"},
        {.id = GbkBox, .kind = K::CheckBox, .name = "选择框7", .parent = EncodingGroup, .geometry = {8, 48, 85, 12},
         .caption = "GBK[全部]"},
        {.id = Big5Box, .kind = K::CheckBox, .name = "选择框8", .parent = EncodingGroup, .geometry = {8, 64, 85, 12},
         .caption = "BIG5[全部]"},
        {.id = LengthGroup, .kind = K::GroupBox, .name = "分组框6", .parent = ExtractGroup,
         .geometry = {145, 66, 125, 50}, .caption = "最小长度(字节)"},
        {.id = EnglishLengthLabel, .kind = K::Label, .name = "标签13", .parent = LengthGroup,
         .geometry = {10, 16, 48, 12}, .caption = "纯英文:"},
        // The number boxes are wider than on the form (30): the up-down arrows need room beside
        // "2048", and the group box has that room to the right.
        {.id = EnglishLengthBox, .kind = K::NumberBox, .name = "编辑框9", .parent = LengthGroup,
         .geometry = {67, 13, 48, 16}, .caption = "2"},
        {.id = MixedLengthLabel, .kind = K::Label, .name = "标签14", .parent = LengthGroup, .geometry = {8, 32, 54, 12},
         .caption = "中英混合:"},
        {.id = MixedLengthBox, .kind = K::NumberBox, .name = "编辑框12", .parent = LengthGroup,
         .geometry = {67, 30, 48, 16}, .caption = "2"},
        {.id = GarbageFilterBox, .kind = K::WrappingCheckBox, .name = "选择框9", .parent = ExtractGroup,
         .geometry = {145, 117, 132, 24}, .caption = "过滤掉由数字和符号组合成的垃圾字符串"},
        {.id = EscapeQuotesBox, .kind = K::CheckBox, .name = "选择框10", .parent = ExtractGroup,
         .geometry = {145, 143, 135, 12}, .caption = "兼容Varnel将\"转为\\\""},
        {.id = SearchModeLabel, .kind = K::Label, .name = "标签15", .parent = ExtractGroup,
         .geometry = {294, 66, 54, 14}, .caption = "查找方式:"},
        {.id = SearchModeList, .kind = K::DropDownList, .name = "组合框2", .parent = ExtractGroup,
         .geometry = {294, 83, 90, 16}, .items = searchModeItems(), .currentIndex = 0},
        {.id = OverlapFilterBox, .kind = K::CheckBox, .name = "选择框11", .parent = ExtractGroup,
         .geometry = {294, 107, 92, 12}, .caption = "过滤掉重叠项", .checked = true},
        {.id = ExtractButton, .kind = K::Button, .name = "按钮9", .parent = ExtractGroup,
         .geometry = {294, 123, 90, 30}, .caption = "查找字串"},

        {.id = WriteBackPage, .kind = K::TabPage, .parent = Tabs, .geometry = pageRect, .caption = "Varnel=>程序"},
        {.id = WriteBackGroup, .kind = K::GroupBox, .name = "分组框4", .parent = WriteBackPage, .geometry = frameRect},
        {.id = WriteBackProgress, .kind = K::ProgressBar, .name = "进度条4", .parent = WriteBackPage,
         .geometry = progressRect},
        {.id = WriteBackProgramLabel, .kind = K::Label, .name = "标签8", .parent = WriteBackGroup,
         .geometry = rowLabel(18), .caption = "程序文件:"},
        {.id = WriteBackProgramBox, .kind = K::PathBox, .name = "编辑框10", .parent = WriteBackGroup,
         .geometry = rowBox(18)},
        {.id = WriteBackProgramBrowse, .kind = K::BrowseButton, .name = "按钮10", .parent = WriteBackGroup,
         .geometry = rowBrowse(18), .caption = "..."},
        {.id = WriteBackComparisonLabel, .kind = K::Label, .name = "标签9", .parent = WriteBackGroup,
         .geometry = rowLabel(45), .caption = "Varnel文件:"},
        {.id = WriteBackComparisonBox, .kind = K::PathBox, .name = "编辑框11", .parent = WriteBackGroup,
         .geometry = rowBox(45)},
        {.id = WriteBackComparisonBrowse, .kind = K::BrowseButton, .name = "按钮11", .parent = WriteBackGroup,
         .geometry = rowBrowse(45), .caption = "..."},
        {.id = PadWithSpacesBox, .kind = K::CheckBox, .name = "选择框1", .parent = WriteBackGroup,
         .geometry = {13, 69, 200, 16}, .caption = "翻译字串少于原字串用空格填充"},
        {.id = WholeSentenceBox, .kind = K::CheckBox, .name = "选择框2", .parent = WriteBackGroup,
         .geometry = {13, 86, 200, 16}, .caption = "全句替换（不适用于 PE 文件）"},
        {.id = LengthMarkerBox, .kind = K::CheckBox, .name = "选择框3", .parent = WriteBackGroup,
         .geometry = {13, 103, 200, 16}, .caption = lengthMarkerCaptionAscii},
        // 211 wide, not 215: the form lets this box reach 3 pixels into "借用原字串后的零字节", and a
        // click there would hit the wrong box.
        {.id = RangeBox, .kind = K::CheckBox, .name = "选择框4", .parent = WriteBackGroup,
         .geometry = {13, 120, 211, 16}, .caption = "回写范围（输入对照行冒号前数字）"},
        {.id = RangeMinBox, .kind = K::RangeBox, .name = "回写范围最小值编辑框", .parent = WriteBackGroup,
         .geometry = {34, 139, 55, 16}, .enabled = false},
        {.id = RangeToLabel, .kind = K::Label, .name = "标签10", .parent = WriteBackGroup,
         .geometry = {107, 139, 16, 16}, .caption = "至"},
        {.id = RangeMaxBox, .kind = K::RangeBox, .name = "回写范围最大值编辑框", .parent = WriteBackGroup,
         .geometry = {136, 138, 55, 16}, .enabled = false},
        {.id = WriteBackMethodLabel, .kind = K::Label, .name = "标签11", .parent = WriteBackGroup,
         .geometry = {224, 68, 70, 16}, .caption = "回写方式:"},
        {.id = WriteBackMethodList, .kind = K::DropDownList, .name = "组合框1", .parent = WriteBackGroup,
         .geometry = {225, 89, 80, 20}, .items = writeBackMethodItems, .currentIndex = 0},
        {.id = BorrowZeroBytesBox, .kind = K::WrappingCheckBox, .name = "选择框12", .parent = WriteBackGroup,
         .geometry = {225, 114, 80, 30}, .caption = "借用原字串后的零字节", .checked = true},
        {.id = WriteBackButton, .kind = K::Button, .name = "按钮12", .parent = WriteBackGroup,
         .geometry = {314, 72, 70, 25}, .caption = writeBackAllCaption},
        {.id = TestRunButton, .kind = K::Button, .name = "按钮13", .parent = WriteBackGroup,
         .geometry = {314, 100, 70, 25}, .caption = "测试", .enabled = false},
        {.id = RestoreButton, .kind = K::Button, .name = "按钮14", .parent = WriteBackGroup,
         .geometry = {314, 128, 70, 25}, .caption = "还原", .enabled = false},
    }};
}

}  // namespace

std::span<const ControlSpec> mainWindowForm() {
    // Built on the first call and kept until the program ends, so spans and references into it
    // stay valid. Initialization of a local static is thread-safe, and being const the table can
    // be shared by all callers.
    static const std::array<ControlSpec, controlCount> form = buildForm();
    return form;
}

// Returns a reference into the static table, not a copy. The index is not range-checked, so
// ControlId::Count must not be passed.
const ControlSpec& controlSpec(ControlId id) { return mainWindowForm()[indexOf(id)]; }

// Climbs the parent links until it meets a page or the window. None is tested first, which ends
// the climb without looking up the window's own entry; a page given as the argument is returned as
// it is.
ControlId tabPageOf(ControlId id) {
    while (id != None && controlSpec(id).kind != ControlKind::TabPage) id = controlSpec(id).parent;
    return id;
}

ControlId progressBarFor(ControlId button) {
    const ControlId page = tabPageOf(button);
    // Compares direct parents only, so a progress bar has to be a child of the page itself; one
    // placed inside the page's group box would not be found. With several bars on a page the first
    // in table order would win.
    for (const ControlSpec& spec : mainWindowForm())
        if (spec.kind == ControlKind::ProgressBar && spec.parent == page) return spec.id;
    // Also the result when the button lies on no page: no progress bar in the table has the window
    // as its parent. Callers have to be ready for None.
    return None;
}

}  // namespace varnel::ui
