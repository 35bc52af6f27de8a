#include "ui/model/window_model.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "cat/cat_run.hpp"
#include "iniconv/ini_conversion.hpp"
#include "run/summaries.hpp"
#include "writeback/check_run.hpp"
#include "writeback/safety_copies.hpp"

namespace varnel::ui {
namespace {

using enum ControlId;

// A path box with its browse button, the dialog that button opens and the files a drop may bring.
struct PathRow {
    ControlId box;
    ControlId browse;
    FileDialogSpec dialog;
    std::span<const std::string_view> extensions;
};

// Drops, browse buttons and their dialogs are looked up here, so a path box without a row takes no
// drop and has no working browse button. Each box and each browse button stands in one row, as the
// lookups stop at the first match.
constexpr PathRow pathRows[] = {
    {ToIniComparisonBox, ToIniComparisonBrowse, toIniComparisonDialog, comparisonExtensions},
    {ToIniIniBox, ToIniIniBrowse, toIniIniDialog, iniExtensions},
    {MergeComparisonBox, MergeComparisonBrowse, mergeComparisonDialog, comparisonExtensions},
    {MergeIniBox, MergeIniBrowse, mergeIniDialog, iniExtensions},
    {ExtractProgramBox, ExtractProgramBrowse, programDialog, programExtensions},
    {ExtractComparisonBox, ExtractComparisonBrowse, extractComparisonDialog, comparisonExtensions},
    {WriteBackProgramBox, WriteBackProgramBrowse, programDialog, programExtensions},
    {WriteBackComparisonBox, WriteBackComparisonBrowse, writeBackComparisonDialog, comparisonExtensions},
    {CarryOldBox, CarryOldBrowse, carryOldDialog, comparisonExtensions},
    {CarryNewBox, CarryNewBrowse, carryNewDialog, comparisonExtensions},
};

// Null when the control is not a path box. The pointer goes into the static table, so it stays
// valid.
const PathRow* rowOfBox(ControlId box) {
    const auto row =
        std::find_if(std::begin(pathRows), std::end(pathRows), [box](const PathRow& r) { return r.box == box; });
    return row == std::end(pathRows) ? nullptr : row;
}

const PathRow* rowOfBrowse(ControlId browse) {
    const auto row = std::find_if(std::begin(pathRows), std::end(pathRows),
                                  [browse](const PathRow& r) { return r.browse == browse; });
    return row == std::end(pathRows) ? nullptr : row;
}

// Parallel to multiByteClasses: checkedChanged, encodingForm and show use a position in one as a
// position in the other. Reordering only one of them would make a click on a box select another
// box's class.
constexpr std::array<ControlId, 3> multiByteBoxes = {Gb2312Box, GbkBox, Big5Box};

bool isProgramBox(ControlId box) { return box == ExtractProgramBox || box == WriteBackProgramBox; }

// Drops other characters wherever they stand, while minimumLengthValue stops at the first one:
// "1a2" becomes "12" here but would count as 1 there.
std::string digitsOf(std::string_view text) {
    std::string digits;
    std::copy_if(text.begin(), text.end(), std::back_inserter(digits), [](char c) { return c >= '0' && c <= '9'; });
    return digits;
}

// The answer to a refused event: the state is untouched, but the view has to replace what the user
// just entered.
ChangedControls only(ControlId id) {
    ChangedControls changed;
    changed.add(id);
    return changed;
}

}  // namespace

std::vector<ControlId> ChangedControls::ids() const {
    std::vector<ControlId> result;
    for (std::size_t index = 0; index < controlCount; ++index)
        if (ids_.test(index)) result.push_back(static_cast<ControlId>(index));
    return result;
}

WindowModel::WindowModel(ResourceLanguageLister languages) : listLanguages_(std::move(languages)) {
    for (const ControlSpec& spec : mainWindowForm()) {
        ControlState& state = at(spec.id);
        state.text = spec.caption;
        state.checked = spec.checked;
        state.enabled = spec.enabled;
        state.visible = spec.visible;
        state.currentIndex = spec.currentIndex;
        state.items.assign(spec.items.begin(), spec.items.end());
    }
    values_.minLength = minimumLengthValue(text(EnglishLengthBox));
}

SearchMode WindowModel::searchMode() const { return static_cast<SearchMode>(state(SearchModeList).currentIndex); }

// ---- state changes ----

void WindowModel::setTextOf(ControlId id, std::string_view text, ChangedControls& changed) {
    // After the constructor, control states change only through these four setters, so an id is
    // added just for a real difference.
    if (at(id).text == text) return;
    at(id).text = text;
    changed.add(id);
}

void WindowModel::setCheckedOf(ControlId id, bool checked, ChangedControls& changed) {
    if (at(id).checked == checked) return;
    at(id).checked = checked;
    changed.add(id);
}

void WindowModel::setEnabledOf(ControlId id, bool enabled, ChangedControls& changed) {
    if (at(id).enabled == enabled) return;
    at(id).enabled = enabled;
    changed.add(id);
}

// Runs none of the rules in select. That lets followWriteBackComparisonName move the method list
// without deriving a new name, which would in turn set the list again.
void WindowModel::setIndexOf(ControlId id, int index, ChangedControls& changed) {
    if (at(id).currentIndex == index) return;
    at(id).currentIndex = index;
    changed.add(id);
}

void WindowModel::setVisibleOf(ControlId id, bool visible, ChangedControls& changed) {
    if (at(id).visible == visible) return;
    at(id).visible = visible;
    changed.add(id);
}

// ---- events ----

ChangedControls WindowModel::setText(ControlId id, std::string_view text) {
    const ControlKind kind = controlSpec(id).kind;
    // For the other kinds the text is a caption, which typed input must not replace.
    if (kind != ControlKind::PathBox && kind != ControlKind::NumberBox && kind != ControlKind::RangeBox) return {};
    // Tested before the enabled state, so that the signal a view raises while showing a change in
    // a disabled box ends here instead of being reported again.
    if (state(id).text == text) return {};
    if (!state(id).enabled) return only(id);

    ChangedControls changed;
    if (kind == ControlKind::NumberBox || kind == ControlKind::RangeBox) {
        // Both take digits only; a range bound is an entry number, that is a file offset, with no
        // int limit. A minimum length: "0" empties the box and anything above the limit becomes
        // the limit.
        std::string digits = digitsOf(text);
        if (kind == ControlKind::NumberBox)
            if (const auto corrected = correctedMinimumLengthText(digits)) digits = *corrected;
        setTextOf(id, digits, changed);
        // With "12" in the box, typing "12a" leaves the model unchanged and setTextOf adds
        // nothing, yet the view shows "12a" and needs the id to go back to "12".
        if (digits != text) changed.add(id);
    } else {
        setTextOf(id, text, changed);
        // Typing runs pathChanged but not pathChosen, so other names are not derived anew at every
        // keystroke.
        pathChanged(id, changed);
    }
    return changed;
}

ChangedControls WindowModel::setChecked(ControlId id, bool checked) {
    if (state(id).checked == checked) return {};
    if (!state(id).enabled) return only(id);
    ChangedControls changed;
    // Stored before the rules run, because they read the new state back through checked() and
    // encodingForm().
    setCheckedOf(id, checked, changed);
    checkedChanged(id, changed);
    return changed;
}

ChangedControls WindowModel::select(ControlId id, int index) {
    const ControlSpec& spec = controlSpec(id);
    const bool list = spec.kind == ControlKind::DropDownList;
    if (!list && spec.kind != ControlKind::TabControl) return {};
    if (state(id).currentIndex == index) return {};
    if (index < 0 || (list && static_cast<std::size_t>(index) >= state(id).items.size()) || !state(id).enabled)
        return only(id);

    ChangedControls changed;
    setIndexOf(id, index, changed);
    if (id == SearchModeList) {
        // The overlap filter means something only to the VA methods; disabling keeps its check mark.
        setEnabledOf(OverlapFilterBox, !nonVaMode(), changed);
        const bool resources = searchMode() == SearchMode::Resources;
        setVisibleOf(OverlapFilterBox, !resources, changed);
        setVisibleOf(ResourceLanguageList, resources, changed);
        if (resources) listResourceLanguages(changed);
        deriveExtractionComparisonName(changed);
    } else if (id == ToIniFormatList) {
        deriveExchangePath(ToIniComparisonBox, changed);
    } else if (id == MergeFormatList) {
        deriveExchangePath(MergeComparisonBox, changed);
    } else if (id == WriteBackMethodList) {
        setTextOf(LengthMarkerBox, unicodeWriteBack() ? lengthMarkerCaptionUnicode : lengthMarkerCaptionAscii, changed);
        deriveWriteBackComparisonName(changed);
    }
    return changed;
}

ChangedControls WindowModel::focusLost(ControlId id) {
    ChangedControls changed;
    if (controlSpec(id).kind == ControlKind::NumberBox) settle(id, changed);
    return changed;
}

ChangedControls WindowModel::dropped(ControlId box, std::string_view pathsText) {
    const PathRow* row = rowOfBox(box);
    if (!row || !state(box).enabled) return {};
    const std::string_view path = firstDroppedPath(pathsText);
    // The ini rows take the files of the format their tab has chosen.
    std::span<const std::string_view> extensions = row->extensions;
    if (box == ToIniIniBox || box == MergeIniBox) {
        const std::optional<CatFormat> format = exchangeFormat(box == ToIniIniBox ? ToIniFormatList : MergeFormatList);
        if (format)
            extensions = *format == CatFormat::Po ? std::span<const std::string_view>(poExtensions)
                                                  : std::span<const std::string_view>(xliffExtensions);
    }
    if (!hasAcceptedExtension(path, extensions)) return {};
    ChangedControls changed;
    takePath(box, path, changed);
    pathChosen(box, changed);
    return changed;
}

// A cancelled dialog changes nothing for most boxes. For a program box that is not empty it still
// derives the comparison name, which replaces one typed by hand.
ChangedControls WindowModel::fileChosen(ControlId browse, const std::optional<std::string>& path) {
    const PathRow* row = rowOfBrowse(browse);
    if (!row) return {};
    ChangedControls changed;
    // Choosing the program that is there already keeps "测试" and "还原" as they are.
    if (path && !(row->box == WriteBackProgramBox && *path == text(row->box))) takePath(row->box, *path, changed);
    // A program's comparison name is derived again also after a cancelled dialog.
    if (path || isProgramBox(row->box)) pathChosen(row->box, changed);
    return changed;
}

const FileDialogSpec& WindowModel::dialogFor(ControlId browse) {
    const PathRow* row = rowOfBrowse(browse);
    // A reference has to name something, so a control that is no browse button gets programDialog.
    return row ? row->dialog : programDialog;
}

const FileDialogSpec& WindowModel::fileDialogFor(ControlId browse) const {
    if (browse == ToIniIniBrowse || browse == MergeIniBrowse) {
        const bool toIni = browse == ToIniIniBrowse;
        const std::optional<CatFormat> format = exchangeFormat(toIni ? ToIniFormatList : MergeFormatList);
        if (format == CatFormat::Xliff) return toIni ? toXliffDialog : fromXliffDialog;
        if (format == CatFormat::Po) return toIni ? toPoDialog : fromPoDialog;
    }
    return dialogFor(browse);
}

std::optional<CatFormat> WindowModel::exchangeFormat(ControlId list) const {
    switch (state(list).currentIndex) {
        case 1: return CatFormat::Xliff;
        case 2: return CatFormat::Po;
        default: return std::nullopt;
    }
}

// ---- the rules ----

void WindowModel::takePath(ControlId box, std::string_view path, ChangedControls& changed) {
    setTextOf(box, path, changed);
    // Runs even if the text stayed the same: dropping the same program again still disables "测试"
    // and "还原", and deriving the same write-back name still brings the method list back in line
    // with it.
    pathChanged(box, changed);
}

void WindowModel::pathChanged(ControlId box, ChangedControls& changed) {
    if (box == WriteBackProgramBox) {
        setEnabledOf(TestRunButton, false, changed);
        setEnabledOf(RestoreButton, false, changed);
    } else if (box == WriteBackComparisonBox) {
        followWriteBackComparisonName(changed);
    } else if (box == ExtractProgramBox && searchMode() == SearchMode::Resources) {
        listResourceLanguages(changed);
    }
}

// After a path was dropped on or chosen for `box`: the names derived from it.
void WindowModel::pathChosen(ControlId box, ChangedControls& changed) {
    switch (box) {
        case ToIniComparisonBox:
        case MergeComparisonBox: deriveExchangePath(box, changed); break;
        case ExtractProgramBox: deriveExtractionComparisonName(changed); break;
        case WriteBackProgramBox: deriveWriteBackComparisonName(changed); break;
        default: break;
    }
}

void WindowModel::checkedChanged(ControlId id, ChangedControls& changed) {
    switch (id) {
        case PureEnglishBox: show(onPureEnglishBoxChanged(values_, encodingForm()), changed); break;
        case Gb2312Box:
        case GbkBox:
        case Big5Box: {
            // The case labels are exactly the entries of multiByteBoxes, so the search always
            // succeeds and the index stays in range.
            const auto box = std::find(multiByteBoxes.begin(), multiByteBoxes.end(), id);
            const auto changedClass = multiByteClasses[static_cast<std::size_t>(box - multiByteBoxes.begin())];
            show(onMultiByteBoxChanged(values_, changedClass, encodingForm()), changed);
            break;
        }
        case WholeSentenceBox:
            // A whole sentence is replaced as it is: no padding, no length marker to adjust.
            setEnabledOf(PadWithSpacesBox, !checked(WholeSentenceBox), changed);
            setEnabledOf(LengthMarkerBox, !checked(WholeSentenceBox), changed);
            break;
        case RangeBox:
            // Only the enabled state follows the check mark; the bounds already typed stay for the
            // next time.
            setEnabledOf(RangeMinBox, checked(RangeBox), changed);
            setEnabledOf(RangeMaxBox, checked(RangeBox), changed);
            setTextOf(WriteBackButton, checked(RangeBox) ? writeBackRangeCaption : writeBackAllCaption, changed);
            break;
        default: break;
    }
}

void WindowModel::settle(ControlId numberBox, ChangedControls& changed) {
    // An empty box counts as 0 and becomes "1" before minLength is read below, so a settled
    // minimum is at least 1. "00" ends the same way.
    if (minimumLengthValue(text(numberBox)) <= 0) setTextOf(numberBox, "1", changed);
    // Only the box of the current text scope feeds minLength. A number in the other box waits
    // until a click on an encoding box switches the scope, when encodingForm hands it over.
    const ControlId inForce = values_.textScope == TextScope::EnglishOnly ? EnglishLengthBox : MixedLengthBox;
    if (numberBox == inForce) values_.minLength = minimumLengthValue(text(numberBox));
}

EncodingForm WindowModel::encodingForm() const {
    EncodingForm form;
    form.pureEnglishChecked = checked(PureEnglishBox);
    for (std::size_t index = 0; index < multiByteBoxes.size(); ++index)
        form.multiByteChecked[index] = checked(multiByteBoxes[index]);
    // Read without settling, so a box that is still empty gives 0 and a click can put that into
    // values_.minLength until the box is settled.
    form.englishLengthValue = minimumLengthValue(text(EnglishLengthBox));
    form.mixedLengthValue = minimumLengthValue(text(MixedLengthBox));
    return form;
}

void WindowModel::show(const EncodingFormChanges& encoding, ChangedControls& changed) {
    for (std::size_t index = 0; index < multiByteBoxes.size(); ++index)
        if (encoding.multiByteEnabled[index])
            setEnabledOf(multiByteBoxes[index], *encoding.multiByteEnabled[index], changed);
    // The condition asks whether the optional holds a value, not what it is: a held false must
    // still disable the box.
    if (encoding.garbageFilterEnabled) setEnabledOf(GarbageFilterBox, *encoding.garbageFilterEnabled, changed);
}

void WindowModel::deriveExtractionComparisonName(ChangedControls& changed) {
    const std::string& program = text(ExtractProgramBox);
    // Without a program there is nothing to derive from, and the comparison box keeps what it
    // holds.
    if (program.empty()) return;
    takePath(ExtractComparisonBox, derivedComparisonPath(program, searchMode()), changed);
}

void WindowModel::deriveExchangePath(ControlId comparisonBox, ChangedControls& changed) {
    const std::string& comparison = text(comparisonBox);
    const bool toIni = comparisonBox == ToIniComparisonBox;
    if (comparison.empty()) return;  // a format chosen before the comparison file names nothing
    const std::optional<CatFormat> format = exchangeFormat(toIni ? ToIniFormatList : MergeFormatList);
    takePath(toIni ? ToIniIniBox : MergeIniBox,
             format ? derivedCatPath(comparison, *format) : derivedIniPath(comparison), changed);
}

void WindowModel::deriveWriteBackComparisonName(ChangedControls& changed) {
    const std::string& program = text(WriteBackProgramBox);
    if (program.empty()) return;
    takePath(WriteBackComparisonBox, derivedWriteBackComparisonPath(program, writeMethod()), changed);
}

// The comparison file's name tells the write-back method and the length-marker box; set from
// here, the method list renames nothing.
void WindowModel::followWriteBackComparisonName(ChangedControls& changed) {
    const WriteBackSettings settings = writeBackSettingsForComparisonPath(text(WriteBackComparisonBox));
    setIndexOf(WriteBackMethodList, static_cast<int>(settings.method), changed);
    setCheckedOf(LengthMarkerBox, settings.adjustLengthMarker, changed);
    setTextOf(LengthMarkerBox,
              settings.method == WriteMethod::Unicode ? lengthMarkerCaptionUnicode : lengthMarkerCaptionAscii, changed);
}

void WindowModel::listResourceLanguages(ChangedControls& changed) {
    std::vector<std::uint16_t> found;
    const std::string& program = text(ExtractProgramBox);
    if (!program.empty() && listLanguages_) {
        try {
            found = listLanguages_(program);
        } catch (const std::exception&) {
            found.clear();  // an unreadable program offers the fixed entries alone
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());

    // A language chosen before stays chosen while the new program has it.
    int index = state(ResourceLanguageList).currentIndex;
    if (index >= firstFoundLanguageIndex) {
        const std::uint16_t chosen = foundLanguages_[static_cast<std::size_t>(index - firstFoundLanguageIndex)];
        const auto kept = std::find(found.begin(), found.end(), chosen);
        index = kept == found.end() ? 0 : firstFoundLanguageIndex + static_cast<int>(kept - found.begin());
    }
    std::vector<std::string> items(fixedLanguageItems.begin(), fixedLanguageItems.end());
    for (std::uint16_t language : found) items.push_back(languageItem(language));
    foundLanguages_ = std::move(found);
    if (at(ResourceLanguageList).items != items) {
        at(ResourceLanguageList).items = std::move(items);
        changed.add(ResourceLanguageList);
    }
    setIndexOf(ResourceLanguageList, index, changed);
}

// ---- runs ----

IniConversionRequest WindowModel::toIniRequest() const {
    return {text(ToIniComparisonBox), text(ToIniIniBox), checked(BackupOriginalItem), exchangeFormat(ToIniFormatList)};
}

IniConversionRequest WindowModel::mergeRequest() const {
    return {text(MergeComparisonBox), text(MergeIniBox), checked(BackupOriginalItem), exchangeFormat(MergeFormatList)};
}

ChangedControls WindowModel::settleMinimumLengths() {
    ChangedControls changed;
    settle(EnglishLengthBox, changed);
    settle(MixedLengthBox, changed);
    return changed;
}

ExtractionRequest WindowModel::extractionRequest() const {
    ExtractionRequest request;
    ExtractionOptions& options = request.options;
    options.programPath = text(ExtractProgramBox);
    options.comparisonPath = text(ExtractComparisonBox);
    options.searchMode = searchMode();
    options.nonVaMode = nonVaMode();
    options.filterOverlaps = checked(OverlapFilterBox);
    options.filterGarbage = checked(GarbageFilterBox);
    options.textScope = values_.textScope;
    options.minLength = values_.minLength;
    options.rejectPureEnglish = values_.rejectPureEnglish;
    options.multiByteClass = values_.multiByteClass;
    options.escapeQuotes = checked(EscapeQuotesBox);
    if (options.searchMode == SearchMode::Resources) {
        const int language = state(ResourceLanguageList).currentIndex;
        if (language == allLanguagesIndex)
            options.allLanguages = true;
        else if (language >= firstFoundLanguageIndex)
            options.language = foundLanguages_[static_cast<std::size_t>(language - firstFoundLanguageIndex)];
    }
    request.boxes.pureEnglish = checked(PureEnglishBox);
    request.boxes.gb2312Extended = checked(Gb2312Box);
    request.boxes.gbk = checked(GbkBox);
    request.boxes.big5 = checked(Big5Box);
    request.backupOriginal = checked(BackupOriginalItem);
    return request;
}

WriteBackOptions WindowModel::writeBackOptions() {
    WriteBackOptions options;
    options.programPath = text(WriteBackProgramBox);
    options.comparisonPath = text(WriteBackComparisonBox);
    options.padWithSpaces = checked(PadWithSpacesBox);
    options.wholeSentence = checked(WholeSentenceBox);
    options.adjustLengthMarker = checked(LengthMarkerBox);
    options.useRange = checked(RangeBox);
    options.rangeMin = text(RangeMinBox);
    options.rangeMax = text(RangeMaxBox);
    options.method = writeMethod();
    options.borrowZeroBytes = checked(BorrowZeroBytesBox);
    options.backupOriginal = checked(BackupOriginalItem);
    options.relocateOverlong = checked(RelocateOverlongItem);
    options.strict = checked(StrictCheckItem);
    options.fromOriginal = checked(FromOriginalItem);
    // Under this window's own name: another window's undo copy is never overwritten.
    if (!undoCopy_) undoCopy_ = UndoCopyClaim::acquire();
    if (undoCopy_) options.undoCopyPath = undoCopy_->copyPath();
    return options;
}

ChangedControls WindowModel::writeBackStarted() {
    ChangedControls changed;
    // Only writeBackFinished enables the button again, so it must be called after a failed run
    // too, with completed false.
    setEnabledOf(WriteBackButton, false, changed);
    return changed;
}

ChangedControls WindowModel::writeBackFinished(const WriteBackOptions& options, bool completed) {
    ChangedControls changed;
    setEnabledOf(WriteBackButton, true, changed);
    // Not when another program was chosen while the run was working, or restore would copy this
    // run's undo copy over that other file.
    if (completed && text(WriteBackProgramBox) == options.programPath) {
        setEnabledOf(TestRunButton, true, changed);
        setEnabledOf(RestoreButton, true, changed);
    }
    return changed;
}

RestoreRequest WindowModel::restoreRequest() const {
    return {text(WriteBackProgramBox), undoCopy_ ? undoCopy_->copyPath() : std::filesystem::path()};
}

CarryRequest WindowModel::carryRequest() const {
    // An empty new path gives an empty report path without calling carryReportPath.
    const std::string& newPath = text(CarryNewBox);
    return {text(CarryOldBox), newPath, checked(BackupOriginalItem),
            newPath.empty() ? std::string() : carryReportPath(newPath)};
}

namespace {

// The engine shows its completion message before it returns the counts: this host holds the
// message back, and the bar positions after it, until the summary can be shown under it.
class CountsAfterCompletion final : public RunHost {
public:
    explicit CountsAfterCompletion(RunHost& host) : host_(host) {}

    void showInfoMessage(std::string_view text) override { host_.showInfoMessage(text); }
    void showCompletionMessage(std::string_view text) override { completion_ = std::string(text); }
    void setProgressMaximum(std::int64_t maximum) override { host_.setProgressMaximum(maximum); }
    void setProgressPosition(std::int64_t position) override {
        if (completion_)
            heldPosition_ = position;
        else
            host_.setProgressPosition(position);
    }
    void processEvents() override { host_.processEvents(); }
    void setBusyCursor(bool busy) override { host_.setBusyCursor(busy); }
    std::uint64_t tickCount() override { return host_.tickCount(); }
    bool showsProgress() const override { return host_.showsProgress(); }

    // After the engine has returned.
    void finish(const std::string& summary) {
        if (!completion_) return;
        host_.showCompletionMessage(summary.empty() ? *completion_ : *completion_ + "\n\n" + summary);
        completion_.reset();
        if (heldPosition_) host_.setProgressPosition(*heldPosition_);
    }

private:
    RunHost& host_;
    std::optional<std::string> completion_;
    std::optional<std::int64_t> heldPosition_;
};

}  // namespace

RunOutcome WindowJob::run(RunHost& host) const {
    RunOutcome outcome;
    if (summary) {
        CountsAfterCompletion counted(host);
        if (runWithinMemory([&] { outcome = engine(counted); })) {
            counted.finish(outcome.completed ? summary(outcome.counts) : std::string());
            return outcome;
        }
    } else if (runWithinMemory([&] { outcome = engine(host); })) {
        return outcome;
    }
    host.showInfoMessage(outOfMemoryMessage);
    return {false, std::string(outOfMemoryMessage), {}, StopReason::OutOfMemory};
}

WindowJob WindowModel::job(ControlId button) {
    WindowJob job;
    switch (button) {
        case ToIniButton:
            if (const IniConversionRequest request = toIniRequest(); request.format) {
                CatExportRequest exported;
                exported.comparisonPath = request.comparisonPath;
                exported.outputPath = request.iniPath;
                exported.backupOriginal = request.backupOriginal;
                job.engine = [format = *request.format, exported](RunHost& host) {
                    return comparisonToCat(format, exported, host);
                };
                job.summary = catExportSummary;
            } else {
                job.engine = [request](RunHost& host) {
                    return comparisonToIni(request.comparisonPath, request.iniPath, request.backupOriginal, host);
                };
            }
            break;
        case MergeButton:
            if (const IniConversionRequest request = mergeRequest(); request.format) {
                CatImportRequest imported;
                imported.comparisonPath = request.comparisonPath;
                imported.catPath = request.iniPath;
                imported.backupOriginal = request.backupOriginal;
                job.engine = [format = *request.format, imported](RunHost& host) {
                    return catToComparison(format, imported, host);
                };
                job.summary = catImportSummary;
            } else {
                job.engine = [request](RunHost& host) {
                    return iniToComparison(request.comparisonPath, request.iniPath, request.backupOriginal, host);
                };
                job.summary = fromIniSummary;
            }
            break;
        case ExtractButton:
            // The click takes the focus, so that a number box being edited settles before the run
            // reads it; settled here as well, as a click into an inactive window moves the focus
            // without focus events.
            job.changed = settleMinimumLengths();
            job.focusButton = true;
            job.engine = [request = extractionRequest()](RunHost& host) { return runExtraction(request, host); };
            job.summary = extractSummary;
            break;
        case WriteBackButton:
            writeBack_ = writeBackOptions();
            job.changed = writeBackStarted();
            job.engine = [options = *writeBack_](RunHost& host) { return runWriteBack(options, host); };
            job.summary = writeBackSummary;
            break;
        case CheckButton:
            // The same request as the write-back's: the check shows what that run would do.
            job.engine = [options = writeBackOptions()](RunHost& host) { return runCheck(options, host); };
            job.summary = checkSummary;
            break;
        case TestRunButton:
            job.engine = [program = testRunProgram()](RunHost& host) { return testRunProgramFile(program, host); };
            break;
        case RestoreButton:
            job.engine = [request = restoreRequest()](RunHost& host) {
                return restoreProgramFile(request.programPath, request.undoCopyPath, host);
            };
            break;
        case CarryButton:
            job.engine = [request = carryRequest()](RunHost& host) { return carryTranslations(request, host).outcome; };
            break;
        default: return job;
    }
    job.progressBar = progressBarFor(button);
    runStarted();
    return job;
}

JobEnd WindowModel::jobFinished(ControlId button, const RunOutcome& outcome) {
    JobEnd end;
    if (button == WriteBackButton && writeBack_) {
        end.changed = writeBackFinished(*writeBack_, outcome.completed);
        writeBack_.reset();
    }
    end.closeWindow = runFinished();
    return end;
}

bool WindowModel::runFinished() {
    // Each call must match one runStarted. With two runs and a close waiting, the first end leaves
    // 1 and returns false, the second leaves 0 and returns true.
    --runsInProgress_;
    return closeWaiting_ && runsInProgress_ == 0;
}

bool WindowModel::closeRequested() {
    if (runsInProgress_ > 0) {
        closeWaiting_ = true;
        return false;
    }
    // Reached only with no run left. From here on restoreRequest gives an empty undo path, and
    // runFinished does not do this step itself.
    undoCopy_.reset();
    return true;
}

}  // namespace varnel::ui
