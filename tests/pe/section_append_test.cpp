#include "pe/section_append.hpp"
#include "pe/checksum.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#include "extraction/pe_builder.hpp"
#include "pe/program_image.hpp"
#include "platform/little_endian.hpp"
#include "writeback/pe_test_image.hpp"

namespace varnel {
namespace {

using namespace std::string_literals;

using testing::makePe;
using testing::optionalHeader;
using testing::peHeaderOffset;
using testing::Shape;

std::size_t certificateEntry(bool is64) { return optionalHeader + (is64 ? 112 : 96) + 32; }

void putCertificate(std::string& bytes, bool is64, std::uint32_t offset, std::uint32_t size) {
    bytes.resize(offset, '\0');
    bytes += std::string(size, '\x5A');
    for (std::size_t k = 0; k < 4; ++k) {
        bytes[certificateEntry(is64) + k] = static_cast<char>(offset >> (8 * k));
        bytes[certificateEntry(is64) + 4 + k] = static_cast<char>(size >> (8 * k));
    }
}

// A COFF symbol table at `offset` (PointerToSymbolTable): `symbols` records of 18 bytes, then a
// string table of `stringsSize` bytes that opens with its own length.
void putSymbolTable(std::string& bytes, std::uint32_t offset, std::uint32_t symbols, std::uint32_t stringsSize) {
    bytes.resize(offset, '\0');
    bytes += std::string(18 * symbols, '\x5B');
    std::string strings(std::max<std::uint32_t>(stringsSize, 4), 's');
    for (std::size_t k = 0; k < 4; ++k) strings[k] = static_cast<char>(stringsSize >> (8 * k));
    bytes += strings;
    for (std::size_t k = 0; k < 4; ++k) {
        bytes[peHeaderOffset + 12 + k] = static_cast<char>(offset >> (8 * k));
        bytes[peHeaderOffset + 16 + k] = static_cast<char>(symbols >> (8 * k));
    }
}

TEST(PlaceNewSection, AlignsAfterTheLastSectionOrRefusesWithTheReason) {
    struct Case {
        const char* name;
        Shape shape;
        std::uint32_t dataSize;
        void (*edit)(std::string&, bool);
        std::variant<SectionPlacement, SectionAppendRefusal> expected;
        std::uint64_t symbolTableSize = 0;  // moved behind the new section's data
    };
    const auto none = [](std::string&, bool) {};
    const Case cases[] = {
        {"PE32, small data", {}, 0x10, none, SectionPlacement{0x4000, 0x800, 0x10, 0x200, 0x5000, 0x800, false}},
        {"PE32+, small data",
         {.is64 = true},
         0x10,
         none,
         SectionPlacement{0x4000, 0x800, 0x10, 0x200, 0x5000, 0x800, false}},
        {"data over one alignment unit",
         {},
         0x1001,
         none,
         SectionPlacement{0x4000, 0x800, 0x1001, 0x1200, 0x6000, 0x800, false}},
        {"raw data ending off the file alignment",
         {.secondRawSize = 0x1F0},
         0x10,
         none,
         SectionPlacement{0x4000, 0x800, 0x10, 0x200, 0x5000, 0x7F0, false}},
        // Raw data longer than the memory: the new section's addresses start after both.
        {"raw data beyond the virtual size",
         {.secondRawSize = 0x2000, .dataVirtualSize = 0x100},
         0x10,
         none,
         SectionPlacement{0x4000, 0x2600, 0x10, 0x200, 0x5000, 0x2600, false}},
        {"certificate after the raw data",
         {},
         0x10,
         [](std::string& bytes, bool is64) { putCertificate(bytes, is64, 0x800, 0x100); },
         SectionPlacement{0x4000, 0x800, 0x10, 0x200, 0x5000, 0x800, true}},
        {"certificate after 8-byte padding",
         {.secondRawSize = 0x1F4},
         0x10,
         [](std::string& bytes, bool is64) { putCertificate(bytes, is64, 0x7F8, 0x40); },
         SectionPlacement{0x4000, 0x800, 0x10, 0x200, 0x5000, 0x7F4, true}},
        {"overlay",
         {},
         0x10,
         [](std::string& bytes, bool) { bytes += "installer payload"; },
         SectionAppendRefusal::Overlay},
        {"overlay behind a certificate",
         {},
         0x10,
         [](std::string& bytes, bool is64) {
             putCertificate(bytes, is64, 0x800, 0x100);
             bytes += "more";
         },
         SectionAppendRefusal::Overlay},
        {"headers end right after the table",
         {.sizeOfHeaders = 0x188},
         0x10,
         none,
         SectionAppendRefusal::NoRoomForHeader},
        {"bytes in use after the table",
         {},
         0x10,
         [](std::string& bytes, bool is64) { bytes[optionalHeader + (is64 ? 240 : 224) + 80 + 5] = 1; },
         SectionAppendRefusal::NoRoomForHeader},
        {"file alignment not a power of two", {.fileAlignment = 0x300}, 0x10, none, SectionAppendRefusal::Malformed},
        // A symbol table of two symbols and a string table of 9 bytes behind the sections.
        {"symbol table after the raw data",
         {},
         0x10,
         [](std::string& bytes, bool) { putSymbolTable(bytes, 0x800, 2, 9); },
         SectionPlacement{0x4000, 0x800, 0x10, 0x200, 0x5000, 0x800, false},
         2 * 18 + 9},
        {"symbol table after zero padding",
         {.secondRawSize = 0x1F0},
         0x10,
         [](std::string& bytes, bool) { putSymbolTable(bytes, 0x7F8, 0, 4); },
         SectionPlacement{0x4000, 0x800, 0x10, 0x200, 0x5000, 0x7F0, false},
         4},
        {"stripped: no symbols, the string table alone",
         {},
         0x10,
         [](std::string& bytes, bool) { putSymbolTable(bytes, 0x800, 0, 14); },
         SectionPlacement{0x4000, 0x800, 0x10, 0x200, 0x5000, 0x800, false},
         14},
        {"symbol table, then a certificate",
         {},
         0x10,
         [](std::string& bytes, bool is64) {
             putSymbolTable(bytes, 0x800, 1, 4);
             putCertificate(bytes, is64, 0x818, 0x40);
         },
         SectionPlacement{0x4000, 0x800, 0x10, 0x200, 0x5000, 0x800, true},
         18 + 4},
        {"payload behind the symbol table",
         {},
         0x10,
         [](std::string& bytes, bool) {
             putSymbolTable(bytes, 0x800, 1, 4);
             bytes += "payload";
         },
         SectionAppendRefusal::Overlay},
        {"string table longer than the file",
         {},
         0x10,
         [](std::string& bytes, bool) {
             putSymbolTable(bytes, 0x800, 1, 4);
             bytes[0x800 + 18] = 0x40;
         },
         SectionAppendRefusal::Overlay},
        {"string table length below 4",
         {},
         0x10,
         [](std::string& bytes, bool) { putSymbolTable(bytes, 0x800, 1, 3); },
         SectionAppendRefusal::Overlay},
        {"symbol table pointer into the payload",
         {},
         0x10,
         [](std::string& bytes, bool) {
             putSymbolTable(bytes, 0x900, 0, 4);
             bytes.replace(0x800, 0x100, 0x100, 'P');
         },
         SectionAppendRefusal::Overlay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = makePe(c.shape);
        c.edit(bytes, c.shape.is64);
        const std::optional<PeHeaders> headers = readPeHeaders(bytes);
        ASSERT_TRUE(headers);
        const auto placed = placeNewSection(bytes, *headers, c.dataSize);
        ASSERT_EQ(placed.index(), c.expected.index());
        if (const auto* refusal = std::get_if<SectionAppendRefusal>(&c.expected)) {
            EXPECT_EQ(std::get<SectionAppendFailure>(placed).reason, *refusal);
            continue;
        }
        const SectionPlacement& got = std::get<SectionPlacement>(placed);
        const SectionPlacement& want = std::get<SectionPlacement>(c.expected);
        EXPECT_EQ(got.virtualAddress, want.virtualAddress);
        EXPECT_EQ(got.pointerToRawData, want.pointerToRawData);
        EXPECT_EQ(got.virtualSize, want.virtualSize);
        EXPECT_EQ(got.sizeOfRawData, want.sizeOfRawData);
        EXPECT_EQ(got.sizeOfImage, want.sizeOfImage);
        EXPECT_EQ(got.rawDataEnd, want.rawDataEnd);
        EXPECT_EQ(got.removesCertificate, want.removesCertificate);
        EXPECT_EQ(got.symbolTableSize, c.symbolTableSize);
        if (c.symbolTableSize != 0) {
            EXPECT_EQ(got.newSymbolTableOffset, got.pointerToRawData + got.sizeOfRawData);
        }
    }
}

TEST(ReadPeHeaders, RefusesWhatIsNoPeImageOrEndsInsideItsHeaders) {
    const std::string good = makePe({});
    EXPECT_TRUE(readPeHeaders(good));
    EXPECT_FALSE(readPeHeaders(good.substr(0, optionalHeader + 80)));  // ends inside the optional header
    std::string noTable = good;
    noTable[peHeaderOffset + 6] = '\x30';  // 48 sections: the table runs past the end
    EXPECT_FALSE(readPeHeaders(noTable.substr(0, 0x400)));
    std::string rom = good;
    rom[optionalHeader] = 0x07;  // neither PE32 nor PE32+ magic
    EXPECT_FALSE(readPeHeaders(rom));
    std::string shortOptional = good;
    shortOptional[peHeaderOffset + 20] = 64;  // the fields read would lie in the section table
    EXPECT_FALSE(readPeHeaders(shortOptional));
    EXPECT_FALSE(readPeHeaders("MZ"));
}

TEST(AppendNewSection, TheFileReadsBackWithTheSectionAndWithoutTheCertificate) {
    for (const bool is64 : {false, true}) {
        SCOPED_TRACE(is64 ? "PE32+" : "PE32");
        std::string bytes = makePe({.is64 = is64});
        putCertificate(bytes, is64, 0x800, 0x100);
        const std::optional<PeHeaders> headers = readPeHeaders(bytes);
        ASSERT_TRUE(headers);
        const std::string data = "translation\0second\0"s;
        const auto placed = placeNewSection(bytes, *headers, static_cast<std::uint32_t>(data.size()));
        ASSERT_TRUE(std::holds_alternative<SectionPlacement>(placed));
        ProgramImage image(bytes);
        appendNewSection(image, *headers, std::get<SectionPlacement>(placed), data);
        std::string after;
        image.forEachPiece([&](std::string_view piece) {
            after += piece;
            return true;
        });

        ASSERT_EQ(after.size(), 0xA00u);  // the certificate gone, one 0x200 unit of raw data more
        EXPECT_EQ(after.substr(0x400, 0x400), bytes.substr(0x400, 0x400));  // the sections' data
        EXPECT_EQ(after.substr(0x800, data.size()), data);
        EXPECT_EQ(after.substr(0x800 + data.size()), std::string(0x200 - data.size(), '\0'));
        const std::optional<PeHeaders> reread = readPeHeaders(after);
        ASSERT_TRUE(reread);
        ASSERT_EQ(reread->sections.size(), 3u);
        EXPECT_EQ(reread->certificateOffset, 0u);
        EXPECT_EQ(reread->certificateSize, 0u);
        const PeHeaders::Section& added = reread->sections.back();
        EXPECT_EQ(added.virtualSize, data.size());
        EXPECT_EQ(added.virtualAddress, 0x4000u);
        EXPECT_EQ(added.sizeOfRawData, 0x200u);
        EXPECT_EQ(added.pointerToRawData, 0x800u);
        const std::size_t header = optionalHeader + (is64 ? 240 : 224) + 80;
        EXPECT_EQ(after.substr(header, 8), ".varnel\0"s);
        EXPECT_EQ(readLittleEndian<std::uint32_t>(after, header + 36), 0x40000040u);
        EXPECT_EQ(readLittleEndian<std::uint32_t>(after, optionalHeader + 56), 0x5000u);
    }
}

TEST(AppendNewSection, TheSymbolTableMovesBehindTheNewSectionByteForByte) {
    std::string bytes = makePe({});
    putSymbolTable(bytes, 0x800, 3, 20);
    const std::string table = bytes.substr(0x800);
    const std::optional<PeHeaders> headers = readPeHeaders(bytes);
    ASSERT_TRUE(headers);
    const std::string data = "moved\0"s;
    const auto placed = placeNewSection(bytes, *headers, static_cast<std::uint32_t>(data.size()));
    ASSERT_TRUE(std::holds_alternative<SectionPlacement>(placed));
    ProgramImage image(bytes);
    appendNewSection(image, *headers, std::get<SectionPlacement>(placed), data);
    const std::string after = image.bytesAt(0, static_cast<std::size_t>(image.size()));
    ASSERT_EQ(after.size(), 0xA00 + table.size());
    EXPECT_EQ(after.substr(0x800, data.size()), data);
    EXPECT_EQ(after.substr(0xA00), table);
    const std::optional<PeHeaders> reread = readPeHeaders(after);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->pointerToSymbolTable, 0xA00u);
    EXPECT_EQ(reread->numberOfSymbols, 3u);
    // Only the fields the new section needs have changed in the headers.
    std::string expectedHeaders = bytes.substr(0, 0x400);
    expectedHeaders.replace(peHeaderOffset + 6, 2, "\x03\x00"s);
    expectedHeaders.replace(peHeaderOffset + 12, 4, "\x00\x0A\x00\x00"s);
    expectedHeaders.replace(optionalHeader + 56, 4, "\x00\x50\x00\x00"s);
    expectedHeaders.replace(optionalHeader + 224 + 80, 40, after.substr(optionalHeader + 224 + 80, 40));
    EXPECT_EQ(after.substr(0, 0x400), expectedHeaders);
}

// Section header k of an image made by makePe, field at `field` (8 VirtualSize, 12 VirtualAddress,
// 16 SizeOfRawData, 20 PointerToRawData).
void putSectionField(std::string& bytes, bool is64, std::size_t k, std::size_t field, std::uint32_t value) {
    const std::size_t at = optionalHeader + (is64 ? 240 : 224) + 40 * k + field;
    for (std::size_t b = 0; b < 4; ++b) bytes[at + b] = static_cast<char>(value >> (8 * b));
}

TEST(PlaceNewSection, RefusesHeadersThatContradictThemselvesOrTheFile) {
    using Edit = void (*)(std::string&, bool);
    struct Case {
        const char* name;
        Shape shape;
        Edit edit;
    };
    const Edit none = [](std::string&, bool) {};
    const Case cases[] = {
        {"raw ranges overlap", {}, [](std::string& b, bool is64) { putSectionField(b, is64, 1, 20, 0x500); }},
        {"virtual ranges overlap", {}, [](std::string& b, bool is64) { putSectionField(b, is64, 0, 8, 0x1001); }},
        {"same virtual address twice", {}, [](std::string& b, bool is64) { putSectionField(b, is64, 1, 12, 0x1000); }},
        {"not in ascending order",
         {},
         [](std::string& b, bool is64) {
             putSectionField(b, is64, 0, 12, 0x2000);
             putSectionField(b, is64, 1, 12, 0x1000);
         }},
        {"raw range past the file", {}, [](std::string& b, bool is64) { putSectionField(b, is64, 1, 16, 0x400); }},
        {"raw range past 4 GiB", {}, [](std::string& b, bool is64) { putSectionField(b, is64, 1, 20, 0xFFFFFF00); }},
        {"SizeOfHeaders past the first section", {.sizeOfHeaders = 0x600}, none},
        {"SizeOfHeaders inside the section table", {.sizeOfHeaders = 0x100}, none},
        {"virtual size overflows", {}, [](std::string& b, bool is64) { putSectionField(b, is64, 1, 8, 0xFFFFF000); }},
        {"virtual address not aligned", {}, [](std::string& b, bool is64) { putSectionField(b, is64, 1, 12, 0x2100); }},
        {"section inside the headers' pages",
         {},
         [](std::string& b, bool is64) { putSectionField(b, is64, 0, 12, 0); }},
        {"SizeOfImage short of the sections",
         {},
         [](std::string& b, bool) { b.replace(optionalHeader + 56, 4, "\x00\x30\x00\x00"s); }},
        {"file alignment above the section alignment", {.fileAlignment = 0x2000}, none},
        {"section alignment zero", {}, [](std::string& b, bool) { b.replace(optionalHeader + 32, 4, 4, '\0'); }},
    };
    for (const bool is64 : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (is64 ? " (PE32+)" : " (PE32)"));
            Shape shape = c.shape;
            shape.is64 = is64;
            std::string bytes = makePe(shape);
            c.edit(bytes, is64);
            const std::optional<PeHeaders> headers = readPeHeaders(bytes);
            ASSERT_TRUE(headers);
            const std::optional<std::string> problem = inconsistentHeaders(bytes, *headers);
            EXPECT_TRUE(problem && !problem->empty());
            const auto placed = placeNewSection(bytes, *headers, 0x10);
            ASSERT_TRUE(std::holds_alternative<SectionAppendFailure>(placed));
            EXPECT_EQ(std::get<SectionAppendFailure>(placed).reason, SectionAppendRefusal::Malformed);
        }
        const std::string good = makePe({.is64 = is64});
        EXPECT_EQ(inconsistentHeaders(good, *readPeHeaders(good)), std::nullopt);
    }
}

std::string readFixture(const char* name) {
    std::ifstream in(std::filesystem::path(VARNEL_FIXTURES_DIR) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The standard algorithm word by word, carries folded at every step.
std::uint32_t plainChecksum(std::string bytes, std::size_t field) {
    bytes.replace(field, 4, 4, '\0');
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < bytes.size(); k += 2) {
        sum += static_cast<unsigned char>(bytes[k]) |
               (k + 1 < bytes.size() ? static_cast<unsigned>(static_cast<unsigned char>(bytes[k + 1])) << 8 : 0u);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint32_t>(((sum & 0xFFFF) + (sum >> 16)) + bytes.size());
}

TEST(PeChecksum, EqualsWhatTheLinkerWroteAndTheWordByWordSumOverAnyPieces) {
    // The fixtures' CheckSum fields were written by the mingw linker.
    for (const char* name : {"strings_demo.exe", "strings_demo64.exe"}) {
        SCOPED_TRACE(name);
        const std::string bytes = readFixture(name);
        const std::optional<PeHeaders> headers = readPeHeaders(bytes);
        ASSERT_TRUE(headers);
        ASSERT_NE(headers->checksum, 0u);
        EXPECT_EQ(peChecksum(ProgramImage(bytes), headers->checksumField), headers->checksum);
    }
    // Odd lengths, odd field positions and patches that split words between pieces.
    std::string bytes(70001, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((k * 2654435761u) >> 13);
    for (const std::size_t field : {std::size_t{0}, std::size_t{7}, std::size_t{69997}}) {
        SCOPED_TRACE(field);
        ProgramImage image(bytes);
        image.replace(3, 1, "\xFF");
        image.replace(40001, 2, "\x12\x34");
        std::string changed = bytes;
        changed.replace(3, 1, "\xFF").replace(40001, 2, "\x12\x34");
        EXPECT_EQ(peChecksum(image, field), plainChecksum(changed, field));
    }
}

TEST(UpdatePeChecksum, WritesOnlyWhereTheHeaderHadOne) {
    for (const std::uint32_t stored : {0u, 0x1234u}) {
        const std::string bytes = makePe({.checksum = stored});
        const std::optional<PeHeaders> headers = readPeHeaders(bytes);
        ASSERT_TRUE(headers);
        ProgramImage image(bytes);
        updatePeChecksum(image, *headers);
        const std::string field = image.bytesAt(headers->checksumField, 4);
        const std::uint32_t now = *readLittleEndian<std::uint32_t>(field, 0);
        EXPECT_EQ(now, stored == 0 ? 0u : plainChecksum(bytes, headers->checksumField));
    }
}

}  // namespace
}  // namespace varnel
