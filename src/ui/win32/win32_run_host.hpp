#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

#include "ui/model/window_run_host.hpp"

namespace varnel::ui {

// A run's host in the Win32 window: the progress bar of the run's own tab, the window's message
// box, the wait cursor and the message loop while the run works.
class Win32RunHost final : public WindowRunHost {
public:
    using MessageFunction = std::function<void(std::string_view)>;
    using BusyFunction = std::function<void(bool)>;

    Win32RunHost(HWND progressBar, MessageFunction showMessage, BusyFunction setBusy);
    ~Win32RunHost() override;
    Win32RunHost(const Win32RunHost&) = delete;
    Win32RunHost& operator=(const Win32RunHost&) = delete;

private:
    void showMessageBox(std::string_view text) override;
    void showBusyCursor(bool busy) override;
    void showProgressMaximum(int maximum) override;
    void showProgressPosition(int position) override;
    void handleEvents() override;

    HWND progressBar_;
    MessageFunction showMessage_;
    BusyFunction setBusy_;
};

// Handles every message waiting in this thread's queue and returns.
void pumpWaitingMessages();

}  // namespace varnel::ui
