#include "window_harness.hpp"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <cstdlib>

#include "support/file_bytes.hpp"

namespace varnel::ui::testing {

WindowHarness::WindowHarness() {
    WindowServices services;
    services.showMessage = [this](QWidget*, const QString& text) {
        messages.push_back(text);
        topmostDuringMessage.push_back(window_->isTopmost());
        if (whileMessageShown) whileMessageShown(text);
    };
    services.chooseFile = [this](QWidget*, const FileDialogSpec& spec) -> std::optional<QString> {
        dialogsOpened.push_back(spec);
        if (dialogAnswers.empty()) return std::nullopt;
        // Taken apart rather than copied whole: GCC 12 wrongly reports a copied optional<QString>
        // as maybe uninitialised.
        const bool answered = dialogAnswers.front().has_value();
        const QString answer = dialogAnswers.front().value_or(QString());
        dialogAnswers.pop_front();
        return answered ? std::optional<QString>(answer) : std::nullopt;
    };
    services.resourceLanguages = [this](const std::string& program) {
        const auto found = resourceLanguages.find(program);
        return found == resourceLanguages.end() ? std::vector<std::uint16_t>() : found->second;
    };
    window_ = std::make_unique<MainWindow>(services);
    window_->start();
    window_->activateWindow();
    if (!QTest::qWaitForWindowActive(window_.get())) qWarning("the main window did not become active");
}

// Members go in reverse order: window_ is declared last, so the window is destroyed before the
// lists its callbacks write to.
WindowHarness::~WindowHarness() = default;

void clickCheckBox(QAbstractButton* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

void clickButton(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

void dropFiles(QWidget* target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPoint point = target->rect().center();
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // As in a real drag, a widget that refuses the enter event gets no drop.
    if (!enter.isAccepted()) return;
    QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

void giveFocus(QWidget* widget) {
    // As a user clicks into the window first: a message box may have left it inactive.
    QWidget* window = widget->window();
    if (!window->isActiveWindow()) {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) qWarning("the window did not become active");
    }
    widget->setFocus(Qt::MouseFocusReason);
}

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string readFile(const QString& path) { return varnel::testing::readBytes(path.toStdU16String()); }

void writeFile(const QString& path, std::string_view bytes) {
    varnel::testing::writeBytes(path.toStdU16String(), bytes);
}

int runUiTests(int argc, char** argv, const std::function<int(int, char**)>& execute) {
    QTemporaryDir privateTemp;
    if (!privateTemp.isValid()) return 1;
    // Both variables are set before QApplication is constructed, because Qt picks its platform
    // plugin there.
    qputenv("TMPDIR", privateTemp.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return execute(argc, argv);
}

}  // namespace varnel::ui::testing
