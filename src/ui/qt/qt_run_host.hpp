#pragma once

#include <QPointer>
#include <functional>

#include "run/run_host.hpp"
#include "ui/model/event_throttle.hpp"
#include "ui/model/progress_scale.hpp"

class QProgressBar;
class QString;

namespace varnel::ui {

// The window's side of a run: messages through the window's message function, the progress
// bar of the run's own tab, the busy cursor and event processing.
class QtRunHost final : public RunHost {
public:
    using MessageFunction = std::function<void(const QString& text)>;

    QtRunHost(QProgressBar& progressBar, MessageFunction showMessage);
    ~QtRunHost() override;

    void showInfoMessage(std::string_view text) override;
    void setProgressMaximum(std::int64_t maximum) override;
    void setProgressPosition(std::int64_t position) override;
    void processEvents() override;
    void setBusyCursor(bool busy) override;
    std::uint64_t tickCount() override;

private:
    QPointer<QProgressBar> progressBar_;
    MessageFunction showMessage_;
    ProgressScale scale_;
    bool busy_ = false;
    EventThrottle events_;
};

}  // namespace varnel::ui
