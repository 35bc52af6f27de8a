#include "writeback/relocation.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pe/checksum.hpp"
#include "pe/program_image.hpp"
#include "pe/section_append.hpp"
#include "platform/little_endian.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"
#include "writeback/pe_test_image.hpp"
#include "writeback/writeback_run.hpp"

namespace varnel {
namespace {

using namespace std::string_literals;
using testing::makePe;
using testing::Shape;

std::string le(std::uint64_t value, std::size_t width) {
    std::string out(width, '\0');
    for (std::size_t k = 0; k < width; ++k) out[k] = static_cast<char>(value >> (8 * k));
    return out;
}

std::string imageBytes(const ProgramImage& image) {
    std::string out;
    image.forEachPiece([&](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

// The string "abc" at file offset 0x600 (RVA 0x2000) and references to it: PE32 a 32-bit
// address in the code (0x420) and one in the data (0x700); PE32+ a lea at 0x410 and a 64-bit
// address at 0x700. Everything else in the sections is zero.
std::string programWithReferences(const Shape& shape) {
    std::string bytes = makePe(shape);
    bytes.replace(0x400, bytes.size() - 0x400, std::string(bytes.size() - 0x400, '\0'));
    bytes.replace(0x600, 4, "abc\0"s);
    if (shape.is64) {
        // lea rax, [rip + disp32]: the next instruction at RVA 0x1017.
        bytes.replace(0x410, 7, "\x48\x8D\x05"s + le(0x2000 - 0x1017, 4));
        bytes.replace(0x700, 8, le(0x140002000, 8));
    } else {
        bytes.replace(0x420, 4, le(0x402000, 4));
        bytes.replace(0x700, 4, le(0x402000, 4));
    }
    return bytes;
}

struct Relocated {
    RelocationOutcome outcome;
    std::string before;
    std::string after;
};

Relocated relocate(const std::string& program, WriteMode mode, const std::string& form,
                   const std::function<void(ProgramImage&)>& inPlace = {}, std::uint64_t offset = 0x600) {
    testing::TempDir dir;
    testing::writeBytes(dir / "program.exe", program);
    const std::optional<InputFile> file = InputFile::open(dir / "program.exe");
    EXPECT_TRUE(file);
    ProgramImage image(program);
    if (inPlace) inPlace(image);
    const std::string before = imageBytes(image);
    RecordingRunHost host;
    RelocationOutcome outcome = relocateOverlongEntries(image, program, *file, {{offset, form}}, mode, host);
    return {std::move(outcome), before, imageBytes(image)};
}

TEST(RelocateOverlongEntries, RewritesEveryKindOfReferenceOrRefusesBeforeAnyChange) {
    struct Case {
        const char* name;
        Shape shape;
        RelocationRefusal refusal;
        std::uint32_t newRva;  // where the section goes when it is not refused
    };
    const Case cases[] = {
        {"PE32: two 32-bit addresses", {}, RelocationRefusal::None, 0x4000},
        {"PE32+: a lea and a 64-bit address", {.is64 = true}, RelocationRefusal::None, 0x4000},
        // The lea's next instruction is at RVA 0x1017: a section at 0x80001000 is 0x7FFFFFE9
        // away, the largest step of whole pages that disp32 still holds; one page more is not.
        {"PE32+: disp32 at the limit",
         {.is64 = true, .dataVirtualSize = 0x7FFFF000},
         RelocationRefusal::None,
         0x80001000},
        {"PE32+: disp32 out of range",
         {.is64 = true, .dataVirtualSize = 0x80000000},
         RelocationRefusal::DisplacementOutOfRange,
         0},
        {"PE32: no room for a header", {.sizeOfHeaders = 0x188}, RelocationRefusal::NoRoomForHeader, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string program = programWithReferences(c.shape);
        const Relocated result = relocate(program, WriteMode::Ascii, "abcdefghij");
        EXPECT_TRUE(result.outcome.applicable);
        EXPECT_EQ(result.outcome.refusal, c.refusal);
        if (c.refusal != RelocationRefusal::None) {
            EXPECT_EQ(result.after, program);
            EXPECT_TRUE(result.outcome.relocated.empty());
            continue;
        }
        ASSERT_EQ(result.outcome.relocated.size(), 1u);
        EXPECT_EQ(result.outcome.relocated[0].referencesRewritten, 2u);
        // No base relocations: the absolute addresses are rewritten as uncertain, the lea is code.
        EXPECT_FALSE(result.outcome.baseRelocated);
        const std::vector<std::uint64_t> uncertain =
            c.shape.is64 ? std::vector<std::uint64_t>{0x700} : std::vector<std::uint64_t>{0x420, 0x700};
        EXPECT_EQ(result.outcome.relocated[0].uncertainPositions, uncertain);
        const std::uint64_t base = c.shape.is64 ? 0x140000000 : 0x400000;
        EXPECT_EQ(result.outcome.relocated[0].newAddress, base + c.newRva);
        std::string expected = program;
        if (c.shape.is64) {
            expected.replace(0x413, 4, le(c.newRva - 0x1017, 4));
            expected.replace(0x700, 8, le(base + c.newRva, 8));
        } else {
            expected.replace(0x420, 4, le(base + c.newRva, 4));
            expected.replace(0x700, 4, le(base + c.newRva, 4));
        }
        // The original string stays where it was; the translation with its zero is the data.
        EXPECT_EQ(result.after.substr(0x400, 0x400), expected.substr(0x400, 0x400));
        EXPECT_EQ(result.after.substr(0x800), "abcdefghij"s + std::string(0x200 - 10, '\0'));
        const std::optional<PeHeaders> headers = readPeHeaders(result.after);
        ASSERT_TRUE(headers);
        ASSERT_EQ(headers->sections.size(), 3u);
        EXPECT_EQ(headers->sections[2].virtualAddress, c.newRva);
        EXPECT_EQ(headers->sections[2].virtualSize, 11u);
    }
}

TEST(RelocateOverlongEntries, LeavesAloneWhatIsNoReferenceAnyMore) {
    const std::string program = programWithReferences({});
    // An in-place translation that covers one of the two addresses: those bytes are a string now.
    const Relocated one = relocate(program, WriteMode::Ascii, "abcdefghij",
                                   [](ProgramImage& image) { image.replace(0x700, 4, "xyz\0"s); });
    ASSERT_EQ(one.outcome.relocated.size(), 1u);
    EXPECT_EQ(one.outcome.relocated[0].referencesRewritten, 1u);
    EXPECT_EQ(one.after.substr(0x700, 4), "xyz\0"s);
    EXPECT_EQ(one.after.substr(0x420, 4), le(0x404000, 4));

    // No reference at all: nothing changes, the entry stays over-long.
    std::string unreferenced = program;
    unreferenced.replace(0x420, 4, 4, '\0').replace(0x700, 4, 4, '\0');
    const Relocated none = relocate(unreferenced, WriteMode::Ascii, "abcdefghij");
    EXPECT_TRUE(none.outcome.applicable);
    EXPECT_TRUE(none.outcome.relocated.empty());
    EXPECT_EQ(none.after, unreferenced);

    // Not a PE image: not applicable.
    const Relocated notPe = relocate("MZ plain bytes"s + std::string(0x700, '\0'), WriteMode::Ascii, "abcdefghij");
    EXPECT_FALSE(notPe.outcome.applicable);
}

TEST(RelocateOverlongEntries, UnicodeFormsKeepTheirTerminatorAndTheChecksumIsRenewed) {
    const std::string program = programWithReferences({.is64 = true, .checksum = 1});
    const std::string form = "a\0b\0c\0d\0e\0\0\0"s;
    const Relocated result = relocate(program, WriteMode::Unicode, form);
    ASSERT_EQ(result.outcome.relocated.size(), 1u);
    EXPECT_EQ(result.after.substr(0x800, form.size() + 2), form + "\0\0"s);
    const std::optional<PeHeaders> headers = readPeHeaders(result.after);
    ASSERT_TRUE(headers);
    EXPECT_EQ(headers->sections[2].virtualSize, form.size());
    EXPECT_EQ(headers->checksum, peChecksum(ProgramImage(result.after), headers->checksumField));
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

using namespace std::string_literals;
using testing::directoryEntry;
using testing::makePe;
using testing::Shape;

// A base relocation table at file 0x780 (RVA 0x2180, in the data section), data directory 5.
std::string withBaseRelocations(std::string program, bool is64, const std::string& table) {
    program.replace(0x780, table.size(), table);
    program.replace(directoryEntry(is64, 5), 8, le(0x2180, 4) + le(static_cast<std::uint32_t>(table.size()), 4));
    return program;
}

std::string block(std::uint32_t page, const std::vector<std::uint16_t>& entries) {
    std::string out = le(page, 4) + le(8 + 2 * entries.size(), 4);
    for (const std::uint16_t entry : entries) out += le(entry, 2);
    return out;
}

constexpr std::uint16_t highLow(std::uint16_t offset) { return static_cast<std::uint16_t>(0x3000 | offset); }
constexpr std::uint16_t dir64(std::uint16_t offset) { return static_cast<std::uint16_t>(0xA000 | offset); }

TEST(RelocateOverlongEntries, WithBaseRelocationsOnlyTheListedPlacesAreAddresses) {
    // The references of programWithReferences: PE32 at RVA 0x1020 (file 0x420) and 0x2100 (file
    // 0x700); PE32+ a lea at 0x410 and a 64-bit address at RVA 0x2100.
    struct Case {
        const char* name;
        bool is64;
        std::string table;
        bool code, data;  // which of the two references is rewritten
    };
    const Case cases[] = {
        {"PE32: the code's address listed", false, block(0x1000, {highLow(0x20), 0}), true, false},
        {"PE32: both listed, in two blocks", false,
         block(0x1000, {highLow(0x20), 0}) + block(0x2000, {highLow(0x100), 0}), true, true},
        {"PE32: listed one byte off", false, block(0x1000, {highLow(0x21), 0}), false, false},
        {"PE32: listed as DIR64", false, block(0x1000, {dir64(0x20), 0}), false, false},
        {"PE32: HIGHADJ takes the next entry with it", false, block(0x1000, {0x4000, highLow(0x20), highLow(0x24)}),
         false, false},
        {"PE32+: the 64-bit address listed", true, block(0x2000, {dir64(0x100), 0}), true, true},
        {"PE32+: listed as HIGHLOW", true, block(0x2000, {highLow(0x100), 0}), true, false},
        {"PE32+: nothing listed near", true, block(0x1000, {dir64(0x800), 0}), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string program = withBaseRelocations(programWithReferences({.is64 = c.is64}), c.is64, c.table);
        const Relocated result = relocate(program, WriteMode::Ascii, "abcdefghij");
        EXPECT_EQ(result.outcome.refusal, RelocationRefusal::None);
        if (!c.code && !c.data) {
            EXPECT_TRUE(result.outcome.relocated.empty());
            EXPECT_EQ(result.after, program);
            continue;
        }
        EXPECT_TRUE(result.outcome.baseRelocated);
        ASSERT_EQ(result.outcome.relocated.size(), 1u);
        EXPECT_TRUE(result.outcome.relocated[0].uncertainPositions.empty());
        EXPECT_EQ(result.outcome.relocated[0].referencesRewritten, (c.code ? 1u : 0u) + (c.data ? 1u : 0u));
        std::string expected = program;
        if (c.is64) {
            if (c.code) expected.replace(0x413, 4, le(0x4000 - 0x1017, 4));
            if (c.data) expected.replace(0x700, 8, le(0x140004000, 8));
        } else {
            if (c.code) expected.replace(0x420, 4, le(0x404000, 4));
            if (c.data) expected.replace(0x700, 4, le(0x404000, 4));
        }
        EXPECT_EQ(result.after.substr(0x400, 0x400), expected.substr(0x400, 0x400));
    }
}

TEST(RelocateOverlongEntries, AMalformedBaseRelocationTableRefusesBeforeAnyChange) {
    struct Case {
        const char* name;
        std::string table;
        std::uint32_t directoryAddress = 0x2180;
    };
    const Case cases[] = {
        {"block smaller than its header", le(0x1000, 4) + le(4, 4)},
        {"odd block size", block(0x1000, {highLow(0x20), 0}).replace(4, 4, le(11, 4)) + "\0"s},
        {"block past the directory", block(0x1000, {highLow(0x20), 0}).replace(4, 4, le(16, 4))},
        {"incomplete header after the last block", block(0x1000, {highLow(0x20), 0}) + "\0\0\0\0\0\0"s},
        {"a place beyond SizeOfImage", block(0x4000, {highLow(0x20), 0})},
        {"HIGHADJ without its parameter", block(0x1000, {highLow(0x20), 0x4000})},
        {"directory outside every section", block(0x1000, {highLow(0x20), 0}), 0x9000},
        {"directory running past its section's data", block(0x1000, {highLow(0x20), 0}), 0x21FC},
    };
    for (const bool is64 : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (is64 ? " (PE32+)" : " (PE32)"));
            std::string program = withBaseRelocations(programWithReferences({.is64 = is64}), is64, c.table);
            program.replace(directoryEntry(is64, 5), 4, le(c.directoryAddress, 4));
            const Relocated result = relocate(program, WriteMode::Ascii, "abcdefghij");
            EXPECT_EQ(result.outcome.refusal, RelocationRefusal::BadBaseRelocations);
            EXPECT_FALSE(result.outcome.refusalDetail.empty());
            EXPECT_EQ(result.after, program);
        }
    }
}

TEST(RelocateOverlongEntries, WithoutBaseRelocationsTablesOfTheLoaderKeepTheirBytes) {
    // The address 0x402000 also stands at file 0x740 (RVA 0x2140), inside a directory's range.
    for (const std::size_t directory : {0u, 1u, 2u, 3u, 6u, 12u}) {
        SCOPED_TRACE(directory);
        std::string program = programWithReferences({});
        program.replace(0x740, 4, le(0x402000, 4));
        program.replace(directoryEntry(false, directory), 8, le(0x2130, 4) + le(0x20, 4));
        const Relocated result = relocate(program, WriteMode::Ascii, "abcdefghij");
        ASSERT_EQ(result.outcome.relocated.size(), 1u);
        EXPECT_EQ(result.outcome.relocated[0].uncertainPositions, (std::vector<std::uint64_t>{0x420, 0x700}));
        EXPECT_EQ(result.after.substr(0x740, 4), le(0x402000, 4));
    }
}

TEST(RelocateOverlongEntries, InconsistentHeadersAreRefusedBeforeTheScan) {
    // The second section's data overlaps the first's.
    std::string program = programWithReferences({});
    program.replace(testing::optionalHeader + 224 + 40 + 20, 4, le(0x500, 4));
    const Relocated result = relocate(program, WriteMode::Ascii, "abcdefghij");
    EXPECT_EQ(result.outcome.refusal, RelocationRefusal::Malformed);
    EXPECT_FALSE(result.outcome.refusalDetail.empty());
    EXPECT_EQ(result.after, program);
}

std::string readFixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(VARNEL_FIXTURES_DIR) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RelocateOverlongEntries, TheRunSaysWhichRewritesNoBaseRelocationConfirmsAndWhyARefusalHappened) {
    struct Case {
        const char* name;
        std::function<void(std::string&)> edit;
        bool completed;
        std::vector<std::string> said;  // in the message, or (digits) in the report
    };
    const std::string fixture = readFixture("float_table_demo.exe");
    // Without base relocations the code's address and the float table's window are rewritten,
    // both listed as uncertain; the window in the import table (file 0xA1F) stays.
    const std::uint64_t directory5 = *readLittleEndian<std::uint32_t>(fixture, dos_header::peOffset) +
                                     file_header::optionalHeader + optional_header::dataDirectories32 +
                                     data_directory::entrySize * baseRelocationDirectory;
    const Case cases[] = {
        {"base relocations", [](std::string&) {}, true, {"1 个超长字串已移入新节"}},
        {"no base relocations",
         [&](std::string& bytes) { bytes.replace(directory5, 8, 8, '\0'); },
         true,
         {"其中 2 处引用未经确认", "0x40f", "0x615"}},
        {"a payload after the sections",
         [](std::string& bytes) { bytes += "payload"; },
         false,
         {"文件偏移 0x1000 处有 7 字节的未知数据"}},
        {"a broken base relocation table",
         [&](std::string& bytes) { bytes.replace(directory5 + 4, 4, le(6, 4)); },
         false,
         {"基址重定位表"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        std::string program = fixture;
        c.edit(program);
        testing::writeBytes(dir / "demo.exe", program);
        const std::string text = "Hello next to the float table";
        testing::writeBytes(dir / "demo.exe.a.txt", "\r\n3584:" + text + "\r\n" + text + ", moved\r\n");
        WriteBackOptions options;
        options.programPath = (dir / "demo.exe").string();
        options.comparisonPath = (dir / "demo.exe.a.txt").string();
        options.borrowZeroBytes = false;
        options.backupOriginal = false;
        options.makeUndoCopy = false;
        options.relocateOverlong = true;
        RecordingRunHost host;
        const RunOutcome outcome = runWriteBack(options, host);
        EXPECT_EQ(outcome.completed, c.completed) << outcome.message;
        if (!c.completed) {
            EXPECT_EQ(outcome.stopReason, StopReason::UnsupportedFile);
        }
        const std::filesystem::path report = dir.path() / std::filesystem::path(u8"demo.exe.a.txt_超长字串.txt");
        const std::string reported = std::filesystem::exists(report) ? testing::readBytes(report) : std::string();
        for (const std::string& said : c.said)
            EXPECT_TRUE(outcome.message.find(said) != std::string::npos || reported.find(said) != std::string::npos)
                << said << " not in: " << outcome.message;
    }
}

TEST(RelocateOverlongEntries, RealProgramsChangeOnlyTheReferencesAndTheNewSection) {
    // float_table_demo*.exe: "message" at file 0xE00 (RVA 0xA000), pushed by the code at file
    // 0x40F; its address also stands unaligned in k = {1, 3, 5, 7} (file 0x615), which is no
    // reference. The symbols' variants keep the COFF symbol table after the sections.
    const std::string text = "Hello next to the float table";
    const std::string translation = text + ", moved to a section of its own";
    for (const char* name : {"float_table_demo.exe", "float_table_demo_symbols.exe", "float_table_demo_stripped.exe"}) {
        SCOPED_TRACE(name);
        const std::string program = readFixture(name);
        ASSERT_EQ(program.substr(0xE00, text.size()), text);
        const Relocated result = relocate(program, WriteMode::Ascii, translation, {}, 0xE00);
        ASSERT_EQ(result.outcome.refusal, RelocationRefusal::None) << result.outcome.refusalDetail;
        ASSERT_EQ(result.outcome.relocated.size(), 1u);
        EXPECT_TRUE(result.outcome.baseRelocated);
        EXPECT_EQ(result.outcome.relocated[0].referencesRewritten, 1u);

        const std::optional<PeHeaders> before = readPeHeaders(program);
        const std::optional<PeHeaders> after = readPeHeaders(result.after);
        ASSERT_TRUE(before && after);
        ASSERT_EQ(after->sections.size(), before->sections.size() + 1);
        const PeHeaders::Section& added = after->sections.back();
        std::uint64_t rawEnd = 0;
        for (const PeHeaders::Section& section : before->sections)
            rawEnd = std::max<std::uint64_t>(rawEnd, std::uint64_t{section.pointerToRawData} + section.sizeOfRawData);
        // The bytes that may change: the header fields, the new section header and the reference.
        std::set<std::uint64_t> allowed;
        const auto allow = [&](std::uint64_t at, std::uint64_t count) {
            for (std::uint64_t k = 0; k < count; ++k) allowed.insert(at + k);
        };
        allow(before->numberOfSectionsField, 2);
        allow(before->sizeOfImageField, 4);
        allow(before->checksumField, 4);
        allow(before->symbolTableField, 4);
        allow(before->sectionTable + 40 * before->sections.size(), 40);
        allow(0x40F, 4);
        for (std::uint64_t k = 0; k < rawEnd; ++k)
            if (program[k] != result.after[k]) {
                EXPECT_TRUE(allowed.count(k)) << "changed at " << k;
            }
        EXPECT_EQ(result.after.substr(0x40F, 4), le(0x400000 + added.virtualAddress, 4));
        EXPECT_EQ(result.after.substr(0x614, 4), le(0x40A00000, 4));  // k[2]: 5.0f stays 5.0f
        EXPECT_EQ(result.after.substr(added.pointerToRawData, translation.size() + 1), translation + '\0');
        // The symbol table, byte for byte, behind the new section.
        const std::uint64_t newEnd = std::uint64_t{added.pointerToRawData} + added.sizeOfRawData;
        EXPECT_EQ(result.after.substr(newEnd), program.substr(rawEnd));
        EXPECT_EQ(after->pointerToSymbolTable, before->pointerToSymbolTable == 0 ? 0 : newEnd);
    }
}

}  // namespace
}  // namespace varnel
