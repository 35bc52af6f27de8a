#include "ui/win32/win32_run_host.hpp"

#include <commctrl.h>

#include "platform/tick_count.hpp"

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

void Win32RunHost::showInfoMessage(std::string_view text) {
    // The box is read and closed with the normal pointer; the run is waiting on it, not working.
    if (busy_) setBusy_(false);
    showMessage_(text);
    if (busy_) setBusy_(true);
}

void Win32RunHost::setProgressMaximum(std::int64_t maximum) {
    if (!progressBar_) return;
    scale_ = ProgressScale::forMaximum(maximum);
    SendMessageW(progressBar_, PBM_SETRANGE32, 0, scale_.maximum());
}

void Win32RunHost::setProgressPosition(std::int64_t position) {
    if (!progressBar_) return;
    SendMessageW(progressBar_, PBM_SETPOS, static_cast<WPARAM>(scale_.position(position)), 0);
}

void Win32RunHost::processEvents() {
    if (!events_.due(millisecondTickCount())) return;
    pumpWaitingMessages();
    events_.handled(millisecondTickCount());
}

void Win32RunHost::setBusyCursor(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    setBusy_(busy);
}

std::uint64_t Win32RunHost::tickCount() { return millisecondTickCount(); }

}  // namespace varnel::ui
