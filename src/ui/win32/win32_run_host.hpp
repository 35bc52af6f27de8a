#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "run/run_host.hpp"
#include "ui/model/event_throttle.hpp"
#include "ui/model/progress_scale.hpp"

namespace varnel::ui {

// A run's host in the Win32 window: the progress bar of the run's own tab, the window's message
// box, the wait cursor and the message loop while the run works.
class Win32RunHost final : public RunHost {
public:
    using MessageFunction = std::function<void(std::string_view)>;
    using BusyFunction = std::function<void(bool)>;

    Win32RunHost(HWND progressBar, MessageFunction showMessage, BusyFunction setBusy);
    ~Win32RunHost() override;
    Win32RunHost(const Win32RunHost&) = delete;
    Win32RunHost& operator=(const Win32RunHost&) = delete;

    void showInfoMessage(std::string_view text) override;
    void setProgressMaximum(std::int64_t maximum) override;
    void setProgressPosition(std::int64_t position) override;
    void processEvents() override;
    void setBusyCursor(bool busy) override;
    std::uint64_t tickCount() override;

private:
    HWND progressBar_;
    MessageFunction showMessage_;
    BusyFunction setBusy_;
    ProgressScale scale_;
    bool busy_ = false;
    EventThrottle events_;
};

// Handles every message waiting in this thread's queue and returns.
void pumpWaitingMessages();

}  // namespace varnel::ui
