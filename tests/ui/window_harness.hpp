#pragma once

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/qt/main_window.hpp"

class QAbstractButton;
class QWidget;

namespace varnel::ui::testing {

// The real main window with a recording message sink and a scripted file chooser in place of
// the modal boxes, started and active.
class WindowHarness {
public:
    WindowHarness();
    ~WindowHarness();

    MainWindow& window() { return *window_; }
    const MainWindowForm& form() const { return window_->form(); }
    const WindowModel& model() const { return window_->model(); }

    // The messages shown so far, and whether the window was topmost while each was up.
    std::vector<QString> messages;
    std::vector<bool> topmostDuringMessage;
    // Run while each message is up (the run is still inside its handler then).
    std::function<void(const QString&)> whileMessageShown;

    // Answers for the next file dialogs (none: cancelled), and the dialogs that were opened.
    std::deque<std::optional<QString>> dialogAnswers;
    std::vector<FileDialogSpec> dialogsOpened;
    // The resource languages of made-up programs; any other program has none.
    std::map<std::string, std::vector<std::uint16_t>> resourceLanguages;

private:
    std::unique_ptr<MainWindow> window_;
};

// A mouse click where the user would click: on a check box's indicator, a button's middle.
void clickCheckBox(QAbstractButton* box);
void clickButton(QAbstractButton* button);
// Drops local files on a widget, as a file manager does: drag enter, then drop.
void dropFiles(QWidget* target, const QStringList& paths);
// Moves the keyboard focus to `widget` (the previous owner gets its focus-out event).
void giveFocus(QWidget* widget);

QString fromUtf8(std::string_view text);
std::string readFile(const QString& path);
void writeFile(const QString& path, std::string_view bytes);

// A test program's main: a private temporary folder for the run (the undo copy lives under
// TMPDIR), the offscreen platform unless another is set, then the Qt Test class.
int runUiTests(int argc, char** argv, const std::function<int(int, char**)>& execute);

}  // namespace varnel::ui::testing

#define VARNEL_UI_TEST_MAIN(TestClass)                                                    \
    int main(int argc, char** argv) {                                                     \
        return varnel::ui::testing::runUiTests(argc, argv, [](int count, char** values) { \
            TestClass tests;                                                              \
            return QTest::qExec(&tests, count, values);                                   \
        });                                                                               \
    }
