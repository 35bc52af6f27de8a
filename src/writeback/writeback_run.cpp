#include "writeback/writeback_run.hpp"

#include <array>
#include <cctype>

namespace varnel {
namespace {

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t k = 0; k < suffix.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(tail[k])) != suffix[k]) return false;
    return true;
}

}  // namespace

WriteBackSettings writeBackSettingsForComparisonPath(std::string_view path) {
    struct Row {
        std::string_view suffix;
        WriteBackSettings settings;
    };
    // The reverse of the extraction's default names; the first row that fits wins.
    static constexpr std::array<Row, 4> rows = {{
        {".a.txt", {false, false}},
        {".u.txt", {true, false}},
        {".d.txt", {false, true}},
        {".txt", {true, true}},
    }};
    for (const Row& row : rows)
        if (endsWithIgnoringCase(path, row.suffix)) return row.settings;
    return {false, false};
}

RunOutcome runWriteBack(const WriteBackOptions&, RunHost& host) {
    return stopRun(host, "write-back is not available yet");
}

RunOutcome restoreProgramFile(const std::string&, RunHost& host) {
    return stopRun(host, "restore is not available yet");
}

RunOutcome testRunProgramFile(const std::string&, RunHost& host) {
    return stopRun(host, "test run is not available yet");
}

std::optional<std::filesystem::path> undoCopyPath() { return std::nullopt; }

void deleteUndoCopy() {}

}  // namespace varnel
