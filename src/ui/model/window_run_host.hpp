#pragma once

#include <cstdint>
#include <string_view>

#include "run/run_host.hpp"
#include "ui/model/event_throttle.hpp"
#include "ui/model/progress_scale.hpp"

namespace varnel::ui {

// A run's host in a window, as every toolkit's host behaves: the message box read with the
// normal pointer, the progress bar counted in int, events handled at most once per throttle
// interval, the millisecond clock. A toolkit's host does the drawing below; its destructor
// calls setBusyCursor(false), so that the pointer is the normal one after the run.
class WindowRunHost : public RunHost {
public:
    void showInfoMessage(std::string_view text) final;
    void setProgressMaximum(std::int64_t maximum) final;
    void setProgressPosition(std::int64_t position) final;
    void processEvents() final;
    void setBusyCursor(bool busy) final;
    std::uint64_t tickCount() final;

protected:
    // Returns when the box is closed.
    virtual void showMessageBox(std::string_view text) = 0;
    virtual void showBusyCursor(bool busy) = 0;
    virtual void showProgressMaximum(int maximum) = 0;
    virtual void showProgressPosition(int position) = 0;
    // Handles every event waiting and returns.
    virtual void handleEvents() = 0;

private:
    ProgressScale scale_;
    EventThrottle events_;
    bool busy_ = false;
};

}  // namespace varnel::ui
