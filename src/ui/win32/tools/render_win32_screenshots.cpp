// Renders the Win32 main window on each of its tabs, and its About window, to BMP files in the
// folder given as the only argument: win32-window-tab1.bmp ... win32-window-tab4.bmp and
// win32-about-window.bmp. The windows are copied off the screen, so they need a display (Xvfb under
// Wine); each is topmost or owned by the topmost window, so nothing covers it.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui/win32/win32_main_window.hpp"

namespace {

using varnel::ui::ControlId;
using varnel::ui::Win32MainWindow;

void handlePendingMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool saveWindowImage(HWND window, const std::filesystem::path& file) {
    RECT frame{};
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as BMP files store their rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HDC screen = GetDC(nullptr);
    HDC drawing = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!bitmap) return false;
    HGDIOBJ previous = SelectObject(drawing, bitmap);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // The display shows what was drawn a moment later.
    for (int wait = 0; wait < 5; ++wait) {
        handlePendingMessages();
        Sleep(100);
    }
    GdiFlush();
    screen = GetDC(nullptr);
    const bool drawn = BitBlt(drawing, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY) != 0;
    ReleaseDC(nullptr, screen);
    GdiFlush();
    const auto imageBytes = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;  // "BM"
    header.bfOffBits = sizeof header + sizeof info.bmiHeader;
    header.bfSize = header.bfOffBits + imageBytes;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(pixels), imageBytes);
    SelectObject(drawing, previous);
    DeleteObject(bitmap);
    DeleteDC(drawing);
    return drawn && out.good();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: render-win32-screenshots OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    varnel::ui::Win32WindowServices services;
    services.showMessage = [](HWND, std::string_view) {};
    services.chooseFile = [](HWND, const varnel::ui::FileDialogSpec&) { return std::optional<std::string>(); };
    Win32MainWindow window(services);
    if (!window.handle()) return 1;
    window.start(SW_SHOWNOACTIVATE);

    bool saved = true;
    HWND tabs = window.control(ControlId::Tabs);
    const auto tabCount = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
    for (int tab = 0; tab < tabCount; ++tab) {
        // What a click on the tab sends.
        SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
        NMHDR header{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), TCN_SELCHANGE};
        SendMessageW(window.handle(), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
        handlePendingMessages();
        saved &= saveWindowImage(window.handle(), folder / ("win32-window-tab" + std::to_string(tab + 1) + ".bmp"));
    }
    SendMessageW(window.handle(), WM_COMMAND, MAKEWPARAM(Win32MainWindow::commandOf(ControlId::AboutItem), 0), 0);
    handlePendingMessages();
    saved &= window.aboutWindow() && saveWindowImage(window.aboutWindow(), folder / "win32-about-window.bmp");
    return saved ? 0 : 1;
}
