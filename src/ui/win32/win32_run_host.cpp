#include "ui/win32/win32_run_host.hpp"

#include <commctrl.h>

namespace varnel::ui {

void pumpWaitingMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The outer loop ends the program; it must still see the request.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

Win32RunHost::Win32RunHost(HWND progressBar, MessageFunction showMessage, BusyFunction setBusy)
    : progressBar_(progressBar), showMessage_(std::move(showMessage)), setBusy_(std::move(setBusy)) {}

Win32RunHost::~Win32RunHost() { setBusyCursor(false); }

void Win32RunHost::showMessageBox(std::string_view text) { showMessage_(text); }

void Win32RunHost::showBusyCursor(bool busy) { setBusy_(busy); }

void Win32RunHost::showProgressMaximum(int maximum) {
    if (progressBar_) SendMessageW(progressBar_, PBM_SETRANGE32, 0, maximum);
}

void Win32RunHost::showProgressPosition(int position) {
    if (progressBar_) SendMessageW(progressBar_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void Win32RunHost::handleEvents() { pumpWaitingMessages(); }

}  // namespace varnel::ui
