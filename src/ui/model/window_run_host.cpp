#include "ui/model/window_run_host.hpp"

#include "platform/tick_count.hpp"

namespace varnel::ui {

void WindowRunHost::showInfoMessage(std::string_view text) {
    // The box is read and closed with the normal pointer; the run is waiting on it, not working.
    if (busy_) showBusyCursor(false);
    showMessageBox(text);
    if (busy_) showBusyCursor(true);
}

void WindowRunHost::setProgressMaximum(std::int64_t maximum) {
    scale_ = ProgressScale::forMaximum(maximum);
    showProgressMaximum(scale_.maximum());
}

void WindowRunHost::setProgressPosition(std::int64_t position) { showProgressPosition(scale_.position(position)); }

void WindowRunHost::processEvents() {
    if (!events_.due(millisecondTickCount())) return;
    handleEvents();
    events_.handled(millisecondTickCount());
}

void WindowRunHost::setBusyCursor(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    showBusyCursor(busy);
}

std::uint64_t WindowRunHost::tickCount() { return millisecondTickCount(); }

}  // namespace varnel::ui
