#include "ui/win32/win32_about_window.hpp"

#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ui/model/form.hpp"
#include "ui/model/window_texts.hpp"
#include "ui/win32/form_fit.hpp"
#include "ui/win32/wide_text.hpp"
#include "ui/win32/window_class.hpp"

namespace varnel::ui {
namespace {

constexpr wchar_t aboutClassName[] = L"VarnelAssistantAboutWindow";
// IDOK is the button's: Enter presses it. IDCANCEL (Esc) closes the window too.
constexpr int contactCommand = 100;
constexpr int pictureCommand = 101;

// Belongs to the window once that exists. Either callback may be empty, so each is tested before
// it is called.
struct AboutState {
    std::function<void()> contactClicked, closed;
};

LRESULT CALLBACK aboutProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_NCCREATE has stored it: WM_GETMINMAXINFO, for one, can arrive earlier.
    auto* state = reinterpret_cast<AboutState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_NCCREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            break;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                DestroyWindow(window);
                return 0;
            }
            // A static control passes its own handle in lParam, so the address is read from the
            // control's text. It sends STN_CLICKED because the link is created with SS_NOTIFY.
            if (LOWORD(wParam) == contactCommand && HIWORD(wParam) == STN_CLICKED && state) {
                if (state->contactClicked) state->contactClicked();
                // The desktop's mail handler, never a shell command line.
                const std::wstring link = L"mailto:" + windowText(reinterpret_cast<HWND>(lParam));
                ShellExecuteW(window, L"open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
                return 0;
            }
            break;
        case WM_CTLCOLORSTATIC:
            // The address reads as a link.
            if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == contactCommand) {
                const auto context = reinterpret_cast<HDC>(wParam);
                SetTextColor(context, RGB(0, 102, 204));  // the blue of links
                SetBkColor(context, GetSysColor(COLOR_BTNFACE));
                // Windows fills the control's background with the returned brush. It is a system
                // brush and must not be deleted.
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
            }
            break;
        case WM_SETCURSOR:
            // Here wParam is the window under the pointer. Returning TRUE stops further handling,
            // which would put the class cursor back.
            if (GetDlgCtrlID(reinterpret_cast<HWND>(wParam)) == contactCommand) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
            break;
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_NCDESTROY: {
            // The unique_ptr frees the state at the end of this case, after `closed` has run. The
            // window's pointer is cleared first, so a message sent during the callback finds no
            // state.
            const std::unique_ptr<AboutState> owned(state);
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            if (owned && owned->closed) owned->closed();
            break;
        }
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The top left corner of a window of `size` centred on `owner`, kept inside the work area of the
// owner's monitor: an owner half off the screen leaves the title bar within reach.
POINT centredOn(HWND owner, SIZE size) {
    RECT ownerFrame{};
    GetWindowRect(owner, &ownerFrame);
    POINT corner{ownerFrame.left + (ownerFrame.right - ownerFrame.left - size.cx) / 2,
                 ownerFrame.top + (ownerFrame.bottom - ownerFrame.top - size.cy) / 2};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& work = monitor.rcWork;
        corner.x = std::max(work.left, std::min(corner.x, work.right - size.cx));
        corner.y = std::max(work.top, std::min(corner.y, work.bottom - size.cy));
    }
    return corner;
}

}  // namespace

HWND openWin32AboutWindow(HWND owner, HFONT font, UINT dpi, std::function<void()> contactClicked,
                          std::function<void()> closed) {
    registerWindowClass(aboutClassName, aboutProcedure);
    constexpr DWORD windowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    auto* state = new AboutState{std::move(contactClicked), std::move(closed)};
    HWND window =
        CreateWindowExW(WS_EX_DLGMODALFRAME, aboutClassName, toWide(aboutTitle).c_str(), windowStyle, CW_USEDEFAULT,
                        CW_USEDEFAULT, 100, 100, owner, nullptr, GetModuleHandleW(nullptr), state);
    if (!window) {
        delete state;
        return nullptr;
    }
    std::vector<FormPlacement> placements;
    HWND picture = nullptr;
    HWND ok = nullptr;
    for (const AboutControlSpec& spec : aboutWindowForm()) {
        const wchar_t* windowClass = L"STATIC";
        DWORD style = SS_NOPREFIX;
        int command = 0;
        switch (spec.kind) {
            case ControlKind::Picture:
                style = SS_ICON | SS_CENTERIMAGE;
                command = pictureCommand;
                break;
            case ControlKind::Link:
                style |= SS_NOTIFY;
                command = contactCommand;
                break;
            case ControlKind::Button:
                windowClass = L"BUTTON";
                style = BS_DEFPUSHBUTTON | WS_TABSTOP;
                command = IDOK;
                break;
            default: break;
        }
        HWND control = CreateWindowExW(0, windowClass, toWide(spec.caption).c_str(), WS_CHILD | WS_VISIBLE | style, 0,
                                       0, 0, 0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(command)),
                                       GetModuleHandleW(nullptr), nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // The link measures as the label it is.
        placements.push_back({control, spec.kind == ControlKind::Link ? ControlKind::Label : spec.kind, spec.geometry});
        if (spec.kind == ControlKind::Picture) picture = control;
        if (spec.kind == ControlKind::Button) ok = control;
    }

    const double scale = fittingScale(font, dpi, placements);
    for (const FormPlacement& placed : placements) {
        const RECT place = scaledRect(placed.reference, scale);
        MoveWindow(placed.control, place.left, place.top, place.right - place.left, place.bottom - place.top, FALSE);
    }
    SendMessageW(picture, STM_SETICON, reinterpret_cast<WPARAM>(programIcon(scaledLength(48, scale))), 0);
    RECT frame{0, 0, scaledLength(aboutWindowClientArea.width, scale),
               scaledLength(aboutWindowClientArea.height, scale)};
    AdjustWindowRectEx(&frame, windowStyle, FALSE, WS_EX_DLGMODALFRAME);
    const POINT corner = centredOn(owner, {frame.right - frame.left, frame.bottom - frame.top});
    SetWindowPos(window, nullptr, corner.x, corner.y, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window, SW_SHOWNORMAL);
    SetFocus(ok);
    return window;
}

}  // namespace varnel::ui
