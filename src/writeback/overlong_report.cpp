#include "writeback/overlong_report.hpp"

#include "platform/files.hpp"

namespace varnel {
namespace {

constexpr std::string_view reportSuffix = "_超长字串.txt";

}  // namespace

void OverlongReport::add(std::string_view entryText) {
    text_.append("\r\n");
    text_.append(entryText);
    text_.append("\r\n");
}

std::string overlongReportPath(std::string_view comparisonPath) {
    return std::string(comparisonPath) + std::string(reportSuffix);
}

std::string overlongReportName(std::string_view comparisonPath) {
    // Either separator: the path may come from a Windows-style box or a POSIX one.
    const std::size_t separator = comparisonPath.find_last_of("/\\");
    const std::string_view name =
        separator == std::string_view::npos ? comparisonPath : comparisonPath.substr(separator + 1);
    return std::string(name) + std::string(reportSuffix);
}

bool writeOverlongReport(const OverlongReport& report, std::string_view comparisonPath) {
    return writeFileAtomically(pathFromUtf8(overlongReportPath(comparisonPath)), report.text());
}

}  // namespace varnel
