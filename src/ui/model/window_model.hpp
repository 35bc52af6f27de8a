#pragma once

#include <array>
#include <bitset>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "carry/carry_run.hpp"
#include "cat/cat_formats.hpp"
#include "extraction/extraction_run.hpp"
#include "run/run_host.hpp"
#include "ui/model/file_choosing.hpp"
#include "ui/model/form.hpp"
#include "ui/model/option_values.hpp"
#include "ui/model/resource_languages.hpp"
#include "writeback/undo_copy.hpp"
#include "writeback/writeback_run.hpp"

namespace varnel::ui {

// What a view shows of one control.
struct ControlState {
    std::string text;  // an edit box's contents; the caption of anything else
    bool checked = false;
    bool enabled = true;
    bool visible = true;             // shown whenever its tab is
    int currentIndex = -1;           // a drop-down list's entry, a tab control's page
    std::vector<std::string> items;  // a drop-down list's entries
};

// The controls an event changed: a view shows their new state and nothing else.
class ChangedControls {
public:
    void add(ControlId id) { ids_.set(indexOf(id)); }
    bool contains(ControlId id) const { return ids_.test(indexOf(id)); }
    bool empty() const { return ids_.none(); }
    ChangedControls& operator|=(const ChangedControls& other) {
        ids_ |= other.ids_;
        return *this;
    }
    // In form order.
    std::vector<ControlId> ids() const;

private:
    std::bitset<controlCount> ids_;
};

// The "转为 ini 格式" and "写回Varnel文件" runs.
struct IniConversionRequest {
    std::string comparisonPath, iniPath;
    bool backupOriginal = true;
    // The tab's format list: none for ini, else the exchange format the second path is in.
    std::optional<CatFormat> format;
};

struct RestoreRequest {
    std::string programPath;
    std::filesystem::path undoCopyPath;  // empty: this window has made no undo copy
};

// What a run button starts: its engine, with the request taken from the form at the click.
struct WindowJob {
    std::function<RunOutcome(RunHost&)> engine;  // empty: the control starts no run
    // The run's counts in words, shown under its completion message; empty: a job without counts.
    std::function<std::string(const RunCounts&)> summary;
    ControlId progressBar = ControlId::None;  // the bar of the button's tab, where the run reports
    // Taking the request changed these; the view shows them before the run.
    ChangedControls changed;
    // The button takes the focus before the run, as a click gives it.
    bool focusButton = false;

    explicit operator bool() const { return static_cast<bool>(engine); }
    // Runs the engine; one that runs out of memory is stopped and says so through the host (its
    // memory is back by then, and the busy cursor off). A completion is shown with the summary of
    // the counts the engine returns, the progress bar where the run left it until the box closes.
    RunOutcome run(RunHost& host) const;
};

// What follows a run.
struct JobEnd {
    ChangedControls changed;
    bool closeWindow = false;  // a close asked for while runs worked: the window closes now
};

// The main window without a toolkit: the state of every control, the rules that tie them
// together, and the engine requests they make. A view feeds it the user's events and shows the
// controls each event reports changed. Setting a control to what it already holds changes
// nothing, so that a view's own change signals, raised while it shows a change, end there.
class WindowModel {
public:
    // Every control as the form starts. `languages` lists a program's resource languages for
    // "资源字串"; without it the list offers only its fixed entries.
    explicit WindowModel(ResourceLanguageLister languages = {});

    const ControlState& state(ControlId id) const { return states_[indexOf(id)]; }
    const std::string& text(ControlId id) const { return state(id).text; }
    bool checked(ControlId id) const { return state(id).checked; }
    const OptionValues& values() const { return values_; }
    SearchMode searchMode() const;
    bool nonVaMode() const { return !isVaMode(searchMode()); }
    WriteMethod writeMethod() const {
        return static_cast<WriteMethod>(state(ControlId::WriteBackMethodList).currentIndex);
    }
    bool unicodeWriteBack() const { return writeMethod() == WriteMethod::Unicode; }

    // ---- events from a view ----
    // A disabled control takes none: it is reported, so that the view shows the model's state again.

    // Text typed into an edit box (UTF-8). A number box or range box may correct it; the id is
    // then reported even when the box holds what it held before.
    ChangedControls setText(ControlId id, std::string_view text);
    ChangedControls setChecked(ControlId id, bool checked);
    // A drop-down list's entry or a tab control's page.
    ChangedControls select(ControlId id, int index);
    // A number box settles when the focus leaves it.
    ChangedControls focusLost(ControlId id);
    // Files dropped or a path pasted on a path box: full paths, CR LF between them.
    ChangedControls dropped(ControlId box, std::string_view pathsText);
    // The answer of a browse button's dialog: the chosen path, or none when it was cancelled.
    ChangedControls fileChosen(ControlId browse, const std::optional<std::string>& path);
    // The dialog a browse button opens.
    static const FileDialogSpec& dialogFor(ControlId browse);
    // As above, for the format the browse button's tab has chosen in its format list.
    const FileDialogSpec& fileDialogFor(ControlId browse) const;
    // The format list of a tab: none for "ini".
    std::optional<CatFormat> exchangeFormat(ControlId list) const;

    // ---- runs ----
    // A view runs a button's job with a host of its own: job(button), show its changes, run it,
    // then jobFinished(button, outcome). The requests below are the pieces a job is made of.

    // The run `button` starts, counted as under way until jobFinished; an empty job for any
    // other control.
    WindowJob job(ControlId button);
    // After a job that was not empty.
    JobEnd jobFinished(ControlId button, const RunOutcome& outcome);
    bool runInProgress() const { return runsInProgress_ > 0; }

    IniConversionRequest toIniRequest() const;
    IniConversionRequest mergeRequest() const;
    // The number boxes settle as when they lose the focus, so that an extraction never reads a
    // value being typed; settling a settled box changes nothing.
    ChangedControls settleMinimumLengths();
    ExtractionRequest extractionRequest() const;
    // The first write-back claims this window's undo-copy name, kept until the window closes.
    WriteBackOptions writeBackOptions();
    ChangedControls writeBackStarted();
    // "测试" and "还原" act on the file the run wrote: enabled after a completed run only while the
    // program box still names that file.
    ChangedControls writeBackFinished(const WriteBackOptions& options, bool completed);
    std::string testRunProgram() const { return text(ControlId::WriteBackProgramBox); }
    RestoreRequest restoreRequest() const;
    // "移植翻译": the report goes beside the new comparison file.
    CarryRequest carryRequest() const;

    // ---- runs in progress and the close ----
    // A run works inside the window's event handling; closing the window under it would take
    // the window from the run, so a close asked for meanwhile waits for the last run's end.

    void runStarted() { ++runsInProgress_; }
    // Whether a close waits and is to happen now.
    bool runFinished();
    // Whether the window closes now; then its undo copy and the claim on its name go.
    bool closeRequested();

private:
    ControlState& at(ControlId id) { return states_[indexOf(id)]; }
    void setTextOf(ControlId id, std::string_view text, ChangedControls& changed);
    void setCheckedOf(ControlId id, bool checked, ChangedControls& changed);
    void setEnabledOf(ControlId id, bool enabled, ChangedControls& changed);
    void setIndexOf(ControlId id, int index, ChangedControls& changed);
    void setVisibleOf(ControlId id, bool visible, ChangedControls& changed);

    // A path that comes from a drop, a dialog or a derived name: the box's rules run even when
    // it names the path the box holds.
    void takePath(ControlId box, std::string_view path, ChangedControls& changed);
    void pathChanged(ControlId box, ChangedControls& changed);
    void pathChosen(ControlId box, ChangedControls& changed);
    // The second path of an ini tab named after its comparison file, in the tab's format.
    void deriveExchangePath(ControlId comparisonBox, ChangedControls& changed);
    void checkedChanged(ControlId id, ChangedControls& changed);
    void settle(ControlId numberBox, ChangedControls& changed);

    EncodingForm encodingForm() const;
    void show(const EncodingFormChanges& encoding, ChangedControls& changed);
    void deriveExtractionComparisonName(ChangedControls& changed);
    void deriveWriteBackComparisonName(ChangedControls& changed);
    void followWriteBackComparisonName(ChangedControls& changed);
    // The language list filled again for the chosen program, keeping its choice where it can.
    void listResourceLanguages(ChangedControls& changed);

    std::array<ControlState, controlCount> states_;
    OptionValues values_;
    ResourceLanguageLister listLanguages_;
    // The languages behind the language list's entries from firstFoundLanguageIndex on.
    std::vector<std::uint16_t> foundLanguages_;
    std::optional<UndoCopyClaim> undoCopy_;
    // The write-back under way: its button stays disabled until it ends, so there is one at most.
    std::optional<WriteBackOptions> writeBack_;
    int runsInProgress_ = 0;
    bool closeWaiting_ = false;
};

}  // namespace varnel::ui
