#include "ui/qt/qt_run_host.hpp"

#include <QApplication>
#include <QProgressBar>
#include <algorithm>
#include <limits>

#include "platform/tick_count.hpp"

namespace varnel::ui {
namespace {

// Runs call processEvents after every unit of work; handling events more often than this only
// costs time without making the window any livelier.
constexpr qint64 eventIntervalMilliseconds = 15;

}  // namespace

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
    constexpr std::int64_t intLimit = std::numeric_limits<int>::max();
    divisor_ = maximum > intLimit ? maximum / intLimit + 1 : 1;
    // A bar whose maximum is 0 shows Qt's "busy" animation; an empty bar is what is meant.
    progressBar_->setRange(0, maximum > 0 ? static_cast<int>(maximum / divisor_) : 1);
}

void QtRunHost::setProgressPosition(std::int64_t position) {
    if (!progressBar_) return;
    const std::int64_t scaled = position / divisor_;
    progressBar_->setValue(static_cast<int>(std::clamp<std::int64_t>(scaled, 0, progressBar_->maximum())));
}

void QtRunHost::processEvents() {
    if (sinceEvents_.isValid() && sinceEvents_.elapsed() < eventIntervalMilliseconds) return;
    QCoreApplication::processEvents();
    sinceEvents_.start();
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
