#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "platform/run_host.hpp"
#include "ui/about_window.hpp"
#include "ui/main_window_form.hpp"
#include "ui/option_values.hpp"
#include "ui/window_services.hpp"
#include "writeback/undo_copy.hpp"

class QProgressBar;

namespace varnel::ui {

class MinimumLengthBox;

// The main window: turns its controls into engine requests and keeps the option values.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(WindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // What follows the window's creation: visible, option defaults, the third tab, topmost,
    // drop targets registered, the memory-trim timer running.
    void start();

    const OptionValues& optionValues() const { return values_; }
    const MainWindowForm& form() const { return form_; }
    bool isTopmost() const;
    // The one way runs report: the modal message, with the topmost state suspended meanwhile.
    void showInfoMessage(const QString& text);
    AboutWindow* aboutWindow() const { return about_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectOptionHandlers();
    void connectFileHandlers();
    void connectRunHandlers();
    void connectShellHandlers();

    void setTopmost(bool topmost);
    void openAboutWindow();

    EncodingForm encodingForm() const;
    void onMultiByteBoxChanged(EncodingClass changedClass);
    void onPureEnglishBoxChanged();
    void onMinimumLengthTextChanged(MinimumLengthBox* box);
    void onMinimumLengthFocusLost(MinimumLengthBox* box);
    bool isInForce(const MinimumLengthBox* box) const;
    void onSearchModeChanged(int index);
    void onRangeBoxChanged(bool checked);
    void onWriteBackMethodChanged(int index);
    void onWriteBackComparisonChanged();
    void showLengthMarkerCaption(bool unicode);

    std::optional<QString> chooseFile(const FileDialogSpec& spec);
    void takeDrop(PathBox* box, const QString& droppedText, std::span<const std::string_view> extensions,
                  const std::function<void()>& then);
    void deriveIniName(PathBox* comparisonBox, PathBox* iniBox);
    void deriveExtractionComparisonName();
    void deriveWriteBackComparisonName();

    void runOnTab(QProgressBar* progress, const std::function<void(RunHost&)>& run);
    void runExtractionClicked();
    void runWriteBackClicked();

    WindowServices services_;
    MainWindowForm form_;
    OptionValues values_;
    QPointer<AboutWindow> about_;
    int runsInProgress_ = 0;
    bool closeRequested_ = false;
    // This window's undo-copy name, claimed at its first write-back; released, with the copy, when
    // the window closes.
    std::optional<UndoCopyClaim> undoCopy_;
};

}  // namespace varnel::ui
