/*
 * Registers window classes under the executable's own module and loads the icons they show. A
 * class has to be registered before a window is created by its name.
 */
#include "ui/win32/window_class.hpp"

#include "ui/win32/resources/resource_ids.h"

namespace varnel::ui {

HICON programIcon(int size) {
    // LR_SHARED: the system owns the icon, so that no caller has to destroy it.
    if (HANDLE icon =
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(VARNEL_ICON_ID), IMAGE_ICON, size, size, LR_SHARED))
        return static_cast<HICON>(icon);
    return static_cast<HICON>(
        LoadImageW(nullptr, MAKEINTRESOURCEW(32512) /* IDI_APPLICATION */, IMAGE_ICON, size, size, LR_SHARED));
}

void registerWindowClass(const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // A name already registered keeps its first procedure; a different one passed later is
    // ignored.
    if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &windowClass)) return;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = programIcon(GetSystemMetrics(SM_CXICON));
    windowClass.hIconSm = programIcon(GetSystemMetrics(SM_CXSMICON));
    // A system colour stands in for a brush as its index plus one, which keeps index 0 apart from
    // a null brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = name;
    RegisterClassExW(&windowClass);
}

}  // namespace varnel::ui
