#pragma once

#include <QPointer>
#include <functional>

#include "ui/model/window_run_host.hpp"

class QProgressBar;
class QString;

namespace varnel::ui {

// The window's side of a run: messages through the window's message function, the progress
// bar of the run's own tab, the busy cursor and event processing.
class QtRunHost final : public WindowRunHost {
public:
    using MessageFunction = std::function<void(const QString& text)>;

    QtRunHost(QProgressBar& progressBar, MessageFunction showMessage);
    ~QtRunHost() override;

private:
    void showMessageBox(std::string_view text) override;
    void showBusyCursor(bool busy) override;
    void showProgressMaximum(int maximum) override;
    void showProgressPosition(int position) override;
    void handleEvents() override;

    QPointer<QProgressBar> progressBar_;
    MessageFunction showMessage_;
};

}  // namespace varnel::ui
