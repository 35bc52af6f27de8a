#include "writeback/range_selection.hpp"

#include <charconv>
#include <cmath>
#include <optional>

namespace varnel {
namespace {

constexpr double tolerance = 1e-7;

RunStop stopWith(const char* message) { return {StopReason::InvalidChoice, message}; }

std::string_view trimSpaces(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<double> parseDecimal(std::string_view text) {
    text = trimSpaces(text);
    // from_chars takes a minus sign but no plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    // The fixed format takes no exponent, so 1e5 stops at the e and fails the end check below. It
    // does take inf and nan, which isfinite turns away.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// An entry's number: its offset digits as a number (huge ones lose their last digits, which no
// typed bound can tell apart anyway).
double entryNumber(const ComparisonEntry& entry) {
    double value = 0;
    std::from_chars(entry.offsetText.data(), entry.offsetText.data() + entry.offsetText.size(), value,
                    std::chars_format::fixed);
    return value;
}

}  // namespace

Result<EntrySelection> selectEntryRange(std::string_view text, std::string_view rangeMin, std::string_view rangeMax,
                                        RunHost& host) {
    const std::optional<double> minimum = parseDecimal(rangeMin);
    const std::optional<double> maximum = parseDecimal(rangeMax);
    const std::optional<FoundEntry> first = findComparisonEntry(text, 0);
    if (!minimum || !maximum || !first) return stopWith("请先输入有效的回写范围！");
    FoundEntry last = *first;
    while (std::optional<FoundEntry> next = findComparisonEntry(text, last.end)) last = *next;

    const double firstNumber = entryNumber(first->entry);
    const double lastNumber = entryNumber(last.entry);
    if (*minimum < firstNumber - tolerance || *minimum > lastNumber + tolerance)
        return stopWith("输入的回写范围最小值已超出实际范围！请重新输入。");
    if (*maximum <= *minimum + tolerance) return stopWith("输入的回写范围最大值应大于最小值！请重新输入。");
    if (*maximum < firstNumber - tolerance || *maximum > lastNumber + tolerance)
        return stopWith("输入的回写范围最大值已超出实际范围！请重新输入。");

    const double startNumber = std::trunc(*minimum);
    const double endNumber = std::trunc(*maximum);
    std::optional<std::size_t> start, startIndex;
    std::size_t index = 0;
    for (std::size_t from = 0; std::optional<FoundEntry> found = findComparisonEntry(text, from); ++index) {
        from = found->end;
        const double number = entryNumber(found->entry);
        host.processEvents();
        if (number == startNumber) {
            start = static_cast<std::size_t>(found->entry.entryText.data() - text.data());
            startIndex = index;
        } else if (number == endNumber) {
            if (!start) break;
            return EntrySelection{*start, index - *startIndex + 1};
        }
    }
    return stopWith("输入的回写范围最小值或最大值不正确！请重新输入。");
}

}  // namespace varnel
