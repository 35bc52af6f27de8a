#include <optional>

#include "iniconv/conversion_files.hpp"
#include "iniconv/ini_conversion.hpp"
#include "iniconv/ini_lines.hpp"
#include "platform/files.hpp"
#include "platform/run_frame.hpp"

namespace varnel {
namespace {

// The ini entries in file order, walked forward only, one entry of look-ahead so that it knows
// whether the current entry is the last.
class IniCursor {
public:
    explicit IniCursor(std::string_view iniText) : lines_(iniText) {
        current_ = readEntry();
        if (current_) next_ = readEntry();
    }

    bool empty() const { return !current_; }

    // Moves on while `offset` is greater than the current key and a later entry exists; never back.
    void advanceTo(const DecimalKey& offset) {
        while (next_ && offset > current_->key) {
            current_ = next_;
            next_ = readEntry();
        }
    }

    // The current entry's value when its key is `offset`.
    std::optional<std::string_view> valueFor(const DecimalKey& offset) const {
        if (current_ && current_->key == offset) return current_->value;
        return std::nullopt;
    }

private:
    struct Entry {
        DecimalKey key;
        std::string_view value;
    };

    std::optional<Entry> readEntry() {
        for (std::string_view line; lines_.next(line);)
            if (const std::optional<IniEntry> entry = matchIniEntry(line)) return Entry{DecimalKey(entry->key), entry->value};
        return std::nullopt;
    }

    LfLineReader lines_;
    std::optional<Entry> current_;
    std::optional<Entry> next_;
};

}  // namespace

bool writeMergedComparisonText(std::string_view comparisonText, std::string_view iniText, RunHost& host,
                               ByteSink& out) {
    const std::size_t count = countComparisonLines(comparisonText);
    IniCursor cursor(iniText);
    if (count == 0 || cursor.empty()) return false;

    host.setProgressMaximum(static_cast<std::int64_t>(count));
    bool skipNext = false;
    std::int64_t position = 0;
    forEachComparisonLine(comparisonText, [&](const ComparisonLine& line) {
        if (skipNext) {
            skipNext = false;  // the old translation line of a prefixed comparison line: dropped
        } else {
            skipNext = line.prefixed;
            const DecimalKey offset(line.offset);
            cursor.advanceTo(offset);
            out.write("\r\n");
            out.write(line.line);
            out.write("\r\n");
            out.write(cursor.valueFor(offset).value_or(line.text));
            out.write("\r\n");
        }
        host.setProgressPosition(++position);
        host.processEvents();
    });
    out.flush();
    return true;
}

std::optional<std::string> mergeIniIntoComparisonText(std::string_view comparisonText, std::string_view iniText,
                                                      RunHost& host) {
    StringSink merged;
    if (!writeMergedComparisonText(comparisonText, iniText, host, merged)) return std::nullopt;
    return std::move(merged.text);
}

RunOutcome iniToComparison(const std::string& comparisonPath, const std::string& iniPath, bool backupOriginal,
                           RunHost& host) {
    if (comparisonPath.empty() || iniPath.empty())
        return stopRun(host, "请先选择Varnel对照文件和已本地化的 ini 文件！");
    if (!fileExists(pathFromUtf8(iniPath))) return stopRun(host, "ini 文件不存在，请重新选择！");

    RunFrame frame(host);
    StagedFileSink rewritten(pathFromUtf8(comparisonPath));
    {
        const std::optional<MappedFile> comparison = MappedFile::open(pathFromUtf8(comparisonPath));
        if (!comparison) return frame.stop(readFailedMessage(comparisonPath));
        // The comparison file is about to be replaced: without the backup the user asked for, stop.
        const std::string backupPath = comparisonPath + ".BAK";
        if (backupOriginal && !copyFile(pathFromUtf8(comparisonPath), pathFromUtf8(backupPath)))
            return frame.stop("写入备份文件“" + backupPath + "”失败！Varnel对照文件未作改动。");
        const std::optional<MappedFile> ini = MappedFile::open(pathFromUtf8(iniPath));
        if (!ini) return frame.stop(readFailedMessage(iniPath));
        writeMergedComparisonText(comparison->bytes(), ini->bytes(), host, rewritten);
    }
    // Put in place only once the comparison file is no longer mapped.
    if (rewritten.opened() && !rewritten.commit()) return frame.stop(writeFailedMessage(comparisonPath));
    return frame.complete("写回Varnel对照文件完毕，共用时： " + frame.elapsedSecondsText() + " 秒！");
}

}  // namespace varnel
