// Write-back of a comparison file into a program file, both split from the input (a 2-byte
// length in front of the program), with the method, markers, whole-sentence mode, copies and
// range that the first bytes choose.
//
// Invariants: exactly one message; a stopped run leaves the program byte for byte as it was; a
// completed run without whole-sentence mode keeps the program's length; a backup or undo copy,
// where made, holds the original bytes; nothing is left in the folders but the program, the
// comparison file, the backup, the over-long report and the undo copy. With over-long strings
// moved into a new section: a completed run either keeps the length or has appended one
// section ".varnel" that reads back whole (aligned, behind the old sections, readable data, a
// right checksum, the symbol table moved behind it byte for byte), every reference to an entry
// that the run changed now points into that section at the start of a translation, and no other
// byte changed but the header fields the section needs. Every rewritten address is a place the
// base relocation table lists (HIGHLOW in PE32, DIR64 in PE32+), or, in an image without one,
// lies outside the export, import, resource, exception, debug and import address directories.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "format/entry_reader.hpp"
#include "format/text_encoding.hpp"
#include "fuzz_support.hpp"
#include "pe/base_relocations.hpp"
#include "pe/checksum.hpp"
#include "pe/pe_layout.hpp"
#include "pe/program_image.hpp"
#include "pe/references.hpp"
#include "pe/section_append.hpp"
#include "platform/little_endian.hpp"
#include "resources/resource_tree.hpp"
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

// The invariants of a run that appended the new section to `program`, giving `after`.
// `inPlace` is what the same run wrote without moving anything.
void checkNewSection(std::string_view program, std::string_view inPlace, std::string_view after,
                     const std::filesystem::path& programCopy, const std::string& comparison, bool unicode) {
    const std::optional<PeHeaders> before = readPeHeaders(program);
    const std::optional<PeHeaders> now = readPeHeaders(after);
    FUZZ_CHECK(before && now);
    FUZZ_CHECK(now->sections.size() == before->sections.size() + 1);
    const PeHeaders::Section& added = now->sections.back();
    const std::uint64_t header = now->sectionTable + 40 * before->sections.size();
    FUZZ_CHECK(after.substr(header, 8) == std::string_view(".varnel\0", 8));
    FUZZ_CHECK(readLittleEndian<std::uint32_t>(after, header + section_header::characteristics) ==
               newSectionCharacteristics);
    FUZZ_CHECK(added.virtualAddress % now->sectionAlignment == 0);
    FUZZ_CHECK(added.pointerToRawData % now->fileAlignment == 0 && added.sizeOfRawData % now->fileAlignment == 0);
    // The file ends with the new section's data, or with the symbol table moved behind it.
    const std::uint64_t sectionEnd = std::uint64_t{added.pointerToRawData} + added.sizeOfRawData;
    if (now->pointerToSymbolTable != before->pointerToSymbolTable) {
        FUZZ_CHECK(now->pointerToSymbolTable == sectionEnd);
        FUZZ_CHECK(inPlace.substr(before->pointerToSymbolTable) == after.substr(sectionEnd));
    } else {
        FUZZ_CHECK(sectionEnd == after.size());
    }
    if (now->checksum != 0) FUZZ_CHECK(now->checksum == peChecksum(ProgramImage(after), now->checksumField));

    // The references to the entries, found in the program as it was.
    std::vector<std::uint32_t> wanted;
    // Read as the run reads it: a file in UTF-8 has its entries converted first.
    const DecodedComparisonText decoded = decodeComparisonFile(comparison);
    for (const ComparisonEntry& entry : readComparisonEntries(decoded.text(comparison))) {
        std::uint32_t offset = 0;
        if (std::from_chars(entry.offsetText.data(), entry.offsetText.data() + entry.offsetText.size(), offset).ec ==
            std::errc())
            wanted.push_back(offset);
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    const std::optional<InputFile> file = InputFile::open(programCopy);
    FUZZ_CHECK(file.has_value());
    RecordingRunHost quiet;
    const std::vector<Reference> references =
        before->is64 ? findPe64References(*file, readPe64Layout(*file, quiet), wanted, quiet)
                     : findPointerReferences(*file, readPeLayout(*file, quiet), wanted, quiet);
    const std::string_view data = after.substr(added.pointerToRawData, added.virtualSize);
    const auto relocations = readBaseRelocations(program, *before);
    FUZZ_CHECK(std::holds_alternative<BaseRelocations>(relocations));
    const BaseRelocations& listed = std::get<BaseRelocations>(relocations);
    std::set<std::uint64_t> rewritten;  // bytes of rewritten addresses
    const std::size_t terminator = unicode ? 2 : 1;
    const auto lengthOf = [](const Reference& reference) -> std::uint64_t {
        return reference.kind == ReferenceKind::Absolute32 ? 4 : reference.kind == ReferenceKind::Absolute64 ? 8 : 7;
    };
    for (std::size_t k = 0; k < references.size(); ++k) {
        const Reference& reference = references[k];
        // Overlapping windows are no two real references: the run rewrites at most one of them.
        const bool overlaps =
            (k > 0 && references[k - 1].position + lengthOf(references[k - 1]) > reference.position) ||
            (k + 1 < references.size() && reference.position + lengthOf(reference) > references[k + 1].position);
        // Only addresses in the sections' data are moved: bytes of the headers change for the
        // new section itself, whatever value a window there happens to hold.
        const bool inSectionData =
            std::any_of(before->sections.begin(), before->sections.end(), [&](const PeHeaders::Section& section) {
                return section.pointerToRawData <= reference.position &&
                       reference.position + lengthOf(reference) <=
                           std::uint64_t{section.pointerToRawData} + section.sizeOfRawData;
            });
        if (!inSectionData) continue;
        const std::uint64_t at =
            reference.kind == ReferenceKind::RipRelativeLea ? reference.position + 3 : reference.position;
        const std::size_t width = reference.kind == ReferenceKind::Absolute64 ? 8 : 4;
        if (at + width > program.size() || inPlace.substr(at, width) == after.substr(at, width)) continue;
        // Bytes that an in-place translation wrote are string bytes, not an address.
        if (inPlace.substr(reference.position, lengthOf(reference)) !=
            program.substr(reference.position, lengthOf(reference)))
            continue;
        std::uint64_t rva = 0;
        if (reference.kind == ReferenceKind::RipRelativeLea) {
            const auto oldDisplacement = static_cast<std::int32_t>(*readLittleEndian<std::uint32_t>(program, at));
            const auto newDisplacement = static_cast<std::int32_t>(*readLittleEndian<std::uint32_t>(after, at));
            rva = reference.targetRva - static_cast<std::uint64_t>(std::int64_t{oldDisplacement}) +
                  static_cast<std::uint64_t>(std::int64_t{newDisplacement});
        } else {
            const std::uint64_t value =
                width == 8 ? *readLittleEndian<std::uint64_t>(after, at) : *readLittleEndian<std::uint32_t>(after, at);
            rva = value - before->imageBase;
        }
        const bool lands = rva >= added.virtualAddress && rva < std::uint64_t{added.virtualAddress} + added.virtualSize;
        // The rule for absolute addresses: listed by the base relocations, or outside the loader's tables.
        bool allowedPlace = true;
        if (reference.kind != ReferenceKind::RipRelativeLea) {
            const std::optional<std::uint32_t> place = addressOfFileOffset(*before, at, width);
            allowedPlace = place.has_value();
            if (place && listed.present) {
                const std::vector<std::uint32_t>& places = width == 8 ? listed.dir64 : listed.highLow;
                allowedPlace = std::binary_search(places.begin(), places.end(), *place);
            } else if (place) {
                for (const std::size_t index : {exportDirectory, importDirectory, resourceDirectory, exceptionDirectory,
                                                debugDirectory, importAddressTableDirectory}) {
                    if (index >= before->directories.size()) continue;
                    const PeHeaders::Directory& directory = before->directories[index];
                    if (directory.size != 0 && *place + width > directory.address &&
                        *place < std::uint64_t{directory.address} + directory.size)
                        allowedPlace = false;
                }
            }
        }
        // A window overlapping a rewritten one changes with it: it must then not pass for one itself.
        if (overlaps && !(lands && allowedPlace)) continue;
        FUZZ_CHECK(lands && allowedPlace);
        for (std::uint64_t byte = at; byte < at + width; ++byte) rewritten.insert(byte);
        const std::uint64_t inData = rva - added.virtualAddress;
        // The start of the data, or right after the previous translation's terminator.
        FUZZ_CHECK(inData == 0 || (inData >= terminator &&
                                   data.substr(inData - terminator, terminator) == std::string(terminator, '\0')));
    }

    // Nothing else changed in the old part of the file but the fields the new section needs.
    std::set<std::uint64_t> fields;
    const auto field = [&](std::uint64_t at, std::uint64_t count) {
        for (std::uint64_t k = 0; k < count; ++k) fields.insert(at + k);
    };
    field(before->numberOfSectionsField, 2);
    field(before->sizeOfImageField, 4);
    field(before->checksumField, 4);
    field(before->symbolTableField, 4);
    if (before->certificateEntryField != 0) field(before->certificateEntryField, 8);
    field(header, 40);
    std::uint64_t rawEnd = 0;
    for (const PeHeaders::Section& section : before->sections)
        if (section.sizeOfRawData != 0)
            rawEnd = std::max<std::uint64_t>(rawEnd, std::uint64_t{section.pointerToRawData} + section.sizeOfRawData);
    for (std::uint64_t k = 0; k < rawEnd && k < inPlace.size(); ++k)
        if (inPlace[k] != after[k]) FUZZ_CHECK(fields.count(k) != 0 || rewritten.count(k) != 0);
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
    fuzz::writeBytes(programPath, program);
    fuzz::writeBytes(comparisonPath, comparison);
    // The undo copy lands in a folder of its own under TMPDIR, the harness folder.
    const std::filesystem::path undoFolder = undoCopyPath().value().parent_path();
    fuzz::removeQuietly(undoFolder);

    WriteBackOptions options;
    options.programPath = programPath.string();
    options.comparisonPath = comparisonPath.string();
    options.method = (flags & 0x01) != 0 ? WriteMethod::Unicode : WriteMethod::Ascii;
    options.adjustLengthMarker = flags & 0x02;
    options.padWithSpaces = flags & 0x04;
    options.wholeSentence = flags & 0x08;
    options.borrowZeroBytes = !(flags & 0x10);
    options.backupOriginal = flags & 0x20;
    options.makeUndoCopy = flags & 0x40;
    options.undoCopyPath = undoFolder / "wevo731.tmp";
    options.useRange = flags & 0x80;
    if (options.useRange) {
        const DecodedComparisonText decoded = decodeComparisonFile(comparison);
        const std::vector<ComparisonEntry> entries = readComparisonEntries(decoded.text(comparison));
        options.rangeMin = rangeBound(minChoice, entries);
        options.rangeMax = rangeBound(maxChoice, entries);
    }
    options.relocateOverlong = more & 0x02;
    // Now and then the methods that read the program's own structures.
    if (more & 0x04) options.method = WriteMethod::Resources;
    if (more & 0x08) options.method = WriteMethod::DotNet;
    if (options.method == WriteMethod::Resources && (more & 0x10)) options.asLanguage = 2052;
    // A comparison file that is missing altogether now and then.
    if (more & 0x01) std::filesystem::remove(comparisonPath);

    RecordingRunHost host;
    const RunOutcome outcome = runWriteBack(options, host);
    FUZZ_CHECK(host.messages.size() == 1);
    FUZZ_CHECK(host.messages.front() == outcome.message);

    const std::string after = fuzz::readBytes(programPath);
    if (!outcome.completed) FUZZ_CHECK(after == program);
    // A rebuilt resource tree reads back as one; a .NET rewrite keeps the file's length.
    if (outcome.completed && options.method == WriteMethod::Resources && after != program) {
        const std::optional<PeHeaders> headers = readPeHeaders(after);
        FUZZ_CHECK(headers.has_value());
        const ResourceTreeRead reread = readResourceTree(after, *headers);
        FUZZ_CHECK(std::holds_alternative<ResourceTree>(reread));
    }
    if (outcome.completed && options.method == WriteMethod::DotNet) FUZZ_CHECK(after.size() == program.size());
    if (outcome.completed && !options.wholeSentence && options.method != WriteMethod::Resources &&
        after.size() != program.size()) {
        // Only moving over-long strings makes the file longer (or, dropping a signature, shorter).
        FUZZ_CHECK(options.relocateOverlong && !options.adjustLengthMarker);
        // The same run again on the original, without moving anything.
        fuzz::writeBytes(programPath, program);
        WriteBackOptions inPlaceOptions = options;
        inPlaceOptions.relocateOverlong = false;
        inPlaceOptions.backupOriginal = false;
        inPlaceOptions.makeUndoCopy = false;
        RecordingRunHost again;
        FUZZ_CHECK(runWriteBack(inPlaceOptions, again).completed);
        const std::string inPlace = fuzz::readBytes(programPath);
        FUZZ_CHECK(inPlace.size() == program.size());
        const std::filesystem::path original = work / "PROGRAM.orig";
        fuzz::writeBytes(original, program);
        checkNewSection(program, inPlace, after, original, std::string(comparison),
                        options.method == WriteMethod::Unicode);
        std::filesystem::remove(original);
    }
    // A run that changed no byte replaces nothing and makes no copies; one that changed the
    // program made the copies asked for.
    const bool changed = after != program;
    const std::filesystem::path backupPath = work / "PROGRAM.BAK";
    if (outcome.completed) FUZZ_CHECK(fuzz::exists(backupPath) == (changed && options.backupOriginal));
    if (fuzz::exists(backupPath)) FUZZ_CHECK(fuzz::readBytes(backupPath) == program);
    const std::filesystem::path undoPath = undoFolder / "wevo731.tmp";
    if (outcome.completed) FUZZ_CHECK(fuzz::exists(undoPath) == (changed && options.makeUndoCopy));
    if (fuzz::exists(undoPath)) FUZZ_CHECK(fuzz::readBytes(undoPath) == program);

    FUZZ_CHECK(fuzz::holdsOnly(work, {"PROGRAM", "PROGRAM.txt", "PROGRAM.BAK", "PROGRAM.txt_超长字串.txt"}));
    FUZZ_CHECK(fuzz::holdsOnly(undoFolder, {"wevo731.tmp", "wevo731.tmp.origin"}));
    FUZZ_CHECK(fuzz::holdsOnly(fuzz::harnessFolder(), {"work", undoFolder.filename().string()}));
    return 0;
}
