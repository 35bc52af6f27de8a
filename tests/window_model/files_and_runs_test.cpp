// Paths chosen and dropped, the names derived from them, "测试"/"还原", and the requests the runs
// take from the controls.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ui/model/window_model.hpp"
#include "writeback/undo_copy.hpp"

using namespace varnel;
using namespace varnel::ui;
using enum ControlId;

namespace {

// A false result means that at least one of the two is disabled, not necessarily both.
bool testAndRestoreEnabled(const WindowModel& model) {
    return model.state(TestRunButton).enabled && model.state(RestoreButton).enabled;
}

// As a completed write-back of the program in the box leaves the window.
void completeAWriteBack(WindowModel& model) {
    // The path is read from the box, so the finished run counts as one on the program still
    // chosen.
    WriteBackOptions options;
    options.programPath = model.text(WriteBackProgramBox);
    model.writeBackFinished(options, true);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(testAndRestoreEnabled(model));
}

}  // namespace

TEST(FilesTest, BrowseButtons) {
    struct Case {
        ControlId browse;
        const char* title;
        const char* defaultExtension;
        bool namesNewFile;
        const char* chosen;
        ControlId box;
        ControlId derivedBox;  // None: nothing derived
        const char* derivedPath;
    };
    // A comparison file derives an ini name by changing its last extension, and NOTES.TXT shows
    // that upper case is accepted. A program derives a comparison name by adding to its full name,
    // as in demo.exe.a.txt. The other boxes derive nothing.
    const Case cases[] = {
        {ToIniComparisonBrowse, "请选择要转换的Varnel对照文件:", "txt", false, "/d/list.txt", ToIniComparisonBox,
         ToIniIniBox, "/d/list.ini"},
        {ToIniIniBrowse, "请选择转换后的 ini 文件:", "ini", true, "/d/out.ini", ToIniIniBox, None, ""},
        {MergeComparisonBrowse, "请选择Varnel对照文件:", "txt", false, "/d/NOTES.TXT", MergeComparisonBox, MergeIniBox,
         "/d/NOTES.ini"},
        {MergeIniBrowse, "请选择已本地化的 ini 文件:", "ini", false, "/d/zh.ini", MergeIniBox, None, ""},
        {ExtractProgramBrowse, "请选择程序文件:", "", false, "/d/demo.exe", ExtractProgramBox, ExtractComparisonBox,
         "/d/demo.exe.a.txt"},
        {ExtractComparisonBrowse, "请选择要保存的Varnel文件:", "txt", true, "/d/out.txt", ExtractComparisonBox, None,
         ""},
        {WriteBackProgramBrowse, "请选择程序文件:", "", false, "/d/demo.dll", WriteBackProgramBox,
         WriteBackComparisonBox, "/d/demo.dll.a.txt"},
        {WriteBackComparisonBrowse, "请选择已本地化的Varnel对照文件:", "txt", false, "/d/demo.d.txt",
         WriteBackComparisonBox, None, ""},
        {CarryOldBrowse, "请选择旧版程序已翻译的Varnel对照文件:", "txt", false, "/d/v1.exe.a.txt", CarryOldBox, None,
         ""},
        {CarryNewBrowse, "请选择新版程序的Varnel对照文件:", "txt", false, "/d/v2.exe.a.txt", CarryNewBox, None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const FileDialogSpec& dialog = WindowModel::dialogFor(c.browse);
        EXPECT_EQ(dialog.title, c.title);
        EXPECT_EQ(dialog.defaultExtension, c.defaultExtension);
        EXPECT_EQ(dialog.namesNewFile, c.namesNewFile);
        // Every dialog offers all files as its last filter, so a file with an unusual extension
        // can still be reached.
        EXPECT_TRUE(dialog.filter.ends_with("|所有文件 (*.*)|*.*"));

        // A fresh model for each row keeps a path left by an earlier row from passing for this
        // row's result.
        WindowModel model;
        // With no program in the box a cancelled dialog changes nothing. The next test covers a
        // cancel with one present.
        EXPECT_TRUE(model.fileChosen(c.browse, std::nullopt).empty());  // cancelled: nothing changes
        const ChangedControls changed = model.fileChosen(c.browse, c.chosen);
        EXPECT_EQ(model.text(c.box), c.chosen);
        // The returned set tells the caller which controls to refresh, so a box that changed but
        // is missing from it would keep its old text on screen.
        EXPECT_TRUE(changed.contains(c.box));
        if (c.derivedBox != None) {
            EXPECT_EQ(model.text(c.derivedBox), c.derivedPath);
            EXPECT_TRUE(changed.contains(c.derivedBox));
        }
    }
}

TEST(FilesTest, CancelledProgramDialogsDeriveTheComparisonNameAgain) {
    WindowModel model;
    model.dropped(ExtractProgramBox, "/w/x.exe");
    // This mode's names carry no letter: the result below is x.exe.txt, not x.exe.a.txt.
    model.select(SearchModeList, 5);
    // A name of the user's own is put in first, to show that the cancelled dialog replaces it with
    // the derived one.
    model.setText(ExtractComparisonBox, "/w/mine.txt");
    model.fileChosen(ExtractProgramBrowse, std::nullopt);
    EXPECT_EQ(model.text(ExtractComparisonBox), "/w/x.exe.txt");

    model.dropped(WriteBackProgramBox, "/w/x.exe");
    // Choosing a name ending in .d.txt also checks the length-marker box. That gives the cancel
    // below a setting to undo.
    model.fileChosen(WriteBackComparisonBrowse, "/w/x.exe.d.txt");
    EXPECT_TRUE(model.checked(LengthMarkerBox));
    model.fileChosen(WriteBackProgramBrowse, std::nullopt);
    EXPECT_EQ(model.text(WriteBackComparisonBox), "/w/x.exe.a.txt");
    EXPECT_FALSE(model.checked(LengthMarkerBox));  // the derived name's settings follow
}

TEST(FilesTest, Drops) {
    struct Case {
        const char* name;
        ControlId box;
        const char* dropped;
        const char* taken;  // empty: refused
        ControlId derivedBox;
        const char* derivedPath;
    };
    // Several dropped files arrive as one text with CR LF between the paths, and only the first
    // path is considered: when it is refused, an acceptable second one is not taken instead.
    // Extensions match in either case, so SETUP.EXE passes, and the derived name keeps the case of
    // the original. The bare text "exe" has no extension and is refused.
    const Case cases[] = {
        {"comparison on tab 1", ToIniComparisonBox, "/d/list.txt", "/d/list.txt", ToIniIniBox, "/d/list.ini"},
        {"ini on tab 1's comparison box", ToIniComparisonBox, "/d/list.ini", "", ToIniIniBox, ""},
        {"ini on tab 1", ToIniIniBox, "/d/LIST.INI", "/d/LIST.INI", None, ""},
        {"comparison on tab 2", MergeComparisonBox, "/d/a.exe.a.TXT", "/d/a.exe.a.TXT", MergeIniBox, "/d/a.exe.a.ini"},
        {"ini on tab 2", MergeIniBox, "/d/zh.ini", "/d/zh.ini", None, ""},
        {"two programs: the first counts", ExtractProgramBox, "/d/a.exe\r\n/d/b.dll", "/d/a.exe", ExtractComparisonBox,
         "/d/a.exe.a.txt"},
        {"upper-case program", ExtractProgramBox, "/d/SETUP.EXE", "/d/SETUP.EXE", ExtractComparisonBox,
         "/d/SETUP.EXE.a.txt"},
        {"document refused", ExtractProgramBox, "/d/notes.doc", "", ExtractComparisonBox, ""},
        {"first refused, second ignored", ExtractProgramBox, "/d/notes.doc\r\n/d/a.exe", "", ExtractComparisonBox, ""},
        {"too short for an extension", ExtractProgramBox, "exe", "", ExtractComparisonBox, ""},
        {"comparison on tab 3", ExtractComparisonBox, "/d/out.txt", "/d/out.txt", None, ""},
        {"control on tab 4", WriteBackProgramBox, "/d/grid.ocx", "/d/grid.ocx", WriteBackComparisonBox,
         "/d/grid.ocx.a.txt"},
        {"comparison on tab 4", WriteBackComparisonBox, "/d/x.exe.u.txt", "/d/x.exe.u.txt", None, ""},
        {"program on tab 4's comparison box", WriteBackComparisonBox, "/d/x.exe", "", None, ""},
        {"old comparison on tab 5", CarryOldBox, "/d/v1.exe.a.txt", "/d/v1.exe.a.txt", None, ""},
        {"program on tab 5's new box", CarryNewBox, "/d/v2.exe", "", None, ""},
        {"Chinese file name", WriteBackProgramBox, "/d/汉化 版/程序.DLL", "/d/汉化 版/程序.DLL", WriteBackComparisonBox,
         "/d/汉化 版/程序.DLL.a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowModel model;
        const ChangedControls changed = model.dropped(c.box, c.dropped);
        EXPECT_EQ(model.text(c.box), c.taken);
        // The set is empty exactly when the drop was refused, so the two emptiness checks must
        // agree.
        EXPECT_EQ(changed.empty(), std::string(c.taken).empty());
        if (c.derivedBox != None) {
            // For a refused drop the expected path is empty, which shows that nothing was derived
            // from the refused file either.
            EXPECT_EQ(model.text(c.derivedBox), c.derivedPath);
        }
    }
    // Only path boxes take drops.
    WindowModel model;
    EXPECT_TRUE(model.dropped(ExtractButton, "/d/a.exe").empty());
}

// A path pasted on a read-only path box goes the way of a drop; the text must hold one full path.
TEST(FilesTest, PastedText) {
    struct Case {
        const char* text;
        const char* path;  // empty: none
    };
    // Blanks around the path are trimmed, including U+3000 and U+00A0, and so is a matching pair
    // of quotes. In a file URL %E6%B1%89 is decoded as three UTF-8 bytes into 汉, while the % in
    // 100%.txt stays because no two hex digits follow it. A fragment such as #top is cut off, and
    // a host becomes the start of a //server path. Two lines, a relative path or an unclosed quote
    // give nothing.
    const Case cases[] = {
        {"/d/a.exe", "/d/a.exe"},
        {"  \"/d/汉化 版/程序.DLL\"\r\n", "/d/汉化 版/程序.DLL"},
        {"\u3000/d/a.exe\u00A0", "/d/a.exe"},
        {"file:///d/list.txt", "/d/list.txt"},
        {"file:///d/my%20list%E6%B1%89.txt", "/d/my list汉.txt"},
        {"file:///d/100%.txt", "/d/100%.txt"},
        {"file:///d/a.txt#top", "/d/a.txt"},
        {"file://server/share/a.txt", "//server/share/a.txt"},
        {"/d/a.exe\n/d/b.exe", ""},
        {"a.exe", ""},
        {"\"/d/a.exe", ""},
        {"hello world.txt", ""},
        {"", ""},
        {" \t ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A refusal is turned into an empty string so that it can be compared with the table's
        // empty path.
        EXPECT_EQ(pastedPath(c.text).value_or(""), c.path);
    }
}

TEST(FilesTest, TestAndRestoreFollowTheProgramOfTheLastWriteBack) {
    WindowModel model;
    model.dropped(WriteBackProgramBox, "/w/x.exe");
    completeAWriteBack(model);
    model.fileChosen(WriteBackProgramBrowse, "/w/x.exe");  // the same program again keeps them
    EXPECT_TRUE(testAndRestoreEnabled(model));
    // Cancelling derives the comparison name again but leaves the program as it was, so the
    // buttons stay enabled.
    model.fileChosen(WriteBackProgramBrowse, std::nullopt);
    EXPECT_TRUE(testAndRestoreEnabled(model));

    // Dropping differs from browsing here: even the same path switches the buttons off, while
    // choosing it in the dialog keeps them.
    model.dropped(WriteBackProgramBox, "/w/x.exe");  // a drop takes the file anew
    EXPECT_FALSE(testAndRestoreEnabled(model));

    // The drop above disabled both buttons, so another completed write-back is needed before the
    // next change can be seen to disable them.
    completeAWriteBack(model);
    model.fileChosen(WriteBackProgramBrowse, "/w/y.exe");
    EXPECT_FALSE(testAndRestoreEnabled(model));

    // The box now holds y.exe, so this write-back counts for y.exe.
    completeAWriteBack(model);
    model.dropped(WriteBackProgramBox, "/w/notes.doc");  // refused: nothing changes
    EXPECT_TRUE(testAndRestoreEnabled(model));
}

TEST(FilesTest, AWriteBackEnablesTestAndRestoreOnlyWhenCompletedOnTheProgramStillChosen) {
    struct Case {
        const char* name;
        bool completed;
        bool otherProgramDuringRun;
        bool enabled;
    };
    // Both conditions are needed: the run has to complete, and its program must still be the one
    // in the box.
    for (const Case& c : {Case{"completed", true, false, true}, Case{"stopped", false, false, false},
                          Case{"another program chosen meanwhile", true, true, false}}) {
        SCOPED_TRACE(c.name);
        WindowModel model;
        model.dropped(WriteBackProgramBox, "/w/a.exe");
        // The options are taken before the run starts and handed back at its end. In the third
        // case they still name a.exe while the box holds b.exe, so the buttons stay disabled.
        const WriteBackOptions options = model.writeBackOptions();
        EXPECT_TRUE(model.writeBackStarted().contains(WriteBackButton));
        // The button is disabled for the length of the run, which keeps a second write-back from
        // being started with it.
        EXPECT_FALSE(model.state(WriteBackButton).enabled);
        if (c.otherProgramDuringRun) model.dropped(WriteBackProgramBox, "/w/b.exe");
        model.writeBackFinished(options, c.completed);
        // The button comes back after a stopped run too, so the user can try again.
        EXPECT_TRUE(model.state(WriteBackButton).enabled);
        EXPECT_EQ(model.state(TestRunButton).enabled, c.enabled);
        EXPECT_EQ(model.state(RestoreButton).enabled, c.enabled);
    }
}

TEST(RequestsTest, ExtractionTakesTheBoxesAndTheValuesTheyLeft) {
    WindowModel model;
    model.dropped(ExtractProgramBox, "/w/a.exe");
    // The enumerator's value doubles as the index in the list, so the order of SearchMode and that
    // of the list items must stay the same.
    model.select(SearchModeList, static_cast<int>(SearchMode::UnicodeAll));
    // Unchecking this box turns into rejectPureEnglish in the request: the option is the opposite
    // of the box.
    model.setChecked(PureEnglishBox, false);
    model.setChecked(GbkBox, true);
    model.setText(MixedLengthBox, "0");  // being typed: settled before the run reads it
    model.setChecked(EscapeQuotesBox, true);
    model.setChecked(BackupOriginalItem, false);

    // Settling reports the boxes it corrected. A second call has nothing left to correct, so it
    // returns an empty set.
    const ChangedControls settled = model.settleMinimumLengths();
    EXPECT_TRUE(settled.contains(MixedLengthBox));
    EXPECT_TRUE(model.settleMinimumLengths().empty());
    const ExtractionRequest request = model.extractionRequest();
    const ExtractionOptions& options = request.options;
    EXPECT_EQ(options.programPath, "/w/a.exe");
    // The name was first derived by the drop and then again when the mode was selected, which is
    // why it ends in .u.txt.
    EXPECT_EQ(options.comparisonPath, "/w/a.exe.u.txt");
    EXPECT_EQ(options.searchMode, SearchMode::UnicodeAll);
    EXPECT_TRUE(options.nonVaMode);
    EXPECT_TRUE(options.filterOverlaps);  // disabled, still checked
    EXPECT_FALSE(options.filterGarbage);
    EXPECT_EQ(options.textScope, TextScope::Mixed);
    // The 0 typed into the mixed-length box was settled to 1, and the Mixed scope takes its
    // minimum from that box.
    EXPECT_EQ(options.minLength, 1);
    EXPECT_TRUE(options.rejectPureEnglish);
    EXPECT_EQ(options.multiByteClass, EncodingClass::Gbk);
    EXPECT_TRUE(options.escapeQuotes);
    // The request also carries the state of the boxes themselves, next to the options worked out
    // from them.
    EXPECT_FALSE(request.boxes.pureEnglish || request.boxes.gb2312Extended || request.boxes.big5);
    EXPECT_TRUE(request.boxes.gbk);
    EXPECT_FALSE(request.backupOriginal);
}

TEST(RequestsTest, IniConversionsTestRunAndRestore) {
    WindowModel model;
    model.dropped(ToIniComparisonBox, "/d/a.txt");
    // The typed path replaces the /d/a.ini that the drop derived, and the request takes what the
    // box holds now.
    model.setText(ToIniIniBox, "/d/typed.ini");
    model.dropped(MergeComparisonBox, "/d/b.txt");
    model.setChecked(BackupOriginalItem, false);
    const IniConversionRequest toIni = model.toIniRequest();
    EXPECT_EQ(toIni.comparisonPath, "/d/a.txt");
    EXPECT_EQ(toIni.iniPath, "/d/typed.ini");
    EXPECT_FALSE(toIni.backupOriginal);
    const IniConversionRequest merge = model.mergeRequest();
    EXPECT_EQ(merge.comparisonPath, "/d/b.txt");
    // Nothing was typed on this tab, so the request holds the derived path.
    EXPECT_EQ(merge.iniPath, "/d/b.ini");

    model.dropped(WriteBackProgramBox, "/w/x.exe");
    // The test run takes the program straight from the box, with no write-back needed first.
    EXPECT_EQ(model.testRunProgram(), "/w/x.exe");
    EXPECT_EQ(model.restoreRequest().programPath, "/w/x.exe");
    EXPECT_TRUE(model.restoreRequest().undoCopyPath.empty());  // no write-back yet: no copy
}

// The old file derives nothing: the new comparison file starts empty until chosen.
TEST(RequestsTest, CarryTakesBothPathsTheBackupItemAndPutsTheReportBesideTheNewFile) {
    WindowModel model;
    // With no new file the report path is empty too, not the bare suffix, which would name a file
    // in the current folder.
    EXPECT_EQ(model.carryRequest().reportPath, "");
    model.dropped(CarryOldBox, "/d/v1.exe.a.txt");
    EXPECT_EQ(model.text(CarryNewBox), "");
    model.fileChosen(CarryNewBrowse, "/d/新版/v2.exe.a.txt");
    model.setChecked(BackupOriginalItem, false);
    const CarryRequest request = model.carryRequest();
    EXPECT_EQ(request.oldPath, "/d/v1.exe.a.txt");
    EXPECT_EQ(request.newPath, "/d/新版/v2.exe.a.txt");
    EXPECT_FALSE(request.backupOriginal);
    // The suffix follows the complete file name, .txt included, so the report lands in the same
    // folder as the new file.
    EXPECT_EQ(request.reportPath, "/d/新版/v2.exe.a.txt_移植报告.txt");
}

TEST(RequestsTest, WriteBackTakesTheTabsControls) {
    WindowModel model;
    model.dropped(WriteBackProgramBox, "/w/x.exe");
    model.select(WriteBackMethodList, 1);
    model.setChecked(PadWithSpacesBox, true);
    model.setChecked(WholeSentenceBox, true);
    model.setChecked(RangeBox, true);
    model.setText(RangeMinBox, "16");
    model.setText(RangeMaxBox, "99");
    model.setChecked(BorrowZeroBytesBox, false);
    const WriteBackOptions options = model.writeBackOptions();
    EXPECT_EQ(options.programPath, "/w/x.exe");
    EXPECT_EQ(options.comparisonPath, "/w/x.exe.u.txt");
    EXPECT_TRUE(options.padWithSpaces && options.wholeSentence && options.useRange &&
                options.method == WriteMethod::Unicode);
    EXPECT_FALSE(options.adjustLengthMarker || options.borrowZeroBytes);
    EXPECT_EQ(options.rangeMin, "16");
    EXPECT_EQ(options.rangeMax, "99");
    EXPECT_TRUE(options.backupOriginal && options.makeUndoCopy);
    // "超长字串移入新节(&R)": unchecked at start, read when the run starts.
    EXPECT_FALSE(options.relocateOverlong);
    model.setChecked(RelocateOverlongItem, true);
    EXPECT_TRUE(model.writeBackOptions().relocateOverlong);
    // "从原文件回写(&O)" likewise.
    EXPECT_FALSE(options.fromOriginal);
    model.setChecked(FromOriginalItem, true);
    EXPECT_TRUE(model.writeBackOptions().fromOriginal);
}

// Each window holds its own undo-copy name from its first write-back until it closes.
TEST(RequestsTest, TheFirstWriteBackClaimsTheUndoCopyNameUntilTheWindowCloses) {
    WindowModel first;
    // Asking for the options is what claims the name, so this call changes more than its result
    // shows. The test expects the first name to be free when it begins.
    const std::filesystem::path firstCopy = first.writeBackOptions().undoCopyPath;
    ASSERT_FALSE(firstCopy.empty());
    EXPECT_EQ(firstCopy.filename(), firstUndoCopyName);
    // Later calls return the name already held instead of claiming another, so a restore finds the
    // copy that the write-back made.
    EXPECT_EQ(first.writeBackOptions().undoCopyPath, firstCopy);
    EXPECT_EQ(first.restoreRequest().undoCopyPath, firstCopy);

    WindowModel second;
    const std::filesystem::path secondCopy = second.writeBackOptions().undoCopyPath;
    // The first name is still held, so the second model gets the next one, marked with -2.
    EXPECT_EQ(secondCopy.filename(), "wevo731-2.tmp");

    // True means that the window may close at once, as no run is active. The claim is given up in
    // the same step.
    EXPECT_TRUE(first.closeRequested());
    EXPECT_TRUE(first.restoreRequest().undoCopyPath.empty());
    WindowModel third;
    EXPECT_EQ(third.writeBackOptions().undoCopyPath, firstCopy);  // the closed window's name is free
}

TEST(RequestsTest, ACloseDuringARunWaitsForTheLastRunsEnd) {
    WindowModel model;
    // This claims a name, so there is something to keep or lose in the checks below.
    const std::filesystem::path copy = model.writeBackOptions().undoCopyPath;
    model.runStarted();
    // The result says whether the window should close now, not whether a run ended.
    EXPECT_FALSE(model.runFinished());  // no close asked for
    model.runStarted();
    model.runStarted();  // a second run from inside the first one's message
    // Two runs are active, so the close is put off and remembered.
    EXPECT_FALSE(model.closeRequested());
    EXPECT_EQ(model.restoreRequest().undoCopyPath, copy);  // the copy stays while a run may use it
    // Runs are counted: the first end takes two down to one and the close still waits. The second
    // end reaches zero and returns true.
    EXPECT_FALSE(model.runFinished());
    EXPECT_TRUE(model.runFinished());
    // With no run left a new request is granted straight away, and the claimed name is gone
    // afterwards.
    EXPECT_TRUE(model.closeRequested());
    EXPECT_TRUE(model.restoreRequest().undoCopyPath.empty());
}
