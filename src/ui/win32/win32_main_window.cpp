#include "ui/win32/win32_main_window.hpp"

#include <commctrl.h>
#include <shellapi.h>
#include <uxtheme.h>
#include <windowsx.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/model/file_choosing.hpp"
#include "ui/model/message_topmost.hpp"
#include "ui/model/option_values.hpp"
#include "ui/win32/form_fit.hpp"
#include "ui/win32/wide_text.hpp"
#include "ui/win32/win32_about_window.hpp"
#include "ui/win32/win32_run_host.hpp"
#include "ui/win32/win32_window.hpp"
#include "ui/win32/window_class.hpp"

namespace varnel::ui {
namespace {

using enum ControlId;

constexpr wchar_t mainClassName[] = L"VarnelAssistantMainWindow";
// Command identifiers start well above IDOK (1) and IDCANCEL (2), which IsDialogMessageW sends for
// Enter and Esc, so those two are never mistaken for a control of the form.
constexpr int firstCommand = 1000;
constexpr UINT_PTR trimTimerId = 1;

// user32 functions of newer Windows, looked up so that the program still starts without them.
template <typename Pointer>
Pointer user32Function(const char* name) {
    // user32 is already loaded by this program, so its handle is only looked up, with no reference
    // taken and nothing to free.
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const FARPROC found = user32 ? GetProcAddress(user32, name) : nullptr;
    // GetProcAddress gives every symbol one generic function type; each of these has its own.
    return reinterpret_cast<Pointer>(reinterpret_cast<void*>(found));
}

// Tries the window's own DPI first. If the function is absent or returns 0, the screen's vertical
// DPI is used, and 96, meaning a scale of 1, if that fails too. The result is therefore never 0.
UINT dpiOf(HWND window) {
    using GetDpiForWindowPointer = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = user32Function<GetDpiForWindowPointer>("GetDpiForWindow");
    if (getDpiForWindow)
        if (const UINT dpi = getDpiForWindow(window)) return dpi;
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The caller owns the result and passes it to DeleteObject. That also holds for the stock font of
// the fallback, since deleting a stock object does no harm. Without the per-DPI function the
// metrics are those of the system's DPI, and `dpi` has no effect.
HFONT messageFont(UINT dpi) {
    using ForDpiPointer = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    static const auto forDpi = user32Function<ForDpiPointer>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    const bool found = forDpi ? forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)
                              : SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    if (!found) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

// Where a control lies in the window's client area, in form units: its rectangle moved by its
// ancestors'. A tab page's controls are measured from the tab control's corner, so a page adds
// nothing.
FormRect placement(ControlId id) {
    // For example, a control at (10, 20) in a group box at (8, 30), on a page of a tab control at
    // (0, 40), ends up at (18, 90): the group box and the tab control are added, the page is
    // skipped.
    FormRect place = controlSpec(id).geometry;
    for (ControlId parent = controlSpec(id).parent; parent != None; parent = controlSpec(parent).parent) {
        const ControlSpec& spec = controlSpec(parent);
        if (spec.kind == ControlKind::TabPage) continue;
        place.x += spec.geometry.x;
        place.y += spec.geometry.y;
    }
    return place;
}

// The tab pages in the order of their tabs.
std::vector<ControlId> tabPages() {
    // Form order is tab order, because createControl appends each page's tab as it meets it.
    // showPage uses a tab's index directly as an index into this list.
    std::vector<ControlId> pages;
    for (const ControlSpec& spec : mainWindowForm())
        if (spec.kind == ControlKind::TabPage) pages.push_back(spec.id);
    return pages;
}

// Sets a text only when it differs: setting it moves an edit box's caret to the start.
void setTextOf(HWND window, const std::wstring& text) {
    // Skipping equal text also spares an edit box a needless EN_CHANGE.
    if (windowText(window) != text) SetWindowTextW(window, text.c_str());
}

// For a child window, CreateWindowExW takes the control's identifier in the menu parameter, hence
// the cast.
HMENU commandHandle(ControlId id) {
    return reinterpret_cast<HMENU>(static_cast<INT_PTR>(Win32MainWindow::commandOf(id)));
}

// The inverse of commandOf, with a range check. 1005 gives index 5; 1000 gives 0 and 2 gives -998,
// and both are refused. Callers can therefore pass any identifier that a message brings.
std::optional<ControlId> controlOfCommand(int command) {
    const int index = command - firstCommand;
    if (index <= 0 || index >= static_cast<int>(controlCount)) return std::nullopt;
    return static_cast<ControlId>(index);
}

// What CreateWindowExW needs to know about a kind of control. The styles common to all of them are
// added by createControl.
struct WindowClassAndStyle {
    const wchar_t* windowClass;
    DWORD style;
    DWORD extendedStyle = 0;
};

// Only kinds with WS_TABSTOP are reached with the Tab key, so labels, group boxes, the progress
// bar and the help text are passed over. A path box that is not editable gets ES_READONLY, which
// makes Windows ask for its colours with WM_CTLCOLORSTATIC instead of WM_CTLCOLOREDIT; `handle`
// depends on that.
WindowClassAndStyle classAndStyle(const ControlSpec& spec) {
    constexpr DWORD edit = WS_TABSTOP | ES_AUTOHSCROLL;
    switch (spec.kind) {
        case ControlKind::Label: return {L"STATIC", SS_LEFT | SS_NOPREFIX};
        case ControlKind::TabControl: return {WC_TABCONTROLW, WS_TABSTOP};
        case ControlKind::GroupBox: return {L"BUTTON", BS_GROUPBOX};
        case ControlKind::PathBox:
            return {L"EDIT", edit | (spec.editable ? 0u : static_cast<DWORD>(ES_READONLY)), WS_EX_CLIENTEDGE};
        case ControlKind::BrowseButton:
        case ControlKind::Button: return {L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON};
        case ControlKind::CheckBox: return {L"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX};
        case ControlKind::WrappingCheckBox: return {L"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX | BS_MULTILINE};
        case ControlKind::DropDownList: return {L"COMBOBOX", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST};
        case ControlKind::ProgressBar: return {PROGRESS_CLASSW, 0};
        case ControlKind::NumberBox:
        case ControlKind::RangeBox: return {L"EDIT", edit | ES_NUMBER, WS_EX_CLIENTEDGE};
        case ControlKind::HelpText:
            return {L"EDIT", WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, WS_EX_CLIENTEDGE};
        default: return {L"STATIC", 0};
    }
}

// The paths a drop or a copy in Explorer holds, CR LF between them.
std::wstring pathsOf(HDROP files) {
    std::wstring paths;
    const UINT count = DragQueryFileW(files, 0xFFFFFFFF, nullptr, 0);
    for (UINT index = 0; index < count; ++index) {
        std::wstring path(DragQueryFileW(files, index, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(files, index, path.data(), static_cast<UINT>(path.size())));
        if (!paths.empty()) paths += L"\r\n";
        paths += path;
    }
    return paths;
}

// The path on the clipboard, as a path box takes it: files copied in Explorer, or text that
// names one full path; none for anything else.
std::optional<std::string> clipboardPath(HWND owner) {
    if (!OpenClipboard(owner)) return std::nullopt;
    std::optional<std::string> path;
    if (HANDLE files = GetClipboardData(CF_HDROP)) {
        // The clipboard owns the handle: no DragFinish.
        if (const std::wstring paths = pathsOf(static_cast<HDROP>(files)); !paths.empty()) path = toUtf8(paths);
    } else if (HANDLE text = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(text))) {
            // Another program's text need not end in a zero within its block.
            const std::size_t units = GlobalSize(text) / sizeof(wchar_t);
            path = pastedPath(toUtf8(std::wstring_view(wide, wcsnlen(wide, units))));
            GlobalUnlock(text);
        }
    }
    CloseClipboard();
    return path;
}

bool clipboardMayHoldAPath() {
    return IsClipboardFormatAvailable(CF_HDROP) || IsClipboardFormatAvailable(CF_UNICODETEXT);
}

// Registers the window classes of the tab, progress and up-down controls. Creating one of these
// before this call can fail for want of its class.
void initCommonControls() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS;
    InitCommonControlsEx(&controls);
}

}  // namespace

// Must stay in step with controlOfCommand, which undoes it. The same number serves as menu command
// and as child window identifier.
int Win32MainWindow::commandOf(ControlId id) { return firstCommand + static_cast<int>(indexOf(id)); }

Win32MainWindow::Win32MainWindow(Win32WindowServices services)
    : services_(std::move(services)), model_(services_.resourceLanguages) {
    initCommonControls();
    registerWindowClass(mainClassName, &Win32MainWindow::windowProcedure);
    const ControlSpec& form = controlSpec(None);
    window_ = CreateWindowExW(0, mainClassName, toWide(form.caption).c_str(),
                              WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, CW_USEDEFAULT,
                              CW_USEDEFAULT, 400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window_) return;
    createControls();
    layOut(dpiOf(window_));
}

// The About window goes first, while the members its callbacks use are still alive. After a normal
// close window_ is already null, so nothing is destroyed twice. The font is deleted last, once no
// control uses it.
Win32MainWindow::~Win32MainWindow() {
    if (about_) DestroyWindow(about_);
    if (window_) DestroyWindow(window_);
    if (font_) DeleteObject(font_);
}

void Win32MainWindow::start(int showCommand) {
    // Topmost before the first show, so that the window is not shown twice.
    setTopmost(model_.checked(AlwaysOnTopItem));
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
    // With no callback given, the timer arrives as WM_TIMER in `handle`; WM_DESTROY stops it.
    SetTimer(window_, trimTimerId, static_cast<UINT>(memoryTrimIntervalMs), nullptr);
}

HWND Win32MainWindow::upDownOf(ControlId numberBox) const { return upDowns_[indexOf(numberBox)]; }

// Reads the style the window really has, whereas topmost_ holds what was last asked for.
bool Win32MainWindow::isTopmost() const { return (GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

void Win32MainWindow::setTopmost(bool topmost) {
    topmost_ = topmost;
    SetWindowPos(window_, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Win32MainWindow::showInfoMessage(std::string_view text) {
    showMessageWithTopmostDropped(
        topmost_, [this](bool topmost) { setTopmost(topmost); }, [&] { services_.showMessage(window_, text); });
}

// ---- the controls ----

void Win32MainWindow::createControls() {
    // The form must list parents before their children: a menu item is appended to its menu's
    // stored handle, and a tab page is inserted into the tab control, so both must exist by then.
    menuBar_ = CreateMenu();
    for (const ControlSpec& spec : mainWindowForm()) createControl(spec);
    SetMenu(window_, menuBar_);
    // Group boxes and the tab control lie beneath the controls they frame: each sent to the bottom
    // in turn, inner group boxes first (later in the form), the page's own group box next, the
    // tab control lowest.
    const std::span<const ControlSpec> form = mainWindowForm();
    for (auto spec = form.rbegin(); spec != form.rend(); ++spec)
        if (spec->kind == ControlKind::GroupBox)
            SetWindowPos(control(spec->id), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(control(Tabs), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Child windows are created without WS_VISIBLE. This first call shows the controls that belong
    // to no page and those of the starting page.
    showPage(controlSpec(Tabs).currentIndex);
}

// The window itself, menus, menu items and tab pages return early and get no child window, so
// control() gives null for them. Loops over the form test for that before they use a handle.
void Win32MainWindow::createControl(const ControlSpec& spec) {
    const std::wstring caption = toWide(spec.caption);
    switch (spec.kind) {
        case ControlKind::Window: return;
        case ControlKind::Menu: {
            HMENU menu = CreatePopupMenu();
            menus_[indexOf(spec.id)] = menu;
            AppendMenuW(menuBar_, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(menu), caption.c_str());
            return;
        }
        case ControlKind::MenuItem:
            AppendMenuW(menus_[indexOf(spec.parent)],
                        MF_STRING | (spec.checked ? UINT{MF_CHECKED} : UINT{MF_UNCHECKED}),
                        static_cast<UINT_PTR>(commandOf(spec.id)), caption.c_str());
            return;
        case ControlKind::TabPage: {
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            // TCITEMW takes a pointer to non-const text, so the caption is copied into a string
            // that can supply one.
            std::wstring text = caption;
            item.pszText = text.data();
            // Inserting at the current count appends: with two tabs present, the new one gets
            // index 2.
            const auto count = SendMessageW(control(Tabs), TCM_GETITEMCOUNT, 0, 0);
            SendMessageW(control(Tabs), TCM_INSERTITEMW, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&item));
            return;
        }
        default: break;
    }
    const WindowClassAndStyle made = classAndStyle(spec);
    // The size is a placeholder until layOut places the control.
    HWND control =
        CreateWindowExW(made.extendedStyle, made.windowClass, caption.c_str(), WS_CHILD | WS_CLIPSIBLINGS | made.style,
                        0, 0, 10, 10, window_, commandHandle(spec.id), GetModuleHandleW(nullptr), nullptr);
    controls_[indexOf(spec.id)] = control;
    switch (spec.kind) {
        case ControlKind::TabControl:
            // The pages' controls are the window's, drawn on the window's colour: a themed tab body
            // (white on Windows 10) would show them as grey boxes.
            SetWindowTheme(control, L"", L"");
            break;
        case ControlKind::CheckBox:
        case ControlKind::WrappingCheckBox:
            SendMessageW(control, BM_SETCHECK, spec.checked ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case ControlKind::DropDownList:
            for (std::string_view item : spec.items)
                SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(toWide(item).c_str()));
            SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(spec.currentIndex), 0);
            break;
        case ControlKind::ProgressBar:
            // The range is 0 to 1 and the position 0, so the bar starts out empty.
            SendMessageW(control, PBM_SETRANGE32, 0, 1);
            SendMessageW(control, PBM_SETPOS, 0, 0);
            break;
        case ControlKind::NumberBox: {
            // Without UDS_SETBUDDYINT the arrows do not write a number into the box themselves.
            // Their steps reach onNotify as UDN_DELTAPOS, and the new value goes through the
            // model.
            HWND arrows = CreateWindowExW(0, UPDOWN_CLASSW, L"",
                                          WS_CHILD | WS_CLIPSIBLINGS | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                                          0, 0, 0, 0, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
            // Up steps up; the model keeps the box within its limits.
            SendMessageW(arrows, UDM_SETRANGE32, 0, 2048);
            upDowns_[indexOf(spec.id)] = arrows;
            break;
        }
        case ControlKind::GroupBox: SetWindowSubclass(control, &Win32MainWindow::groupBoxProcedure, 1, 0); break;
        case ControlKind::PathBox:
            // Files dropped on the box reach it, not the window: the box is subclassed for them.
            DragAcceptFiles(control, TRUE);
            SetWindowSubclass(control, &Win32MainWindow::pathBoxProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
            break;
        default: break;
    }
    EnableWindow(control, spec.enabled);
}

void Win32MainWindow::layOut(UINT dpi) {
    if (font_) DeleteObject(font_);
    font_ = messageFont(dpi);
    std::vector<FormPlacement> placements;
    for (const ControlSpec& spec : mainWindowForm())
        if (HWND made = control(spec.id)) placements.push_back({made, spec.kind, placement(spec.id), spec.items});
    scale_ = fittingScale(font_, dpi, placements);
    for (const ControlSpec& spec : mainWindowForm()) {
        HWND made = control(spec.id);
        if (!made) continue;
        const RECT place = placeOf(spec.id);
        MoveWindow(made, place.left, place.top, place.right - place.left, place.bottom - place.top, FALSE);
        SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        if (HWND arrows = upDownOf(spec.id)) {
            // Setting the buddy again puts the arrows inside the box's new right edge.
            SendMessageW(arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(made), 0);
        }
    }
    const FormRect credit = controlSpec(CreditLabel).geometry;
    const FormRect tabs = controlSpec(Tabs).geometry;
    RECT frame{0, 0, scaledLength(std::max(credit.width, tabs.width), scale_),
               scaledLength(tabs.y + tabs.height, scale_)};
    using AdjustForDpiPointer = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = user32Function<AdjustForDpiPointer>("AdjustWindowRectExForDpi");
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
    if (adjustForDpi)
        adjustForDpi(&frame, style, TRUE, 0, dpi);
    else
        AdjustWindowRectEx(&frame, style, TRUE, 0);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window_, nullptr, TRUE);
}

RECT Win32MainWindow::placeOf(ControlId id) const {
    RECT place = scaledRect(placement(id), scale_);
    if (controlSpec(id).kind == ControlKind::DropDownList) {
        // Longer lists scroll: sixteen rows fit any screen the window fits.
        const auto rows = std::min<std::size_t>(model_.state(id).items.size(), 16);
        place.bottom += scaledLength(18 * static_cast<int>(rows), scale_);
    }
    return place;
}

bool Win32MainWindow::shownNow(ControlId id) const {
    const std::vector<ControlId> pages = tabPages();
    const int index = model_.state(Tabs).currentIndex;
    const ControlId shown =
        index >= 0 && static_cast<std::size_t>(index) < pages.size() ? pages[static_cast<std::size_t>(index)] : None;
    const ControlId page = tabPageOf(id);
    return (page == None || page == shown) && model_.state(id).visible;
}

void Win32MainWindow::showPage(int index) {
    SendMessageW(control(Tabs), TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    for (const ControlSpec& spec : mainWindowForm()) {
        HWND made = control(spec.id);
        if (!made) continue;
        const int show = shownNow(spec.id) ? SW_SHOWNA : SW_HIDE;
        ShowWindow(made, show);
        if (HWND arrows = upDownOf(spec.id)) ShowWindow(arrows, show);
    }
}

void Win32MainWindow::setItemsOf(ControlId list) {
    HWND made = control(list);
    const std::vector<std::string>& items = model_.state(list).items;
    std::vector<std::wstring> shown;
    bool same = SendMessageW(made, CB_GETCOUNT, 0, 0) == static_cast<LRESULT>(items.size());
    for (std::size_t index = 0; index < items.size(); ++index) {
        shown.push_back(toWide(items[index]));
        if (!same) continue;
        const LRESULT length = SendMessageW(made, CB_GETLBTEXTLEN, index, 0);
        // The list writes the terminating NUL too, into the string's own.
        std::wstring held(static_cast<std::size_t>(std::max<LRESULT>(length, 0)), L'\0');
        SendMessageW(made, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(held.data()));
        same = held == shown.back();
    }
    if (same) return;
    SendMessageW(made, CB_RESETCONTENT, 0, 0);
    // The closed list keeps the form's width; the open one shows every entry whole.
    HDC context = GetDC(made);
    const HGDIOBJ previous = SelectObject(context, font_);
    LONG widest = 0;
    for (const std::wstring& item : shown) {
        SendMessageW(made, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        SIZE extent{};
        GetTextExtentPoint32W(context, item.c_str(), static_cast<int>(item.size()), &extent);
        widest = std::max(widest, extent.cx);
    }
    SelectObject(context, previous);
    ReleaseDC(made, context);
    const int margins = GetSystemMetrics(SM_CXVSCROLL) + scaledLength(8, scale_);
    SendMessageW(made, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest + margins), 0);
    const RECT place = placeOf(list);
    MoveWindow(made, place.left, place.top, place.right - place.left, place.bottom - place.top, FALSE);
}

// ---- the model's side of the controls ----

void Win32MainWindow::onCommand(int command, int notification) {
    // Identifiers outside the form, such as IDOK and IDCANCEL, end here.
    const std::optional<ControlId> found = controlOfCommand(command);
    if (!found) return;
    const ControlId id = *found;
    HWND made = control(id);
    switch (controlSpec(id).kind) {
        // Windows does not toggle a menu item's check mark by itself. The model flips the value,
        // and showControl then sets the mark from it.
        case ControlKind::MenuItem:
            if (id == AboutItem)
                openAboutWindow();
            else if (controlSpec(id).checkable)
                showChanges(model_.setChecked(id, !model_.checked(id)));
            return;
        case ControlKind::CheckBox:
        // An automatic check box has already changed its mark when BN_CLICKED arrives, so
        // BM_GETCHECK reads the new state.
        case ControlKind::WrappingCheckBox:
            if (notification == BN_CLICKED && !showingChanges_)
                showChanges(model_.setChecked(id, SendMessageW(made, BM_GETCHECK, 0, 0) == BST_CHECKED));
            return;
        case ControlKind::Button:
            if (notification == BN_CLICKED) runClicked(id);
            return;
        case ControlKind::BrowseButton:
            if (notification == BN_CLICKED) chooseFile(id);
            return;
        case ControlKind::PathBox:
        case ControlKind::RangeBox:
        case ControlKind::NumberBox:
            // Setting an edit box's text sends EN_CHANGE before the call returns. Without the test
            // of showingChanges_, text written by showControl would go back to the model as if it
            // had been typed.
            if (notification == EN_CHANGE && !showingChanges_)
                showChanges(model_.setText(id, toUtf8(windowText(made))));
            else if (notification == EN_KILLFOCUS && controlSpec(id).kind == ControlKind::NumberBox)
                showChanges(model_.focusLost(id));
            return;
        case ControlKind::DropDownList:
            if (notification == CBN_SELCHANGE && !showingChanges_)
                showChanges(model_.select(id, static_cast<int>(SendMessageW(made, CB_GETCURSEL, 0, 0))));
            return;
        default: return;
    }
}

LRESULT Win32MainWindow::onNotify(const NMHDR& header, LPARAM lParam) {
    if (header.hwndFrom == control(Tabs) && header.code == TCN_SELCHANGE) {
        // The page is then shown from the model's state rather than from the tab control, so that
        // the model has the last word on which page is current.
        showChanges(model_.select(Tabs, static_cast<int>(SendMessageW(control(Tabs), TCM_GETCURSEL, 0, 0))));
        showPage(model_.state(Tabs).currentIndex);
        return 0;
    }
    // All arrows are created without an identifier, so the box they belong to is found by
    // comparing window handles.
    if (header.code == UDN_DELTAPOS) {
        for (const ControlSpec& spec : mainWindowForm()) {
            if (upDownOf(spec.id) != header.hwndFrom) continue;
            // The arrows step the box's value; the model keeps the box's rules.
            const auto& step = *reinterpret_cast<const NMUPDOWN*>(lParam);
            const int value = steppedMinimumLength(toUtf8(windowText(control(spec.id))), step.iDelta);
            showChanges(model_.setText(spec.id, std::to_string(value)));
            return TRUE;  // the box, not the arrows, holds the value
        }
    }
    return 0;
}

void Win32MainWindow::onDropped(ControlId box, HDROP drop) {
    const std::wstring paths = pathsOf(drop);
    DragFinish(drop);
    showChanges(model_.dropped(box, toUtf8(paths)));
}

void Win32MainWindow::onPasted(ControlId box) {
    if (const std::optional<std::string> path = clipboardPath(window_)) showChanges(model_.dropped(box, *path));
}

void Win32MainWindow::showPathBoxMenu(HWND box, LPARAM where) {
    enum : UINT { copyItem = 1, pasteItem, selectAllItem };
    DWORD selectionStart = 0;
    DWORD selectionEnd = 0;
    SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&selectionStart), reinterpret_cast<LPARAM>(&selectionEnd));
    const auto enabledIf = [](bool enabled) { return MF_STRING | (enabled ? UINT{MF_ENABLED} : UINT{MF_GRAYED}); };
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, enabledIf(selectionStart != selectionEnd), copyItem, toWide("复制(&C)").c_str());
    AppendMenuW(menu, enabledIf(clipboardMayHoldAPath()), pasteItem, toWide("粘贴(&P)").c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, enabledIf(GetWindowTextLengthW(box) > 0), selectAllItem, toWide("全选(&A)").c_str());
    POINT at{GET_X_LPARAM(where), GET_Y_LPARAM(where)};
    if (at.x == -1 && at.y == -1) {
        // Opened with the keyboard: below the box's corner.
        RECT place{};
        GetWindowRect(box, &place);
        at = {place.left, place.bottom};
    }
    SetFocus(box);
    const auto chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, box, nullptr));
    DestroyMenu(menu);
    switch (chosen) {
        case copyItem: SendMessageW(box, WM_COPY, 0, 0); break;
        case pasteItem: SendMessageW(box, WM_PASTE, 0, 0); break;
        case selectAllItem: SendMessageW(box, EM_SETSEL, 0, -1); break;
        default: break;
    }
}

void Win32MainWindow::takeDroppedProgram(std::string_view path) {
    showChanges(model_.dropped(ControlId::ExtractProgramBox, path));
}

void Win32MainWindow::showChanges(const ChangedControls& changed) {
    // A counter rather than a flag: if a call is nested inside another, the end of the inner one
    // does not lift the guard from the outer one.
    ++showingChanges_;
    for (ControlId id : changed.ids()) showControl(id);
    --showingChanges_;
}

void Win32MainWindow::showControl(ControlId id) {
    const ControlState& state = model_.state(id);
    HWND made = control(id);
    const std::wstring text = toWide(state.text);
    switch (controlSpec(id).kind) {
        case ControlKind::MenuItem:
            CheckMenuItem(menuBar_, static_cast<UINT>(commandOf(id)),
                          MF_BYCOMMAND | (state.checked ? UINT{MF_CHECKED} : UINT{MF_UNCHECKED}));
            if (id == AlwaysOnTopItem) setTopmost(state.checked);
            return;
        case ControlKind::CheckBox:
        case ControlKind::WrappingCheckBox:
            setTextOf(made, text);
            SendMessageW(made, BM_SETCHECK, state.checked ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case ControlKind::Button:
        case ControlKind::BrowseButton:
        case ControlKind::PathBox:
        case ControlKind::RangeBox: setTextOf(made, text); break;
        case ControlKind::NumberBox:
            setTextOf(made, text);
            EnableWindow(upDownOf(id), state.enabled);
            break;
        case ControlKind::DropDownList:
            setItemsOf(id);
            SendMessageW(made, CB_SETCURSEL, static_cast<WPARAM>(state.currentIndex), 0);
            break;
        case ControlKind::TabControl: showPage(state.currentIndex); return;
        default: return;
    }
    EnableWindow(made, state.enabled);
    if (const bool show = shownNow(id); show != ((GetWindowLongPtrW(made, GWL_STYLE) & WS_VISIBLE) != 0))
        ShowWindow(made, show ? SW_SHOWNA : SW_HIDE);
}

void Win32MainWindow::chooseFile(ControlId browse) {
    showChanges(model_.fileChosen(browse, services_.chooseFile(window_, model_.fileDialogFor(browse))));
}

void Win32MainWindow::setBusy(bool busy) {
    busy_ = busy;
    // Changes the cursor at once, since WM_SETCURSOR comes only when the mouse moves. While busy_
    // is set, that handler keeps the wait cursor in place.
    SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

void Win32MainWindow::openAboutWindow() {
    // At most one About window exists: a second request brings the open one to the front. Its
    // `closed` callback resets about_, so the next request creates a new window.
    if (!about_) {
        about_ = openWin32AboutWindow(
            window_, font_, dpiOf(window_), [this] { showChanges(model_.setChecked(AlwaysOnTopItem, false)); },
            [this] { about_ = nullptr; });
    }
    if (about_) SetForegroundWindow(about_);
}

void Win32MainWindow::close() {
    // The model can refuse. If it later wants the window closed when a run ends, runOnTab posts
    // WM_CLOSE and this is reached again.
    if (!model_.closeRequested()) return;
    if (about_) DestroyWindow(about_);
    DestroyWindow(window_);
}

// ---- runs ----

void Win32MainWindow::runClicked(ControlId button) {
    const WindowJob job = model_.job(button);
    if (!job) return;
    showChanges(job.changed);
    if (job.focusButton) SetFocus(control(button));
    RunOutcome outcome;
    {
        Win32RunHost host(
            control(job.progressBar), [this](std::string_view text) { showInfoMessage(text); },
            [this](bool busy) { setBusy(busy); });
        outcome = job.run(host);
    }
    const JobEnd end = model_.jobFinished(button, outcome);
    showChanges(end.changed);
    if (end.closeWindow) PostMessageW(window_, WM_CLOSE, 0, 0);
}

// ---- messages ----

LRESULT CALLBACK Win32MainWindow::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // window_ is set here because `handle` uses it for messages that arrive before CreateWindowExW
    // returns. Messages without a stored object, before this one or after WM_NCDESTROY, get the
    // default handling.
    if (message == WM_NCCREATE) {
        auto* created = static_cast<Win32MainWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        created->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

LRESULT CALLBACK Win32MainWindow::pathBoxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam,
                                                   UINT_PTR subclass, DWORD_PTR data) {
    auto* self = reinterpret_cast<Win32MainWindow*>(data);
    const std::optional<ControlId> id = controlOfCommand(GetDlgCtrlID(box));
    if (message == WM_DROPFILES) {
        if (id) self->onDropped(*id, reinterpret_cast<HDROP>(wParam));
        return 0;
    }
    // A read-only edit control refuses every paste; the box takes a path pasted as a drop instead.
    if (id && !controlSpec(*id).editable) {
        constexpr WPARAM controlV = 0x16;  // the character Ctrl+V types
        switch (message) {
            case WM_PASTE: self->onPasted(*id); return 0;
            case WM_CHAR:
                if (wParam == controlV) {
                    self->onPasted(*id);
                    return 0;
                }
                break;
            case WM_KEYDOWN:
                if (wParam == VK_INSERT && GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) >= 0) {
                    self->onPasted(*id);
                    return 0;
                }
                break;
            case WM_CONTEXTMENU: self->showPathBoxMenu(box, lParam); return 0;
            default: break;
        }
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(box, &Win32MainWindow::pathBoxProcedure, subclass);
    return DefSubclassProc(box, message, wParam, lParam);
}

// A group box draws only its frame and caption, and the windows beneath it are clipped away
// under it: it paints its inside itself, or the controls of the page shown before stay there.
LRESULT CALLBACK Win32MainWindow::groupBoxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam,
                                                    UINT_PTR subclass, DWORD_PTR /*data*/) {
    if (message == WM_ERASEBKGND) {
        RECT inside{};
        GetClientRect(box, &inside);
        FillRect(reinterpret_cast<HDC>(wParam), &inside, GetSysColorBrush(COLOR_BTNFACE));
        // TRUE tells Windows that the background is done, so the default erase does not follow.
        return TRUE;
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(box, &Win32MainWindow::groupBoxProcedure, subclass);
    return DefSubclassProc(box, message, wParam, lParam);
}

LRESULT Win32MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = window_;
    switch (message) {
        case WM_COMMAND: onCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
        case WM_NOTIFY: return onNotify(*reinterpret_cast<const NMHDR*>(lParam), lParam);
        case WM_CTLCOLORSTATIC: {
            // A read-only path box still reads as a box to fill (by browsing or dropping): white
            // while enabled, not the grey of read-only text.
            const auto box = reinterpret_cast<HWND>(lParam);
            const std::optional<ControlId> id = controlOfCommand(GetDlgCtrlID(box));
            if (id && controlSpec(*id).kind == ControlKind::PathBox && IsWindowEnabled(box)) {
                const auto context = reinterpret_cast<HDC>(wParam);
                SetTextColor(context, GetSysColor(COLOR_WINDOWTEXT));
                SetBkColor(context, GetSysColor(COLOR_WINDOW));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
            }
            break;
        }
        case WM_SETCURSOR:
            if (busy_) {
                SetCursor(LoadCursorW(nullptr, IDC_WAIT));
                return TRUE;
            }
            break;
        case WM_TIMER:
            // The memory trim: pages the program no longer touches go back to the system. Not
            // while a run works: its file's pages would only be faulted back in.
            if (wParam == trimTimerId && !model_.runInProgress())
                SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
            return 0;
        case WM_DPICHANGED: {
            layOut(HIWORD(wParam));
            const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window_, nullptr, suggested.left, suggested.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE: close(); return 0;
        case WM_DESTROY: KillTimer(window_, trimTimerId); break;
        case WM_NCDESTROY: {
            SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            window_ = nullptr;
            controls_.fill(nullptr);
            upDowns_.fill(nullptr);
            if (onDestroyed) onDestroyed();
            break;
        }
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The program's manifest makes it per-monitor DPI aware and picks the themed common controls.
int runWin32Window(std::string_view droppedFile) {
    Win32MainWindow window(desktopWin32WindowServices());
    if (!window.handle()) return 1;
    window.onDestroyed = [] { PostQuitMessage(0); };
    if (!droppedFile.empty()) window.takeDroppedProgram(droppedFile);
    window.start();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab, Enter and Esc move between the controls of whichever window has them.
        const HWND about = window.aboutWindow();
        if (about && IsDialogMessageW(about, &message)) continue;
        if (window.handle() && IsDialogMessageW(window.handle(), &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace varnel::ui
