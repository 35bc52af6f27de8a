/*
 * Builds the main window's controls and hands back pointers to those the window works with.
 * Widgets are created tab by tab with rectangles in the form's own units and registered with one
 * shared ReferenceLayout; when all are in place, a single scale is computed and applied, and the
 * tab control and window are sized around the result. No handlers are connected here, and the
 * timer is created but not started. The starting checks, texts and list orders matter to the
 * window code, which relies on them without checking.
 */
#include "ui/main_window_form.hpp"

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

#include "extraction/extraction_options.hpp"
#include "ui/minimum_length_box.hpp"
#include "ui/path_box.hpp"
#include "ui/reference_layout.hpp"
#include "ui/window_texts.hpp"
#include "ui/wrapping_check_box.hpp"

namespace varnel::ui {
namespace {

QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// The form measures a tab page from the tab control's corner, tab strip included; Qt's page
// starts below the strip, so page coordinates are taken from this origin.
constexpr QPoint pageOrigin(2, 21);
// Every page gets this size. The lowest control, the progress bar, ends at 193 - 21 + 20 = 192 in
// page coordinates, just inside the 194.
constexpr QSize pageSize(416, 194);

// Creates widgets and registers each with the common layout. The builder is needed only during
// construction; the widgets belong to their Qt parents and outlive it.
class FormBuilder {
public:
    // The parent is passed last, after the forwarded arguments, so Widget needs a constructor of
    // that shape. The rectangle is in unscaled form units relative to the parent; final sizes come
    // with layout.apply in buildMainWindowForm.
    template <typename Widget, typename... Arguments>
    Widget* add(QWidget* parent, const char* name, QRect reference, Arguments&&... arguments) {
        auto* widget = new Widget(std::forward<Arguments>(arguments)..., parent);
        widget->setObjectName(QString::fromUtf8(name));
        layout.place(widget, reference);
        return widget;
    }

    QLabel* label(QWidget* parent, const char* name, std::string_view caption, QRect reference) {
        return add<QLabel>(parent, name, reference, text(caption));
    }
    QCheckBox* checkBox(QWidget* parent, const char* name, std::string_view caption, QRect reference, bool checked) {
        auto* box = add<QCheckBox>(parent, name, reference, text(caption));
        box->setChecked(checked);
        return box;
    }
    QCheckBox* wrappingCheckBox(QWidget* parent, const char* name, std::string_view caption, QRect reference,
                                bool checked) {
        auto* box = add<WrappingCheckBox>(parent, name, reference, text(caption), 2);
        box->setChecked(checked);
        return box;
    }
    QPushButton* button(QWidget* parent, const char* name, std::string_view caption, QRect reference) {
        auto* button = add<QPushButton>(parent, name, reference, text(caption));
        button->setAutoDefault(false);
        return button;
    }
    // One path row: label, path box and browse button at height y of the tab's group box.
    PathBox* pathRow(QWidget* group, int y, const char* labelName, std::string_view caption, const char* boxName,
                     bool editable, const char* browseName, QPushButton*& browse) {
        // The columns are fixed for all path rows: the label ends at 13 + 55 = 68, the box runs
        // from 74 to 339 and the button from 348 to 383, within a group 395 wide. The button is
        // returned through the browse reference.
        label(group, labelName, caption, {13, y, 55, 18});
        auto* box = add<PathBox>(group, boxName, {74, y, 265, 18}, editable);
        browse = button(group, browseName, "...", {348, y, 35, 18});
        return box;
    }
    QPlainTextEdit* helpText(QWidget* group, const char* name, std::string_view help) {
        auto* box = add<QPlainTextEdit>(group, name, {15, 75, 265, 72});
        QString shown = text(help);
        // Carriage returns are removed before the text is set, so the box receives plain newlines
        // as line ends.
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        box->setPlainText(shown);
        box->setReadOnly(true);
        box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        return box;
    }

    // A tab page: the caption-less group box that holds the tab's controls and the progress bar.
    QWidget* page(QTabWidget* tabs, std::string_view caption, int number, QProgressBar*& progress) {
        // The page starts without a parent; addTab hands it to the tab control, which owns it from
        // then on.
        auto* page = new QWidget;
        layout.size(page, pageSize);
        tabs->addTab(page, text(caption));
        // Moves rectangles from the tab control's corner to the page's. The group box at (12, 25)
        // lands at (10, 4), and the progress bar at (4, 193) lands at (2, 172).
        const QPoint offset = -pageOrigin;
        auto* group = add<QGroupBox>(page, ("分组框" + std::to_string(number)).c_str(),
                                     QRect(12, 25, 395, 160).translated(offset));
        progress = add<QProgressBar>(page, ("进度条" + std::to_string(number)).c_str(),
                                     QRect(4, 193, 411, 20).translated(offset));
        progress->setTextVisible(false);
        progress->setValue(0);
        return group;
    }

    // One layout for all tabs, so that the scale found at the end takes in every widget placed
    // through this builder.
    ReferenceLayout layout;
};

// The comparison path cannot be typed, only browsed or dropped, while the ini path is editable: it
// is derived from the comparison path, and the user may change it.
void buildIniTab(FormBuilder& form, QTabWidget* tabs, MainWindowForm& controls) {
    QWidget* group = form.page(tabs, "Varnel=>ini", 1, controls.toIniProgress);
    controls.toIniComparisonBox =
        form.pathRow(group, 18, "标签2", "Varnel文件:", "编辑框1", false, "按钮1", controls.toIniComparisonBrowse);
    controls.toIniIniBox =
        form.pathRow(group, 45, "标签3", "ini 文件:", "编辑框2", true, "按钮2", controls.toIniIniBrowse);
    controls.toIniHelp = form.helpText(group, "编辑框3", iniHelpText);
    controls.toIniButton = form.button(group, "按钮3", "转为 ini 格式", {292, 93, 90, 35});
}

// Here neither path box is editable, unlike in buildIniTab. The ini name comes from the comparison
// file, a dialog or a drop.
void buildMergeTab(FormBuilder& form, QTabWidget* tabs, MainWindowForm& controls) {
    QWidget* group = form.page(tabs, "ini=>Varnel", 2, controls.mergeProgress);
    controls.mergeComparisonBox =
        form.pathRow(group, 18, "标签4", "Varnel文件:", "编辑框4", false, "按钮4", controls.mergeComparisonBrowse);
    controls.mergeIniBox =
        form.pathRow(group, 45, "标签5", "ini 文件:", "编辑框5", false, "按钮5", controls.mergeIniBrowse);
    controls.mergeHelp = form.helpText(group, "编辑框6", mergeHelpText);
    controls.mergeButton = form.button(group, "按钮6", "写回Varnel文件", {292, 93, 90, 35});
}

// The program path is fixed to browsing or dropping, while the derived comparison name can be
// edited. Controls inside the two inner group boxes are placed relative to those boxes, not to the
// tab's group.
void buildExtractTab(FormBuilder& form, QTabWidget* tabs, MainWindowForm& controls) {
    QWidget* group = form.page(tabs, "程序=>Varnel", 3, controls.extractProgress);
    controls.extractProgramBox =
        form.pathRow(group, 18, "标签6", "程序文件:", "编辑框7", false, "按钮7", controls.extractProgramBrowse);
    controls.extractComparisonBox =
        form.pathRow(group, 44, "标签7", "Varnel文件:", "编辑框8", true, "按钮8", controls.extractComparisonBrowse);

    auto* encoding = form.add<QGroupBox>(group, "分组框5", {12, 66, 110, 83}, text("编码类型"));
    // English alone is checked at the start. MainWindow::start() loads the OptionValues defaults
    // without reading these boxes, so a changed starting check needs a matching default.
    controls.pureEnglishBox = form.checkBox(encoding, "选择框5", "纯英文和符号", {8, 16, 100, 12}, true);
    // The position in multiByteBoxes carries meaning: the window pairs it with multiByteClasses
    // and fills the gb2312Extended, gbk and big5 request fields from 0, 1 and 2.
    controls.multiByteBoxes[0] = form.checkBox(encoding, "选择框6", "GB2312[扩展]", {8, 32, 95, 12}, false);
    controls.multiByteBoxes[1] = form.checkBox(encoding, "选择框7", "GBK[全部]", {8, 48, 85, 12}, false);
    controls.multiByteBoxes[2] = form.checkBox(encoding, "选择框8", "BIG5[全部]", {8, 64, 85, 12}, false);

    auto* lengths = form.add<QGroupBox>(group, "分组框6", {145, 66, 125, 50}, text("最小长度(字节)"));
    form.label(lengths, "标签13", "纯英文:", {10, 16, 48, 12});
    // The boxes are wider than on the form (30): the up-down arrows need room beside "2048",
    // and the group box has that room to the right.
    controls.englishLengthBox = form.add<MinimumLengthBox>(lengths, "编辑框9", {67, 13, 48, 16});
    form.label(lengths, "标签14", "中英混合:", {8, 32, 54, 12});
    controls.mixedLengthBox = form.add<MinimumLengthBox>(lengths, "编辑框12", {67, 30, 48, 16});
    // This text is more than decoration: start() takes the first minimum length from the English
    // box.
    controls.englishLengthBox->setText(QStringLiteral("2"));
    controls.mixedLengthBox->setText(QStringLiteral("2"));

    controls.garbageFilterBox =
        form.wrappingCheckBox(group, "选择框9", "过滤掉由数字和符号组合成的垃圾字符串", {145, 117, 132, 24}, false);
    controls.escapeQuotesBox = form.checkBox(group, "选择框10", "兼容Varnel将\"转为\\\"", {145, 143, 135, 12}, false);

    form.label(group, "标签15", "查找方式:", {294, 66, 54, 14});
    controls.searchModeList = form.add<QComboBox>(group, "组合框2", {294, 83, 90, 16});
    // Items are added in the order of the enum values, so an item's index is its SearchMode and
    // the window can cast currentIndex() directly. This needs values without gaps from 0 and
    // VbString as the last one.
    for (int mode = 0; mode <= static_cast<int>(SearchMode::VbString); ++mode)
        controls.searchModeList->addItem(text(searchModeCaption(static_cast<SearchMode>(mode))));
    // A mode is selected from the beginning, so reading the list never meets the index -1 of an
    // empty selection.
    controls.searchModeList->setCurrentIndex(0);
    controls.overlapFilterBox = form.checkBox(group, "选择框11", "过滤掉重叠项", {294, 107, 92, 12}, true);
    controls.extractButton = form.button(group, "按钮9", "查找字串", {294, 123, 90, 30});
}

// The starting state has to agree with itself: the list shows ASCII, the marker caption is the
// ASCII one, and the range box is unchecked with its bounds disabled and the "all" caption on the
// button.
void buildWriteBackTab(FormBuilder& form, QTabWidget* tabs, MainWindowForm& controls) {
    QWidget* group = form.page(tabs, "Varnel=>程序", 4, controls.writeBackProgress);
    controls.writeBackProgramBox =
        form.pathRow(group, 18, "标签8", "程序文件:", "编辑框10", false, "按钮10", controls.writeBackProgramBrowse);
    controls.writeBackComparisonBox = form.pathRow(group, 45, "标签9", "Varnel文件:", "编辑框11", false, "按钮11",
                                                   controls.writeBackComparisonBrowse);

    controls.padWithSpacesBox =
        form.checkBox(group, "选择框1", "翻译字串少于原字串用空格填充", {13, 69, 200, 16}, false);
    controls.wholeSentenceBox =
        form.checkBox(group, "选择框2", "全句替换（不适用于 PE 文件）", {13, 86, 200, 16}, false);
    controls.lengthMarkerBox = form.checkBox(group, "选择框3", lengthMarkerCaptionAscii, {13, 103, 200, 16}, false);
    // 211 wide, not 215: the form lets this box reach 3 pixels into "借用原字串后的零字节", and a
    // click there would hit the wrong box.
    controls.rangeBox = form.checkBox(group, "选择框4", "回写范围（输入对照行冒号前数字）", {13, 120, 211, 16}, false);

    // Range bounds are entry numbers, that is file offsets: digits only, no int limit.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), group);
    // The pattern also accepts an empty text, so a bound may be left blank. The window passes the
    // text on as a string and does not convert it.
    controls.rangeMinBox = form.add<QLineEdit>(group, "回写范围最小值编辑框", {34, 139, 55, 16});
    form.label(group, "标签10", "至", {107, 139, 16, 16});
    controls.rangeMaxBox = form.add<QLineEdit>(group, "回写范围最大值编辑框", {136, 138, 55, 16});
    for (QLineEdit* bound : {controls.rangeMinBox, controls.rangeMaxBox}) {
        // Both boxes share one validator. setValidator does not take ownership, so the group box,
        // its parent, keeps it alive and deletes it.
        bound->setValidator(digits);
        bound->setEnabled(false);
    }

    form.label(group, "标签11", "回写方式:", {224, 68, 70, 16});
    controls.writeBackMethodList = form.add<QComboBox>(group, "组合框1", {225, 89, 80, 20});
    // The order matters: onWriteBackMethodChanged treats index 1 as Unicode, and the comparison
    // path handler selects 1 or 0 in the same sense.
    controls.writeBackMethodList->addItems({QStringLiteral("ASCII"), QStringLiteral("UniCode")});
    controls.borrowZeroBytesBox =
        form.wrappingCheckBox(group, "选择框12", "借用原字串后的零字节", {225, 114, 80, 30}, true);

    controls.writeBackButton = form.button(group, "按钮12", writeBackAllCaption, {314, 72, 70, 25});
    controls.testRunButton = form.button(group, "按钮13", "测试", {314, 100, 70, 25});
    controls.restoreButton = form.button(group, "按钮14", "还原", {314, 128, 70, 25});
    // Nothing has been written yet that could be tested or restored. runWriteBackClicked enables
    // both buttons after a completed run.
    controls.testRunButton->setEnabled(false);
    controls.restoreButton->setEnabled(false);
}

void buildMenus(QMainWindow& window, MainWindowForm& controls) {
    QMenu* options = window.menuBar()->addMenu(text("选项(&O)"));
    controls.alwaysOnTopItem = options->addAction(text("窗口置顶(&S)"));
    controls.alwaysOnTopItem->setObjectName(QStringLiteral("窗口置顶菜单项"));
    controls.backupOriginalItem = options->addAction(text("备份原文件(&B)"));
    controls.backupOriginalItem->setObjectName(QStringLiteral("备份原文件菜单项"));
    // Both items start checked. For the first this matches start(), which makes the window topmost
    // by itself; the second is read at the start of each run that can make a backup.
    for (QAction* item : {controls.alwaysOnTopItem, controls.backupOriginalItem}) {
        item->setCheckable(true);
        item->setChecked(true);
    }
    QMenu* about = window.menuBar()->addMenu(text("关于(&A)"));
    controls.aboutItem = about->addAction(text("关于程序..."));
    controls.aboutItem->setObjectName(QStringLiteral("关于程序菜单项"));
}

}  // namespace

MainWindowForm buildMainWindowForm(QMainWindow& window) {
    // The empty braces set every pointer to null before the build functions fill them in.
    MainWindowForm controls{};
    window.setWindowTitle(text(mainWindowTitle));
    buildMenus(window, controls);

    FormBuilder form;
    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("主窗口"));
    controls.creditLabel = form.label(central, "标签1", creditText, {0, 0, 425, 20});
    controls.tabs = new QTabWidget(central);
    controls.tabs->setObjectName(QStringLiteral("选择夹1"));
    // The order of these calls is the order of the tabs. The window opens the third one by its
    // index, so moving a call changes which tab is shown at the start.
    buildIniTab(form, controls.tabs, controls);
    buildMergeTab(form, controls.tabs, controls);
    buildExtractTab(form, controls.tabs, controls);
    buildWriteBackTab(form, controls.tabs, controls);

    // The scale can be found only after the last widget is placed, and the sizes read below are
    // valid only after apply.
    const double scale = form.layout.requiredScale();
    form.layout.apply(scale);
    // Qt's tab strip and frame decide the tab control's size around the pages.
    const QSize tabsSize = controls.tabs->sizeHint().expandedTo(scaled(QSize(420, 217), scale));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A label 20 high at the
    // top has bottom 19, and the tabs begin at 20.
    controls.tabs->setGeometry(QRect(QPoint(0, controls.creditLabel->geometry().bottom() + 1), tabsSize));
    central->setFixedSize(std::max(controls.creditLabel->width(), tabsSize.width()),
                          controls.tabs->geometry().bottom() + 1);
    window.setCentralWidget(central);
    // The window then keeps to the size its layout asks for and cannot be resized by the user,
    // which suits a central widget of fixed size.
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);

    // The window owns the timer. It ticks every 200 ms once MainWindow::start() starts it, and
    // closeEvent stops it.
    controls.trimTimer = new QTimer(&window);
    controls.trimTimer->setObjectName(QStringLiteral("时钟1"));
    controls.trimTimer->setInterval(200);
    return controls;
}

}  // namespace varnel::ui
