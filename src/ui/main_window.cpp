/*
 * Connects the window's controls to the extraction, ini and write-back runs and keeps the option
 * values those runs use. Control handlers update values_ or derive one file name from another; a
 * click on a run button copies the controls and values_ into local variables, and runOnTab carries
 * out the run before it returns. The constructor builds the form and connects the handlers, and
 * start() then sets the starting state and shows the window. runsInProgress_ and closeRequested_
 * link closeEvent with runOnTab, so that a close asked for during a run happens after it.
 */
#include "ui/main_window.hpp"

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

#include "extraction/extraction_run.hpp"
#include "iniconv/ini_conversion.hpp"
#include "ui/about_window.hpp"
#include "ui/memory_trim.hpp"
#include "ui/minimum_length_box.hpp"
#include "ui/path_box.hpp"
#include "ui/qt_run_host.hpp"
#include "writeback/safety_copies.hpp"
#include "writeback/writeback_run.hpp"

namespace varnel::ui {
namespace {

std::string utf8(const QString& text) { return text.toStdString(); }
QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Zero-based position of the "程序=>Varnel" page. It depends on the order in which
// buildMainWindowForm adds the tabs.
constexpr int extractionTabIndex = 2;

}  // namespace

// The form is complete before the first connect, so the texts and checks the builder sets run none
// of the handlers below. form_ must stay the member that is built here, because each connect
// function reads its pointers.
MainWindow::MainWindow(WindowServices services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)), form_(buildMainWindowForm(*this)) {
    connectOptionHandlers();
    connectFileHandlers();
    connectRunHandlers();
    connectShellHandlers();
}

MainWindow::~MainWindow() = default;

void MainWindow::start() {
    // Topmost before the first show, so that the window is not shown twice.
    setTopmost(true);
    show();
    // The options go back to their defaults without reading the check boxes, so the checks set by
    // the form builder have to agree with OptionValues. The minimum length is the exception: it
    // comes from the English box.
    values_ = OptionValues{};
    values_.minLength = form_.englishLengthBox->value();
    form_.tabs->setCurrentIndex(extractionTabIndex);
    for (PathBox* box :
         {form_.toIniComparisonBox, form_.toIniIniBox, form_.mergeComparisonBox, form_.mergeIniBox,
          form_.extractProgramBox, form_.extractComparisonBox, form_.writeBackProgramBox, form_.writeBackComparisonBox})
        box->registerAsDropTarget();
    form_.trimTimer->start();
}

// The window flag itself is the state, so no separate member can drift away from it.
bool MainWindow::isTopmost() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void MainWindow::setTopmost(bool topmost) {
    // Without this return, setting the state the window already has would still change flags and
    // show a visible window again.
    if (isTopmost() == topmost) return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (visible) show();  // changing the flags hides a window
}

void MainWindow::showInfoMessage(const QString& text) {
    // The state on entry decides what happens afterwards: a window that was not topmost is not
    // made so by showing a message.
    const bool suspendTopmost = isTopmost();
    if (suspendTopmost) setTopmost(false);
    services_.showMessage(this, text);
    if (suspendTopmost) setTopmost(true);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A run still working inside this window's handlers would lose its window; close after it.
    if (runsInProgress_ > 0) {
        // The refused close is only remembered here. runOnTab asks for it again when the last run
        // has ended, and that second event passes this check.
        closeRequested_ = true;
        event->ignore();
        return;
    }
    // about_ is a QPointer, so it reads as null if the About window has already been destroyed.
    if (about_) about_->close();
    form_.trimTimer->stop();
    // Gives up the claim on the undo copy at closing time, not only when the window object is
    // destroyed.
    undoCopy_.reset();
    event->accept();
}

// ---- options ----

void MainWindow::connectOptionHandlers() {
    connect(form_.pureEnglishBox, &QCheckBox::toggled, this, [this] { onPureEnglishBoxChanged(); });
    // Box and encoding class are matched by position: multiByteBoxes[index] must stand for
    // multiByteClasses[index]. The index is captured by value, since the loop variable is gone
    // when the handler runs.
    for (std::size_t index = 0; index < multiByteClasses.size(); ++index)
        connect(form_.multiByteBoxes[index], &QCheckBox::toggled, this,
                [this, index] { onMultiByteBoxChanged(multiByteClasses[index]); });

    // Both length boxes share two handlers: the text is corrected while it changes, but the value
    // is only taken over when the focus leaves.
    for (MinimumLengthBox* box : {form_.englishLengthBox, form_.mixedLengthBox}) {
        connect(box, &MinimumLengthBox::textChanged, this, [this, box] { onMinimumLengthTextChanged(box); });
        connect(box, &MinimumLengthBox::focusLost, this, [this, box] { onMinimumLengthFocusLost(box); });
    }

    connect(form_.overlapFilterBox, &QCheckBox::toggled, this, [this](bool on) { values_.filterOverlaps = on; });
    connect(form_.garbageFilterBox, &QCheckBox::toggled, this, [this](bool on) { values_.filterGarbage = on; });
    connect(form_.escapeQuotesBox, &QCheckBox::toggled, this, [this](bool on) { values_.escapeQuotes = on; });
    connect(form_.borrowZeroBytesBox, &QCheckBox::toggled, this, [this](bool on) { values_.borrowZeroBytes = on; });
    connect(form_.searchModeList, &QComboBox::currentIndexChanged, this, &MainWindow::onSearchModeChanged);

    // Only the enabled state changes. Checks already set in the two boxes stay, and
    // runWriteBackClicked still copies them into the options.
    connect(form_.wholeSentenceBox, &QCheckBox::toggled, this, [this](bool on) {
        form_.padWithSpacesBox->setEnabled(!on);
        form_.lengthMarkerBox->setEnabled(!on);
    });
    connect(form_.rangeBox, &QCheckBox::toggled, this, &MainWindow::onRangeBoxChanged);
    connect(form_.writeBackMethodList, &QComboBox::currentIndexChanged, this, &MainWindow::onWriteBackMethodChanged);
    // Test and restore belong to the file written last, so another path switches both off until a
    // write-back of the new file completes.
    connect(form_.writeBackProgramBox, &PathBox::pathChanged, this, [this] {
        form_.testRunButton->setEnabled(false);
        form_.restoreButton->setEnabled(false);
    });
    connect(form_.writeBackComparisonBox, &PathBox::pathChanged, this, &MainWindow::onWriteBackComparisonChanged);
}

// Takes one snapshot of the encoding controls, so that the rules called with it work on plain
// values and need no widgets.
EncodingForm MainWindow::encodingForm() const {
    EncodingForm form;
    form.pureEnglishChecked = form_.pureEnglishBox->isChecked();
    for (std::size_t index = 0; index < form.multiByteChecked.size(); ++index)
        form.multiByteChecked[index] = form_.multiByteBoxes[index]->isChecked();
    form.englishLengthValue = form_.englishLengthBox->value();
    form.mixedLengthValue = form_.mixedLengthBox->value();
    return form;
}

namespace {

void applyEncodingChanges(const EncodingFormChanges& changes, const MainWindowForm& form) {
    // Each change is optional: an empty one leaves the box as it is, while one holding false
    // disables it. Testing the optional first keeps "no change" apart from "disable".
    for (std::size_t index = 0; index < changes.multiByteEnabled.size(); ++index)
        if (changes.multiByteEnabled[index]) form.multiByteBoxes[index]->setEnabled(*changes.multiByteEnabled[index]);
    if (changes.garbageFilterEnabled) form.garbageFilterBox->setEnabled(*changes.garbageFilterEnabled);
}

}  // namespace

void MainWindow::onMultiByteBoxChanged(EncodingClass changedClass) {
    // The ui:: prefix is needed: inside the class, the unqualified name would find this member
    // function instead of the namespace function that holds the rule.
    applyEncodingChanges(ui::onMultiByteBoxChanged(values_, changedClass, encodingForm()), form_);
}

void MainWindow::onPureEnglishBoxChanged() {
    applyEncodingChanges(ui::onPureEnglishBoxChanged(values_, encodingForm()), form_);
}

void MainWindow::onMinimumLengthTextChanged(MinimumLengthBox* box) {
    // The box is rewritten only when there is a correction. Text that needs none is left alone,
    // which also ends the chain when setText reports a text change of its own.
    if (const auto corrected = correctedMinimumLengthText(utf8(box->text()))) box->setText(fromUtf8(*corrected));
}

// The English box counts only for TextScope::EnglishOnly; for every other scope the mixed box
// does. The other box can be edited without touching values_.minLength.
bool MainWindow::isInForce(const MinimumLengthBox* box) const {
    return box == (values_.textScope == TextScope::EnglishOnly ? form_.englishLengthBox : form_.mixedLengthBox);
}

void MainWindow::onMinimumLengthFocusLost(MinimumLengthBox* box) {
    // Zero or a negative value is replaced by 1 first, and the box is then read again, so the
    // corrected number is what reaches values_.minLength.
    if (box->value() <= 0) box->setText(QStringLiteral("1"));
    if (isInForce(box)) values_.minLength = box->value();
}

void MainWindow::onSearchModeChanged(int index) {
    // Qt reports index -1 when a combo box has no current item; that must not be cast to a
    // SearchMode.
    if (index < 0) return;
    values_.nonVaMode = !isVaMode(static_cast<SearchMode>(index));
    // The overlap filter can only be changed in the VA modes. Its check and values_.filterOverlaps
    // keep their settings while the box is disabled.
    form_.overlapFilterBox->setEnabled(!values_.nonVaMode);
    // The suffix of the comparison name depends on the mode, so a new mode renames it. A name
    // typed by hand is replaced as well once a program is chosen.
    deriveExtractionComparisonName();
}

void MainWindow::onRangeBoxChanged(bool checked) {
    for (QLineEdit* bound : {form_.rangeMinBox, form_.rangeMaxBox}) {
        bound->setEnabled(checked);
        if (checked) {
            // The white base is set explicitly while the bounds are in use; an empty QPalette
            // later removes that override and brings back the inherited colours.
            QPalette white = bound->palette();
            white.setColor(QPalette::Base, Qt::white);
            bound->setPalette(white);
        } else {
            bound->setPalette(QPalette());
        }
    }
    form_.writeBackButton->setText(QString::fromUtf8(checked ? writeBackRangeCaption : writeBackAllCaption));
}

void MainWindow::showLengthMarkerCaption(bool unicode) {
    form_.lengthMarkerBox->setText(QString::fromUtf8(unicode ? lengthMarkerCaptionUnicode : lengthMarkerCaptionAscii));
}

void MainWindow::onWriteBackMethodChanged(int index) {
    if (index < 0) return;
    // Index 1 is "UniCode", the second item the form builder adds. The value must be stored before
    // the name is derived below, because deriveWriteBackComparisonName reads it to pick the
    // suffix.
    values_.unicodeWriteBack = index == 1;
    showLengthMarkerCaption(values_.unicodeWriteBack);
    deriveWriteBackComparisonName();
}

void MainWindow::onWriteBackComparisonChanged() {
    // Here the dependency runs the other way: the comparison path decides the write-back method
    // and the length marker setting, overriding what was selected before.
    const WriteBackSettings settings = writeBackSettingsForComparisonPath(utf8(form_.writeBackComparisonBox->text()));
    values_.unicodeWriteBack = settings.unicodeWriteBack;
    {
        // Set from here, the list and the box do not run their own handlers.
        const QSignalBlocker listBlocker(form_.writeBackMethodList);
        const QSignalBlocker boxBlocker(form_.lengthMarkerBox);
        form_.writeBackMethodList->setCurrentIndex(settings.unicodeWriteBack ? 1 : 0);
        form_.lengthMarkerBox->setChecked(settings.adjustLengthMarker);
    }
    // The blocked list handler would normally set this caption, so it has to be set here.
    showLengthMarkerCaption(settings.unicodeWriteBack);
}

// ---- files ----

std::optional<QString> MainWindow::chooseFile(const FileDialogSpec& spec) { return services_.chooseFile(this, spec); }

void MainWindow::deriveIniName(PathBox* comparisonBox, PathBox* iniBox) {
    iniBox->setPath(fromUtf8(derivedIniPath(utf8(comparisonBox->text()))));
}

void MainWindow::deriveExtractionComparisonName() {
    const QString program = form_.extractProgramBox->text();
    // With no program there is nothing to derive from; going on would put a bare suffix into the
    // comparison box.
    if (program.isEmpty()) return;
    const auto mode = static_cast<SearchMode>(form_.searchModeList->currentIndex());
    form_.extractComparisonBox->setPath(fromUtf8(derivedComparisonPath(utf8(program), mode)));
}

void MainWindow::deriveWriteBackComparisonName() {
    const QString program = form_.writeBackProgramBox->text();
    // Without this check an empty program would give the path ".a.txt" or ".u.txt".
    if (program.isEmpty()) return;
    form_.writeBackComparisonBox->setPath(
        fromUtf8(derivedWriteBackComparisonPath(utf8(program), values_.unicodeWriteBack)));
}

void MainWindow::takeDrop(PathBox* box, const QString& droppedText, std::span<const std::string_view> extensions,
                          const std::function<void()>& then) {
    // path is a view into text, so this copy has to live until the path has been checked and
    // stored.
    const std::string text = utf8(droppedText);
    const std::string_view path = firstDroppedPath(text);
    if (!hasAcceptedExtension(path, extensions)) return;
    box->setPath(fromUtf8(path));
    // The follow-up comes after setPath because it reads the box to derive the next name. It is
    // empty for boxes on which no other name depends.
    if (then) then();
}

void MainWindow::connectFileHandlers() {
    // The short name f serves only while connecting. The handlers go through form_ instead, since
    // f ends with this function and they run later.
    const MainWindowForm& f = form_;
    auto onClick = [this](QPushButton* button, auto handler) { connect(button, &QPushButton::clicked, this, handler); };
    // The handler keeps the span, which does not own its elements, so the extension arrays passed
    // here must live as long as the connection.
    auto onDrop = [this](PathBox* box, std::span<const std::string_view> extensions, std::function<void()> then) {
        connect(box, &PathBox::filesDropped, this,
                [this, box, extensions, then](const QString& text) { takeDrop(box, text, extensions, then); });
    };

    // "Varnel=>ini" and "ini=>Varnel": choosing a comparison file names its ini file.
    onClick(f.toIniComparisonBrowse, [this] {
        // No value means that no file was chosen. Both boxes then keep their contents, and the ini
        // name is derived only after a new comparison path is in place.
        if (auto path = chooseFile(toIniComparisonDialog)) {
            form_.toIniComparisonBox->setPath(*path);
            deriveIniName(form_.toIniComparisonBox, form_.toIniIniBox);
        }
    });
    onClick(f.toIniIniBrowse, [this] {
        if (auto path = chooseFile(toIniIniDialog)) form_.toIniIniBox->setPath(*path);
    });
    onClick(f.mergeComparisonBrowse, [this] {
        if (auto path = chooseFile(mergeComparisonDialog)) {
            form_.mergeComparisonBox->setPath(*path);
            deriveIniName(form_.mergeComparisonBox, form_.mergeIniBox);
        }
    });
    onClick(f.mergeIniBrowse, [this] {
        if (auto path = chooseFile(mergeIniDialog)) form_.mergeIniBox->setPath(*path);
    });
    onDrop(f.toIniComparisonBox, comparisonExtensions,
           [this] { deriveIniName(form_.toIniComparisonBox, form_.toIniIniBox); });
    onDrop(f.toIniIniBox, iniExtensions, nullptr);
    onDrop(f.mergeComparisonBox, comparisonExtensions,
           [this] { deriveIniName(form_.mergeComparisonBox, form_.mergeIniBox); });
    onDrop(f.mergeIniBox, iniExtensions, nullptr);

    // "程序=>Varnel": the comparison name follows the program, also after a cancelled dialog.
    onClick(f.extractProgramBrowse, [this] {
        if (auto path = chooseFile(programDialog)) form_.extractProgramBox->setPath(*path);
        deriveExtractionComparisonName();
    });
    onClick(f.extractComparisonBrowse, [this] {
        if (auto path = chooseFile(extractComparisonDialog)) form_.extractComparisonBox->setPath(*path);
    });
    onDrop(f.extractProgramBox, programExtensions, [this] { deriveExtractionComparisonName(); });
    onDrop(f.extractComparisonBox, comparisonExtensions, nullptr);

    // "Varnel=>程序": choosing the same program again keeps "测试" and "还原" as they are.
    onClick(f.writeBackProgramBrowse, [this] {
        if (auto path = chooseFile(programDialog); path && *path != form_.writeBackProgramBox->text())
            form_.writeBackProgramBox->setPath(*path);
        // Runs even when the program stays the same or the dialog is cancelled, so a comparison
        // file chosen separately gives way to the derived name again.
        deriveWriteBackComparisonName();
    });
    onClick(f.writeBackComparisonBrowse, [this] {
        if (auto path = chooseFile(writeBackComparisonDialog)) form_.writeBackComparisonBox->setPath(*path);
    });
    onDrop(f.writeBackProgramBox, programExtensions, [this] { deriveWriteBackComparisonName(); });
    onDrop(f.writeBackComparisonBox, comparisonExtensions, nullptr);
}

// ---- runs ----

void MainWindow::runOnTab(QProgressBar* progress, const std::function<void(RunHost&)>& run) {
    // A counter instead of a flag, because a run on one tab can begin while another is still
    // working. With two runs the count goes 1, 2, 1, 0, and a requested close waits for the 0.
    ++runsInProgress_;
    {
        // The inner block ends the host's life before the count drops, so no host is left holding
        // the progress bar when the window may close.
        QtRunHost host(*progress, [this](const QString& text) { showInfoMessage(text); });
        run(host);
    }
    --runsInProgress_;
    // The close is queued, not called directly: the click handler that started the run is still on
    // the stack and has to return first.
    if (closeRequested_ && runsInProgress_ == 0) QTimer::singleShot(0, this, &QWidget::close);
}

void MainWindow::runExtractionClicked() {
    // The click takes the focus first, so that a minimum-length box being edited settles its
    // value before the run reads it. Settled here as well: a click into an inactive window moves
    // the focus without focus events. Settling a box that has settled already changes nothing.
    for (MinimumLengthBox* box : {form_.englishLengthBox, form_.mixedLengthBox}) onMinimumLengthFocusLost(box);
    form_.extractButton->setFocus(Qt::MouseFocusReason);

    ExtractionRequest request;
    ExtractionOptions& options = request.options;
    options.programPath = utf8(form_.extractProgramBox->text());
    options.comparisonPath = utf8(form_.extractComparisonBox->text());
    options.searchMode = static_cast<SearchMode>(form_.searchModeList->currentIndex());
    // This comes from values_ while the mode above comes from the list; onSearchModeChanged keeps
    // the two in step.
    options.nonVaMode = values_.nonVaMode;
    options.filterOverlaps = values_.filterOverlaps;
    options.filterGarbage = values_.filterGarbage;
    options.textScope = values_.textScope;
    options.minLength = values_.minLength;
    options.rejectPureEnglish = values_.rejectPureEnglish;
    options.multiByteClass = values_.multiByteClass;
    options.escapeQuotes = values_.escapeQuotes;
    // The request also carries the raw checks of the encoding boxes, beside the scope and class in
    // the options. Positions 0, 1 and 2 follow the order in which buildExtractTab fills
    // multiByteBoxes.
    request.boxes.pureEnglish = form_.pureEnglishBox->isChecked();
    request.boxes.gb2312Extended = form_.multiByteBoxes[0]->isChecked();
    request.boxes.gbk = form_.multiByteBoxes[1]->isChecked();
    request.boxes.big5 = form_.multiByteBoxes[2]->isChecked();
    request.backupOriginal = form_.backupOriginalItem->isChecked();
    // Capturing the local request by reference works because runOnTab calls the function before it
    // returns and does not store it.
    runOnTab(form_.extractProgress, [&request](RunHost& host) { runExtraction(request, host); });
}

void MainWindow::runWriteBackClicked() {
    // All settings are copied before the run, so edits made in the window meanwhile do not affect
    // it, and options.programPath still names the file worked on when the outcome is checked.
    WriteBackOptions options;
    options.programPath = utf8(form_.writeBackProgramBox->text());
    options.comparisonPath = utf8(form_.writeBackComparisonBox->text());
    options.padWithSpaces = form_.padWithSpacesBox->isChecked();
    options.wholeSentence = form_.wholeSentenceBox->isChecked();
    options.adjustLengthMarker = form_.lengthMarkerBox->isChecked();
    options.useRange = form_.rangeBox->isChecked();
    options.rangeMin = utf8(form_.rangeMinBox->text());
    options.rangeMax = utf8(form_.rangeMaxBox->text());
    options.unicodeWriteBack = values_.unicodeWriteBack;
    options.borrowZeroBytes = values_.borrowZeroBytes;
    options.backupOriginal = form_.backupOriginalItem->isChecked();
    // Under this window's own name: another window's undo copy is never overwritten.
    if (!undoCopy_) undoCopy_ = UndoCopyClaim::acquire();
    if (undoCopy_) options.undoCopyPath = undoCopy_->copyPath();

    // The window still handles clicks during a run, so the button stays disabled to prevent a
    // second write-back from starting inside the first. It is enabled again whatever the outcome.
    form_.writeBackButton->setEnabled(false);
    RunOutcome outcome;
    runOnTab(form_.writeBackProgress, [&](RunHost& host) { outcome = runWriteBack(options, host); });
    form_.writeBackButton->setEnabled(true);
    // "测试" and "还原" act on the file the run wrote: not when another program was chosen while
    // the run was working, or restore would copy this run's undo copy over that other file.
    if (outcome.completed && utf8(form_.writeBackProgramBox->text()) == options.programPath) {
        form_.testRunButton->setEnabled(true);
        form_.restoreButton->setEnabled(true);
    }
}

void MainWindow::connectRunHandlers() {
    connect(form_.toIniButton, &QPushButton::clicked, this, [this] {
        // Paths and the backup choice are read once into locals; changing the boxes during the
        // conversion has no effect on it.
        const std::string comparison = utf8(form_.toIniComparisonBox->text());
        const std::string ini = utf8(form_.toIniIniBox->text());
        const bool backup = form_.backupOriginalItem->isChecked();
        runOnTab(form_.toIniProgress, [&](RunHost& host) { comparisonToIni(comparison, ini, backup, host); });
    });
    connect(form_.mergeButton, &QPushButton::clicked, this, [this] {
        const std::string comparison = utf8(form_.mergeComparisonBox->text());
        const std::string ini = utf8(form_.mergeIniBox->text());
        const bool backup = form_.backupOriginalItem->isChecked();
        runOnTab(form_.mergeProgress, [&](RunHost& host) { iniToComparison(comparison, ini, backup, host); });
    });
    connect(form_.extractButton, &QPushButton::clicked, this, &MainWindow::runExtractionClicked);
    connect(form_.writeBackButton, &QPushButton::clicked, this, &MainWindow::runWriteBackClicked);
    connect(form_.testRunButton, &QPushButton::clicked, this, [this] {
        const std::string program = utf8(form_.writeBackProgramBox->text());
        runOnTab(form_.writeBackProgress, [&](RunHost& host) { testRunProgramFile(program, host); });
    });
    connect(form_.restoreButton, &QPushButton::clicked, this, [this] {
        const std::string program = utf8(form_.writeBackProgramBox->text());
        // If this window holds no claim, restoreProgramFile gets an empty path.
        const std::filesystem::path undo = undoCopy_ ? undoCopy_->copyPath() : std::filesystem::path();
        runOnTab(form_.writeBackProgress, [&](RunHost& host) { restoreProgramFile(program, undo, host); });
    });
}

// ---- menus, About window, timer ----

void MainWindow::connectShellHandlers() {
    // QAction::triggered reports the user's choice and not calls to setChecked, so code that
    // changes the item's check must call setTopmost itself.
    connect(form_.alwaysOnTopItem, &QAction::triggered, this, [this](bool checked) { setTopmost(checked); });
    connect(form_.aboutItem, &QAction::triggered, this, &MainWindow::openAboutWindow);
    connect(form_.trimTimer, &QTimer::timeout, this, [] { trimMemory(); });
}

void MainWindow::openAboutWindow() {
    // The About window is created at first use and then reused, so the link is connected once per
    // window object. If that object is destroyed, the QPointer turns null and the next call builds
    // and connects a new one.
    if (!about_) {
        about_ = new AboutWindow(this);
        connect(about_, &AboutWindow::contactLinkClicked, this, [this] {
            // Both steps are needed: unchecking the menu item does not fire triggered, so it would
            // not change the window flag.
            setTopmost(false);
            form_.alwaysOnTopItem->setChecked(false);
        });
    }
    about_->show();
    // show() alone does not bring forward a window that is already visible behind others, hence
    // raise and activate.
    about_->raise();
    about_->activateWindow();
}

}  // namespace varnel::ui
