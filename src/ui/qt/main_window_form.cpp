#include "ui/qt/main_window_form.hpp"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

#include "ui/qt/minimum_length_box.hpp"
#include "ui/qt/path_box.hpp"
#include "ui/qt/reference_layout.hpp"
#include "ui/qt/wrapping_check_box.hpp"

namespace varnel::ui {
namespace {

using enum ControlId;

QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

QRect rect(FormRect form) { return {form.x, form.y, form.width, form.height}; }

// Makes the Qt control of each table entry under the control of its parent entry.
class FormBuilder {
public:
    FormBuilder(QMainWindow& window, MainWindowForm& form) : window_(window), form_(form) {}

    // The Window entry must come first, because it creates the central widget that later entries
    // use as parent. It returns early and so files nothing under its own id.
    void build(const ControlSpec& spec) {
        QObject* made = nullptr;
        switch (spec.kind) {
            case ControlKind::Window:
                window_.setWindowTitle(text(spec.caption));
                central_ = new QWidget;
                central_->setObjectName(text(spec.name));
                return;
            case ControlKind::Menu: made = window_.menuBar()->addMenu(text(spec.caption)); break;
            case ControlKind::MenuItem: {
                QAction* item = form_.control<QMenu>(spec.parent)->addAction(text(spec.caption));
                item->setCheckable(spec.checkable);
                item->setChecked(spec.checked);
                made = item;
                break;
            }
            case ControlKind::TabControl:
                // The tab control bypasses the layout: its size depends on Qt's tab strip and
                // frame, and buildMainWindowForm sets it after the pages are scaled.
                tabs_ = new QTabWidget(central_);
                made = tabs_;
                break;
            case ControlKind::TabPage: {
                // The page starts without a parent, and addTab makes the tab control its owner.
                // Only its size goes to the layout, because the tab control decides its position.
                auto* page = new QWidget;
                layout.size(page, {spec.geometry.width, spec.geometry.height});
                tabs_->addTab(page, text(spec.caption));
                made = page;
                break;
            }
            default: made = place(makeWidget(spec, parentWidget(spec)), spec); break;
        }
        if (!spec.name.empty()) made->setObjectName(text(spec.name));
        form_.controls[indexOf(spec.id)] = made;
    }

    QWidget* central() const { return central_; }
    ReferenceLayout layout;

private:
    // Entries without a parent sit directly on the central widget rather than on the window.
    QWidget* parentWidget(const ControlSpec& spec) const {
        return spec.parent == None ? central_ : form_.control<QWidget>(spec.parent);
    }

    QWidget* makeWidget(const ControlSpec& spec, QWidget* parent) {
        const QString caption = text(spec.caption);
        switch (spec.kind) {
            case ControlKind::Label: return new QLabel(caption, parent);
            case ControlKind::GroupBox: return new QGroupBox(caption, parent);
            case ControlKind::ProgressBar: {
                auto* bar = new QProgressBar(parent);
                bar->setTextVisible(false);
                bar->setValue(0);
                return bar;
            }
            case ControlKind::PathBox: return new PathBox(spec.editable, parent);
            case ControlKind::BrowseButton:
            case ControlKind::Button: {
                auto* button = new QPushButton(caption, parent);
                button->setAutoDefault(false);
                return button;
            }
            case ControlKind::CheckBox:
            case ControlKind::WrappingCheckBox: {
                QCheckBox* box = spec.kind == ControlKind::CheckBox ? new QCheckBox(caption, parent)
                                                                    : new WrappingCheckBox(caption, 2, parent);
                box->setChecked(spec.checked);
                return box;
            }
            case ControlKind::DropDownList: {
                auto* list = new QComboBox(parent);
                for (std::string_view item : spec.items) list->addItem(text(item));
                list->setCurrentIndex(spec.currentIndex);
                return list;
            }
            case ControlKind::NumberBox: {
                auto* box = new MinimumLengthBox(parent);
                box->setText(caption);
                return box;
            }
            case ControlKind::HelpText: {
                auto* box = new QPlainTextEdit(parent);
                // Each CR LF becomes one line feed; a text of seven lines with six CR LF pairs,
                // such as mergeHelpText, keeps its seven lines.
                box->setPlainText(QString(caption).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
                box->setReadOnly(true);
                box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
                return box;
            }
            case ControlKind::RangeBox: {
                // Typing stops at the first non-digit; the model keeps digits only as well.
                auto* box = new QLineEdit(parent);
                // The star lets the box be empty. The validator checks typing, not text set by
                // code, and it belongs to the box, which deletes it.
                box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), box));
                return box;
            }
            // A kind without a case gets an empty widget, so place and build have an object to
            // work on instead of a null pointer.
            default: return new QWidget(parent);
        }
    }

    QWidget* place(QWidget* widget, const ControlSpec& spec) {
        // The form measures a tab page's controls from the tab control's corner; Qt's page starts
        // below the tab strip, at the page's own rectangle.
        QRect reference = rect(spec.geometry);
        if (const ControlSpec& parent = controlSpec(spec.parent); parent.kind == ControlKind::TabPage)
            reference.translate(-parent.geometry.x, -parent.geometry.y);
        layout.place(widget, reference);
        widget->setEnabled(spec.enabled);
        if (!spec.visible) widget->hide();
        return widget;
    }

    QMainWindow& window_;
    MainWindowForm& form_;
    QWidget* central_ = nullptr;
    QTabWidget* tabs_ = nullptr;
};

void nameTheControls(MainWindowForm& f) {
    f.creditLabel = f.control<QLabel>(CreditLabel);
    f.tabs = f.control<QTabWidget>(Tabs);

    f.toIniComparisonBox = f.control<PathBox>(ToIniComparisonBox);
    f.toIniComparisonBrowse = f.control<QPushButton>(ToIniComparisonBrowse);
    f.toIniIniBox = f.control<PathBox>(ToIniIniBox);
    f.toIniIniBrowse = f.control<QPushButton>(ToIniIniBrowse);
    f.toIniHelp = f.control<QPlainTextEdit>(ToIniHelp);
    f.toIniButton = f.control<QPushButton>(ToIniButton);
    f.toIniProgress = f.control<QProgressBar>(ToIniProgress);

    f.mergeComparisonBox = f.control<PathBox>(MergeComparisonBox);
    f.mergeComparisonBrowse = f.control<QPushButton>(MergeComparisonBrowse);
    f.mergeIniBox = f.control<PathBox>(MergeIniBox);
    f.mergeIniBrowse = f.control<QPushButton>(MergeIniBrowse);
    f.mergeHelp = f.control<QPlainTextEdit>(MergeHelp);
    f.mergeButton = f.control<QPushButton>(MergeButton);
    f.mergeProgress = f.control<QProgressBar>(MergeProgress);

    f.extractProgramBox = f.control<PathBox>(ExtractProgramBox);
    f.extractProgramBrowse = f.control<QPushButton>(ExtractProgramBrowse);
    f.extractComparisonBox = f.control<PathBox>(ExtractComparisonBox);
    f.extractComparisonBrowse = f.control<QPushButton>(ExtractComparisonBrowse);
    f.pureEnglishBox = f.control<QCheckBox>(PureEnglishBox);
    f.multiByteBoxes = {f.control<QCheckBox>(Gb2312Box), f.control<QCheckBox>(GbkBox), f.control<QCheckBox>(Big5Box)};
    f.englishLengthBox = f.control<MinimumLengthBox>(EnglishLengthBox);
    f.mixedLengthBox = f.control<MinimumLengthBox>(MixedLengthBox);
    f.garbageFilterBox = f.control<QCheckBox>(GarbageFilterBox);
    f.escapeQuotesBox = f.control<QCheckBox>(EscapeQuotesBox);
    f.searchModeList = f.control<QComboBox>(SearchModeList);
    f.overlapFilterBox = f.control<QCheckBox>(OverlapFilterBox);
    f.resourceLanguageList = f.control<QComboBox>(ResourceLanguageList);
    f.extractButton = f.control<QPushButton>(ExtractButton);
    f.extractProgress = f.control<QProgressBar>(ExtractProgress);

    f.writeBackProgramBox = f.control<PathBox>(WriteBackProgramBox);
    f.writeBackProgramBrowse = f.control<QPushButton>(WriteBackProgramBrowse);
    f.writeBackComparisonBox = f.control<PathBox>(WriteBackComparisonBox);
    f.writeBackComparisonBrowse = f.control<QPushButton>(WriteBackComparisonBrowse);
    f.padWithSpacesBox = f.control<QCheckBox>(PadWithSpacesBox);
    f.wholeSentenceBox = f.control<QCheckBox>(WholeSentenceBox);
    f.lengthMarkerBox = f.control<QCheckBox>(LengthMarkerBox);
    f.rangeBox = f.control<QCheckBox>(RangeBox);
    f.rangeMinBox = f.control<QLineEdit>(RangeMinBox);
    f.rangeMaxBox = f.control<QLineEdit>(RangeMaxBox);
    f.writeBackMethodList = f.control<QComboBox>(WriteBackMethodList);
    f.borrowZeroBytesBox = f.control<QCheckBox>(BorrowZeroBytesBox);
    f.writeBackButton = f.control<QPushButton>(WriteBackButton);
    f.testRunButton = f.control<QPushButton>(TestRunButton);
    f.restoreButton = f.control<QPushButton>(RestoreButton);
    f.writeBackProgress = f.control<QProgressBar>(WriteBackProgress);

    f.alwaysOnTopItem = f.control<QAction>(AlwaysOnTopItem);
    f.backupOriginalItem = f.control<QAction>(BackupOriginalItem);
    f.aboutItem = f.control<QAction>(AboutItem);
}

}  // namespace

MainWindowForm buildMainWindowForm(QMainWindow& window) {
    MainWindowForm controls{};
    FormBuilder form(window, controls);
    for (const ControlSpec& spec : mainWindowForm()) form.build(spec);
    nameTheControls(controls);

    // Asked for only now, because the scale has to suit all the placed widgets. The pages get
    // their final size from apply, and the tab control's size hint below builds on that.
    const double scale = form.layout.requiredScale();
    form.layout.apply(scale);
    // Qt's tab strip and frame decide the tab control's size around the pages.
    const FormRect tabsReference = controlSpec(Tabs).geometry;
    const QSize tabsSize =
        controls.tabs->sizeHint().expandedTo(scaled(QSize(tabsReference.width, tabsReference.height), scale));
    // QRect's bottom is the last row inside the rectangle, hence the 1. A label at 0 with height
    // 20 has its bottom at 19, and the tabs start at 20.
    controls.tabs->setGeometry(QRect(QPoint(0, controls.creditLabel->geometry().bottom() + 1), tabsSize));
    // The index can be set only once the pages exist; a tab control ignores an index it has no
    // page for.
    controls.tabs->setCurrentIndex(controlSpec(Tabs).currentIndex);
    form.central()->setFixedSize(std::max(controls.creditLabel->width(), tabsSize.width()),
                                 controls.tabs->geometry().bottom() + 1);
    // The central widget has had no parent until now; here the window takes ownership of it and
    // everything below it.
    window.setCentralWidget(form.central());
    // The window's layout then holds the window at its size hint, so the user cannot resize it,
    // and menu bar and central widget both fit.
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);

    // The window owns the timer as its parent, so the form's pointer to it must not be deleted
    // separately.
    controls.trimTimer = new QTimer(&window);
    controls.trimTimer->setObjectName(QStringLiteral("时钟1"));
    controls.trimTimer->setInterval(memoryTrimIntervalMs);
    return controls;
}

}  // namespace varnel::ui
