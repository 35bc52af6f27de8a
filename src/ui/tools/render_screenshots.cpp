// Renders the main window on each of its tabs, and the About window, to PNG files in the folder
// given as the only argument. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>

#include "ui/qt/about_window.hpp"
#include "ui/qt/application_icon.hpp"
#include "ui/qt/main_window.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: varnel-screenshots OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    // The window deletes the undo copy when it goes; a running session's copy must stay.
    QTemporaryDir privateTemp;
    qputenv("TMPDIR", privateTemp.path().toLocal8Bit());
    QApplication application(argc, argv);
    QApplication::setWindowIcon(varnel::ui::applicationIcon());
    const QDir folder(QString::fromLocal8Bit(argv[1]));

    varnel::ui::WindowServices services;
    services.showMessage = [](QWidget*, const QString&) {};
    services.chooseFile = [](QWidget*, const varnel::ui::FileDialogSpec&) { return std::optional<QString>(); };
    varnel::ui::MainWindow window(services);
    window.start();

    bool saved = true;
    for (int tab = 0; tab < window.form().tabs->count(); ++tab) {
        window.form().tabs->setCurrentIndex(tab);
        QApplication::processEvents();
        saved &= window.grab().save(folder.filePath(QStringLiteral("window-tab%1.png").arg(tab + 1)));
    }
    varnel::ui::AboutWindow about(&window);
    about.show();
    QApplication::processEvents();
    saved &= about.grab().save(folder.filePath(QStringLiteral("about-window.png")));
    return saved ? 0 : 1;
}
