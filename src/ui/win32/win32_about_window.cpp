#include "ui/win32/win32_about_window.hpp"

#include <shellapi.h>

#include <memory>
#include <string>

#include "ui/model/form.hpp"
#include "ui/model/window_texts.hpp"
#include "ui/win32/wide_text.hpp"

namespace varnel::ui {
namespace {

constexpr wchar_t aboutClassName[] = L"VarnelAssistantAboutWindow";
constexpr int okCommand = 1;
constexpr int contactCommand = 2;

struct AboutState {
    std::function<void()> contactClicked, closed;
};

int scaled(int formUnits, UINT dpi) { return MulDiv(formUnits, static_cast<int>(dpi), 96); }

LRESULT CALLBACK aboutProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<AboutState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_NCCREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            break;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == okCommand) {
                DestroyWindow(window);
                return 0;
            }
            if (LOWORD(wParam) == contactCommand && HIWORD(wParam) == STN_CLICKED && state) {
                if (state->contactClicked) state->contactClicked();
                // The desktop's mail handler, never a shell command line.
                const std::wstring link = L"mailto:" + toWide(contactAddress);
                ShellExecuteW(window, L"open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
                return 0;
            }
            break;
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_NCDESTROY: {
            const std::unique_ptr<AboutState> owned(state);
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            if (owned && owned->closed) owned->closed();
            break;
        }
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void registerAboutClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    if (GetClassInfoExW(GetModuleHandleW(nullptr), aboutClassName, &windowClass)) return;
    windowClass.lpfnWndProc = aboutProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = aboutClassName;
    RegisterClassExW(&windowClass);
}

}  // namespace

HWND openWin32AboutWindow(HWND owner, HFONT font, UINT dpi, std::function<void()> contactClicked,
                          std::function<void()> closed) {
    registerAboutClass();
    constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    RECT frame{0, 0, scaled(350, dpi), scaled(170, dpi)};
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
    auto* state = new AboutState{std::move(contactClicked), std::move(closed)};
    HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME, aboutClassName, toWide(aboutTitle).c_str(), style,
                                  CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                  owner, nullptr, GetModuleHandleW(nullptr), state);
    if (!window) {
        delete state;
        return nullptr;
    }
    const auto add = [&](const wchar_t* windowClass, const std::wstring& text, DWORD extraStyle, int command,
                         FormRect place) {
        HWND control = CreateWindowExW(0, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | extraStyle,
                                       scaled(place.x, dpi), scaled(place.y, dpi), scaled(place.width, dpi),
                                       scaled(place.height, dpi), window,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(command)),
                                       GetModuleHandleW(nullptr), nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    };
    add(L"STATIC", toWide(mainWindowTitle), SS_NOPREFIX, 0, {96, 16, 170, 14});
    add(L"STATIC", toWide(aboutAuthor), SS_NOPREFIX, 0, {96, 39, 100, 14});
    add(L"STATIC", L"Email: ", SS_NOPREFIX, 0, {96, 56, 35, 14});
    add(L"STATIC", toWide(contactAddress), SS_NOPREFIX | SS_NOTIFY, contactCommand, {135, 56, 96, 14});
    add(L"STATIC", toWide(aboutNote), SS_NOPREFIX, 0, {48, 85, 256, 16});
    add(L"BUTTON", L"确定", BS_DEFPUSHBUTTON | WS_TABSTOP, okCommand, {143, 112, 60, 20});
    ShowWindow(window, SW_SHOWNORMAL);
    return window;
}

}  // namespace varnel::ui
