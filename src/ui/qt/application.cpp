#include "ui/application.hpp"

#include <QApplication>
#include <cstdio>

#include "ui/qt/application_icon.hpp"
#include "ui/qt/main_window.hpp"
#include "ui/qt/qt_translations.hpp"

namespace varnel::ui {
namespace {

// On X11 and Wayland desktops Qt needs one of these; without any of them it would stop with a
// long platform-plugin report instead of a plain sentence.
bool displayAvailable() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

}  // namespace

int runWindow(int argc, char** argv) {
    if (!displayAvailable()) {
        std::fputs(
            "varnel-assistant: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
            "for the command line see 'varnel-assistant --help'.\n",
            stderr);
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varnel-assistant"));
    QApplication::setWindowIcon(applicationIcon());
    QApplication::setDesktopFileName(QStringLiteral("varnel-assistant"));
    installQtChineseTranslations();

    MainWindow window(desktopWindowServices());
    window.start();
    return QApplication::exec();
}

}  // namespace varnel::ui
