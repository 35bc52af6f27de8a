// The window on its own: the form as built (captions, geometry, start-up state), widgets and
// window model in step, typing in the number boxes, file choosing, drops and pastes, menus, the
// About window, the message box and the close. The option rules themselves are tested on the
// model (tests/window_model).
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <memory>

#include "platform/files.hpp"
#include "ui/model/window_texts.hpp"
#include "ui/qt/about_window.hpp"
#include "ui/qt/minimum_length_box.hpp"
#include "ui/qt/path_box.hpp"
#include "ui/qt/qt_translations.hpp"
#include "window_harness.hpp"
#include "writeback/safety_copies.hpp"
#include "writeback/writeback_run.hpp"

using namespace varnel;
using namespace varnel::ui;
using namespace varnel::ui::testing;

namespace {

// Receives the links the About window hands to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Links are kept in the order they arrive, so comparing the whole list also proves that a
    // click sent exactly one.
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this method at run time by the string "open", so it has to stay a
    // slot and keep its name. A rename would still compile, but no link would be recorded.
    void open(const QUrl& url) { opened << url; }
};

// Searches all descendants by object name and type. A missing control ends the whole test program
// through qFatal, so callers use the result without a null check. A name that exists with another
// widget type counts as missing too.
template <typename Widget>
Widget* control(QWidget& window, const char* name) {
    auto* widget = window.findChild<Widget*>(QString::fromUtf8(name));
    if (!widget) qFatal("no control named %s", name);
    return widget;
}

// Visible texts of a widget, as its user reads them.
QString shownText(const QWidget* widget) {
    // The QAbstractButton cast covers push buttons and check boxes alike. A widget of any other
    // kind, such as a line edit, gives an empty string, which verifyNothingClipped takes as no
    // caption to measure.
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
    return {};
}

// The form's controls carry their Chinese form names; Qt's inner widgets have Latin ones.
bool isFormControl(const QWidget* widget) {
    const QString name = widget->objectName();
    // The first character decides: 选 is U+9009 and passes, while a Latin name starting with q,
    // U+0071, does not. The empty test has to come first because front() needs at least one
    // character.
    return !name.isEmpty() && name.front().unicode() > 0xFF;
}

ControlId formIdOf(const QWidget* widget) {
    // Nameless entries of the form table are skipped, otherwise the first of them would match
    // every widget that has no object name.
    for (const ControlSpec& spec : mainWindowForm())
        if (!spec.name.empty() && fromUtf8(spec.name) == widget->objectName()) return spec.id;
    // None stands for a widget whose name is not in the main window's form table.
    return ControlId::None;
}

// Every captioned control lies inside its parent, shows its whole caption, and overlaps no
// sibling but the one it takes turns with.
void verifyNothingClipped(QWidget* top) {
    // The search is recursive, so controls inside group boxes are covered as well, each one
    // measured against its own parent. The QVERIFY2 checks below return only from this helper, so
    // a caller that wants to stop has to ask QTest::currentTestFailed().
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        // A child that is a window of its own has its geometry in screen coordinates, which cannot
        // be compared with the parent's rectangle.
        if (!isFormControl(widget) || !widget->parentWidget() || widget->isWindow()) continue;
        const QString name = widget->objectName();
        // Both rectangles are in the parent's coordinates: rect() starts at 0,0 and geometry() is
        // relative to the parent.
        QVERIFY2(widget->parentWidget()->rect().contains(widget->geometry()),
                 qPrintable(name + " leaves its container"));
        const QString text = shownText(widget);
        // Text that starts with '<' is rich text, whose tags would be measured as if they were
        // shown. Group box titles are left out of the measurement, but the boxes still take part
        // in the container and overlap checks.
        if (!text.isEmpty() && !qobject_cast<QGroupBox*>(widget) && !text.startsWith(u'<')) {
            QString plain = text;
            // The ampersand marks a shortcut letter and is not drawn as a character, so it must
            // not add to the width.
            plain.remove(u'&');
            // The huge rectangle and the zero flags keep the text from being wrapped or limited,
            // so the result is the caption's natural size in the widget's own font.
            const QRect needed = widget->fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), 0, plain);
            // A control at least twice as high as its caption is taken to wrap it, so its width is
            // not checked. With a caption 15 pixels high, a control of 30 counts as wrapping,
            // while one of 29 must show the text in a single line.
            const bool wraps = widget->height() >= 2 * needed.height();
            if (!wraps)
                QVERIFY2(needed.width() <= widget->width() && needed.height() <= widget->height(),
                         qPrintable(name + " clips its caption"));
        }
        for (QWidget* sibling : widgets) {
            // Visibility plays no part here, so hidden controls are compared too. That is why two
            // controls shown in turn at the same place need the shareAPlace exemption.
            if (sibling == widget || sibling->parentWidget() != widget->parentWidget() || !isFormControl(sibling) ||
                shareAPlace(formIdOf(widget), formIdOf(sibling)))
                continue;
            // Controls that only touch pass: one covering x 0 to 9 and the next starting at x 10
            // share no pixel.
            QVERIFY2(!widget->geometry().intersects(sibling->geometry()),
                     qPrintable(name + " overlaps " + sibling->objectName()));
        }
    }
}

}  // namespace

// Qt Test runs each private slot as a test, in the order declared, and a slot ending in _data
// supplies the rows for the test of the same name. Tests of the main window build a WindowHarness
// of their own, so no window state passes from one test or row to the next. The clipboard, the
// desktop's link handler and the undo copy belong to the whole process or machine, so a test that
// uses them sets them up itself.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void startsInItsDocumentedState();
    void showsEveryCaption_data();
    void showsEveryCaption();
    void keepsAFixedSizeWithNothingClipped();

    void minimumLengthBoxes_data();
    void minimumLengthBoxes();
    void runTakesTheMinimumLengthBeingTyped();

    void wholeSentenceAndRangeBoxes();
    void widgetsAndModelStayInStep();
    void resourceLanguageListShowsOnlyInItsMode();

    void browseButtons_data();
    void browseButtons();
    void drops_data();
    void drops();
    void pastedPaths_data();
    void pastedPaths();
    void contextMenuPastesIntoAReadOnlyBox();
    void realFileDialogHasTheButtonsTitleAndFilters();
    void qtStandardButtonsSpeakChinese();

    void messagesSuspendTheTopmostState();
    void realMessageBoxIsAnInformationBox();
    void menuOptions();
    void aboutWindowAndItsContactLink();
    void closingLeavesUndoCopiesItDoesNotOwn();
    void closingDuringARunWaitsForItsEnd();
    void withoutADisplayTheProgramPointsToTheCommandLine();
};

// Besides the look of the window, this pins the defaults that other tests build on: the tab in
// front, the order of the lists, the minimum length of 2 and the two checked menu items.
void WindowTest::startsInItsDocumentedState() {
    WindowHarness harness;
    const MainWindowForm& f = harness.form();
    MainWindow& window = harness.window();

    QCOMPARE(window.windowTitle(), QStringLiteral("Varnel助手 v1.20 beta2"));
    QVERIFY(window.isVisible());
    QVERIFY(window.isTopmost());
    QCOMPARE(f.tabs->count(), 5);
    const QStringList tabCaptions{"Varnel=>ini", "ini=>Varnel", "程序=>Varnel", "Varnel=>程序", "旧译=>新版"};
    for (int tab = 0; tab < 5; ++tab) QCOMPARE(f.tabs->tabText(tab), tabCaptions[tab]);
    // Index 2 is the third tab, 程序=>Varnel. Tests that ask for the visibility of its controls
    // without switching tabs first depend on it, because a widget on a hidden page is not visible.
    QCOMPARE(f.tabs->currentIndex(), 2);

    // Check boxes, in form order: only 纯英文和符号, 过滤掉重叠项 and 借用原字串后的零字节 start checked.
    const QSet<QString> checkedAtStart{"选择框5", "选择框11", "选择框12"};
    for (int number = 1; number <= 12; ++number) {
        const QString name = QStringLiteral("选择框%1").arg(number);
        // The byte array made by toUtf8() lives until the end of this statement, which is long
        // enough for control() to read the name through the pointer.
        auto* box = control<QCheckBox>(window, name.toUtf8().constData());
        QCOMPARE(box->isChecked(), checkedAtStart.contains(name));
        QVERIFY2(box->isEnabled(), qPrintable(name));
    }
    QCOMPARE(f.englishLengthBox->text(), QStringLiteral("2"));
    QCOMPARE(f.mixedLengthBox->text(), QStringLiteral("2"));
    QCOMPARE(f.searchModeList->count(), 8);
    const QStringList modes{"ASCII[VA]",     "ASCII[全部]", "Delphi字串", "UniCode[VA]",
                            "UniCode[全部]", "VB字串",      "资源字串",   ".NET字串"};
    // The order matters as well as the texts: other tests choose a mode by its position, for
    // example 5 for VB字串, or by casting a SearchMode value to an index.
    for (int mode = 0; mode < 8; ++mode) QCOMPARE(f.searchModeList->itemText(mode), modes[mode]);
    QCOMPARE(f.searchModeList->currentText(), QStringLiteral("ASCII[VA]"));
    QCOMPARE(f.writeBackMethodList->count(), 4);
    QCOMPARE(f.writeBackMethodList->itemText(1), QStringLiteral("UniCode"));
    QCOMPARE(f.writeBackMethodList->currentText(), QStringLiteral("ASCII"));
    QVERIFY(!f.testRunButton->isEnabled());
    QVERIFY(!f.restoreButton->isEnabled());
    // The two bounds stay disabled and empty until 选择框4 is checked; wholeSentenceAndRangeBoxes
    // covers that step.
    QVERIFY(!f.rangeMinBox->isEnabled() && f.rangeMinBox->text().isEmpty());
    QVERIFY(!f.rangeMaxBox->isEnabled() && f.rangeMaxBox->text().isEmpty());
    QVERIFY(f.alwaysOnTopItem->isCheckable() && f.alwaysOnTopItem->isChecked());
    QVERIFY(f.backupOriginalItem->isCheckable() && f.backupOriginalItem->isChecked());

    // Read-only boxes have to accept drops too, since read-only stops typing but not the choice of
    // a file.
    for (PathBox* box : window.findChildren<PathBox*>()) {
        QVERIFY(box->text().isEmpty());
        QVERIFY2(box->acceptDrops(), qPrintable(box->objectName()));
    }
    // The eight read-only boxes and the two editable ones named below add up to these ten, so a
    // new path box has to be entered in one of the two lists.
    QCOMPARE(window.findChildren<PathBox*>().size(), 10);
    for (const char* name :
         {"编辑框1", "编辑框4", "编辑框5", "编辑框7", "编辑框10", "编辑框11", "编辑框13", "编辑框14"})
        QVERIFY2(control<PathBox>(window, name)->isReadOnly(), name);
    for (const char* name : {"编辑框2", "编辑框8"}) QVERIFY2(!control<PathBox>(window, name)->isReadOnly(), name);

    for (int number = 1; number <= 5; ++number) {
        auto* bar = control<QProgressBar>(window, QStringLiteral("进度条%1").arg(number).toUtf8().constData());
        QCOMPARE(bar->value(), 0);
    }
    QCOMPARE(f.toIniHelp->toPlainText(), fromUtf8(iniHelpText));
    // A plain text edit returns its text with single line feeds, so the CR LF pairs of the source
    // text are replaced before comparing.
    QCOMPARE(f.mergeHelp->toPlainText(), fromUtf8(mergeHelpText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Seven parts mean six line breaks. This catches a text whose breaks were lost in the source
    // as well as in the widget.
    QCOMPARE(f.mergeHelp->toPlainText().split(u'\n').size(), 7);
    QVERIFY(f.toIniHelp->isReadOnly() && f.mergeHelp->isReadOnly());
    // The timer has to run from the start at 200 milliseconds; closingLeavesUndoCopiesItDoesNotOwn
    // checks that closing the window stops it.
    QVERIFY(f.trimTimer->isActive());
    QCOMPARE(f.trimTimer->interval(), 200);
}

void WindowTest::showsEveryCaption_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    // Captions repeat, as Varnel文件: does, so the object name is the key. The escapes in the row
    // for 选择框10 come out on the form as 兼容Varnel将"转为\" with one backslash.
    const std::pair<const char*, const char*> captions[] = {
        {"标签2", "Varnel文件:"},
        {"按钮1", "..."},
        {"标签3", "ini 文件:"},
        {"按钮3", "转为 ini 格式"},
        {"标签4", "Varnel文件:"},
        {"标签5", "ini 文件:"},
        {"按钮6", "写回Varnel文件"},
        {"标签6", "程序文件:"},
        {"标签7", "Varnel文件:"},
        {"分组框5", "编码类型"},
        {"选择框5", "纯英文和符号"},
        {"选择框6", "GB2312[扩展]"},
        {"选择框7", "GBK[全部]"},
        {"选择框8", "BIG5[全部]"},
        {"分组框6", "最小长度(字节)"},
        {"标签13", "纯英文:"},
        {"标签14", "中英混合:"},
        {"选择框9", "过滤掉由数字和符号组合成的垃圾字符串"},
        {"选择框10", "兼容Varnel将\"转为\\\""},
        {"标签15", "查找方式:"},
        {"选择框11", "过滤掉重叠项"},
        {"按钮9", "查找字串"},
        {"标签8", "程序文件:"},
        {"标签9", "Varnel文件:"},
        {"选择框1", "翻译字串少于原字串用空格填充"},
        {"选择框2", "全句替换（不适用于 PE 文件）"},
        {"选择框3", "智能修改字串长度标识（Delphi）"},
        {"选择框4", "回写范围（输入对照行冒号前数字）"},
        {"标签10", "至"},
        {"标签11", "回写方式:"},
        {"选择框12", "借用原字串后的零字节"},
        {"按钮12", "全部回写"},
        {"按钮13", "测试"},
        {"按钮14", "还原"},
    };
    // The object name also serves as the row name, so a failure report says which control is
    // wrong.
    for (const auto& [name, caption] : captions)
        QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(caption);
}

void WindowTest::showsEveryCaption() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    WindowHarness harness;
    // The lookup takes any widget type because the table mixes labels, buttons, check boxes and
    // group boxes; shownText sorts them out.
    auto* widget = harness.window().findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(shownText(widget), caption);
    // Climbs from the control to the top window. indexOf gives -1 for everything but a tab page,
    // so only the page that holds the control is brought to the front. Without this a control on
    // another page would fail the visibility check below.
    for (QWidget* ancestor = widget; ancestor; ancestor = ancestor->parentWidget())
        if (const int tab = harness.form().tabs->indexOf(ancestor); tab >= 0) harness.form().tabs->setCurrentIndex(tab);
    QVERIFY(widget->isVisible());
}

void WindowTest::keepsAFixedSizeWithNothingClipped() {
    WindowHarness harness;
    MainWindow& window = harness.window();
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    for (int tab = 0; tab < 4; ++tab) {
        harness.form().tabs->setCurrentIndex(tab);
        verifyNothingClipped(harness.form().tabs->widget(tab));
        // A failed check in the helper leaves only the helper, so the test has to stop here
        // itself, before later pages add more failures.
        if (QTest::currentTestFailed()) return;
    }
    // Starting from the central widget takes in the controls beside the tabs and the tab widget
    // itself.
    verifyNothingClipped(window.centralWidget());
    // Declared after the harness, so it is destroyed first and has left its parent before the main
    // window deletes its children.
    AboutWindow about(&window);
    QCOMPARE(about.minimumSize(), about.maximumSize());
    verifyNothingClipped(&about);
}

// Each row gives the box's text and the model's minimum length twice: while the box has the focus
// and after it has lost it. The box corrects its text during typing, but the model keeps the old
// length until the focus leaves.
void WindowTest::minimumLengthBoxes_data() {
    QTest::addColumn<bool>("mixedInForce");  // GBK checked first: the "中英混合:" box is in force
    QTest::addColumn<bool>("typeInMixedBox");
    // Typed over the box's selected text; "<clear>" empties it, and "^" deletes the first digit.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("textWhileFocused");
    QTest::addColumn<int>("minLengthWhileFocused");
    QTest::addColumn<QString>("textAfterFocusLost");
    QTest::addColumn<int>("minLengthAfterFocusLost");

    // The fourth digit makes 3000, which the box cuts to 2048 at once. The model still holds the
    // starting 2 and takes 2048 only when the focus leaves.
    QTest::newRow("over the limit") << false << false << "3000"
                                    << "2048" << 2 << "2048" << 2048;
    // A lone zero leaves an empty box, and an empty box turns into 1 when the focus goes.
    QTest::newRow("zero empties the box") << false << false << "0"
                                          << "" << 2 << "1" << 1;
    // The minus sign is dropped and the 7 after it is kept, so a refused character does not stop
    // the rest of the input.
    QTest::newRow("minus refused") << false << false << "-7"
                                   << "7" << 2 << "7" << 7;
    // Typing 100 and deleting the 1 leaves 00, which a deletion does not correct. It becomes 1
    // only on losing the focus.
    QTest::newRow("double zero stays until focus lost") << false << false << "100^"
                                                        << "00" << 2 << "1" << 1;
    // With GBK checked the model reads the mixed box, hence the old value of 4 that the test puts
    // there, not the 2 of the other box.
    QTest::newRow("mixed box in force") << true << true << "12"
                                        << "12" << 4 << "12" << 12;
}

void WindowTest::minimumLengthBoxes() {
    QFETCH(bool, mixedInForce);
    QFETCH(bool, typeInMixedBox);
    QFETCH(QString, typed);
    QFETCH(QString, textWhileFocused);
    QFETCH(int, minLengthWhileFocused);
    QFETCH(QString, textAfterFocusLost);
    QFETCH(int, minLengthAfterFocusLost);

    WindowHarness harness;
    const MainWindowForm& f = harness.form();
    // The two boxes start with the same 2. A 4 in this one makes the model's value show which box
    // is in force.
    f.mixedLengthBox->setText(QStringLiteral("4"));
    if (mixedInForce) clickCheckBox(f.multiByteBoxes[1]);

    MinimumLengthBox* box = typeInMixedBox ? f.mixedLengthBox : f.englishLengthBox;
    giveFocus(box);
    // With everything selected, the first accepted key replaces the old text instead of being
    // added to it.
    box->selectAll();
    if (typed == QStringLiteral("<clear>")) {
        QTest::keyClick(box, Qt::Key_Backspace);
    } else {
        // The caret is an instruction and not input. It is removed from a copy, because the test
        // below still needs it in the original string.
        QTest::keyClicks(box, QString(typed).remove(u'^'));
        if (typed.endsWith(u'^')) {
            QTest::keyClick(box, Qt::Key_Home);
            QTest::keyClick(box, Qt::Key_Delete);
        }
    }
    QCOMPARE(box->text(), textWhileFocused);
    // This has to be read before the focus moves, since moving it is what passes the number on to
    // the model.
    QCOMPARE(harness.model().values().minLength, minLengthWhileFocused);

    // Any other control that takes the focus would do; the list is used because it changes nothing
    // in the boxes.
    giveFocus(f.searchModeList);
    QCOMPARE(box->text(), textAfterFocusLost);
    QCOMPARE(harness.model().values().minLength, minLengthAfterFocusLost);
}

// A run must use the number on screen even if the user goes straight from the box to the button.
void WindowTest::runTakesTheMinimumLengthBeingTyped() {
    WindowHarness harness;
    const MainWindowForm& f = harness.form();
    giveFocus(f.englishLengthBox);
    f.englishLengthBox->selectAll();
    QTest::keyClicks(f.englishLengthBox, QStringLiteral("7"));
    // The Up key raises the typed 7 to 8, so the text was last changed by a step and not by a
    // digit, and that value has to reach the model as well.
    QTest::keyClick(f.englishLengthBox, Qt::Key_Up);
    QCOMPARE(f.englishLengthBox->text(), QStringLiteral("8"));
    clickButton(f.extractButton);
    QCOMPARE(harness.model().values().minLength, 8);
    // With no paths chosen the run ends in this message, so no files are needed. Comparing the
    // whole list also proves that there was only one message.
    QCOMPARE(harness.messages, std::vector<QString>{QStringLiteral("请先选择程序文件和要保存的Varnel文件！")});
}

void WindowTest::wholeSentenceAndRangeBoxes() {
    WindowHarness harness;
    const MainWindowForm& f = harness.form();
    // Checked before the whole sentence option, so that the test can tell a box that is merely
    // disabled from one that was also cleared.
    clickCheckBox(f.padWithSpacesBox);
    clickCheckBox(f.wholeSentenceBox);
    QVERIFY(!f.padWithSpacesBox->isEnabled() && !f.lengthMarkerBox->isEnabled());
    QVERIFY(f.padWithSpacesBox->isChecked() && !f.lengthMarkerBox->isChecked());
    clickCheckBox(f.wholeSentenceBox);
    QVERIFY(f.padWithSpacesBox->isEnabled() && f.lengthMarkerBox->isEnabled());
    QVERIFY(f.padWithSpacesBox->isChecked());

    // Read while the box is still disabled, as the reference for the comparison after the range
    // option is switched off again.
    const QColor defaultBase = f.rangeMinBox->palette().color(QPalette::Disabled, QPalette::Base);
    clickCheckBox(f.rangeBox);
    QCOMPARE(f.writeBackButton->text(), QStringLiteral("选择性回写"));
    for (QLineEdit* bound : {f.rangeMinBox, f.rangeMaxBox}) {
        QVERIFY(bound->isEnabled());
        QCOMPARE(bound->palette().color(QPalette::Active, QPalette::Base), QColor(0xFF, 0xFF, 0xFF));
    }
    // The letter and the minus sign are refused while the digits around them stay, so 12a-3
    // becomes 123.
    QTest::keyClicks(f.rangeMinBox, QStringLiteral("12a-3"));
    QCOMPARE(f.rangeMinBox->text(), QStringLiteral("123"));
    clickCheckBox(f.rangeBox);
    QCOMPARE(f.writeBackButton->text(), QStringLiteral("全部回写"));
    for (QLineEdit* bound : {f.rangeMinBox, f.rangeMaxBox}) {
        QVERIFY(!bound->isEnabled());
        QCOMPARE(bound->palette().color(QPalette::Disabled, QPalette::Base), defaultBase);
    }
}

// A widget's change reaches the model, and the model's changes reach every widget they touch.
void WindowTest::widgetsAndModelStayInStep() {
    WindowHarness harness;
    const MainWindowForm& f = harness.form();
    const WindowModel& model = harness.model();

    clickCheckBox(f.multiByteBoxes[1]);  // GBK
    QVERIFY(model.checked(ControlId::GbkBox));
    QVERIFY(!f.multiByteBoxes[0]->isEnabled() && !f.multiByteBoxes[2]->isEnabled());
    // A disabled box changed from code is refused, and shows the model's state again.
    f.multiByteBoxes[2]->setChecked(true);
    QVERIFY(!f.multiByteBoxes[2]->isChecked() && !model.checked(ControlId::Big5Box));

    // A dropped program sets the path in the model, and the comparison path is derived from it in
    // turn.
    dropFiles(f.writeBackProgramBox, {QStringLiteral("/w/demo.exe")});
    QCOMPARE(model.text(ControlId::WriteBackProgramBox), std::string("/w/demo.exe"));
    // Index 1 is UniCode. The derived comparison path then ends in .u.txt, and the caption of the
    // length marker box changes from Delphi to VB.
    f.writeBackMethodList->setCurrentIndex(1);
    QCOMPARE(f.writeBackComparisonBox->text(), QStringLiteral("/w/demo.exe.u.txt"));
    QCOMPARE(f.lengthMarkerBox->text(), QStringLiteral("智能修改字串长度标识（VB）"));
    // The answer has to be queued before the click, because the dialog is answered while the click
    // is handled. This comparison name has neither .a nor .u before .txt: choosing it checks the
    // length marker box and leaves the method at UniCode.
    harness.dialogAnswers.push_back(QStringLiteral("/w/demo.exe.txt"));
    clickButton(f.writeBackComparisonBrowse);
    QVERIFY(f.lengthMarkerBox->isChecked());
    QCOMPARE(f.writeBackMethodList->currentIndex(), 1);

    f.searchModeList->setCurrentIndex(5);
    QVERIFY(!f.overlapFilterBox->isEnabled());
    QCOMPARE(model.searchMode(), SearchMode::VbString);

    // Typing goes on where the cursor is: the echo of each key sets nothing back.
    QTest::keyClicks(f.extractComparisonBox, QStringLiteral("/w/typed.txt"));
    // If the echo of a key set the text again, the cursor would jump to the end after the slash,
    // and the result would be //w/typed.txtx instead of /x/w/typed.txt.
    QTest::keyClick(f.extractComparisonBox, Qt::Key_Home);
    QTest::keyClicks(f.extractComparisonBox, QStringLiteral("/x"));
    QCOMPARE(f.extractComparisonBox->text(), QStringLiteral("/x/w/typed.txt"));
    QCOMPARE(model.text(ControlId::ExtractComparisonBox), std::string("/x/w/typed.txt"));

    f.tabs->setCurrentIndex(0);
    QCOMPARE(model.state(ControlId::Tabs).currentIndex, 0);
    // The item starts checked, so one trigger clears it in the model too.
    f.backupOriginalItem->trigger();
    QVERIFY(!model.checked(ControlId::BackupOriginalItem));
}

void WindowTest::resourceLanguageListShowsOnlyInItsMode() {
    WindowHarness harness;
    // Stands in for reading real programs: each path is given the language numbers it contains. It
    // has to be filled before the drop that asks for them.
    harness.resourceLanguages = {{"/w/multi.exe", {2052, 1033}}, {"/w/english.exe", {1033}}};
    const MainWindowForm& f = harness.form();
    QComboBox* list = f.resourceLanguageList;
    QCOMPARE(list->objectName(), QStringLiteral("资源语言组合框"));
    // The overlap filter box is the list's counterpart: in each mode tried here exactly one of the
    // two is visible.
    QVERIFY(!list->isVisible() && f.overlapFilterBox->isVisible());
    QCOMPARE(list->geometry().topLeft().x(), f.searchModeList->geometry().x());

    dropFiles(f.extractProgramBox, {QStringLiteral("/w/multi.exe")});
    f.searchModeList->setCurrentIndex(static_cast<int>(SearchMode::Resources));
    QVERIFY(list->isVisible() && !f.overlapFilterBox->isVisible());
    // Two fixed entries come first, then the program's languages in ascending order, so 1033
    // precedes 2052 although the program lists them the other way round.
    const QStringList items{"默认语言", "全部语言", "1033 英语(美国)", "2052 中文(简体)"};
    QCOMPARE(list->count(), items.size());
    for (int index = 0; index < items.size(); ++index) QCOMPARE(list->itemText(index), items[index]);
    // The open list shows the longest entry whole, though the closed one keeps the form's width.
    QVERIFY(list->view()->minimumWidth() >= list->fontMetrics().horizontalAdvance(items[3]));

    list->setCurrentIndex(3);
    // The request carries the language number and not the list position: index 3 stands for 2052.
    QCOMPARE(harness.model().extractionRequest().options.language, std::optional<std::uint16_t>(2052));
    // A program without that language: its entries, and the default chosen.
    dropFiles(f.extractProgramBox, {QStringLiteral("/w/english.exe")});
    // Two fixed entries and one language make three. Index 3 no longer exists, so the choice falls
    // back to 默认语言 at index 0.
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(list->itemText(2), QStringLiteral("1033 英语(美国)"));

    f.searchModeList->setCurrentIndex(static_cast<int>(SearchMode::UnicodeAll));
    QVERIFY(!list->isVisible() && f.overlapFilterBox->isVisible());
}

// The first row swaps the extension, list.txt to list.ini, while the program row appends to the
// full name, demo.dll to demo.dll.a.txt. An empty derivedBox means that no second box is checked.
void WindowTest::browseButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("firstFilter");
    QTest::addColumn<QString>("defaultExtension");
    QTest::addColumn<bool>("namesNewFile");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("targetBox");
    QTest::addColumn<QString>("derivedBox");
    QTest::addColumn<QString>("derivedPath");

    QTest::newRow("按钮1") << "按钮1"
                           << "请选择要转换的Varnel对照文件:"
                           << "文本文件 (*.txt)"
                           << "txt" << false << "/d/list.txt"
                           << "编辑框1"
                           << "编辑框2"
                           << "/d/list.ini";
    QTest::newRow("按钮8") << "按钮8"
                           << "请选择要保存的Varnel文件:"
                           << "文本文件 (*.txt)"
                           << "txt" << true << "/d/out.txt"
                           << "编辑框8"
                           << ""
                           << "";
    // The program dialog has no default extension, as the empty string shows, because it picks an
    // existing file of one of several kinds.
    QTest::newRow("按钮10") << "按钮10"
                            << "请选择程序文件:"
                            << "可执行文件 (*.exe *.dll *.ocx)"
                            << "" << false << "/d/demo.dll"
                            << "编辑框10"
                            << "编辑框11"
                            << "/d/demo.dll.a.txt";
}

void WindowTest::browseButtons() {
    QFETCH(QString, button);
    QFETCH(QString, title);
    QFETCH(QString, firstFilter);
    QFETCH(QString, defaultExtension);
    QFETCH(bool, namesNewFile);
    QFETCH(QString, chosen);
    QFETCH(QString, targetBox);
    QFETCH(QString, derivedBox);
    QFETCH(QString, derivedPath);

    WindowHarness harness;
    MainWindow& window = harness.window();
    auto* browse = window.findChild<QPushButton*>(button);
    auto* target = window.findChild<PathBox*>(targetBox);
    QVERIFY(browse && target);

    // No answer has been queued yet, which the harness treats as a cancelled dialog.
    clickButton(browse);  // cancelled: nothing changes
    QVERIFY(target->text().isEmpty());
    harness.dialogAnswers.push_back(chosen);
    clickButton(browse);
    QCOMPARE(target->text(), chosen);
    if (!derivedBox.isEmpty()) QCOMPARE(window.findChild<PathBox*>(derivedBox)->text(), derivedPath);

    // The cancelled dialog counts too, so the last entry belongs to the click that chose a file.
    QCOMPARE(harness.dialogsOpened.size(), std::size_t{2});
    const FileDialogSpec& spec = harness.dialogsOpened.back();
    QCOMPARE(fromUtf8(spec.title), title);
    // The single filter text is split into one entry for each file kind, the specific kind first
    // and all files second.
    const std::vector<std::string> filters = qtNameFilters(spec.filter);
    QCOMPARE(filters.size(), std::size_t{2});
    QCOMPARE(fromUtf8(filters[0]), firstFilter);
    QCOMPARE(fromUtf8(filters[1]), QStringLiteral("所有文件 (*.*)"));
    QCOMPARE(fromUtf8(spec.defaultExtension), defaultExtension);
    QCOMPARE(spec.namesNewFile, namesNewFile);
}

// For a refused drop both the box and its derived box have to stay empty; the empty derivedPath
// checks the second.
void WindowTest::drops_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("taken");  // empty: refused
    QTest::addColumn<QString>("derivedBox");
    QTest::addColumn<QString>("derivedPath");

    QTest::newRow("comparison on tab 1") << "编辑框1" << QStringList{"/d/list.txt"} << "/d/list.txt"
                                         << "编辑框2"
                                         << "/d/list.ini";
    QTest::newRow("two programs: the first counts") << "编辑框7" << QStringList{"/d/a.exe", "/d/b.dll"} << "/d/a.exe"
                                                    << "编辑框8"
                                                    << "/d/a.exe.a.txt";
    QTest::newRow("document refused") << "编辑框7" << QStringList{"/d/notes.doc"} << ""
                                      << "编辑框8"
                                      << "";
    // The upper case extension counts as a program, and the Chinese characters and the space come
    // through unchanged in both boxes.
    QTest::newRow("Chinese file name") << "编辑框10" << QStringList{"/d/汉化 版/程序.DLL"} << "/d/汉化 版/程序.DLL"
                                       << "编辑框11"
                                       << "/d/汉化 版/程序.DLL.a.txt";
}

void WindowTest::drops() {
    QFETCH(QString, box);
    QFETCH(QStringList, dropped);
    QFETCH(QString, taken);
    QFETCH(QString, derivedBox);
    QFETCH(QString, derivedPath);
    WindowHarness harness;
    auto* target = harness.window().findChild<PathBox*>(box);
    QVERIFY(target);
    dropFiles(target, dropped);
    QCOMPARE(target->text(), taken);
    if (!derivedBox.isEmpty()) QCOMPARE(harness.window().findChild<PathBox*>(derivedBox)->text(), derivedPath);
    // A refused drop is silent as well: no message box appears for the wrong kind of file.
    QVERIFY(harness.messages.empty());
}

void WindowTest::pastedPaths_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("clipboardText");
    QTest::addColumn<QStringList>("clipboardFiles");  // files copied in a file manager
    QTest::addColumn<QString>("taken");               // empty: refused
    QTest::addColumn<QString>("derivedBox");
    QTest::addColumn<QString>("derivedPath");

    const QStringList noFiles;
    QTest::newRow("program path") << "编辑框7"
                                  << "/d/a.exe" << noFiles << "/d/a.exe"
                                  << "编辑框8"
                                  << "/d/a.exe.a.txt";
    // The outer spaces, the line feed and the quotes are removed, but the space inside the folder
    // name stays.
    QTest::newRow("quoted, spaces around") << "编辑框10"
                                           << "  \"/d/汉化 版/程序.DLL\"\n"
                                           << noFiles << "/d/汉化 版/程序.DLL"
                                           << "编辑框11"
                                           << "/d/汉化 版/程序.DLL.a.txt";
    // The file URL is turned into a plain local path first, and the ini path is derived from that.
    QTest::newRow("file URL") << "编辑框1"
                              << "file:///d/list.txt" << noFiles << "/d/list.txt"
                              << "编辑框2"
                              << "/d/list.ini";
    // The files reach the clipboard as a URL list and the text column is not used. Of several
    // files the first is taken.
    QTest::newRow("copied files: the first counts") << "编辑框7"
                                                    << "" << QStringList{"/d/a.exe", "/d/b.dll"} << "/d/a.exe"
                                                    << "编辑框8"
                                                    << "/d/a.exe.a.txt";
    QTest::newRow("wrong kind of file") << "编辑框7"
                                        << "/d/notes.doc" << noFiles << ""
                                        << "编辑框8"
                                        << "";
    // Two lines of text are refused as a whole, unlike two copied files, of which the first is
    // taken.
    QTest::newRow("two lines") << "编辑框7"
                               << "/d/a.exe\n/d/b.exe" << noFiles << ""
                               << "编辑框8"
                               << "";
    // The extension would fit, so this row shows that a path without a folder is refused for that
    // reason alone.
    QTest::newRow("relative path") << "编辑框7"
                                   << "a.exe" << noFiles << ""
                                   << "编辑框8"
                                   << "";
    QTest::newRow("not a path") << "编辑框4"
                                << "hello world.txt" << noFiles << ""
                                << "编辑框5"
                                << "";
}

void WindowTest::pastedPaths() {
    QFETCH(QString, box);
    QFETCH(QString, clipboardText);
    QFETCH(QStringList, clipboardFiles);
    QFETCH(QString, taken);
    QFETCH(QString, derivedBox);
    QFETCH(QString, derivedPath);
    WindowHarness harness;
    auto* target = harness.window().findChild<PathBox*>(box);
    QVERIFY(target);
    // The clipboard takes ownership in setMimeData, so this object must not be deleted here.
    auto* data = new QMimeData;
    if (clipboardFiles.isEmpty()) {
        data->setText(clipboardText);
    } else {
        QList<QUrl> urls;
        for (const QString& path : clipboardFiles) urls << QUrl::fromLocalFile(path);
        data->setUrls(urls);
    }
    QGuiApplication::clipboard()->setMimeData(data);
    // The box has to have the focus before the paste key is sent, as it would for a user.
    giveFocus(target);
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(target->text(), taken);
    if (!derivedBox.isEmpty()) QCOMPARE(harness.window().findChild<PathBox*>(derivedBox)->text(), derivedPath);
    QVERIFY(harness.messages.empty());
    // Still read-only: typing changes nothing.
    QVERIFY(target->isReadOnly());
    QTest::keyClicks(target, QStringLiteral("x"));
    QCOMPARE(target->text(), taken);
}

// A read-only line edit's own menu has no paste item; the box's menu pastes as Ctrl+V does.
void WindowTest::contextMenuPastesIntoAReadOnlyBox() {
    WindowHarness harness;
    auto* target = harness.window().findChild<PathBox*>(QStringLiteral("编辑框7"));
    QVERIFY(target);
    QGuiApplication::clipboard()->setText(QStringLiteral("/d/a.exe"));
    // Stays false if no menu opens or its paste item is missing, so the check after the event
    // fails in those cases too.
    bool pasteEnabled = false;
    // Has to be set up before the event is sent. The menu runs its own event loop, and sendEvent
    // returns only after the menu has closed, so the zero timer is what reaches the open menu.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* action : menu->actions()) {
            // The item is found by the object name Qt gives its paste action, not by its caption,
            // which changes with the language.
            if (action->objectName() != QLatin1String("edit-paste")) continue;
            pasteEnabled = action->isEnabled();
            action->trigger();
        }
        // Closing the menu ends its event loop and lets the test go on.
        menu->close();
    });
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    QVERIFY(pasteEnabled);
    QCOMPARE(target->text(), QStringLiteral("/d/a.exe"));
    QCOMPARE(harness.window().findChild<PathBox*>(QStringLiteral("编辑框8"))->text(), QStringLiteral("/d/a.exe.a.txt"));
}

void WindowTest::realFileDialogHasTheButtonsTitleAndFilters() {
    // After the call this pointer serves only as a sign that a dialog was seen. The dialog may be
    // gone by then, so its properties are copied while it is open.
    QFileDialog* seen = nullptr;
    QString title, suffix;
    QStringList filters;
    // Starts as the opposite of the expected AcceptSave, so a value that was never read cannot
    // pass.
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QTimer::singleShot(0, [&] {
        seen = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!seen) return;
        title = seen->windowTitle();
        filters = seen->nameFilters();
        suffix = seen->defaultSuffix();
        mode = seen->acceptMode();
        // Rejecting ends the dialog's event loop, and the cancelled dialog has to come back as an
        // empty optional.
        seen->reject();
    });
    const std::optional<QString> chosen = chooseFileWithDialog(nullptr, extractComparisonDialog);
    QVERIFY(seen);
    QVERIFY(!chosen);
    QCOMPARE(title, QStringLiteral("请选择要保存的Varnel文件:"));
    QCOMPARE(filters, (QStringList{"文本文件 (*.txt)", "所有文件 (*.*)"}));
    QCOMPARE(suffix, QStringLiteral("txt"));
    QCOMPARE(mode, QFileDialog::AcceptSave);
}

void WindowTest::qtStandardButtonsSpeakChinese() {
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm")))
        QSKIP("Qt's Chinese translations are not installed (qt6-translations-l10n)");
    // Must come before the message box, whose button texts are looked up when it is built.
    // Destroying the translator also takes it out of the application, so later tests see Qt's own
    // texts again.
    const std::unique_ptr<QTranslator> translator(installQtChineseTranslations());
    QVERIFY(translator);
    QMessageBox box(QMessageBox::Information, QStringLiteral("标题"), QStringLiteral("文字"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
}

void WindowTest::messagesSuspendTheTopmostState() {
    WindowHarness harness;
    const MainWindowForm& f = harness.form();
    clickButton(f.extractButton);  // no paths: one message
    // The harness notes the window's topmost state at each message. The single false means that
    // the window had stepped back while the message was shown, and the next check that it came
    // forward again.
    QCOMPARE(harness.topmostDuringMessage, std::vector<bool>{false});
    QVERIFY(harness.window().isTopmost());

    // With the option switched off, the end of a message must not bring the topmost state back.
    f.alwaysOnTopItem->trigger();
    QVERIFY(!f.alwaysOnTopItem->isChecked());
    QVERIFY(!harness.window().isTopmost());
    clickButton(f.toIniButton);
    QCOMPARE(harness.topmostDuringMessage.size(), std::size_t{2});
    QVERIFY(!harness.window().isTopmost());
    // Changing window flags through Qt hides a window until it is shown again, so its visibility
    // is checked along with the flag.
    QVERIFY(harness.window().isVisible());
}

void WindowTest::realMessageBoxIsAnInformationBox() {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    qsizetype buttons = 0;
    // showMessageBox blocks until the box is closed, so the box can be read and accepted only from
    // a timer that fires inside its event loop. The starting values NoIcon and 0 make the test
    // fail if the timer finds no box.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->buttons().size();
        box->accept();
    });
    showMessageBox(nullptr, QStringLiteral("还原成功！"));
    QCOMPARE(title, QStringLiteral("提示:"));
    QCOMPARE(text, QStringLiteral("还原成功！"));
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(buttons, 1);
}

void WindowTest::menuOptions() {
    WindowHarness harness;
    const MainWindowForm& f = harness.form();
    f.alwaysOnTopItem->trigger();
    QVERIFY(!harness.window().isTopmost());
    f.alwaysOnTopItem->trigger();
    // Switching the option on again must leave the window visible and not only set the flag.
    QVERIFY(harness.window().isTopmost() && harness.window().isVisible());
    f.backupOriginalItem->trigger();
    QVERIFY(!f.backupOriginalItem->isChecked());
    QVERIFY(harness.window().isTopmost());  // nothing else happens
}

void WindowTest::aboutWindowAndItsContactLink() {
    WindowHarness harness;
    const MainWindowForm& f = harness.form();
    f.aboutItem->trigger();
    AboutWindow* about = harness.window().aboutWindow();
    QVERIFY(about && about->isVisible());
    // The window must not be modal, as the main window has to go on taking input while it is open.
    QVERIFY(!about->isModal());
    QCOMPARE(about->windowTitle(), QStringLiteral("关于..."));
    QCOMPARE(control<QLabel>(*about, "标签1")->text(), QStringLiteral("Varnel助手 v1.20 beta2"));
    QCOMPARE(control<QLabel>(*about, "标签4")->text(), QStringLiteral("Email: "));
    QCOMPARE(control<QLabel>(*about, "标签2")->text(), QStringLiteral("软件在不断更新完善中，欢迎测试并提出建议。"));
    QVERIFY(!control<QLabel>(*about, "图片框1")->pixmap().isNull());
    QVERIFY(f.extractButton->isEnabled() && harness.window().isEnabled());  // the main window stays usable

    UrlRecorder recorder;
    // Sends mailto links to the recorder for the length of this test, so that no mail program is
    // started.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "open");
    auto* link = control<QLabel>(*about, "超级链接框1");
    // A label follows a link only when the click hits the link text itself, hence a point close to
    // the left edge at half height.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(4, link->height() / 2));
    // Unset before the comparisons, since a failed one returns at once and would leave the handler
    // pointing at a destroyed recorder.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QCOMPARE(recorder.opened, QList<QUrl>{QUrl("mailto:" + fromUtf8(contactAddress))});
    // Following the link switches the topmost option off, in the menu and on the window.
    QVERIFY(!f.alwaysOnTopItem->isChecked());
    QVERIFY(!harness.window().isTopmost());

    clickButton(control<QPushButton>(*about, "按钮1"));
    QVERIFY(!about->isVisible());
    f.aboutItem->trigger();
    // Closing only hides the About window. The same object is shown again, which is also why the
    // pointer may still be used after the click on its button.
    QCOMPARE(harness.window().aboutWindow(), about);
    QVERIFY(about->isVisible());
}

// Another window's copy, here one that no window of this process made, stays when this window
// closes; its own copy goes (jobs_test).
void WindowTest::closingLeavesUndoCopiesItDoesNotOwn() {
    // The path is the program's real undo copy and not one in a test folder, so the test has to
    // remove the file itself at the end.
    const std::optional<std::filesystem::path> undo = undoCopyPath();
    QVERIFY(undo);
    const QString undoPath = fromUtf8(pathToUtf8(*undo));
    {
        // The inner block destroys the harness before the final removal, so the copy has to
        // outlast both the closing and the destruction of the window.
        WindowHarness harness;
        // Written by the test and not by a run in this window, which is what makes it a copy the
        // window does not own.
        writeFile(undoPath, "MZ");
        QVERIFY(harness.window().close());
        // Comparing the content also catches a file that was emptied or written anew instead of
        // deleted.
        QCOMPARE(readFile(undoPath), std::string("MZ"));
        QVERIFY(!harness.form().trimTimer->isActive());
    }
    // Removing fails if the file is already gone, so this line checks as well as cleans up.
    QVERIFY(QFile::remove(undoPath));
}

void WindowTest::closingDuringARunWaitsForItsEnd() {
    WindowHarness harness;
    // Starts as true so that the test fails if no message is shown and close() is never tried.
    bool closedDuringRun = true;
    // The message appears in the middle of the run, so this is a close request from inside it.
    // close() returns false when the window refuses.
    harness.whileMessageShown = [&](const QString&) { closedDuringRun = harness.window().close(); };
    clickButton(harness.form().extractButton);  // no paths: the run stops with its message
    QVERIFY(!closedDuringRun);
    // The refused request is remembered: the window goes away once the run has ended, without a
    // second close(). That happens through the event loop, so the test has to wait and not look at
    // once.
    QVERIFY(QTest::qWaitFor([&] { return !harness.window().isVisible(); }));
}

void WindowTest::withoutADisplayTheProgramPointsToTheCommandLine() {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM has to go too, since it could choose a platform that needs no display and
    // the program would then start normally.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VARNEL_EXECUTABLE), QStringList{});
    // Allows 30 seconds, and a program that opens its window after all fails here instead of
    // blocking the test run.
    QVERIFY(program.waitForFinished(30000));
    // A script that starts the program has to be able to tell from the exit code that no window
    // came up.
    QVERIFY(program.exitCode() != 0);
    const QString error = QString::fromUtf8(program.readAllStandardError());
    // One line feed means a single finished line on the error output. Extra lines, for instance
    // from Qt itself, would fail here.
    QCOMPARE(error.count(u'\n'), 1);
    QVERIFY(error.contains(QStringLiteral("varnel-assistant --help")));
    // The hint belongs on the error output only, so that nothing mixes with output that is piped
    // on.
    QVERIFY(program.readAllStandardOutput().isEmpty());
}

// The moc output is included below because WindowTest and UrlRecorder declare Q_OBJECT in this
// source and not in a header. Without it their meta-objects would be missing when the program is
// linked.
VARNEL_UI_TEST_MAIN(WindowTest)
#include "window_test.moc"
