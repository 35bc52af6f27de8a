// The Win32 window made from the form table and bound to the window model, driven with the
// messages its controls send.
#include <windows.h>
// windows.h first: the common controls build on it.
#include <commctrl.h>
#include <gtest/gtest.h>

#include "ui/model/window_texts.hpp"
#include "ui/win32/wide_text.hpp"
#include "ui/win32/win32_window_services.hpp"
#include "window_harness.hpp"

using namespace varnel::ui;
using namespace varnel::ui::testing;
using enum ControlId;
using namespace std::literals;

namespace {

std::string menuText(HMENU menu, ControlId item) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(Win32MainWindow::commandOf(item)), text, 128, MF_BYCOMMAND);
    return toUtf8(text);
}

bool menuChecked(HMENU menu, ControlId item) {
    return (GetMenuState(menu, static_cast<UINT>(Win32MainWindow::commandOf(item)), MF_BYCOMMAND) & MF_CHECKED) != 0;
}

}  // namespace

TEST(Win32Window, MakesEveryControlOfTheFormWithItsCaption) {
    WindowHarness harness;
    Win32MainWindow& window = harness.window();
    EXPECT_EQ(textOf(window.handle()), mainWindowTitle);
    int tabIndex = 0;
    for (const ControlSpec& spec : mainWindowForm()) {
        SCOPED_TRACE(std::string(spec.name) + " " + std::string(spec.caption));
        HWND made = window.control(spec.id);
        switch (spec.kind) {
            case ControlKind::Window:
            case ControlKind::Menu: EXPECT_EQ(made, nullptr); continue;
            case ControlKind::MenuItem:
                EXPECT_EQ(menuText(window.menuBar(), spec.id), spec.caption);
                EXPECT_EQ(menuChecked(window.menuBar(), spec.id), spec.checked);
                continue;
            case ControlKind::TabPage: {
                wchar_t text[64] = {};
                TCITEMW item{};
                item.mask = TCIF_TEXT;
                item.pszText = text;
                item.cchTextMax = 64;
                SendMessageW(window.control(Tabs), TCM_GETITEMW, static_cast<WPARAM>(tabIndex++),
                             reinterpret_cast<LPARAM>(&item));
                EXPECT_EQ(toUtf8(text), spec.caption);
                continue;
            }
            default: break;
        }
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(GetDlgCtrlID(made), Win32MainWindow::commandOf(spec.id));
        EXPECT_EQ(IsWindowEnabled(made) != FALSE, spec.enabled);
        switch (spec.kind) {
            case ControlKind::TabControl: EXPECT_EQ(SendMessageW(made, TCM_GETCURSEL, 0, 0), spec.currentIndex); break;
            case ControlKind::ProgressBar:
            case ControlKind::HelpText: break;  // the help text's CR LF stay as they are, checked below
            case ControlKind::DropDownList: {
                ASSERT_EQ(SendMessageW(made, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(spec.items.size()));
                for (std::size_t index = 0; index < spec.items.size(); ++index) {
                    wchar_t item[64] = {};
                    SendMessageW(made, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(item));
                    EXPECT_EQ(toUtf8(item), spec.items[index]);
                }
                EXPECT_EQ(SendMessageW(made, CB_GETCURSEL, 0, 0), spec.currentIndex);
                break;
            }
            case ControlKind::CheckBox:
            case ControlKind::WrappingCheckBox: EXPECT_EQ(isChecked(made), spec.checked); [[fallthrough]];
            default: EXPECT_EQ(textOf(made), spec.caption);
        }
        if (spec.kind == ControlKind::NumberBox) {
            EXPECT_NE(window.upDownOf(spec.id), nullptr);
        }
    }
    EXPECT_EQ(textOf(window.control(MergeHelp)), mergeHelpText);
    // Only the controls of the tab shown at start are visible.
    EXPECT_TRUE(isVisible(window.control(ExtractButton)));
    EXPECT_FALSE(isVisible(window.control(ToIniButton)));
    EXPECT_FALSE(isVisible(window.control(WriteBackProgramBox)));
    EXPECT_TRUE(isVisible(window.control(CreditLabel)));
    EXPECT_FALSE(isVisible(window.control(ResourceLanguageList)));  // until its search mode
}

// Every one-line caption is drawn whole in its control with the font the control really has,
// whatever the system's font: the window grows until it fits.
TEST(Win32Window, EveryOneLineCaptionFitsItsControl) {
    WindowHarness harness;
    HDC context = CreateCompatibleDC(nullptr);
    for (const ControlSpec& spec : mainWindowForm()) {
        // A check box's square and gap, a button's frame.
        int decoration = 0;
        switch (spec.kind) {
            case ControlKind::Label: break;
            case ControlKind::CheckBox: decoration = 13 + 3; break;
            case ControlKind::Button:
            case ControlKind::BrowseButton: decoration = 4; break;
            default: continue;
        }
        SCOPED_TRACE(std::string(spec.name) + " " + std::string(spec.caption));
        HWND made = harness.at(spec.id);
        SelectObject(context, reinterpret_cast<HGDIOBJ>(SendMessageW(made, WM_GETFONT, 0, 0)));
        const std::wstring caption = windowText(made);
        SIZE extent{};
        GetTextExtentPoint32W(context, caption.c_str(), static_cast<int>(caption.size()), &extent);
        RECT client{};
        GetClientRect(made, &client);
        EXPECT_LE(extent.cx + decoration, client.right);
        EXPECT_LE(extent.cy, client.bottom);
    }
    DeleteDC(context);
}

TEST(Win32Window, ShowsWhatTheModelRulesChange) {
    WindowHarness harness;
    auto at = [&](ControlId id) { return harness.at(id); };

    // A multi-byte class excludes the other two.
    click(at(GbkBox));
    EXPECT_TRUE(isChecked(at(GbkBox)));
    EXPECT_FALSE(IsWindowEnabled(at(Gb2312Box)));
    EXPECT_FALSE(IsWindowEnabled(at(Big5Box)));
    click(at(GbkBox));
    EXPECT_TRUE(IsWindowEnabled(at(Gb2312Box)) && IsWindowEnabled(at(Big5Box)));

    // The range box opens the range bounds and renames the write-back button.
    chooseTab(at(Tabs), 3);
    EXPECT_EQ(harness.model().state(Tabs).currentIndex, 3);
    EXPECT_TRUE(isVisible(at(WriteBackButton)));
    EXPECT_FALSE(isVisible(at(ExtractButton)));
    click(at(RangeBox));
    EXPECT_TRUE(IsWindowEnabled(at(RangeMinBox)) && IsWindowEnabled(at(RangeMaxBox)));
    EXPECT_EQ(textOf(at(WriteBackButton)), writeBackRangeCaption);

    // The write-back method names the comparison file and the length-marker caption.
    dropFiles(at(WriteBackProgramBox), {L"C:\\程序\\demo.exe"});
    EXPECT_EQ(textOf(at(WriteBackProgramBox)), "C:\\程序\\demo.exe");
    const std::string asciiName = textOf(at(WriteBackComparisonBox));
    EXPECT_EQ(asciiName, derivedWriteBackComparisonPath("C:\\程序\\demo.exe", varnel::WriteMethod::Ascii));
    chooseItem(at(WriteBackMethodList), 1);
    EXPECT_EQ(textOf(at(WriteBackComparisonBox)),
              derivedWriteBackComparisonPath("C:\\程序\\demo.exe", varnel::WriteMethod::Unicode));
    EXPECT_EQ(textOf(at(LengthMarkerBox)), lengthMarkerCaptionUnicode);

    // A typed path box takes what is typed; the model reports nothing back for it.
    chooseTab(at(Tabs), 0);
    typeInto(at(ToIniComparisonBox), "C:\\a\\b.txt");
    EXPECT_EQ(harness.model().text(ToIniComparisonBox), "C:\\a\\b.txt");

    // A browse button opens its own dialog; a cancelled one leaves the box alone.
    const std::string iniBefore = textOf(at(ToIniIniBox));
    click(at(ToIniIniBrowse));
    ASSERT_EQ(harness.dialogTitles.size(), 1u);
    EXPECT_EQ(harness.dialogTitles[0], WindowModel::dialogFor(ToIniIniBrowse).title);
    EXPECT_EQ(textOf(at(ToIniIniBox)), iniBefore);
}

TEST(Win32Window, ShowsTheLanguageListInTheOverlapFiltersPlaceOnlyInItsMode) {
    WindowHarness harness;
    harness.resourceLanguages = {{"C:\\w\\multi.exe", {2052, 1033}}};
    HWND list = harness.at(ResourceLanguageList);
    HWND overlap = harness.at(OverlapFilterBox);
    dropFiles(harness.at(ExtractProgramBox), {L"C:\\w\\multi.exe"});
    EXPECT_FALSE(isVisible(list));
    EXPECT_TRUE(isVisible(overlap));

    chooseItem(harness.at(SearchModeList), static_cast<int>(varnel::SearchMode::Resources));
    EXPECT_TRUE(isVisible(list));
    EXPECT_FALSE(isVisible(overlap));
    const std::vector<std::wstring> items{L"默认语言", L"全部语言", L"1033 英语(美国)", L"2052 中文(简体)"};
    ASSERT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(items.size()));
    for (std::size_t index = 0; index < items.size(); ++index) {
        wchar_t item[64] = {};
        SendMessageW(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(item));
        EXPECT_EQ(item, items[index]);
    }
    // The open list shows the longest entry whole, though the closed one keeps the form's width.
    HDC context = CreateCompatibleDC(nullptr);
    SelectObject(context, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
    SIZE longest{};
    GetTextExtentPoint32W(context, items[3].c_str(), static_cast<int>(items[3].size()), &longest);
    DeleteDC(context);
    EXPECT_GE(SendMessageW(list, CB_GETDROPPEDWIDTH, 0, 0), longest.cx);

    chooseItem(list, 3);
    EXPECT_EQ(harness.model().extractionRequest().options.language, std::optional<std::uint16_t>(2052));
    // Another tab hides it with the rest of its page; back on its page only it is shown again.
    chooseTab(harness.at(Tabs), 3);
    EXPECT_FALSE(isVisible(list) || isVisible(overlap));
    chooseTab(harness.at(Tabs), 2);
    EXPECT_TRUE(isVisible(list));
    EXPECT_FALSE(isVisible(overlap));

    chooseItem(harness.at(SearchModeList), static_cast<int>(varnel::SearchMode::UnicodeAll));
    EXPECT_FALSE(isVisible(list));
    EXPECT_TRUE(isVisible(overlap));
}

TEST(Win32Window, NumberBoxSettlesOnLeavingAndStepsWithItsArrows) {
    WindowHarness harness;
    HWND box = harness.at(EnglishLengthBox);
    typeInto(box, "12");
    leave(box);
    EXPECT_EQ(textOf(box), "12");
    EXPECT_EQ(harness.model().extractionRequest().options.minLength, 12);

    NMUPDOWN step{};
    step.hdr = {harness.window().upDownOf(EnglishLengthBox), 0, UDN_DELTAPOS};
    step.iDelta = 1;
    SendMessageW(harness.window().handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&step));
    EXPECT_EQ(textOf(box), "13");
}

TEST(Win32Window, MenuItemsToggleTheirOptionsAndTheTopmostState) {
    WindowHarness harness;
    Win32MainWindow& window = harness.window();
    EXPECT_TRUE(window.isTopmost());
    chooseMenuItem(window.handle(), AlwaysOnTopItem);
    EXPECT_FALSE(window.isTopmost());
    EXPECT_FALSE(menuChecked(window.menuBar(), AlwaysOnTopItem));
    chooseMenuItem(window.handle(), BackupOriginalItem);
    EXPECT_FALSE(harness.model().checked(BackupOriginalItem));
    EXPECT_FALSE(menuChecked(window.menuBar(), BackupOriginalItem));

    chooseMenuItem(window.handle(), AboutItem);
    ASSERT_NE(window.aboutWindow(), nullptr);
    EXPECT_EQ(textOf(window.aboutWindow()), aboutTitle);
    // Esc closes it, as the dialog keys do.
    SendMessageW(window.aboutWindow(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(window.aboutWindow(), nullptr);
}

// The About window opens over the middle of the main window, wherever that stands, and never
// with its title bar off the screen.
TEST(Win32Window, AboutWindowOpensCentredOnTheMainWindow) {
    const auto centre = [](const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
    WindowHarness harness;
    Win32MainWindow& window = harness.window();
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window.handle(), MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT work = monitor.rcWork;

    SetWindowPos(window.handle(), nullptr, work.left + 90, work.top + 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    chooseMenuItem(window.handle(), AboutItem);
    ASSERT_NE(window.aboutWindow(), nullptr);
    RECT main{};
    RECT about{};
    GetWindowRect(window.handle(), &main);
    GetWindowRect(window.aboutWindow(), &about);
    EXPECT_LT(about.right - about.left, main.right - main.left);
    EXPECT_NEAR(centre(about).x, centre(main).x, 1);
    EXPECT_NEAR(centre(about).y, centre(main).y, 1);
    SendMessageW(window.aboutWindow(), WM_COMMAND, IDOK, 0);

    // The main window mostly off the screen's left and top edges.
    SetWindowPos(window.handle(), nullptr, work.left - 500, work.top - 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    chooseMenuItem(window.handle(), AboutItem);
    ASSERT_NE(window.aboutWindow(), nullptr);
    GetWindowRect(window.aboutWindow(), &about);
    EXPECT_EQ(about.left, work.left);
    EXPECT_EQ(about.top, work.top);
}

// The memory trim runs on a timer for as long as the window is open.
TEST(Win32Window, TrimsItsMemoryOnATimer) {
    WindowHarness harness;
    EXPECT_TRUE(KillTimer(harness.window().handle(), 1));
}

TEST(Win32Window, DialogFiltersBecomeNulSeparatedLists) {
    EXPECT_EQ(commonDialogFilter("文本文件 (*.txt)|*.txt|所有文件 (*.*)|*.*"),
              L"文本文件 (*.txt)\0*.txt\0所有文件 (*.*)\0*.*\0\0"sv);
}
