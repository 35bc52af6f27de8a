#pragma once

// Shared by the scanner tests: run one extraction over bytes and read its entries back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extraction/delphi_scanner.hpp"
#include "extraction/extraction_run.hpp"
#include "extraction/qualification.hpp"
#include "support/temp_dir.hpp"

namespace varnel::testing {

// One entry of a comparison file: the offset and the text as written (escaped).
struct Entry {
    std::uint64_t offset = 0;
    std::string text;

    bool operator==(const Entry&) const = default;
    friend void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.offset << ":\"" << entry.text << "\""; }
};

// Reads "CR LF offset:text CR LF text CR LF" entries; fails the test on anything else.
inline std::vector<Entry> parseEntries(std::string_view comparison) {
    std::vector<Entry> entries;
    std::size_t at = 0;
    while (at < comparison.size()) {
        if (comparison.substr(at, 2) != "\r\n") {
            ADD_FAILURE() << "entry does not start with CR LF at " << at;
            return entries;
        }
        at += 2;
        const std::size_t colon = comparison.find(':', at);
        const std::size_t lineEnd = comparison.find("\r\n", at);
        if (colon == std::string_view::npos || lineEnd == std::string_view::npos || colon > lineEnd) {
            ADD_FAILURE() << "no offset line at " << at;
            return entries;
        }
        Entry entry;
        entry.offset = std::stoull(std::string(comparison.substr(at, colon - at)));
        entry.text = std::string(comparison.substr(colon + 1, lineEnd - colon - 1));
        const std::size_t translationStart = lineEnd + 2;
        const std::size_t translationEnd = comparison.find("\r\n", translationStart);
        if (translationEnd == std::string_view::npos ||
            comparison.substr(translationStart, translationEnd - translationStart) != entry.text) {
            ADD_FAILURE() << "translation line differs from the text at " << entry.offset;
            return entries;
        }
        entries.push_back(std::move(entry));
        at = translationEnd + 2;
    }
    return entries;
}

// Records every progress position and event-processing call, in order.
class ProgressLog final : public RunHost {
public:
    void showInfoMessage(std::string_view text) override { messages.emplace_back(text); }
    void setProgressMaximum(std::int64_t maximum) override { maximums.push_back(maximum); }
    void setProgressPosition(std::int64_t position) override { positions.push_back(position); }
    void processEvents() override { ++eventsProcessed; }
    void setBusyCursor(bool) override {}
    std::uint64_t tickCount() override { return 0; }

    std::vector<std::string> messages;
    std::vector<std::int64_t> maximums;
    std::vector<std::int64_t> positions;
    int eventsProcessed = 0;
};

// "查找 " + kind word + " 字串完毕，共用时: " + seconds + " 秒!"
MATCHER_P(IsCompletionMessage, kindWord, "") {
    const std::string prefix = std::string("查找 ") + kindWord + " 字串完毕，共用时: ";
    const std::string suffix = " 秒!";
    return arg.size() > prefix.size() + suffix.size() && arg.compare(0, prefix.size(), prefix) == 0 &&
           arg.compare(arg.size() - suffix.size(), suffix.size(), suffix) == 0;
}

inline ExtractionOptions englishOptions(SearchMode mode, int minLength = 1) {
    ExtractionOptions options;
    options.searchMode = mode;
    options.nonVaMode = !isVaMode(mode);
    options.textScope = TextScope::EnglishOnly;
    options.minLength = minLength;
    return options;
}

// A multi-byte class with "纯英文和符号" still checked: pure English strings stay.
inline ExtractionOptions mixedOptions(SearchMode mode, EncodingClass cls, int minLength = 1) {
    ExtractionOptions options = englishOptions(mode, minLength);
    options.textScope = TextScope::Mixed;
    options.multiByteClass = cls;
    return options;
}

struct ScanResult {
    RunOutcome outcome;
    std::string comparison;
    std::vector<Entry> entries;
    ProgressLog host;
};

// Runs the extraction of `options.searchMode` over a program file holding `program`.
inline ScanResult runScan(std::string_view program, ExtractionOptions options) {
    TempDir dir;
    const auto programPath = dir / "program.exe";
    const auto comparisonPath = dir / "program.txt";
    writeBytes(programPath, program);
    options.programPath = programPath.string();
    options.comparisonPath = comparisonPath.string();
    ExtractionRequest request;
    request.options = options;
    request.boxes.pureEnglish = true;
    ScanResult result;
    result.outcome = runExtraction(request, result.host);
    result.comparison = readBytes(comparisonPath);
    result.entries = parseEntries(result.comparison);
    return result;
}

inline std::string utf16le(std::string_view ascii) {
    std::string units;
    for (const char c : ascii) {
        units.push_back(c);
        units.push_back('\0');
    }
    return units;
}

// A string the whole-string scanners record: its first byte's offset and its byte length.
struct Span {
    std::size_t start = 0;
    std::size_t length = 0;

    bool operator==(const Span&) const = default;
    friend void PrintTo(const Span& span, std::ostream* out) { *out << span.start << "+" << span.length; }
};

inline std::vector<Span> spansOf(const std::vector<StringRecord>& records) {
    std::vector<Span> spans;
    for (const StringRecord& record : records)
        spans.push_back({static_cast<std::size_t>(record.start), static_cast<std::size_t>(record.length)});
    return spans;
}

// The comparison file those strings give when each is qualified by `qualify` (whole or not at
// all) and accepted by the options, in list order.
template <typename Qualify>
std::string comparisonOfSpans(std::string_view image, const std::vector<Span>& spans, Qualify qualify,
                              const ExtractionOptions& options) {
    std::string comparison;
    for (const Span& span : spans) {
        const std::string text = qualify(image.substr(span.start, span.length), options);
        if (!text.empty()) comparison += makeComparisonEntry(std::to_string(span.start), text, options);
    }
    return comparison;
}

}  // namespace varnel::testing
