#include "writeback/overlong_report.hpp"

#include <charconv>

#include "platform/code_page_936.hpp"
#include "platform/files.hpp"
#include "platform/little_endian.hpp"

namespace varnel {
namespace {

constexpr std::string_view reportSuffix = "_超长字串.txt";

// The report is in the comparison file's code page; the program's own texts are UTF-8.
std::string inReportCodePage(std::string_view utf8) {
    std::string utf16le;
    for (std::size_t k = 0; k < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[k]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;  // our texts: BMP only
        unsigned unit = length == 1 ? lead : length == 2 ? (lead & 0x1Fu) : (lead & 0x0Fu);
        for (std::size_t j = 1; j < length && k + j < utf8.size(); ++j)
            unit = (unit << 6) | (static_cast<unsigned char>(utf8[k + j]) & 0x3Fu);
        appendLittleEndian(utf16le, static_cast<std::uint16_t>(unit));
        k += length;
    }
    return utf16leToCodePage936(utf16le);
}

}  // namespace

void OverlongReport::add(std::string_view entryText, std::uint64_t room, std::uint64_t size) {
    text_.append("\r\n");
    text_.append(entryText);
    text_.append("\r\n");
    text_.append(inReportCodePage(roomText(room, size) + "\r\n"));
}

std::string roomText(std::uint64_t room, std::uint64_t size) {
    std::string text = "可用 " + std::to_string(room) + " 字节，译文 " + std::to_string(size) + " 字节";
    if (size > room) text += "，超出 " + std::to_string(size - room) + " 字节";
    return text;
}

namespace {

std::string hexDigits(std::uint64_t value) {
    char digits[17];
    const char* const end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    return {digits, static_cast<std::size_t>(end - digits)};
}

}  // namespace

void OverlongReport::addRelocated(std::string_view offsetText, std::uint64_t newAddress,
                                  std::size_t referencesRewritten,
                                  const std::vector<std::uint64_t>& uncertainPositions) {
    if (!relocatedHeading_) {
        text_.append(inReportCodePage("\r\n已移入新节“.varnel”的超长字串（偏移、新地址、改写的引用数）:\r\n"));
        relocatedHeading_ = true;
    }
    text_.append(inReportCodePage("偏移 ")).append(offsetText).append(inReportCodePage(" → 地址 0x"));
    text_.append(hexDigits(newAddress));
    text_.append(inReportCodePage("，改写引用 ")).append(std::to_string(referencesRewritten));
    text_.append(inReportCodePage(" 处\r\n"));
    for (const std::uint64_t position : uncertainPositions) {
        text_.append(inReportCodePage("不确定的引用：文件偏移 0x")).append(hexDigits(position));
        text_.append(inReportCodePage("（程序没有基址重定位表，无法确认此处的数值是地址）\r\n"));
    }
}

std::string overlongReportPath(std::string_view comparisonPath) {
    return std::string(comparisonPath) + std::string(reportSuffix);
}

// "C:\a\b.txt" gives "b.txt_超长字串.txt"; a path without a separator is used whole.
std::string overlongReportName(std::string_view comparisonPath) {
    // Either separator: the path may come from a Windows-style box or a POSIX one.
    const std::size_t separator = comparisonPath.find_last_of("/\\");
    const std::string_view name =
        separator == std::string_view::npos ? comparisonPath : comparisonPath.substr(separator + 1);
    return std::string(name) + std::string(reportSuffix);
}

bool writeOverlongReport(const OverlongReport& report, std::string_view comparisonPath) {
    return writeFileAtomically(pathFromUtf8(overlongReportPath(comparisonPath)), report.text(),
                               StagedFile::Target::Derived);
}

}  // namespace varnel
