#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// The entries whose translation did not fit, in the comparison file's own bytes: each block is
// CR LF, the entry's text (comparison line, line breaks, translation line), CR LF and a line with
// the room, the translation's size and the excess, so the entry reader finds exactly the
// reported entries in it.
class OverlongReport {
public:
    void add(std::string_view entryText, std::uint64_t room, std::uint64_t size);
    // A translation moved into the new section: one line after the blocks above, then one line
    // for each rewritten place that no base relocation table confirmed (file offsets). Each line
    // opens with no digits, so the entry reader never takes it for an entry.
    void addRelocated(std::string_view offsetText, std::uint64_t newAddress, std::size_t referencesRewritten,
                      const std::vector<std::uint64_t>& uncertainPositions = {});
    bool empty() const { return text_.empty(); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    bool relocatedHeading_ = false;
};

// "可用 8 字节，译文 11 字节，超出 3 字节" (UTF-8).
std::string roomText(std::uint64_t room, std::uint64_t size);

// The report's file beside the comparison file: its whole path with "_超长字串.txt" appended.
std::string overlongReportPath(std::string_view comparisonPath);
// The report file's name without its folder, as the completion message names it.
std::string overlongReportName(std::string_view comparisonPath);

// Writes the report text (creating or replacing the file); false when it did not reach the disk.
bool writeOverlongReport(const OverlongReport& report, std::string_view comparisonPath);

}  // namespace varnel
