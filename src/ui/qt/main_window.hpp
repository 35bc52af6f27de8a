#pragma once

#include <QMainWindow>
#include <QPointer>

#include "ui/model/window_model.hpp"
#include "ui/qt/about_window.hpp"
#include "ui/qt/main_window_form.hpp"
#include "ui/qt/window_services.hpp"

namespace varnel::ui {

// The main window in Qt: hands its controls' events to the window model, shows the controls the
// model reports changed, and runs the model's requests with a host on the run's own tab.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(WindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // What follows the window's creation: topmost, visible, drop targets registered, the
    // memory-trim timer running.
    void start();

    const WindowModel& model() const { return model_; }
    const MainWindowForm& form() const { return form_; }
    bool isTopmost() const;
    // The one way runs report: the modal message, with the topmost state suspended meanwhile.
    void showInfoMessage(const QString& text);
    AboutWindow* aboutWindow() const { return about_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectControl(const ControlSpec& spec);
    void connectRuns();
    void connectShell();
    // Shows the model's state of the controls an event changed.
    void showChanges(const ChangedControls& changed);
    void showControl(ControlId id);

    void setTopmost(bool topmost);
    void openAboutWindow();
    void chooseFile(ControlId browse);

    void runClicked(ControlId button);

    WindowServices services_;
    MainWindowForm form_;
    WindowModel model_;
    QPointer<AboutWindow> about_;
};

}  // namespace varnel::ui
