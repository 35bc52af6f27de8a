#include "ui/qt/main_window.hpp"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

#include "ui/model/message_topmost.hpp"
#include "ui/qt/about_window.hpp"
#include "ui/qt/memory_trim.hpp"
#include "ui/qt/minimum_length_box.hpp"
#include "ui/qt/path_box.hpp"
#include "ui/qt/qt_run_host.hpp"

namespace varnel::ui {
namespace {

using enum ControlId;

std::string utf8(const QString& text) { return text.toStdString(); }
QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Sets a text box's text only when it differs: setting it moves the cursor to the end, also when
// the text stays.
void setTextOf(QLineEdit* box, const QString& text) {
    if (box->text() != text) box->setText(text);
}

// Fills a list again when its entries changed. Silently: emptying it selects no entry, which
// is no choice of the user's.
void setItemsOf(QComboBox* list, const std::vector<std::string>& items) {
    QStringList shown;
    for (const std::string& item : items) shown << fromUtf8(item);
    QStringList held;
    for (int index = 0; index < list->count(); ++index) held << list->itemText(index);
    if (held == shown) return;
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(shown);
    // The closed list keeps the form's width; the open one shows every entry whole.
    list->view()->setMinimumWidth(list->view()->sizeHintForColumn(0) + list->view()->frameWidth() * 2);
}

}  // namespace

MainWindow::MainWindow(WindowServices services, QWidget* parent)
    : QMainWindow(parent),
      services_(std::move(services)),
      form_(buildMainWindowForm(*this)),
      model_(services_.resourceLanguages) {
    for (const ControlSpec& spec : mainWindowForm()) connectControl(spec);
    connectRuns();
    connectShell();
}

MainWindow::~MainWindow() = default;

void MainWindow::start() {
    // Topmost before the first show, so that the window is not shown twice.
    setTopmost(model_.checked(AlwaysOnTopItem));
    show();
    for (const ControlSpec& spec : mainWindowForm())
        if (spec.kind == ControlKind::PathBox) form_.control<PathBox>(spec.id)->registerAsDropTarget();
    form_.trimTimer->start();
}

bool MainWindow::isTopmost() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

// Visibility is read before the flag changes, since the change itself hides the window. The early
// return spares a window already in the wanted state from being hidden and shown again.
void MainWindow::setTopmost(bool topmost) {
    if (isTopmost() == topmost) return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (visible) show();  // changing the flags hides a window
}

void MainWindow::showInfoMessage(const QString& text) {
    showMessageWithTopmostDropped(
        isTopmost(), [this](bool topmost) { setTopmost(topmost); }, [&] { services_.showMessage(this, text); });
}

// The model may refuse to close, and then nothing is torn down: the timer runs on and the About
// window stays. A refused close can still happen later, through the close that runOnTab queues
// after a run.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (!model_.closeRequested()) {
        event->ignore();
        return;
    }
    if (about_) about_->close();
    form_.trimTimer->stop();
    event->accept();
}

// ---- the model's side of the controls ----

void MainWindow::connectControl(const ControlSpec& spec) {
    const ControlId id = spec.id;
    QObject* control = form_.controls[indexOf(id)];
    auto onText = [this, id](const QString& text) { showChanges(model_.setText(id, utf8(text))); };
    switch (spec.kind) {
        // Items that are not checkable get no connection here; the About item is connected in
        // connectShell.
        case ControlKind::MenuItem:
            if (spec.checkable)
                connect(static_cast<QAction*>(control), &QAction::toggled, this,
                        [this, id](bool on) { showChanges(model_.setChecked(id, on)); });
            break;
        case ControlKind::CheckBox:
        case ControlKind::WrappingCheckBox:
            connect(static_cast<QCheckBox*>(control), &QCheckBox::toggled, this,
                    [this, id](bool on) { showChanges(model_.setChecked(id, on)); });
            break;
        case ControlKind::DropDownList:
            connect(static_cast<QComboBox*>(control), &QComboBox::currentIndexChanged, this,
                    [this, id](int index) { showChanges(model_.select(id, index)); });
            break;
        case ControlKind::TabControl:
            connect(static_cast<QTabWidget*>(control), &QTabWidget::currentChanged, this,
                    [this, id](int index) { showChanges(model_.select(id, index)); });
            break;
        case ControlKind::PathBox: {
            auto* box = static_cast<PathBox*>(control);
            // textChanged also fires when the text is set by code, so the model hears of that as
            // well as of typing.
            connect(box, &QLineEdit::textChanged, this, onText);
            connect(box, &PathBox::filesDropped, this,
                    [this, id](const QString& paths) { showChanges(model_.dropped(id, utf8(paths))); });
            break;
        }
        case ControlKind::RangeBox:
            connect(static_cast<QLineEdit*>(control), &QLineEdit::textChanged, this, onText);
            break;
        case ControlKind::NumberBox: {
            auto* box = static_cast<MinimumLengthBox*>(control);
            connect(box, &MinimumLengthBox::textChanged, this, onText);
            connect(box, &MinimumLengthBox::focusLost, this, [this, id] { showChanges(model_.focusLost(id)); });
            break;
        }
        case ControlKind::BrowseButton:
            connect(static_cast<QPushButton*>(control), &QPushButton::clicked, this, [this, id] { chooseFile(id); });
            break;
        // Plain buttons end here too; connectRuns gives them their click handlers.
        default: break;
    }
}

void MainWindow::showChanges(const ChangedControls& changed) {
    for (ControlId id : changed.ids()) showControl(id);
}

void MainWindow::showControl(ControlId id) {
    const ControlState& state = model_.state(id);
    QObject* control = form_.controls[indexOf(id)];
    const QString text = fromUtf8(state.text);
    switch (controlSpec(id).kind) {
        case ControlKind::MenuItem:
            static_cast<QAction*>(control)->setChecked(state.checked);
            if (id == AlwaysOnTopItem) setTopmost(state.checked);
            return;
        case ControlKind::CheckBox:
        case ControlKind::WrappingCheckBox: {
            auto* box = static_cast<QCheckBox*>(control);
            if (box->text() != text) box->setText(text);
            box->setChecked(state.checked);
            break;
        }
        case ControlKind::Button:
        case ControlKind::BrowseButton: {
            auto* button = static_cast<QPushButton*>(control);
            if (button->text() != text) button->setText(text);
            break;
        }
        case ControlKind::PathBox: setTextOf(static_cast<QLineEdit*>(control), text); break;
        case ControlKind::RangeBox: {
            auto* box = static_cast<QLineEdit*>(control);
            setTextOf(box, text);
            // An open range bound shows white, as a box that takes typing.
            QPalette palette;
            if (state.enabled) palette.setColor(QPalette::Base, Qt::white);
            box->setPalette(state.enabled ? palette : QPalette());
            break;
        }
        case ControlKind::NumberBox: {
            auto* box = static_cast<MinimumLengthBox*>(control);
            if (box->text() != text) box->setText(text);
            break;
        }
        case ControlKind::DropDownList: {
            auto* list = static_cast<QComboBox*>(control);
            setItemsOf(list, state.items);
            list->setCurrentIndex(state.currentIndex);
            break;
        }
        case ControlKind::TabControl: static_cast<QTabWidget*>(control)->setCurrentIndex(state.currentIndex); return;
        default: return;
    }
    auto* widget = static_cast<QWidget*>(control);
    widget->setEnabled(state.enabled);
    if (widget->isHidden() == state.visible) widget->setVisible(state.visible);
}

void MainWindow::chooseFile(ControlId browse) {
    const std::optional<QString> chosen = services_.chooseFile(this, model_.fileDialogFor(browse));
    showChanges(model_.fileChosen(browse, chosen ? std::optional<std::string>(utf8(*chosen)) : std::nullopt));
}

// ---- runs ----

void MainWindow::runClicked(ControlId button) {
    const WindowJob job = model_.job(button);
    if (!job) return;
    showChanges(job.changed);
    if (job.focusButton) form_.control<QPushButton>(button)->setFocus(Qt::MouseFocusReason);
    RunOutcome outcome;
    {
        QtRunHost host(*form_.control<QProgressBar>(job.progressBar),
                       [this](const QString& text) { showInfoMessage(text); });
        outcome = job.run(host);
    }
    const JobEnd end = model_.jobFinished(button, outcome);
    showChanges(end.changed);
    if (end.closeWindow) QTimer::singleShot(0, this, &QWidget::close);
}

void MainWindow::connectRuns() {
    for (const ControlSpec& spec : mainWindowForm())
        if (spec.kind == ControlKind::Button)
            connect(form_.control<QPushButton>(spec.id), &QPushButton::clicked, this,
                    [this, id = spec.id] { runClicked(id); });
}

// ---- About window, timer ----

void MainWindow::connectShell() {
    connect(form_.aboutItem, &QAction::triggered, this, &MainWindow::openAboutWindow);
    connect(form_.trimTimer, &QTimer::timeout, this, [] { trimMemory(); });
}

void MainWindow::openAboutWindow() {
    // The dialog is made on first use and kept, since closing it merely hides it. Connecting
    // inside this branch gives each dialog one connection; outside it, every opening would add
    // another.
    if (!about_) {
        about_ = new AboutWindow(this);
        connect(about_, &AboutWindow::contactLinkClicked, this,
                [this] { showChanges(model_.setChecked(AlwaysOnTopItem, false)); });
    }
    about_->show();
    // show does nothing for a dialog that is already open, so raising and activating bring it back
    // from behind other windows.
    about_->raise();
    about_->activateWindow();
}

}  // namespace varnel::ui
