// What each run button starts and what follows its end, a window's run host with its event
// throttle, and the topmost state around a message box.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "carry/carry_run.hpp"
#include "iniconv/ini_conversion.hpp"
#include "platform/files.hpp"
#include "run/run_frame.hpp"
#include "run/summaries.hpp"
#include "support/file_bytes.hpp"
#include "support/temp_dir.hpp"
#include "support/window_job_inputs.hpp"
#include "ui/model/event_throttle.hpp"
#include "ui/model/message_topmost.hpp"
#include "ui/model/window_model.hpp"
#include "ui/model/window_run_host.hpp"
#include "writeback/safety_copies.hpp"

using namespace varnel;
using namespace varnel::ui;
using enum ControlId;

namespace {

class RecordingHost final : public RunHost {
public:
    std::vector<std::string> messages;
    bool busy = false;

    void showInfoMessage(std::string_view text) override { messages.emplace_back(text); }
    void setProgressMaximum(std::int64_t) override {}
    void setProgressPosition(std::int64_t) override {}
    void processEvents() override {}
    void setBusyCursor(bool on) override { busy = on; }
    std::uint64_t tickCount() override { return 0; }
};

std::string pathIn(const varnel::testing::TempDir& folder, const char* name) { return (folder / name).string(); }

// Every path box names its own file, none of which exists: each engine stops on its own file.
void chooseMissingFiles(WindowModel& model, const varnel::testing::TempDir& folder) {
    model.dropped(ToIniComparisonBox, pathIn(folder, "to-ini.txt"));
    model.dropped(MergeComparisonBox, pathIn(folder, "merge.txt"));
    model.dropped(ExtractProgramBox, pathIn(folder, "extract.exe"));
    model.dropped(WriteBackProgramBox, pathIn(folder, "write-back.exe"));
    model.dropped(CarryOldBox, pathIn(folder, "carry-old.txt"));
    model.dropped(CarryNewBox, pathIn(folder, "carry-new.txt"));
}

}  // namespace

// Each job against its engine called with the model's own request: the same messages and the
// same outcome, reported on the button's tab.
TEST(JobsTest, EachRunButtonRunsItsEngineWithTheFormsRequest) {
    using Direct = std::function<RunOutcome(WindowModel&, RunHost&)>;
    struct Case {
        ControlId button;
        ControlId progressBar;
        Direct direct;
    };
    const Case cases[] = {
        {ToIniButton, ToIniProgress,
         [](WindowModel& m, RunHost& h) {
             const IniConversionRequest r = m.toIniRequest();
             return comparisonToIni(r.comparisonPath, r.iniPath, r.backupOriginal, h);
         }},
        {MergeButton, MergeProgress,
         [](WindowModel& m, RunHost& h) {
             const IniConversionRequest r = m.mergeRequest();
             return iniToComparison(r.comparisonPath, r.iniPath, r.backupOriginal, h);
         }},
        {ExtractButton, ExtractProgress,
         [](WindowModel& m, RunHost& h) { return runExtraction(m.extractionRequest(), h); }},
        {WriteBackButton, WriteBackProgress,
         [](WindowModel& m, RunHost& h) { return runWriteBack(m.writeBackOptions(), h); }},
        {TestRunButton, WriteBackProgress,
         [](WindowModel& m, RunHost& h) { return testRunProgramFile(m.testRunProgram(), h); }},
        {RestoreButton, WriteBackProgress,
         [](WindowModel& m, RunHost& h) {
             const RestoreRequest r = m.restoreRequest();
             return restoreProgramFile(r.programPath, r.undoCopyPath, h);
         }},
        {CarryButton, CarryProgress,
         [](WindowModel& m, RunHost& h) { return carryTranslations(m.carryRequest(), h).outcome; }},
    };
    std::set<std::string> messages;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(controlSpec(c.button).caption));
        varnel::testing::TempDir folder;
        WindowModel model;
        chooseMissingFiles(model, folder);
        const WindowJob job = model.job(c.button);
        ASSERT_TRUE(job);
        EXPECT_EQ(job.progressBar, c.progressBar);
        EXPECT_EQ(job.focusButton, c.button == ExtractButton);

        RecordingHost viaJob, direct;
        const RunOutcome outcome = job.run(viaJob);
        const RunOutcome expected = c.direct(model, direct);
        ASSERT_EQ(viaJob.messages.size(), 1u);
        EXPECT_EQ(viaJob.messages, direct.messages);
        EXPECT_EQ(outcome.completed, expected.completed);
        EXPECT_EQ(outcome.stopReason, expected.stopReason);
        EXPECT_EQ(outcome.message, expected.message);
        messages.insert(outcome.message);
        EXPECT_TRUE(model.jobFinished(c.button, outcome).changed.empty() || c.button == WriteBackButton);
    }
    // Seven different stops: a button that ran another's engine would not pass unseen.
    EXPECT_EQ(messages.size(), std::size(cases));
}

// The engine shows its completion before it returns the counts: the box waits for them, and
// the bar stays where the run left it until the box is closed. Stops, and jobs without counts,
// show their message as it comes.
TEST(JobsTest, ACompletionShowsTheCountsUnderItsMessageWithTheBarWhereTheRunLeftIt) {
    class SteppingHost final : public RunHost {
    public:
        std::vector<std::string> steps;
        void showInfoMessage(std::string_view text) override { steps.push_back("box " + std::string(text)); }
        void setProgressMaximum(std::int64_t maximum) override { steps.push_back("of " + std::to_string(maximum)); }
        void setProgressPosition(std::int64_t position) override { steps.push_back("at " + std::to_string(position)); }
        void processEvents() override {}
        void setBusyCursor(bool busy) override { steps.push_back(busy ? "busy" : "normal"); }
        std::uint64_t tickCount() override { return 0; }
    };
    struct Case {
        const char* name;
        bool completes;
        bool counted;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"completed", true, true, {"busy", "of 4", "at 4", "normal", "box done\n\n7 counted", "at 0"}},
        {"stopped", false, true, {"busy", "of 4", "at 4", "box stopped", "at 0", "normal"}},
        {"without counts", true, false, {"busy", "of 4", "at 4", "box done", "at 0", "normal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowJob job;
        job.engine = [&c](RunHost& host) {
            RunOutcome outcome;
            {
                RunFrame frame(host);
                host.setProgressMaximum(4);
                host.setProgressPosition(4);
                outcome = c.completes ? frame.complete("done") : frame.stop(StopReason::ReadFailed, "stopped");
            }
            outcome.counts.entriesWritten = 7;
            return outcome;
        };
        if (c.counted)
            job.summary = [](const RunCounts& counts) { return std::to_string(counts.entriesWritten) + " counted"; };
        SteppingHost host;
        const RunOutcome outcome = job.run(host);
        EXPECT_EQ(host.steps, c.steps);
        EXPECT_EQ(outcome.message, c.completes ? "done" : "stopped");  // the engine's own message
    }
}

// Each job on files it completes on: the box shows the engine's message, a blank line and the
// command line's summary of the counts the engine returned.
TEST(JobsTest, EachCompletedJobShowsTheCommandLinesSummaryUnderItsMessage) {
    using varnel::testing::entry;
    using varnel::testing::helloOffset;
    using varnel::testing::openOffset;
    using Summary = std::string (*)(const RunCounts&);
    struct Case {
        ControlId button;
        Summary summary;  // none: the message stands alone
        std::function<void(WindowModel&, const varnel::testing::TempDir&)> choose;
    };
    const auto write = [](const std::string& path, const std::string& bytes) {
        varnel::testing::writeBytes(pathFromUtf8(path), bytes);
    };
    const std::string translated =
        entry(helloOffset, "Hello world", "Hallo Welt") + entry(openOffset, "Open file", "Open file");
    const Case cases[] = {
        {ExtractButton, extractSummary,
         [&](WindowModel& m, const varnel::testing::TempDir& folder) {
             write(pathIn(folder, "a.exe"), varnel::testing::sampleProgram());
             m.dropped(ExtractProgramBox, pathIn(folder, "a.exe"));
             m.select(SearchModeList, 1);  // "ASCII[全部]"
         }},
        {WriteBackButton, writeBackSummary,
         [&](WindowModel& m, const varnel::testing::TempDir& folder) {
             write(pathIn(folder, "a.exe"), varnel::testing::sampleProgram());
             write(pathIn(folder, "a.exe.a.txt"), translated);
             m.dropped(WriteBackProgramBox, pathIn(folder, "a.exe"));
         }},
        {ToIniButton, nullptr,
         [&](WindowModel& m, const varnel::testing::TempDir& folder) {
             write(pathIn(folder, "a.txt"), translated);
             m.dropped(ToIniComparisonBox, pathIn(folder, "a.txt"));
         }},
        {MergeButton, fromIniSummary,
         [&](WindowModel& m, const varnel::testing::TempDir& folder) {
             write(pathIn(folder, "a.txt"), translated);
             write(pathIn(folder, "a.ini"), std::to_string(openOffset) + "=Datei öffnen\r\n99=unused\r\n");
             m.dropped(MergeComparisonBox, pathIn(folder, "a.txt"));
         }},
        // The carry's own message gives its counts already.
        {CarryButton, nullptr,
         [&](WindowModel& m, const varnel::testing::TempDir& folder) {
             write(pathIn(folder, "old.txt"), varnel::testing::carryOldComparison());
             write(pathIn(folder, "new.txt"), varnel::testing::carryNewComparison());
             m.dropped(CarryOldBox, pathIn(folder, "old.txt"));
             m.dropped(CarryNewBox, pathIn(folder, "new.txt"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(controlSpec(c.button).caption));
        varnel::testing::TempDir folder;
        WindowModel model;
        c.choose(model, folder);
        const WindowJob job = model.job(c.button);
        RecordingHost host;
        const RunOutcome outcome = job.run(host);
        model.jobFinished(c.button, outcome);
        ASSERT_TRUE(outcome.completed) << outcome.message;
        const std::string expected = c.summary ? outcome.message + "\n\n" + c.summary(outcome.counts) : outcome.message;
        EXPECT_EQ(host.messages, std::vector<std::string>{expected});
        if (c.button == CarryButton) {
            EXPECT_NE(outcome.message.find(carrySummary(outcome.counts)), std::string::npos);
        }
    }
}

TEST(JobsTest, OtherControlsStartNothing) {
    WindowModel model;
    for (ControlId id : {ExtractProgramBrowse, PureEnglishBox, SearchModeList, ExtractProgress, AboutItem, None}) {
        SCOPED_TRACE(static_cast<int>(id));
        const WindowJob job = model.job(id);
        EXPECT_FALSE(job);
        EXPECT_TRUE(job.changed.empty());
    }
    EXPECT_TRUE(model.closeRequested());  // no run counted
}

TEST(JobsTest, AnExtractionSettlesTheNumberBoxesBeforeItTakesItsRequest) {
    WindowModel model;
    model.setText(EnglishLengthBox, "0");  // being typed: empty
    const WindowJob job = model.job(ExtractButton);
    EXPECT_TRUE(job.changed.contains(EnglishLengthBox));
    EXPECT_EQ(model.text(EnglishLengthBox), "1");
    EXPECT_EQ(model.extractionRequest().options.minLength, 1);
}

// The job keeps the program it was started on: a program chosen during the run gets no "测试"
// or "还原" (the rule itself: FilesTest).
TEST(JobsTest, AWriteBackDisablesItsButtonUntilItEndsAndOffersTestAndRestoreForItsOwnProgram) {
    WindowModel model;
    model.dropped(WriteBackProgramBox, "/w/a.exe");
    RunOutcome completed;
    completed.completed = true;
    for (const bool otherProgramDuringRun : {true, false}) {
        SCOPED_TRACE(otherProgramDuringRun);
        EXPECT_TRUE(model.job(WriteBackButton).changed.contains(WriteBackButton));
        EXPECT_FALSE(model.state(WriteBackButton).enabled);
        if (otherProgramDuringRun) model.dropped(WriteBackProgramBox, "/w/b.exe");
        const JobEnd end = model.jobFinished(WriteBackButton, completed);
        EXPECT_TRUE(end.changed.contains(WriteBackButton) && model.state(WriteBackButton).enabled);
        EXPECT_EQ(end.changed.contains(RestoreButton), !otherProgramDuringRun);
        EXPECT_EQ(model.state(RestoreButton).enabled, !otherProgramDuringRun);
        EXPECT_FALSE(end.closeWindow);
    }
}

// A job inside another's message box: the close waits for the outer job's end.
TEST(JobsTest, ACloseAskedForDuringJobsHappensAtTheLastJobsEnd) {
    WindowModel model;
    const WindowJob outer = model.job(ToIniButton);
    const WindowJob inner = model.job(CarryButton);
    EXPECT_TRUE(model.runInProgress());
    EXPECT_FALSE(model.closeRequested());
    EXPECT_FALSE(model.jobFinished(CarryButton, {}).closeWindow);
    EXPECT_TRUE(model.jobFinished(ToIniButton, {}).closeWindow);
    EXPECT_FALSE(model.runInProgress());
}

TEST(JobsTest, AJobThatRunsOutOfMemoryStopsAndSaysSo) {
    struct Case {
        const char* name;
        std::function<void()> failure;
    };
    const Case cases[] = {
        {"no memory", [] { throw std::bad_alloc(); }},
        {"no thread", [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowJob job;
        job.engine = [&c](RunHost& host) -> RunOutcome {
            host.setBusyCursor(true);
            host.setBusyCursor(false);  // as the run's frame unwinds
            c.failure();
            return {};
        };
        RecordingHost host;
        const RunOutcome outcome = job.run(host);
        EXPECT_FALSE(outcome.completed);
        EXPECT_EQ(outcome.stopReason, StopReason::OutOfMemory);
        EXPECT_EQ(host.messages, std::vector<std::string>{std::string(outOfMemoryMessage)});
    }
}

TEST(EventThrottleTest, HandlesEventsAtMostOncePerIntervalFromTheLastHandling) {
    EventThrottle throttle;
    EXPECT_TRUE(throttle.due(0));  // the first call, whatever the clock says
    EXPECT_TRUE(throttle.due(1000));
    throttle.handled(1000);
    struct Case {
        std::uint64_t now;
        bool due;
    };
    for (const Case& c : {Case{1000, false}, Case{1014, false}, Case{1015, true}, Case{5000, true}}) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(throttle.due(c.now), c.due);
    }
    throttle.handled(1020);  // a slow handling: the interval counts from its end
    EXPECT_FALSE(throttle.due(1030));
    EXPECT_TRUE(throttle.due(1035));
}

// A window's host: the pointer is the normal one over a message box, and back to busy after it.
TEST(WindowRunHostTest, ShowsTheMessageBoxWithTheNormalPointerAndEachCursorChangeOnce) {
    class Host final : public WindowRunHost {
    public:
        std::vector<std::string> steps;
        ~Host() override { setBusyCursor(false); }

    private:
        void showMessageBox(std::string_view text) override { steps.push_back("box " + std::string(text)); }
        void showBusyCursor(bool busy) override { steps.push_back(busy ? "busy" : "normal"); }
        void showProgressMaximum(int maximum) override { steps.push_back("of " + std::to_string(maximum)); }
        void showProgressPosition(int position) override { steps.push_back("at " + std::to_string(position)); }
        void handleEvents() override { steps.push_back("events"); }
    };
    Host host;
    host.showInfoMessage("a");
    host.setBusyCursor(true);
    host.setBusyCursor(true);
    host.setProgressMaximum(0);  // an empty bar, not a "busy" one
    host.setProgressPosition(5);
    host.processEvents();  // the first call handles events
    host.showInfoMessage("b");
    host.setBusyCursor(false);
    host.setBusyCursor(false);
    const std::vector<std::string> expected = {"box a",  "busy",  "of 1", "at 1",  "events",
                                               "normal", "box b", "busy", "normal"};
    EXPECT_EQ(host.steps, expected);
}

TEST(MessageTopmostTest, ATopmostWindowDropsItsTopmostStateOnlyWhileTheBoxIsUp) {
    for (const bool topmost : {true, false}) {
        SCOPED_TRACE(topmost);
        bool windowTopmost = topmost;
        std::vector<std::string> steps;
        showMessageWithTopmostDropped(
            windowTopmost,
            [&](bool on) {
                windowTopmost = on;
                steps.push_back(on ? "topmost" : "not topmost");
            },
            [&] { steps.push_back(windowTopmost ? "box under a topmost window" : "box"); });
        const std::vector<std::string> expected =
            topmost ? std::vector<std::string>{"not topmost", "box", "topmost"} : std::vector<std::string>{"box"};
        EXPECT_EQ(steps, expected);
        EXPECT_EQ(windowTopmost, topmost);
    }
}
