// Extraction over a program file made from the input, in the search mode and with the options
// that its first two bytes choose.
//
// Invariants: exactly one message; a completed run's comparison file is a plain sequence of
// entries that the entry reader reads the same way, with ascending offsets inside the program
// and each translation line equal to its text; in the ASCII modes without multi-byte texts each
// text, unescaped, is the program's bytes at its offset; nothing but the two files is left. The
// whole-file scans, cut into pieces of a few bytes on several threads, write the same file and
// move the progress bar the same way as in one piece.

#include <cstdint>
#include <string>

#include "extraction/extraction_run.hpp"
#include "extraction/scanners.hpp"
#include "format/entry_reader.hpp"
#include "fuzz_support.hpp"
#include "support/recording_run_host.hpp"

namespace {

using namespace varnel;
using fuzz::InputReader;

ExtractionRequest requestFrom(InputReader& input) {
    const std::uint8_t modeByte = input.byte();
    const std::uint8_t optionByte = input.byte();
    ExtractionRequest request;
    ExtractionOptions& options = request.options;
    options.searchMode = static_cast<SearchMode>(modeByte % 6);
    options.nonVaMode = !isVaMode(options.searchMode);
    options.filterOverlaps = !(modeByte & 0x08);
    options.filterGarbage = modeByte & 0x10;
    options.escapeQuotes = modeByte & 0x20;
    EncodingBoxes& boxes = request.boxes;
    boxes.pureEnglish = !(optionByte & 0x01);
    switch (optionByte >> 1 & 3) {
        case 1: boxes.gb2312Extended = true; break;
        case 2: boxes.gbk = true; break;
        case 3: boxes.big5 = true; break;
        default: boxes.pureEnglish = true; break;
    }
    const int minLength = 1 + (optionByte >> 3);  // 1 to 32
    const EncodingSettings settings = deriveEncodingSettings(boxes, minLength, minLength);
    options.textScope = settings.textScope;
    options.multiByteClass = settings.multiByteClass;
    options.rejectPureEnglish = settings.rejectPureEnglish;
    options.minLength = settings.minLength;
    return request;
}

// The comparison file as written: CR LF, offset, ":", text, CR LF, the same text, CR LF, over
// and over. Checks that form and returns the offsets and texts.
struct WrittenEntry {
    std::uint64_t offset;
    std::string_view text;
};
std::vector<WrittenEntry> parseWritten(std::string_view file) {
    std::vector<WrittenEntry> entries;
    std::size_t at = 0;
    while (at < file.size()) {
        FUZZ_CHECK(file.substr(at, 2) == "\r\n");
        at += 2;
        std::uint64_t offset = 0;
        const std::size_t digitsStart = at;
        while (at < file.size() && file[at] >= '0' && file[at] <= '9')
            offset = offset * 10 + static_cast<std::uint64_t>(file[at++] - '0');
        FUZZ_CHECK(at > digitsStart && at - digitsStart <= 19);
        FUZZ_CHECK(at < file.size() && file[at] == ':');
        ++at;
        const std::size_t textEnd = file.find("\r\n", at);
        FUZZ_CHECK(textEnd != std::string_view::npos && textEnd > at);
        const std::string_view text = file.substr(at, textEnd - at);
        FUZZ_CHECK(file.substr(textEnd + 2, text.size()) == text);
        at = textEnd + 2 + text.size();
        FUZZ_CHECK(file.substr(at, 2) == "\r\n");
        at += 2;
        entries.push_back({offset, text});
    }
    return entries;
}

// The escapes of the comparison file undone, for texts without a protected trail byte.
std::string unescape(std::string_view text) {
    std::string plain;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '\\') {
            plain += text[k];
            continue;
        }
        FUZZ_CHECK(k + 1 < text.size());
        switch (text[++k]) {
            case '\\': plain += '\\'; break;
            case 't': plain += '\t'; break;
            case 'n': plain += '\n'; break;
            case 'r': plain += '\r'; break;
            case '"': plain += '"'; break;
            default: FUZZ_CHECK(false && "an escape the writer never makes");
        }
    }
    return plain;
}

// Runs the whole-file scan of `options` with pieces of `pieceSize` bytes; the comparison file.
std::string scanInPieces(const ExtractionOptions& options, std::uint64_t pieceSize, const std::filesystem::path& output,
                         RecordingRunHost& host) {
    std::optional<LockedOutputFile> file = LockedOutputFile::createLocked(output);
    FUZZ_CHECK(file.has_value());
    ComparisonWriter writer(std::move(*file));
    bool read = false;
    if (options.searchMode == SearchMode::AsciiAll) {
        std::optional<InputFile> program = InputFile::open(pathFromUtf8(options.programPath));
        FUZZ_CHECK(program.has_value());
        read = scanAsciiAll(options, *program, writer, host, pieceSize);
    } else {
        read = scanUnicodeAll(options, writer, host, std::size_t{1} << 18, pieceSize);
    }
    FUZZ_CHECK(read && writer.finish());
    return fuzz::readBytes(output);
}

void checkPiecesAgreeWithOneScan(const ExtractionOptions& options, std::uint64_t pieceSize,
                                 const std::filesystem::path& work) {
    RecordingRunHost whole;
    RecordingRunHost pieces;
    FUZZ_CHECK(scanInPieces(options, ~std::uint64_t{0} >> 1, work / "whole.txt", whole) ==
               scanInPieces(options, pieceSize, work / "pieces.txt", pieces));
    FUZZ_CHECK(whole.progressMaximums == pieces.progressMaximums);
    FUZZ_CHECK(whole.progressUpdates == pieces.progressUpdates);
    FUZZ_CHECK(whole.progressPosition == pieces.progressPosition);
    FUZZ_CHECK(whole.eventsProcessed == pieces.eventsProcessed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    ExtractionRequest request = requestFrom(input);
    const std::string_view program = input.rest();

    const std::filesystem::path work = fuzz::freshWorkFolder();
    const std::filesystem::path programPath = work / "program.exe";
    const std::filesystem::path comparisonPath = work / "program.exe.txt";
    fuzz::writeBytes(programPath, program);
    request.options.programPath = programPath.string();
    request.options.comparisonPath = comparisonPath.string();

    RecordingRunHost host;
    const RunOutcome outcome = runExtraction(request, host);
    FUZZ_CHECK(host.messages.size() == 1);
    FUZZ_CHECK(host.messages.front() == outcome.message);
    FUZZ_CHECK(fuzz::holdsOnly(work, {"program.exe", "program.exe.txt"}));
    FUZZ_CHECK(fuzz::readBytes(programPath) == program);
    if (!outcome.completed) return 0;

    const std::string comparison = fuzz::readBytes(comparisonPath);
    const std::vector<WrittenEntry> written = parseWritten(comparison);
    const std::vector<ComparisonEntry> read = readComparisonEntries(comparisonTextOf(comparison));
    FUZZ_CHECK(read.size() == written.size());
    FUZZ_CHECK(countComparisonEntries(comparison) == written.size());
    const ExtractionOptions& options = request.options;
    const bool bytesAsWritten =
        options.textScope == TextScope::EnglishOnly &&
        (options.searchMode == SearchMode::AsciiAll || options.searchMode == SearchMode::AsciiVa ||
         options.searchMode == SearchMode::DelphiString);
    for (std::size_t k = 0; k < written.size(); ++k) {
        const WrittenEntry& entry = written[k];
        FUZZ_CHECK(entry.offset < program.size());
        if (k > 0) FUZZ_CHECK(entry.offset > written[k - 1].offset);
        FUZZ_CHECK(read[k].originalText == entry.text);
        FUZZ_CHECK(read[k].translationText == entry.text);
        FUZZ_CHECK(std::stoull(std::string(read[k].offsetText)) == entry.offset);
        if (bytesAsWritten) {
            const std::string plain = unescape(entry.text);
            FUZZ_CHECK(static_cast<int>(plain.size()) >= options.minLength);
            FUZZ_CHECK(program.substr(entry.offset, plain.size()) == plain);
        }
    }
    if (options.searchMode == SearchMode::AsciiAll || options.searchMode == SearchMode::UnicodeAll)
        checkPiecesAgreeWithOneScan(options, 1 + program.size() * 7 % 97, work);
    return 0;
}
