// One whole job per tab, driven the way a person does it: files dropped or chosen, paths typed,
// buttons clicked, messages read.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include "platform/files.hpp"
#include "support/window_job_inputs.hpp"
#include "ui/qt/minimum_length_box.hpp"
#include "ui/qt/path_box.hpp"
#include "window_harness.hpp"
#include "writeback/safety_copies.hpp"
#include "writeback/writeback_run.hpp"

using namespace varnel;
using namespace varnel::ui;
using namespace varnel::ui::testing;
using varnel::testing::carriedNewComparison;
using varnel::testing::carryNewComparison;
using varnel::testing::carryOldComparison;
using varnel::testing::entry;
using varnel::testing::helloOffset;
using varnel::testing::openOffset;
using varnel::testing::sampleProgram;

namespace {

// Each run is expected to leave its bar back at 0. A QCOMPARE that fails in here returns from this
// helper only: the test is marked as failed, but the calling test function goes on.
void verifyBarsAtZero(const MainWindowForm& f) {
    for (QProgressBar* bar : {f.toIniProgress, f.mergeProgress, f.extractProgress, f.writeBackProgress,
                              f.control<QProgressBar>(ControlId::CarryProgress)})
        QCOMPARE(bar->value(), 0);
}

}  // namespace

class JobsTest : public QObject {
    Q_OBJECT

private slots:
    void extractsTheStringsOfADroppedProgram();
    void convertsToIniAndBack();
    void writesBackRestoresAndRefusesToTestRunADataFile();
    void checksTranslationsAndStrictCheckRefusesToWrite();
    void testAndRestoreStayOffWhenTheProgramChangedDuringTheRun();
    void twoWindowsKeepTheirOwnUndoCopies();
    void carriesTranslationsToTheNewVersion();
};

void JobsTest::extractsTheStringsOfADroppedProgram() {
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("样例.exe"));
    writeFile(program, sampleProgram());
    const QString comparison = program + ".a.txt";
    writeFile(comparison, "kept");

    WindowHarness harness;
    const MainWindowForm& f = harness.form();
    dropFiles(f.extractProgramBox, {program});
    QCOMPARE(f.extractComparisonBox->text(), comparison);

    // The default method wants a PE file and leaves the comparison file alone.
    clickButton(f.extractButton);
    QCOMPARE(harness.messages.back(), QStringLiteral("此文件非 PE 格式，无法使用“VA方式”查找字串！"));
    QCOMPARE(readFile(comparison), std::string("kept"));

    f.searchModeList->setCurrentIndex(1);  // "ASCII[全部]"
    giveFocus(f.englishLengthBox);
    f.englishLengthBox->selectAll();
    QTest::keyClicks(f.englishLengthBox, QStringLiteral("10"));
    int barDuringMessage = -1;
    harness.whileMessageShown = [&](const QString&) { barDuringMessage = f.extractProgress->value(); };
    clickButton(f.extractButton);
    harness.whileMessageShown = nullptr;
    QVERIFY(barDuringMessage > 0);
    QCOMPARE(barDuringMessage, f.extractProgress->maximum());  // where the run left it
    QCOMPARE(harness.messages.size(), std::size_t{2});
    QVERIFY2(harness.messages.back().startsWith(QStringLiteral("查找 ASCII 字串完毕，共用时: ")),
             qPrintable(harness.messages.back()));
    // The command line's summary under the message, after a blank line.
    QVERIFY2(harness.messages.back().endsWith(QStringLiteral(" 秒!\n\n写入 1 个条目。")),
             qPrintable(harness.messages.back()));
    // "Open file" is one byte short of the minimum length typed into the box.
    QCOMPARE(readFile(comparison), entry(helloOffset, "Hello world", "Hello world"));
    verifyBarsAtZero(f);
}

void JobsTest::convertsToIniAndBack() {
    QTemporaryDir folder;
    const QString comparison = folder.filePath(QStringLiteral("demo.exe.a.txt"));
    const std::string original =
        entry(helloOffset, "Hello world", "Hello world") + entry(openOffset, "Open file", "Open file");
    writeFile(comparison, original);

    WindowHarness harness;
    const MainWindowForm& f = harness.form();
    f.tabs->setCurrentIndex(0);
    harness.dialogAnswers.push_back(comparison);
    clickButton(f.toIniComparisonBrowse);
    const QString ini = folder.filePath(QStringLiteral("demo.exe.a.ini"));
    QCOMPARE(f.toIniIniBox->text(), ini);
    clickButton(f.toIniButton);
    QCOMPARE(harness.messages.size(), std::size_t{1});
    QVERIFY2(harness.messages.back().startsWith(QStringLiteral("转为 ini 格式完毕")),
             qPrintable(harness.messages.back()));
    QVERIFY2(harness.messages.back().endsWith(QStringLiteral(" 秒！")), qPrintable(harness.messages.back()));
    QCOMPARE(readFile(ini), "16=Hello world\r\n" + std::to_string(openOffset) + "=Open file\r\n");

    // Translated in a localisation tool, then merged back on the next tab.
    writeFile(ini, "16=Hallo Welt\r\n" + std::to_string(openOffset) + "=Datei öffnen\r\n");
    f.tabs->setCurrentIndex(1);
    dropFiles(f.mergeComparisonBox, {comparison});
    QCOMPARE(f.mergeIniBox->text(), ini);
    clickButton(f.mergeButton);
    QCOMPARE(harness.messages.size(), std::size_t{2});
    QVERIFY2(harness.messages.back().startsWith(QStringLiteral("写回Varnel对照文件完毕")),
             qPrintable(harness.messages.back()));
    QVERIFY2(harness.messages.back().endsWith(
                 QStringLiteral(" 秒！\n\n取用 ini 译文 2 条，恢复原文 0 条，未用到的 ini 键 0 个。\n"
                                "ini 文件既可读作 GBK 也可读作 UTF-8，已按 GBK 读取。")),
             qPrintable(harness.messages.back()));
    QCOMPARE(readFile(comparison),
             entry(helloOffset, "Hello world", "Hallo Welt") + entry(openOffset, "Open file", "Datei öffnen"));
    QCOMPARE(readFile(comparison + ".BAK"), original);  // "备份原文件(&B)" is checked
    verifyBarsAtZero(f);
}

void JobsTest::writesBackRestoresAndRefusesToTestRunADataFile() {
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("demo.exe"));
    const std::string before = sampleProgram();
    writeFile(program, before);
    const QString comparison = program + ".a.txt";
    writeFile(comparison,
              entry(helloOffset, "Hello world", "Hallo Welt") + entry(openOffset, "Open file", "Open file"));

    WindowHarness harness;
    const MainWindowForm& f = harness.form();
    f.tabs->setCurrentIndex(3);
    dropFiles(f.writeBackProgramBox, {program});
    QCOMPARE(f.writeBackComparisonBox->text(), comparison);

    bool buttonEnabledDuringRun = true;
    harness.whileMessageShown = [&](const QString&) { buttonEnabledDuringRun = f.writeBackButton->isEnabled(); };
    clickButton(f.writeBackButton);
    harness.whileMessageShown = nullptr;
    QCOMPARE(harness.messages.size(), std::size_t{1});
    QVERIFY2(harness.messages.back().startsWith(QStringLiteral("写回程序文件完毕，共用时： ")),
             qPrintable(harness.messages.back()));
    QVERIFY2(harness.messages.back().endsWith(QStringLiteral("\n\n检查 2 个条目：回写 1 个，未翻译 1 个，超长 0 个。")),
             qPrintable(harness.messages.back()));
    QVERIFY(!buttonEnabledDuringRun);
    QVERIFY(f.writeBackButton->isEnabled());
    std::string after = before;
    after.replace(helloOffset, 11, std::string("Hallo Welt") + '\0');
    QCOMPARE(readFile(program), after);
    QCOMPARE(readFile(program + ".BAK"), before);
    QVERIFY(f.testRunButton->isEnabled() && f.restoreButton->isEnabled());

    clickButton(f.testRunButton);  // a data file, not a program
    QCOMPARE(harness.messages.back(), QStringLiteral("此文件不能被运行！"));

    clickButton(f.restoreButton);
    QCOMPARE(harness.messages.back(), QStringLiteral("还原成功！"));
    QCOMPARE(readFile(program), before);
    QVERIFY(!QFile::exists(program + ".BAK"));
    verifyBarsAtZero(f);

    // Closing the window takes its undo copy and the copy's record with it.
    const std::optional<std::filesystem::path> undo = undoCopyPath();
    QVERIFY(undo && std::filesystem::exists(*undo) && std::filesystem::exists(undoOriginPath(*undo)));
    QVERIFY(harness.window().close());
    QVERIFY(!std::filesystem::exists(*undo) && !std::filesystem::exists(undoOriginPath(*undo)));
}

// "Hello world" has no conversion: a translation with one would read an argument never passed.
void JobsTest::checksTranslationsAndStrictCheckRefusesToWrite() {
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("demo.exe"));
    const std::string before = sampleProgram();
    writeFile(program, before);
    const QString comparison = program + ".a.txt";
    writeFile(comparison, entry(helloOffset, "Hello world", "Hallo %s"));

    WindowHarness harness;
    const MainWindowForm& f = harness.form();
    f.tabs->setCurrentIndex(3);
    dropFiles(f.writeBackProgramBox, {program});
    auto* check = f.control<QPushButton>(ControlId::CheckButton);
    QVERIFY(check->isVisible() && check->isEnabled());
    QCOMPARE(check->text(), QStringLiteral("检查译文"));
    clickButton(check);
    QVERIFY2(harness.messages.back().startsWith(QStringLiteral("检查译文完毕")), qPrintable(harness.messages.back()));
    QVERIFY(QFile::exists(comparison + QStringLiteral("_检查报告.txt")));
    QCOMPARE(readFile(program), before);
    QVERIFY(!QFile::exists(program + ".BAK"));

    auto* strict = f.control<QAction>(ControlId::StrictCheckItem);
    QCOMPARE(strict->text(), QStringLiteral("严格检查(&C)"));
    strict->trigger();
    QVERIFY(strict->isChecked());
    clickButton(f.writeBackButton);
    QVERIFY2(harness.messages.back().contains(QStringLiteral("严格检查")), qPrintable(harness.messages.back()));
    QCOMPARE(readFile(program), before);
    QVERIFY(!QFile::exists(program + ".BAK"));
    verifyBarsAtZero(f);
}

void JobsTest::testAndRestoreStayOffWhenTheProgramChangedDuringTheRun() {
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("a.exe"));
    writeFile(program, sampleProgram());
    writeFile(program + ".a.txt", entry(helloOffset, "Hello world", "Hallo Welt"));

    WindowHarness harness;
    const MainWindowForm& f = harness.form();
    // The item starts out checked, so triggering it once turns the backup off.
    f.backupOriginalItem->trigger();  // no backup this time
    dropFiles(f.writeBackProgramBox, {program});
    // While the run shows its message, another program is dropped on the box.
    harness.whileMessageShown = [&](const QString&) { dropFiles(f.writeBackProgramBox, {folder.filePath("b.exe")}); };
    // The run writes to a.exe, but by the time its message closes the box names b.exe, a file this
    // test never creates.
    clickButton(f.writeBackButton);
    QVERIFY2(harness.messages.back().startsWith(QStringLiteral("写回程序文件完毕")),
             qPrintable(harness.messages.back()));
    QVERIFY(!QFile::exists(program + ".BAK"));
    // Were the buttons on now, they would stand beside the path of a program that this run did not
    // write to.
    QVERIFY(!f.testRunButton->isEnabled() && !f.restoreButton->isEnabled());
}

// Two windows open at once: each restores its own program from its own copy, and closing one
// leaves the other's copy alone.
void JobsTest::twoWindowsKeepTheirOwnUndoCopies() {
    QTemporaryDir folder;
    const std::string before = sampleProgram();
    std::string after = before;
    after.replace(helloOffset, 11, std::string("Hallo Welt") + '\0');
    // Both windows stay open through both write-backs, so their undo copies have to exist side by
    // side.
    WindowHarness first;
    WindowHarness second;
    QString programs[2];
    // The order counts: the first window writes back first and gets the name undoCopyPath()
    // returns, while the second gets the numbered name checked below.
    for (int k = 0; k < 2; ++k) {
        WindowHarness& harness = k == 0 ? first : second;
        programs[k] = folder.filePath(k == 0 ? QStringLiteral("a.exe") : QStringLiteral("b.exe"));
        writeFile(programs[k], before);
        writeFile(programs[k] + ".a.txt", entry(helloOffset, "Hello world", "Hallo Welt"));
        dropFiles(harness.form().writeBackProgramBox, {programs[k]});
        clickButton(harness.form().writeBackButton);
        QVERIFY2(harness.messages.back().startsWith(QStringLiteral("写回程序文件完毕")),
                 qPrintable(harness.messages.back()));
        QCOMPARE(readFile(programs[k]), after);
    }
    const std::filesystem::path firstCopy = *undoCopyPath();
    const std::filesystem::path secondCopy = firstCopy.parent_path() / "wevo731-2.tmp";
    QVERIFY(std::filesystem::exists(firstCopy) && std::filesystem::exists(secondCopy));

    // The second window closes while the first still needs its copy. Only the second's copy and
    // record may go, and b.exe keeps its translated bytes, since closing does not undo a
    // write-back.
    QVERIFY(second.window().close());
    QVERIFY(!std::filesystem::exists(secondCopy) && !std::filesystem::exists(undoOriginPath(secondCopy)));
    QCOMPARE(readFile(programs[1]), after);
    clickButton(first.form().restoreButton);
    QCOMPARE(first.messages.back(), QStringLiteral("还原成功！"));
    // The first window can still restore a.exe after the other one has cleaned up.
    QCOMPARE(readFile(programs[0]), before);
}

void JobsTest::carriesTranslationsToTheNewVersion() {
    QTemporaryDir folder;
    const QString oldComparison = folder.filePath(QStringLiteral("v1.exe.a.txt"));
    const QString newComparison = folder.filePath(QStringLiteral("新版.exe.a.txt"));
    writeFile(oldComparison, carryOldComparison());
    writeFile(newComparison, carryNewComparison());

    WindowHarness harness;
    const MainWindowForm& f = harness.form();
    f.tabs->setCurrentIndex(4);
    QCOMPARE(f.tabs->tabText(4), QStringLiteral("旧译=>新版"));
    auto* oldBox = f.control<PathBox>(ControlId::CarryOldBox);
    auto* newBox = f.control<PathBox>(ControlId::CarryNewBox);
    dropFiles(oldBox, {oldComparison});
    QCOMPARE(oldBox->text(), oldComparison);
    QCOMPARE(newBox->text(), QString());  // nothing derived
    harness.dialogAnswers.push_back(newComparison);
    clickButton(f.control<QPushButton>(ControlId::CarryNewBrowse));
    QVERIFY(harness.dialogsOpened.back().title == "请选择新版程序的Varnel对照文件:");
    QCOMPARE(newBox->text(), newComparison);

    clickButton(f.control<QPushButton>(ControlId::CarryButton));
    QCOMPARE(harness.messages.size(), std::size_t{1});
    QVERIFY2(harness.messages.back().startsWith(QStringLiteral("移植翻译完毕，共用时： ")),
             qPrintable(harness.messages.back()));
    // Its message gives the counts itself, once.
    QVERIFY2(harness.messages.back().count(QStringLiteral("移植译文 1 条")) == 1, qPrintable(harness.messages.back()));
    QCOMPARE(readFile(newComparison), carriedNewComparison());
    QCOMPARE(readFile(newComparison + ".BAK"), carryNewComparison());
    QCOMPARE(readFile(oldComparison), carryOldComparison());
    QVERIFY(readFile(newComparison + QStringLiteral("_移植报告.txt")).starts_with("移植的译文: 1 条\r\n"));
    verifyBarsAtZero(f);

    // The same file twice is refused.
    dropFiles(newBox, {oldComparison});
    clickButton(f.control<QPushButton>(ControlId::CarryButton));
    QVERIFY2(harness.messages.back().startsWith(QStringLiteral("旧版和新版的Varnel对照文件不能是同一个文件")),
             qPrintable(harness.messages.back()));
}

// The class has Q_OBJECT and is defined in a .cpp file, so its generated moc code must be included
// here, after the definition; without it the program would not link.
VARNEL_UI_TEST_MAIN(JobsTest)
#include "jobs_test.moc"
