// Both ini conversions on a comparison text and an ini text split from the input (a 2-byte length
// in front of the comparison text); the first byte chooses the backup, a missing ini file and the
// chunk size of a line-run reader.
//
// Invariants: each conversion through files writes what the conversion in memory gives (and a
// merge that gives nothing leaves the comparison file alone); only a missing ini, an empty one or
// a UTF-8 or UTF-16 one that cannot be converted, or a comparison file in UTF-16 stops the merge
// (and the comparison file in UTF-16 the conversion to ini); exactly one message; a stopped run
// changes nothing; with the backup on, the .BAK holds the old comparison file; no temporaries are
// left; a file read in line runs through a small buffer hands out its text up to the first zero
// byte, in runs that end at an LF.

#include <cstdint>
#include <string>

#include "format/text_encoding.hpp"
#include "fuzz_support.hpp"
#include "iniconv/ini_conversion.hpp"
#include "iniconv/ini_encoding.hpp"
#include "iniconv/line_runs.hpp"
#include "support/recording_run_host.hpp"

namespace {

using namespace varnel;

void checkLineRuns(const std::filesystem::path& path, std::string_view bytes, std::size_t chunkSize) {
    FileLineRuns runs(chunkSize);
    FUZZ_CHECK(runs.open(path));
    std::string joined;
    bool lastEndedInLf = true;
    for (std::string_view run; runs.next(run);) {
        FUZZ_CHECK(lastEndedInLf);  // only the last run may end elsewhere
        FUZZ_CHECK(!run.empty());
        FUZZ_CHECK(runs.readableEnd() >= run.data() + run.size());
        joined.append(run);
        lastEndedInLf = run.back() == '\n';
    }
    FUZZ_CHECK(!runs.failed());
    FUZZ_CHECK(joined == bytes.substr(0, bytes.find('\0')));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::uint8_t flags = input.byte();
    const auto [comparison, ini] = input.split();
    const bool backup = flags & 0x01;
    const bool iniMissing = (flags & 0x0E) == 0x0E;

    const std::filesystem::path work = fuzz::freshWorkFolder();
    const std::filesystem::path comparisonPath = work / "a.txt";
    const std::filesystem::path iniPath = work / "a.ini";
    fuzz::writeBytes(comparisonPath, comparison);
    checkLineRuns(comparisonPath, comparison, 1 + (flags >> 4));

    // A comparison file in UTF-16 is refused by both conversions.
    const bool utf16Comparison = utf16FormOf(comparison) != Utf16Form::None;
    {
        RecordingRunHost host;
        const RunOutcome outcome = comparisonToIni(comparisonPath.string(), iniPath.string(), host);
        FUZZ_CHECK(host.messages.size() == 1);
        // Both files are there to be read and written.
        FUZZ_CHECK(outcome.completed != utf16Comparison);
        if (outcome.completed) {
            RecordingRunHost memoryHost;
            FUZZ_CHECK(fuzz::readBytes(iniPath) == comparisonTextToIni(comparison, memoryHost));
            FUZZ_CHECK(fuzz::holdsOnly(work, {"a.txt", "a.ini"}));
        } else {
            FUZZ_CHECK(fuzz::holdsOnly(work, {"a.txt"}));
        }
    }

    if (iniMissing)
        std::filesystem::remove(iniPath);
    else
        fuzz::writeBytes(iniPath, ini);
    RecordingRunHost host;
    const RunOutcome outcome = iniToComparison(comparisonPath.string(), iniPath.string(), backup, host);
    FUZZ_CHECK(host.messages.size() == 1);
    FUZZ_CHECK(host.messages.front() == outcome.message);
    const std::string after = fuzz::readBytes(comparisonPath);
    if (outcome.completed) {
        RecordingRunHost memoryHost;
        const std::optional<std::string> merged = mergeIniIntoComparisonText(comparison, ini, memoryHost);
        FUZZ_CHECK(after == (merged ? *merged : std::string(comparison)));
    } else {
        FUZZ_CHECK(after == comparison);
    }
    // A UTF-8 or UTF-16 ini with a value that has no GBK form is refused, as the merge in memory
    // refuses it; an ini with nothing in it too.
    const DecodedIniText decoded = decodeIniText(ini);
    const bool unusable = !iniMissing && (decoded.failed || decoded.empty);
    FUZZ_CHECK((iniMissing || unusable || utf16Comparison) != outcome.completed);
    const std::filesystem::path backupPath = work / "a.txt.BAK";
    if (outcome.completed && backup) FUZZ_CHECK(fuzz::readBytes(backupPath) == comparison);
    if (!backup) FUZZ_CHECK(!fuzz::exists(backupPath));
    FUZZ_CHECK(fuzz::holdsOnly(work, {"a.txt", "a.ini", "a.txt.BAK"}));
    return 0;
}
