#include "ui/qt/qt_run_host.hpp"

#include <QApplication>
#include <QProgressBar>

#include "platform/tick_count.hpp"

namespace varnel::ui {

QtRunHost::QtRunHost(QProgressBar& progressBar, MessageFunction showMessage)
    : progressBar_(&progressBar), showMessage_(std::move(showMessage)) {}

QtRunHost::~QtRunHost() { setBusyCursor(false); }

void QtRunHost::showInfoMessage(std::string_view text) {
    // The box is read and closed with the normal pointer; the run is waiting on it, not working.
    if (busy_) QApplication::restoreOverrideCursor();
    showMessage_(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (busy_) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void QtRunHost::setProgressMaximum(std::int64_t maximum) {
    if (!progressBar_) return;
    scale_ = ProgressScale::forMaximum(maximum);
    progressBar_->setRange(0, scale_.maximum());
}

void QtRunHost::setProgressPosition(std::int64_t position) {
    if (!progressBar_) return;
    progressBar_->setValue(scale_.position(position));
}

void QtRunHost::processEvents() {
    if (!events_.due(millisecondTickCount())) return;
    QCoreApplication::processEvents();
    events_.handled(millisecondTickCount());
}

void QtRunHost::setBusyCursor(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

std::uint64_t QtRunHost::tickCount() { return millisecondTickCount(); }

}  // namespace varnel::ui
