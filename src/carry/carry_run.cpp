#include "carry/carry_run.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "format/entry_reader.hpp"
#include "platform/code_page_936.hpp"
#include "platform/file_messages.hpp"
#include "platform/files.hpp"
#include "platform/run_frame.hpp"
#include "platform/staged_file.hpp"
#include "writeback/write_forms.hpp"

namespace varnel {
namespace {

constexpr std::uint32_t noEntry = 0xFFFFFFFFu;
constexpr std::size_t progressStride = 4096;

// The texts of one file's entries as the write-back reads them (escapes undone), as views: a text
// without a backslash is its own key; the few others are decoded once and kept here.
class TextKeys {
public:
    std::string_view keyOf(std::string_view escaped) {
        if (std::memchr(escaped.data(), '\\', escaped.size()) == nullptr) return escaped;
        std::string decoded = decodeComparisonText(escaped);
        if (decoded == escaped) return escaped;
        return decoded_.emplace_back(std::move(decoded));
    }

private:
    std::deque<std::string> decoded_;  // a deque: its strings never move
};

// The offset as a number, saturated far below the int64 limit so that shifts and distances of
// absurd offsets cannot overflow.
std::int64_t offsetValue(std::string_view digits) {
    constexpr std::int64_t ceiling = 1'000'000'000'000'000'000;
    std::int64_t value = 0;
    for (const char digit : digits) {
        if (value >= ceiling / 10) return ceiling;
        value = value * 10 + (digit - '0');
    }
    return value;
}

struct Side {
    std::vector<ComparisonEntry> entries;
    std::vector<std::string_view> keys;
    std::vector<std::int64_t> offsets;
};

Side readSide(std::string_view bytes, TextKeys& keys) {
    Side side;
    side.entries = readComparisonEntries(comparisonTextOf(bytes));
    side.keys.reserve(side.entries.size());
    side.offsets.reserve(side.entries.size());
    for (const ComparisonEntry& entry : side.entries) {
        side.keys.push_back(keys.keyOf(entry.originalText));
        side.offsets.push_back(offsetValue(entry.offsetText));
    }
    return side;
}

// An OLD entry that holds a translation. A translation line that opens with other "digits:"
// groups is the next comparison line (the entry lost its translation line), not a translation.
// Nor is an empty one (only the end of a file gives one): written into NEW, the line after it
// would become the entry's translation line.
bool holdsTranslation(const ComparisonEntry& entry, std::string_view key, TextKeys& keys) {
    if (entry.translationText == entry.originalText || entry.translationText.empty()) return false;
    if (!entry.translationPrefix.empty() && entry.translationPrefix != entry.originalPrefix) return false;
    return keys.keyOf(entry.translationText) != key;
}

// The entry's neighbour's text, or none at either end of the file.
std::optional<std::string_view> neighbourKey(const Side& side, std::size_t index, int step) {
    if (step < 0 && index == 0) return std::nullopt;
    if (step > 0 && index + 1 >= side.keys.size()) return std::nullopt;
    return side.keys[step < 0 ? index - 1 : index + 1];
}

// The one translation all `candidates` carry, or none when they differ.
std::optional<std::string_view> sharedTranslation(const Side& old, const std::vector<std::uint32_t>& candidates) {
    const std::string_view first = old.entries[candidates.front()].translationText;
    for (const std::uint32_t candidate : candidates)
        if (old.entries[candidate].translationText != first) return std::nullopt;
    return first;
}

// Of several candidates with different translations: those whose neighbours in OLD have the
// texts of the NEW entry's neighbours (both, then one), then those nearest after the median shift.
std::optional<std::string_view> chooseByContext(const Side& old, const Side& fresh, std::size_t index,
                                                const std::vector<std::uint32_t>& candidates, std::int64_t shift) {
    const std::optional<std::string_view> before = neighbourKey(fresh, index, -1);
    const std::optional<std::string_view> after = neighbourKey(fresh, index, +1);
    std::vector<std::uint32_t> best;
    int bestScore = -1;
    for (const std::uint32_t candidate : candidates) {
        const int score =
            (neighbourKey(old, candidate, -1) == before ? 1 : 0) + (neighbourKey(old, candidate, +1) == after ? 1 : 0);
        if (score > bestScore) {
            bestScore = score;
            best.clear();
        }
        if (score == bestScore) best.push_back(candidate);
    }
    if (const std::optional<std::string_view> shared = sharedTranslation(old, best)) return shared;

    const std::int64_t target = fresh.offsets[index];
    std::vector<std::uint32_t> nearest;
    std::int64_t nearestDistance = 0;
    for (const std::uint32_t candidate : best) {
        const std::int64_t moved = old.offsets[candidate] + shift;
        const std::int64_t distance = moved > target ? moved - target : target - moved;
        if (nearest.empty() || distance < nearestDistance) {
            nearestDistance = distance;
            nearest.clear();
        }
        if (distance == nearestDistance) nearest.push_back(candidate);
    }
    return sharedTranslation(old, nearest);
}

std::vector<std::string_view> distinctTranslations(const Side& old, const std::vector<std::uint32_t>& candidates) {
    std::vector<std::string_view> translations;
    for (const std::uint32_t candidate : candidates) {
        const std::string_view translation = old.entries[candidate].translationText;
        if (std::find(translations.begin(), translations.end(), translation) == translations.end())
            translations.push_back(translation);
    }
    return translations;
}

void appendLine(std::string& out, std::string_view text) {
    out.append(text);
    out.append("\r\n");
}

// A comparison text quoted in the report.
std::string quoted(std::string_view text) { return codePage936ToUtf8(text); }

}  // namespace

CarryResult carryTranslationText(std::string_view oldBytes, std::string_view newBytes, RunHost& host) {
    CarryResult result;
    TextKeys keys;
    const Side old = readSide(oldBytes, keys);
    const Side fresh = readSide(newBytes, keys);
    result.oldEntries = static_cast<std::int64_t>(old.entries.size());
    result.newEntries = static_cast<std::int64_t>(fresh.entries.size());
    // Indexes fit the chains below; no comparison file comes near four billion entries.
    if (old.entries.size() >= noEntry || fresh.entries.size() >= noEntry) {
        result.text = newBytes;
        return result;
    }

    // The translated OLD entries by text, each text's entries chained in file order.
    std::unordered_map<std::string_view, std::uint32_t> firstOfText;
    firstOfText.reserve(old.entries.size());
    std::vector<std::uint32_t> nextOfText(old.entries.size(), noEntry);
    for (std::size_t k = old.entries.size(); k-- > 0;) {
        if (!holdsTranslation(old.entries[k], old.keys[k], keys)) continue;
        ++result.oldTranslations;
        const auto [slot, inserted] = firstOfText.try_emplace(old.keys[k], static_cast<std::uint32_t>(k));
        if (!inserted) {
            nextOfText[k] = slot->second;
            slot->second = static_cast<std::uint32_t>(k);
        }
    }

    host.setProgressMaximum(result.newEntries);
    // First pass: the entries one translation settles; the others wait for the median shift.
    std::vector<std::optional<std::string_view>> chosen(fresh.entries.size());
    std::vector<std::size_t> undecided;
    std::vector<std::int64_t> shifts;
    std::vector<std::uint32_t> candidates;
    std::unordered_set<std::string_view> newTexts;
    newTexts.reserve(fresh.entries.size());
    for (std::size_t k = 0; k < fresh.entries.size(); ++k) {
        const ComparisonEntry& entry = fresh.entries[k];
        newTexts.insert(fresh.keys[k]);
        if (entry.translationText != entry.originalText) {
            ++result.alreadyTranslated;
            continue;
        }
        const auto found = firstOfText.find(fresh.keys[k]);
        if (found == firstOfText.end()) {
            ++result.newTexts;
            continue;
        }
        candidates.clear();
        for (std::uint32_t c = found->second; c != noEntry; c = nextOfText[c]) candidates.push_back(c);
        if (candidates.size() == 1) shifts.push_back(fresh.offsets[k] - old.offsets[candidates.front()]);
        chosen[k] = sharedTranslation(old, candidates);
        if (!chosen[k]) undecided.push_back(k);
        if ((k + 1) % progressStride == 0) {
            host.setProgressPosition(static_cast<std::int64_t>(k + 1) / 2);
            host.processEvents();
        }
    }

    std::int64_t shift = 0;
    if (!shifts.empty()) {
        const auto middle = shifts.begin() + static_cast<std::ptrdiff_t>((shifts.size() - 1) / 2);
        std::nth_element(shifts.begin(), middle, shifts.end());
        shift = *middle;
    }
    for (const std::size_t k : undecided) {
        candidates.clear();
        for (std::uint32_t c = firstOfText.find(fresh.keys[k])->second; c != noEntry; c = nextOfText[c])
            candidates.push_back(c);
        chosen[k] = chooseByContext(old, fresh, k, candidates, shift);
        if (!chosen[k])
            result.ambiguous.push_back(CarryAmbiguity{fresh.entries[k].offsetText, fresh.entries[k].originalText,
                                                      distinctTranslations(old, candidates)});
    }
    host.setProgressPosition(result.newEntries * 3 / 4);
    host.processEvents();

    // NEW again, with the chosen translations in place of their translation lines.
    std::string& out = result.text;
    std::size_t grown = 0;
    for (std::size_t k = 0; k < fresh.entries.size(); ++k)
        if (chosen[k]) grown += chosen[k]->size();
    out.reserve(newBytes.size() + grown);
    std::size_t copied = 0;
    for (std::size_t k = 0; k < fresh.entries.size(); ++k) {
        if (!chosen[k]) continue;
        const std::string_view line = fresh.entries[k].translationText;
        const auto at = static_cast<std::size_t>(line.data() - newBytes.data());
        out.append(newBytes.substr(copied, at - copied));
        out.append(*chosen[k]);
        copied = at + line.size();
        ++result.carried;
    }
    out.append(newBytes.substr(copied));

    for (std::size_t k = 0; k < old.entries.size(); ++k) {
        const ComparisonEntry& entry = old.entries[k];
        if (!newTexts.contains(old.keys[k]) && holdsTranslation(entry, old.keys[k], keys))
            result.unplaced.push_back(CarryUnplaced{entry.offsetText, entry.originalText, entry.translationText});
    }
    host.setProgressPosition(result.newEntries);
    return result;
}

std::string carryReportText(const CarryResult& result) {
    std::string report;
    appendLine(report, "移植的译文: " + std::to_string(result.carried) + " 条");
    appendLine(report, "有歧义、未移植的字串: " + std::to_string(result.ambiguous.size()) + " 条");
    for (const CarryAmbiguity& ambiguity : result.ambiguous) {
        appendLine(report, "    " + std::string(ambiguity.offsetText) + ":" + quoted(ambiguity.text));
        for (const std::string_view translation : ambiguity.translations)
            appendLine(report, "        候选译文: " + quoted(translation));
    }
    appendLine(report, "未翻译的新字串: " + std::to_string(result.newTexts) + " 条");
    appendLine(report, "旧版中在新版里找不到位置的译文: " + std::to_string(result.unplaced.size()) + " 条");
    for (const CarryUnplaced& unplaced : result.unplaced)
        appendLine(report, "    " + std::string(unplaced.offsetText) + ":" + quoted(unplaced.text) + " => " +
                               quoted(unplaced.translation));
    return report;
}

std::string carryReportPath(std::string_view newPath) { return std::string(newPath) + "_移植报告.txt"; }

CarryOutcome carryTranslations(const CarryRequest& request, RunHost& host) {
    CarryOutcome carry;
    RunOutcome& outcome = carry.outcome;
    const std::string& oldPath = request.oldPath;
    const std::string& newPath = request.newPath;
    if (oldPath.empty() || newPath.empty()) {
        outcome = stopRun(host, StopReason::MissingChoice, "请先选择旧版和新版的Varnel对照文件！");
        return carry;
    }
    // Carrying a file into itself would read and replace the same file: never what was meant.
    if (namesSameFile(oldPath, newPath)) {
        outcome = stopRun(host, StopReason::InvalidChoice, "旧版和新版的Varnel对照文件不能是同一个文件，请重新选择！");
        return carry;
    }
    // The report must not take the place of either comparison file.
    if (!request.reportPath.empty() &&
        (namesSameFile(request.reportPath, oldPath) || namesSameFile(request.reportPath, newPath))) {
        outcome = stopRun(host, StopReason::InvalidChoice, "移植报告不能写在Varnel对照文件上，请另选报告文件！");
        return carry;
    }
    for (const std::string* path : {&oldPath, &newPath}) {
        if (fileExists(pathFromUtf8(*path))) continue;
        outcome = stopRun(
            host, StopReason::FileMissing,
            (path == &oldPath ? "旧版Varnel对照文件“" : "新版Varnel对照文件“") + *path + "”不存在，请重新选择！" +
                (pathProblemOf(pathFromUtf8(*path)) == PathProblem::Missing ? std::string() : pathProblemText(*path)));
        return carry;
    }

    // Held to the end: another run rewriting NEW meanwhile would lose one run's work.
    LockFailure lockFailure = LockFailure::None;
    const std::optional<FileLock> lock = FileLock::acquire(pathFromUtf8(newPath), lockFailure);
    if (!lock) {
        if (lockFailure == LockFailure::Busy)
            outcome = stopRun(
                host, StopReason::FileBusy,
                "Varnel对照文件“" + newPath + "”正在被另一个操作使用，请等它结束后再试。Varnel对照文件未作改动。");
        else if (lockFailure == LockFailure::ReadOnly)
            outcome = stopRun(host, StopReason::WriteFailed, writeFailedMessage(newPath));
        else
            outcome = stopRun(host, StopReason::ReadFailed, readFailedMessage(newPath));
        return carry;
    }
    const std::filesystem::path newFile = lock->path();

    RunFrame frame(host);
    const std::optional<std::string> oldBytes = readWholeFile(pathFromUtf8(oldPath));
    if (!oldBytes) {
        outcome = frame.stop(StopReason::ReadFailed, readFailedMessage(oldPath));
        return carry;
    }
    const std::optional<std::string> newBytes = readWholeFile(newFile);
    if (!newBytes) {
        outcome = frame.stop(StopReason::ReadFailed, readFailedMessage(newPath));
        return carry;
    }
    const CarryResult result = carryTranslationText(*oldBytes, *newBytes, host);
    for (const auto& [entries, path] :
         {std::pair{result.oldEntries, &oldPath}, std::pair{result.newEntries, &newPath}}) {
        if (entries > 0) continue;
        outcome = frame.stop(StopReason::InvalidContent,
                             "请验证Varnel对照文件格式的正确性！\r\n\r\n“" + *path + "”中没有找到任何条目。");
        return carry;
    }
    if (result.oldTranslations == 0) {
        outcome = frame.stop(
            StopReason::InvalidContent,
            "旧版Varnel对照文件“" + oldPath + "”中没有任何译文，没有可移植的翻译。新版Varnel对照文件未作改动。");
        return carry;
    }
    carry.report = carryReportText(result);

    // Everything is complete on the disk before anything is put in place: the backup, the new
    // comparison file and the report; the backup is published first.
    std::optional<StagedFile> rewritten;
    std::optional<StagedFile> backup;
    if (result.carried > 0) {
        const std::string backupPath = newPath + ".BAK";
        if (request.backupOriginal &&
            !(backup = StagedFile::preserve(newFile, pathFromUtf8(backupPath), StagedFile::Target::Derived))) {
            outcome =
                frame.stop(StopReason::BackupFailed, "写入备份文件“" + backupPath + "”失败！Varnel对照文件未作改动。");
            return carry;
        }
        rewritten = StagedFile::create(newFile);
        if (!rewritten || !rewritten->write(result.text) || !rewritten->finish()) {
            outcome = frame.stop(StopReason::WriteFailed, writeFailedMessage(newPath));
            return carry;
        }
    }
    if (!request.reportPath.empty() &&
        !writeFileAtomically(pathFromUtf8(request.reportPath), carry.report, StagedFile::Target::Derived)) {
        outcome =
            frame.stop(StopReason::WriteFailed, writeFailedMessage(request.reportPath) + "Varnel对照文件未作改动。");
        return carry;
    }
    if (backup && !backup->publish()) {
        outcome =
            frame.stop(StopReason::BackupFailed, "写入备份文件“" + newPath + ".BAK”失败！Varnel对照文件未作改动。");
        return carry;
    }
    if (rewritten && !rewritten->publish()) {
        outcome = frame.stop(StopReason::WriteFailed, writeFailedMessage(newPath));
        return carry;
    }

    std::string message = "移植翻译完毕，共用时： " + frame.elapsedSecondsText() + " 秒！\r\n\r\n移植译文 " +
                          std::to_string(result.carried) + " 条，有歧义 " + std::to_string(result.ambiguous.size()) +
                          " 条，未翻译的新字串 " + std::to_string(result.newTexts) + " 条，旧版中找不到位置的译文 " +
                          std::to_string(result.unplaced.size()) + " 条。";
    if (result.carried == 0) message += "\r\n没有可移植的译文，新版Varnel对照文件未作改动。";
    if (!request.reportPath.empty()) {
        const std::size_t separator = request.reportPath.find_last_of("/\\");
        message += "\r\n详细信息请查看文件: “" +
                   (separator == std::string::npos ? request.reportPath : request.reportPath.substr(separator + 1)) +
                   "”";
    }
    outcome = frame.complete(std::move(message));
    outcome.counts.translationsCarried = result.carried;
    outcome.counts.entriesAmbiguous = static_cast<std::int64_t>(result.ambiguous.size());
    outcome.counts.newTextsLeft = result.newTexts;
    outcome.counts.unplacedTexts = static_cast<std::int64_t>(result.unplaced.size());
    return carry;
}

}  // namespace varnel
