// Write-back of a comparison file into a program file, both split from the input (a 2-byte
// length in front of the program), with the method, markers, whole-sentence mode, copies and
// range that the first bytes choose.
//
// Invariants: exactly one message; a stopped run leaves the program byte for byte as it was; a
// completed run without whole-sentence mode keeps the program's length; a backup or undo copy,
// where made, holds the original bytes; nothing is left in the folders but the program, the
// comparison file, the backup, the over-long report and the undo copy.

#include <cstdint>
#include <string>

#include "format/entry_reader.hpp"
#include "fuzz_support.hpp"
#include "support/recording_run_host.hpp"
#include "writeback/safety_copies.hpp"
#include "writeback/undo_copy.hpp"
#include "writeback/writeback_run.hpp"

namespace {

using namespace varnel;

// A bound of the range: the offset of an entry of the file, or a number or text as typed.
std::string rangeBound(std::uint8_t choice, const std::vector<ComparisonEntry>& entries) {
    if (choice < 0xC0 && !entries.empty()) return std::string(entries[choice % entries.size()].offsetText);
    if (choice < 0xF0) return std::to_string(choice - 0xC0);
    return choice & 1 ? " 1.5 " : "x";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::uint8_t flags = input.byte();
    const std::uint8_t more = input.byte();
    const std::uint8_t minChoice = input.byte();
    const std::uint8_t maxChoice = input.byte();
    const auto [program, comparison] = input.split();

    const std::filesystem::path work = fuzz::freshWorkFolder();
    const std::filesystem::path programPath = work / "PROGRAM";
    const std::filesystem::path comparisonPath = work / "PROGRAM.txt";
    fuzz::writeFile(programPath, program);
    fuzz::writeFile(comparisonPath, comparison);
    // The undo copy lands in a folder of its own under TMPDIR, the harness folder.
    const std::filesystem::path undoFolder = undoCopyPath().value().parent_path();
    fuzz::removeQuietly(undoFolder);

    WriteBackOptions options;
    options.programPath = programPath.string();
    options.comparisonPath = comparisonPath.string();
    options.unicodeWriteBack = flags & 0x01;
    options.adjustLengthMarker = flags & 0x02;
    options.padWithSpaces = flags & 0x04;
    options.wholeSentence = flags & 0x08;
    options.borrowZeroBytes = !(flags & 0x10);
    options.backupOriginal = flags & 0x20;
    options.makeUndoCopy = flags & 0x40;
    options.undoCopyPath = undoFolder / "wevo731.tmp";
    options.useRange = flags & 0x80;
    if (options.useRange) {
        const std::vector<ComparisonEntry> entries = readComparisonEntries(comparisonTextOf(comparison));
        options.rangeMin = rangeBound(minChoice, entries);
        options.rangeMax = rangeBound(maxChoice, entries);
    }
    // A comparison file that is missing altogether now and then.
    if (more & 0x01) std::filesystem::remove(comparisonPath);

    RecordingRunHost host;
    const RunOutcome outcome = runWriteBack(options, host);
    FUZZ_CHECK(host.messages.size() == 1);
    FUZZ_CHECK(host.messages.front() == outcome.message);

    const std::string after = fuzz::readFile(programPath);
    if (!outcome.completed) FUZZ_CHECK(after == program);
    if (outcome.completed && !options.wholeSentence) FUZZ_CHECK(after.size() == program.size());
    const std::filesystem::path backupPath = work / "PROGRAM.BAK";
    if (outcome.completed && options.backupOriginal) FUZZ_CHECK(fuzz::exists(backupPath));
    if (fuzz::exists(backupPath)) FUZZ_CHECK(fuzz::readFile(backupPath) == program);
    const std::filesystem::path undoPath = undoFolder / "wevo731.tmp";
    if (outcome.completed && options.makeUndoCopy) FUZZ_CHECK(fuzz::exists(undoPath));
    if (fuzz::exists(undoPath)) FUZZ_CHECK(fuzz::readFile(undoPath) == program);

    FUZZ_CHECK(fuzz::holdsOnly(work, {"PROGRAM", "PROGRAM.txt", "PROGRAM.BAK", "PROGRAM.txt_超长字串.txt"}));
    FUZZ_CHECK(fuzz::holdsOnly(undoFolder, {"wevo731.tmp", "wevo731.tmp.origin"}));
    FUZZ_CHECK(fuzz::holdsOnly(fuzz::harnessFolder(), {"work", undoFolder.filename().string()}));
    return 0;
}
