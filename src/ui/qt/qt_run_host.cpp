#include "ui/qt/qt_run_host.hpp"

#include <QApplication>
#include <QProgressBar>

namespace varnel::ui {

QtRunHost::QtRunHost(QProgressBar& progressBar, MessageFunction showMessage)
    : progressBar_(&progressBar), showMessage_(std::move(showMessage)) {}

QtRunHost::~QtRunHost() { setBusyCursor(false); }

void QtRunHost::showMessageBox(std::string_view text) {
    showMessage_(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void QtRunHost::showBusyCursor(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void QtRunHost::showProgressMaximum(int maximum) {
    if (progressBar_) progressBar_->setRange(0, maximum);
}

void QtRunHost::showProgressPosition(int position) {
    if (progressBar_) progressBar_->setValue(position);
}

void QtRunHost::handleEvents() { QCoreApplication::processEvents(); }

}  // namespace varnel::ui
