#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace varnel::ui {

// Every control of the main window, in the order of the form table: the order in which the
// controls are made, which is also the tab order of those that take the focus.
enum class ControlId : unsigned char {
    None,  // the window itself, parent of its menus, credit label and tab control

    OptionsMenu,
    AlwaysOnTopItem,
    BackupOriginalItem,
    RelocateOverlongItem,
    StrictCheckItem,
    FromOriginalItem,
    AboutMenu,
    AboutItem,

    CreditLabel,
    Tabs,

    // "Varnel=>ini"
    ToIniPage,
    ToIniGroup,
    ToIniProgress,
    ToIniComparisonLabel,
    ToIniComparisonBox,
    ToIniComparisonBrowse,
    ToIniIniLabel,
    ToIniIniBox,
    ToIniIniBrowse,
    ToIniFormatLabel,
    ToIniFormatList,
    ToIniHelp,
    ToIniButton,

    // "ini=>Varnel"
    MergePage,
    MergeGroup,
    MergeProgress,
    MergeComparisonLabel,
    MergeComparisonBox,
    MergeComparisonBrowse,
    MergeIniLabel,
    MergeIniBox,
    MergeIniBrowse,
    MergeFormatLabel,
    MergeFormatList,
    MergeHelp,
    MergeButton,

    // "程序=>Varnel"
    ExtractPage,
    ExtractGroup,
    ExtractProgress,
    ExtractProgramLabel,
    ExtractProgramBox,
    ExtractProgramBrowse,
    ExtractComparisonLabel,
    ExtractComparisonBox,
    ExtractComparisonBrowse,
    EncodingGroup,
    PureEnglishBox,
    Gb2312Box,
    GbkBox,
    Big5Box,
    LengthGroup,
    EnglishLengthLabel,
    EnglishLengthBox,
    MixedLengthLabel,
    MixedLengthBox,
    GarbageFilterBox,
    EscapeQuotesBox,
    SearchModeLabel,
    SearchModeList,
    OverlapFilterBox,
    ResourceLanguageList,  // in the overlap filter's place while the search mode is "资源字串"
    ExtractButton,

    // "Varnel=>程序"
    WriteBackPage,
    WriteBackGroup,
    WriteBackProgress,
    WriteBackProgramLabel,
    WriteBackProgramBox,
    WriteBackProgramBrowse,
    WriteBackComparisonLabel,
    WriteBackComparisonBox,
    WriteBackComparisonBrowse,
    PadWithSpacesBox,
    WholeSentenceBox,
    LengthMarkerBox,
    RangeBox,
    RangeMinBox,
    RangeToLabel,
    RangeMaxBox,
    WriteBackMethodLabel,
    WriteBackMethodList,
    BorrowZeroBytesBox,
    WriteBackButton,
    TestRunButton,
    RestoreButton,
    CheckButton,

    // "旧译=>新版"
    CarryPage,
    CarryGroup,
    CarryProgress,
    CarryOldLabel,
    CarryOldBox,
    CarryOldBrowse,
    CarryNewLabel,
    CarryNewBox,
    CarryNewBrowse,
    CarryHelp,
    CarryButton,

    Count
};

inline constexpr std::size_t controlCount = static_cast<std::size_t>(ControlId::Count);

constexpr std::size_t indexOf(ControlId id) { return static_cast<std::size_t>(id); }

enum class ControlKind : unsigned char {
    Window,  // the main window itself: caption is its title
    Menu,
    MenuItem,  // a command; with a check mark when its spec is checkable
    Label,
    TabControl,
    TabPage,       // caption: the tab's text
    GroupBox,      // caption: the title; empty for a tab's frame
    PathBox,       // a path typed or, read-only, only chosen, dropped or pasted
    BrowseButton,  // "..." beside a path box: opens its file dialog
    Button,
    CheckBox,
    WrappingCheckBox,  // a check box whose caption wraps over two lines
    DropDownList,      // a list to choose from, nothing typed
    ProgressBar,
    NumberBox,  // digits only, with up-down arrows
    HelpText,   // read-only text over several lines; CR LF separates its lines
    RangeBox,   // digits only: an entry number
    Picture,    // the program's icon
    Link,       // a label that opens its address when clicked
};

// A rectangle in form units: pixels of the form at a 9-point font. A control's rectangle is in
// its parent's coordinates; a tab page's is where the page lies in its tab control, and the page's
// own controls are measured from the tab control's corner, as the form measures them.
struct FormRect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct ControlSpec {
    ControlId id = ControlId::None;
    ControlKind kind = ControlKind::Label;
    std::string_view name;  // the control's name on the form (编辑框7, 按钮9, ...); empty for none
    ControlId parent = ControlId::None;
    FormRect geometry;
    // The caption; for a path, number or help box its initial text.
    std::string_view caption;
    bool checked = false;
    bool enabled = true;
    bool checkable = false;                        // a menu item with a check mark
    bool editable = false;                         // a path box that takes typing
    std::span<const std::string_view> items = {};  // a drop-down list's entries
    int currentIndex = -1;                         // a drop-down list's or tab control's at start
    bool visible = true;                           // shown at start (on its tab)
};

// The whole form, one entry per ControlId in its order (entry i has id i; None heads the table
// as the window itself).
std::span<const ControlSpec> mainWindowForm();
const ControlSpec& controlSpec(ControlId id);
// Controls that take one place in turn and are never shown together: the overlap filter, which
// means nothing to "资源字串", gives its place to that mode's language list.
bool shareAPlace(ControlId a, ControlId b);
// The tab page a control lies on; None for the window's own controls.
ControlId tabPageOf(ControlId id);
// The progress bar of the tab a run button lies on: the run reports there.
ControlId progressBarFor(ControlId button);

// The About window, modeless and owned by the main window: its controls in form units of its
// client area, in tab order.
enum class AboutControlId : unsigned char { Picture, Title, Author, EmailLabel, ContactLink, Note, OkButton };
struct AboutControlSpec {
    AboutControlId id;
    ControlKind kind;
    std::string_view name;
    FormRect geometry;
    std::string_view caption;
};
std::span<const AboutControlSpec> aboutWindowForm();
inline constexpr FormRect aboutWindowClientArea = {0, 0, 350, 170};

inline constexpr std::string_view mainWindowName = "主窗口";
// The memory trim's period (时钟1).
inline constexpr int memoryTrimIntervalMs = 200;

// Captions that change while the window is open.
inline constexpr std::string_view lengthMarkerCaptionAscii = "智能修改字串长度标识（Delphi）";
inline constexpr std::string_view lengthMarkerCaptionUnicode = "智能修改字串长度标识（VB）";
inline constexpr std::string_view writeBackAllCaption = "全部回写";
inline constexpr std::string_view writeBackRangeCaption = "选择性回写";

}  // namespace varnel::ui
