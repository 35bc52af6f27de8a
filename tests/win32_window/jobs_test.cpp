// One whole job per tab through the Win32 window; each output file must equal what the command
// line writes for the same request.
#include <windows.h>
// windows.h first: the common controls build on it.
#include <commctrl.h>
#include <gtest/gtest.h>

#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "support/window_job_inputs.hpp"
#include "ui/model/file_choosing.hpp"
#include "window_harness.hpp"
#include "writeback/undo_copy.hpp"

using namespace varnel;
using namespace varnel::ui;
using namespace varnel::ui::testing;
using varnel::testing::carriedNewComparison;
using varnel::testing::carryNewComparison;
using varnel::testing::carryOldComparison;
using varnel::testing::entry;
using varnel::testing::helloOffset;
using varnel::testing::openOffset;
using varnel::testing::readBytes;
using varnel::testing::runVarnel;
using varnel::testing::sampleProgram;
using varnel::testing::TempDir;
using varnel::testing::writeBytes;
using enum ControlId;

namespace {

// u8string gives UTF-8 on every platform, while string() uses an encoding that the library
// chooses, so a name such as 样例.exe comes through unchanged. Its char8_t units are copied one by
// one into a plain string.
std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// A copy of the fixture program, as `name` in `folder`, dropped on the program box.
std::filesystem::path dropFixtureProgram(WindowHarness& harness, const TempDir& folder, const std::u8string& name) {
    const std::filesystem::path program = folder.path() / std::filesystem::path(name);
    // copy_file without options throws when the target exists, so a test needs a fresh name in its
    // folder. Working on a copy also keeps the derived output files out of the fixtures folder.
    std::filesystem::copy_file(std::filesystem::path(VARNEL_FIXTURES_DIR) / "strings_demo.exe", program);
    dropFiles(harness.at(ExtractProgramBox), {program});
    return program;
}

// What the command line printed on standard error, its line ends as the window's: its summary of
// the run's counts (a line, or more when it says how a file was read).
std::string summaryOf(const varnel::testing::CommandResult& result) {
    std::string text;
    // Dropping the CR of each CR LF and then the final line ends leaves text that can be compared
    // with the end of a message.
    for (const char c : result.err)
        if (c != '\r') text += c;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The window's box: the run's message, a blank line and the command line's summary.
bool endsWithSummary(const std::string& message, const varnel::testing::CommandResult& result) {
    const std::string summary = summaryOf(result);
    // An empty summary fails here; otherwise a message that merely ended in a blank line would
    // match a command that printed nothing.
    return !summary.empty() && message.ends_with("\n\n" + summary);
}

}  // namespace

// The window writes to the path it derived from the dropped program and the command writes to
// reference.txt, both from the same input, so the two outputs can be compared byte for byte.
TEST(Win32WindowJobs, ExtractsADroppedProgramAsTheCommandLineDoes) {
    TempDir folder;
    WindowHarness harness;
    const std::filesystem::path program = dropFixtureProgram(harness, folder, u8"样例.exe");
    const std::string comparison = textOf(harness.at(ExtractComparisonBox));
    EXPECT_EQ(comparison, derivedComparisonPath(utf8(program), SearchMode::AsciiVa));
    // This must stay equal to the value given to --min-english below, or the two runs answer
    // different requests.
    typeInto(harness.at(EnglishLengthBox), "6");
    click(harness.at(ExtractButton));
    // The click is a sent message and the checks follow it directly, so the run has to finish
    // inside it. ASSERT stops the test here because the next lines index messages[0].
    ASSERT_EQ(harness.messages.size(), 1u);
    EXPECT_TRUE(harness.messages[0].starts_with("查找 ASCII 字串完毕")) << harness.messages[0];
    // The message box is up with the window out of the top, and the top comes back after it.
    EXPECT_FALSE(harness.topmostDuringMessage[0]);
    EXPECT_TRUE(harness.window().isTopmost());
    EXPECT_EQ(SendMessageW(harness.at(ExtractProgress), PBM_GETPOS, 0, 0), 0);

    const std::filesystem::path reference = folder / "reference.txt";
    const varnel::testing::CommandResult extracted =
        runVarnel({"extract", utf8(program), utf8(reference), "--min-english", "6"});
    ASSERT_EQ(extracted.exitStatus, 0);
    EXPECT_TRUE(endsWithSummary(harness.messages[0], extracted)) << harness.messages[0];
    // The box text is UTF-8, so u8path decodes it; the ordinary path constructor would read it in
    // the platform's narrow encoding.
    const std::string written = readBytes(std::filesystem::u8path(comparison));
    // Without this check, two empty outputs would count as equal.
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written, readBytes(reference));
}

// The run moves its progress bar while it works: the pointer is the busy one then, and the normal
// one over the message box and after the run.
TEST(Win32WindowJobs, ShowsTheBusyCursorWhileARunWorks) {
    TempDir folder;
    WindowHarness harness;
    dropFixtureProgram(harness, folder, u8"busy.exe");

    // The subclass procedure captures nothing, so that it converts to a plain function pointer;
    // its state travels in this struct through the reference data. The braces set the window
    // alone, and both counters start at 0.
    struct Seen {
        HWND window;
        int steps = 0;
        int busySteps = 0;
    } seen{harness.window().handle()};
    const auto watchProgress = [](HWND bar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR data) -> LRESULT {
        // The cursor is sampled at the moment the run moves the bar, which is the point where the
        // test gets control in the middle of a run.
        if (message == PBM_SETPOS) {
            auto& watched = *reinterpret_cast<Seen*>(data);
            ++watched.steps;
            watched.busySteps += showsBusyCursor(watched.window) ? 1 : 0;
        }
        // Passing the message on keeps the bar working as usual while it is watched.
        return DefSubclassProc(bar, message, wParam, lParam);
    };
    SetWindowSubclass(harness.at(ExtractProgress), watchProgress, 1, reinterpret_cast<DWORD_PTR>(&seen));
    click(harness.at(ExtractButton));
    // A subclass is identified by its procedure and id, so both must match the call above. It has
    // to go while seen still exists, because seen is destroyed before the harness and its progress
    // bar.
    RemoveWindowSubclass(harness.at(ExtractProgress), watchProgress, 1);

    // With a single step, the check below would ask for 0 busy steps and prove nothing.
    ASSERT_GT(seen.steps, 1);
    // The last step, back to 0, comes after the run's end.
    EXPECT_GE(seen.busySteps, seen.steps - 1);
    ASSERT_EQ(harness.busyCursorDuringMessage.size(), 1u);
    EXPECT_FALSE(harness.busyCursorDuringMessage[0]);
    EXPECT_FALSE(showsBusyCursor(harness.window().handle()));
}

TEST(Win32WindowJobs, ConvertsToIniAndBackAsTheCommandLineDoes) {
    TempDir folder;
    const std::filesystem::path comparison = folder / "demo.exe.a.txt";
    const std::string original =
        entry(helloOffset, "Hello world", "Hello world") + entry(openOffset, "Open file", "Open file");
    writeBytes(comparison, original);

    WindowHarness harness;
    chooseTab(harness.at(Tabs), 0);
    // The chooser takes its answer during the click, so the answer must be queued first; with an
    // empty queue the dialog counts as cancelled.
    harness.dialogAnswers.push_back(utf8(comparison));
    click(harness.at(ToIniComparisonBrowse));
    // The derived name swaps the last extension: demo.exe.a.txt becomes demo.exe.a.ini.
    const std::filesystem::path ini = folder / "demo.exe.a.ini";
    EXPECT_EQ(textOf(harness.at(ToIniIniBox)), utf8(ini));
    click(harness.at(ToIniButton));
    ASSERT_EQ(harness.messages.size(), 1u);
    EXPECT_TRUE(harness.messages[0].starts_with("转为 ini 格式完毕")) << harness.messages[0];
    EXPECT_TRUE(harness.messages[0].ends_with(" 秒！")) << harness.messages[0];  // no counts
    const std::filesystem::path referenceIni = folder / "reference.ini";
    ASSERT_EQ(runVarnel({"to-ini", utf8(comparison), utf8(referenceIni)}).exitStatus, 0);
    EXPECT_EQ(readBytes(ini), readBytes(referenceIni));

    // Translated in a localisation tool, then merged back on the next tab.
    const std::filesystem::path referenceComparison = folder / "reference.txt";
    // The merge rewrites the comparison file in place, so the reference copy has to be taken
    // before it.
    std::filesystem::copy_file(comparison, referenceComparison);
    // The keys are entry offsets in decimal. The literal 16 must agree with helloOffset, since the
    // merged file is expected to hold Hallo Welt at that entry.
    writeBytes(ini, "16=Hallo Welt\r\n" + std::to_string(openOffset) + "=Datei öffnen\r\n");
    chooseTab(harness.at(Tabs), 1);
    dropFiles(harness.at(MergeComparisonBox), {comparison});
    // Dropping the comparison file fills in the ini path too, which here is the file just
    // translated.
    EXPECT_EQ(textOf(harness.at(MergeIniBox)), utf8(ini));
    click(harness.at(MergeButton));
    // The harness keeps the messages of earlier runs, so this run's message is the second one, at
    // index 1.
    ASSERT_EQ(harness.messages.size(), 2u);
    EXPECT_TRUE(harness.messages[1].starts_with("写回Varnel对照文件完毕")) << harness.messages[1];
    const varnel::testing::CommandResult merged = runVarnel({"from-ini", utf8(referenceComparison), utf8(ini)});
    ASSERT_EQ(merged.exitStatus, 0);
    EXPECT_TRUE(endsWithSummary(harness.messages[1], merged)) << harness.messages[1];
    // This compares the window with the command line; the next check compares it with text built
    // here, so a mistake common to both would still show.
    EXPECT_EQ(readBytes(comparison), readBytes(referenceComparison));
    EXPECT_EQ(readBytes(comparison),
              entry(helloOffset, "Hello world", "Hallo Welt") + entry(openOffset, "Open file", "Datei öffnen"));
    EXPECT_EQ(readBytes(folder / "demo.exe.a.txt.BAK"), original);  // "备份原文件(&B)" is checked
}

TEST(Win32WindowJobs, WritesBackAsTheCommandLineDoesAndRestores) {
    TempDir folder;
    const std::filesystem::path program = folder / "demo.exe";
    const std::string before = sampleProgram();
    writeBytes(program, before);
    const std::string translations =
        entry(helloOffset, "Hello world", "Hallo Welt") + entry(openOffset, "Open file", "Open file");
    // It carries the name that the window derives for demo.exe, so dropping the program is enough
    // to fill both boxes.
    writeBytes(folder / "demo.exe.a.txt", translations);

    {
        WindowHarness harness;
        chooseTab(harness.at(Tabs), 3);
        dropFiles(harness.at(WriteBackProgramBox), {program});
        EXPECT_EQ(textOf(harness.at(WriteBackComparisonBox)), utf8(folder / "demo.exe.a.txt"));
        // Restore stays disabled until a write-back has been made in this window.
        EXPECT_FALSE(IsWindowEnabled(harness.at(RestoreButton)));
        click(harness.at(WriteBackButton));
        ASSERT_EQ(harness.messages.size(), 1u);
        EXPECT_TRUE(harness.messages[0].starts_with("写回程序文件完毕")) << harness.messages[0];
        EXPECT_TRUE(IsWindowEnabled(harness.at(TestRunButton)) && IsWindowEnabled(harness.at(RestoreButton)));

        const std::filesystem::path referenceProgram = folder / "reference.exe";
        // The window has already changed demo.exe in place, so the reference starts from the saved
        // original bytes and uses the same comparison file.
        writeBytes(referenceProgram, before);
        const varnel::testing::CommandResult written =
            runVarnel({"write-back", utf8(referenceProgram), utf8(folder / "demo.exe.a.txt")});
        ASSERT_EQ(written.exitStatus, 0);
        EXPECT_TRUE(endsWithSummary(harness.messages[0], written)) << harness.messages[0];
        // This rules out a pass in which both programs were left unchanged and so compare equal.
        EXPECT_NE(readBytes(program), before);
        EXPECT_EQ(readBytes(program), readBytes(referenceProgram));
        EXPECT_EQ(readBytes(folder / "demo.exe.BAK"), before);

        click(harness.at(RestoreButton));
        ASSERT_EQ(harness.messages.size(), 2u);
        EXPECT_EQ(harness.messages[1], "还原成功！");
        EXPECT_EQ(readBytes(program), before);

        // Closing the window takes its undo copy with it.
        const std::optional<std::filesystem::path> undo = undoCopyPath();
        // The undo copy is still there after the restore; its path is taken before the window
        // closes so that its removal can be checked afterwards.
        ASSERT_TRUE(undo && std::filesystem::exists(*undo));
        SendMessageW(harness.window().handle(), WM_CLOSE, 0, 0);
        EXPECT_EQ(harness.window().handle(), nullptr);
        EXPECT_FALSE(std::filesystem::exists(*undo));
    }
}

TEST(Win32WindowJobs, CarriesTranslationsAsTheCommandLineDoes) {
    TempDir folder;
    const std::filesystem::path oldComparison = folder / "v1.exe.a.txt";
    const std::filesystem::path newComparison = folder.path() / std::filesystem::path(u8"新版.exe.a.txt");
    writeBytes(oldComparison, carryOldComparison());
    writeBytes(newComparison, carryNewComparison());
    const std::filesystem::path reference = folder / "reference.txt";
    // A carry writes into the new version's comparison file, so the command line gets its own copy
    // with the same starting contents.
    writeBytes(reference, carryNewComparison());

    WindowHarness harness;
    chooseTab(harness.at(Tabs), 4);
    EXPECT_TRUE(isVisible(harness.at(CarryButton)));
    dropFiles(harness.at(CarryOldBox), {oldComparison});
    EXPECT_EQ(textOf(harness.at(CarryNewBox)), "");  // nothing derived
    // The old file's name gives no hint of the new one, so the new path comes through the browse
    // dialog.
    harness.dialogAnswers.push_back(utf8(newComparison));
    click(harness.at(CarryNewBrowse));
    ASSERT_FALSE(harness.dialogTitles.empty());
    EXPECT_EQ(harness.dialogTitles.back(), "请选择新版程序的Varnel对照文件:");
    click(harness.at(CarryButton));
    ASSERT_EQ(harness.messages.size(), 1u);
    EXPECT_TRUE(harness.messages[0].starts_with("移植翻译完毕，共用时： ")) << harness.messages[0];
    EXPECT_EQ(SendMessageW(harness.at(CarryProgress), PBM_GETPOS, 0, 0), 0);

    const varnel::testing::CommandResult carried =
        runVarnel({"carry", utf8(oldComparison), utf8(reference), "--no-backup"});
    ASSERT_EQ(carried.exitStatus, 0);
    // The carry's message gives the counts itself, once: the last line on standard error, after
    // the report.
    const std::string printed = summaryOf(carried);
    // When the text is a single line, find_last_of returns npos, and npos + 1 wraps to 0, so the
    // whole text is taken.
    const std::string carrySummary = printed.substr(printed.find_last_of('\n') + 1);
    // The second search begins one character past this hit, so a repeated summary fails the test.
    // It is skipped when the first search finds nothing.
    const std::size_t first = harness.messages[0].find(carrySummary);
    EXPECT_TRUE(!carrySummary.empty() && first != std::string::npos &&
                harness.messages[0].find(carrySummary, first + 1) == std::string::npos)
        << harness.messages[0];
    EXPECT_EQ(readBytes(newComparison), carriedNewComparison());
    EXPECT_EQ(readBytes(newComparison), readBytes(reference));
    // The suffix goes after the full name, giving 新版.exe.a.txt.BAK, and the backup holds the
    // contents from before the carry.
    EXPECT_EQ(readBytes(newComparison.u8string() + u8".BAK"), carryNewComparison());
    EXPECT_TRUE(readBytes(newComparison.u8string() + u8"_移植报告.txt").starts_with("移植的译文: 1 条\r\n"));
}
