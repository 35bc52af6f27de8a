/*
 * Checks how a section is added to a PE file and how the file's checksum is kept right. The images
 * come from makePe, with single bytes edited for the odd cases, and the checksum is also compared
 * with real linked programs. Headers are parsed first, the placement is computed from them, and
 * only then is the section written into a ProgramImage, so each step relies on the headers
 * matching the bytes. The result is judged by joining the image's pieces and parsing them again,
 * or by a second, simpler checksum.
 */
#include "writeback/section_append.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#include "extraction/pe_builder.hpp"
#include "writeback/pe_test_image.hpp"
#include "platform/little_endian.hpp"
#include "writeback/program_image.hpp"

namespace varnel {
namespace {

using namespace std::string_literals;

using testing::makePe;
using testing::optionalHeader;
using testing::peHeaderOffset;
using testing::Shape;

// The data directories start 96 bytes into a PE32 optional header and 112 into a PE32+ one.
// Entries take 8 bytes, so the certificate entry, index 4, lies 32 further: at 128 or 144.
std::size_t certificateEntry(bool is64) { return optionalHeader + (is64 ? 112 : 96) + 32; }

// Cuts or zero-pads the image to `offset`, appends filler as the certificate and records both
// numbers in little-endian order. Unlike the other directories, this one holds a file offset, not
// a memory address.
void putCertificate(std::string& bytes, bool is64, std::uint32_t offset, std::uint32_t size) {
    bytes.resize(offset, '\0');
    bytes += std::string(size, '\x5A');
    for (std::size_t k = 0; k < 4; ++k) {
        bytes[certificateEntry(is64) + k] = static_cast<char>(offset >> (8 * k));
        bytes[certificateEntry(is64) + 4 + k] = static_cast<char>(size >> (8 * k));
    }
}

TEST(PlaceNewSection, AlignsAfterTheLastSectionOrRefusesWithTheReason) {
    struct Case {
        const char* name;
        Shape shape;
        std::uint32_t dataSize;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*edit)(std::string&, bool);
        std::variant<SectionPlacement, SectionAppendRefusal> expected;
    };
    const auto none = [](std::string&, bool) {};
    // Placements list their values in the order of the checks below. With 0x1001 bytes of data,
    // the raw size rounds up to 0x1200 by the file alignment of 0x200, and the image ends at
    // 0x4000 + 0x1001, rounded up to 0x6000. The end of the old raw data stays unrounded: 0x7F0
    // there, while the new data starts at 0x800.
    const Case cases[] = {
        {"PE32, small data", {}, 0x10, none, SectionPlacement{0x4000, 0x800, 0x10, 0x200, 0x5000, 0x800, false}},
        {"PE32+, small data", {.is64 = true}, 0x10, none, SectionPlacement{0x4000, 0x800, 0x10, 0x200, 0x5000, 0x800, false}},
        {"data over one alignment unit", {}, 0x1001, none,
         SectionPlacement{0x4000, 0x800, 0x1001, 0x1200, 0x6000, 0x800, false}},
        {"raw data ending off the file alignment", {.secondRawSize = 0x1F0}, 0x10, none,
         SectionPlacement{0x4000, 0x800, 0x10, 0x200, 0x5000, 0x7F0, false}},
        // Raw data longer than the memory: the new section's addresses start after both.
        {"raw data beyond the virtual size", {.secondRawSize = 0x2000, .dataVirtualSize = 0x100}, 0x10, none,
         SectionPlacement{0x4000, 0x2600, 0x10, 0x200, 0x5000, 0x2600, false}},
        {"certificate after the raw data", {}, 0x10,
         [](std::string& bytes, bool is64) { putCertificate(bytes, is64, 0x800, 0x100); },
         SectionPlacement{0x4000, 0x800, 0x10, 0x200, 0x5000, 0x800, true}},
        {"certificate after 8-byte padding", {.secondRawSize = 0x1F4}, 0x10,
         [](std::string& bytes, bool is64) { putCertificate(bytes, is64, 0x7F8, 0x40); },
         SectionPlacement{0x4000, 0x800, 0x10, 0x200, 0x5000, 0x7F4, true}},
        {"overlay", {}, 0x10, [](std::string& bytes, bool) { bytes += "installer payload"; }, SectionAppendRefusal::Overlay},
        {"overlay behind a certificate", {}, 0x10,
         [](std::string& bytes, bool is64) {
             // The certificate covers 0x800 to 0x900, so the four bytes added next lie beyond it
             // and count as an overlay.
             putCertificate(bytes, is64, 0x800, 0x100);
             bytes += "more";
         },
         SectionAppendRefusal::Overlay},
        {"headers end right after the table", {.sizeOfHeaders = 0x188}, 0x10, none, SectionAppendRefusal::NoRoomForHeader},
        {"bytes in use after the table", {}, 0x10,
         [](std::string& bytes, bool is64) { bytes[optionalHeader + (is64 ? 240 : 224) + 80 + 5] = 1; },
         SectionAppendRefusal::NoRoomForHeader},
        {"file alignment not a power of two", {.fileAlignment = 0x300}, 0x10, none, SectionAppendRefusal::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = makePe(c.shape);
        c.edit(bytes, c.shape.is64);
        // Parsed after the edit, so that the headers include a certificate entry the edit has
        // written.
        const std::optional<PeHeaders> headers = readPeHeaders(bytes);
        ASSERT_TRUE(headers);
        const auto placed = placeNewSection(bytes, *headers, c.dataSize);
        // Both variants must hold the same alternative before std::get below, which would throw
        // otherwise. A mismatch ends the whole test, not just this case.
        ASSERT_EQ(placed.index(), c.expected.index());
        if (const auto* refusal = std::get_if<SectionAppendRefusal>(&c.expected)) {
            EXPECT_EQ(std::get<SectionAppendRefusal>(placed), *refusal);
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
    }
}

TEST(ReadPeHeaders, RefusesWhatIsNoPeImageOrEndsInsideItsHeaders) {
    const std::string good = makePe({});
    EXPECT_TRUE(readPeHeaders(good));
    EXPECT_FALSE(readPeHeaders(good.substr(0, optionalHeader + 80)));  // ends inside the optional header
    std::string noTable = good;
    // 48 headers of 40 bytes need 0x780 bytes, more than the whole 0x400-byte file.
    noTable[peHeaderOffset + 6] = '\x30';  // 48 sections: the table runs past the end
    EXPECT_FALSE(readPeHeaders(noTable.substr(0, 0x400)));
    std::string rom = good;
    // Only the low byte changes, turning the PE32 magic 0x10B into 0x107.
    rom[optionalHeader] = 0x07;  // neither PE32 nor PE32+ magic
    EXPECT_FALSE(readPeHeaders(rom));
    std::string shortOptional = good;
    // This is the low byte of the optional header's stated size, 224 in the good image. The
    // section table is located by that size, so it would now start 64 bytes in.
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
        // The s suffix keeps the embedded zeros, giving 19 bytes; a plain C string would stop
        // after the first word.
        const std::string data = "translation\0second\0"s;
        const auto placed = placeNewSection(bytes, *headers, static_cast<std::uint32_t>(data.size()));
        ASSERT_TRUE(std::holds_alternative<SectionPlacement>(placed));
        ProgramImage image(bytes);
        appendNewSection(image, *headers, std::get<SectionPlacement>(placed), data);
        std::string after;
        // The pieces come in file order, so joining them gives the file as it would be saved.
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
        // The optional header takes 224 or 240 bytes and the two original section headers 40 each,
        // so the third header starts 80 bytes after it.
        const std::size_t header = optionalHeader + (is64 ? 240 : 224) + 80;
        EXPECT_EQ(after.substr(header, 8), ".varnel\0"s);
        // Characteristics sit at offset 36 of a section header: 0x40 marks initialized data and
        // 0x40000000 makes it readable, with neither write nor execute set.
        EXPECT_EQ(readLittleEndian<std::uint32_t>(after, header + 36), 0x40000040u);
        // SizeOfImage is at offset 56 in both formats; it must grow to cover the new section,
        // 0x4000 plus one 0x1000 page.
        EXPECT_EQ(readLittleEndian<std::uint32_t>(after, optionalHeader + 56), 0x5000u);
    }
}

// A fixture that cannot be opened gives an empty string, not an error.
std::string readFixture(const char* name) {
    std::ifstream in(std::filesystem::path(VARNEL_FIXTURES_DIR) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The standard algorithm word by word, carries folded at every step.
std::uint32_t plainChecksum(std::string bytes, std::size_t field) {
    // The field counts as zero in its own checksum. `bytes` is a copy, so the caller's data keeps
    // its value.
    bytes.replace(field, 4, 4, '\0');
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < bytes.size(); k += 2) {
        // Words are little-endian; a last odd byte is the low half of a word whose high half is
        // zero.
        sum += static_cast<unsigned char>(bytes[k]) |
               (k + 1 < bytes.size() ? static_cast<unsigned>(static_cast<unsigned char>(bytes[k + 1])) << 8 : 0u);
        // The carry goes back in at the bottom: 0xFFFF + 2 = 0x10001 becomes 0x0002.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    // The file length is added after the last fold and is not folded itself.
    return static_cast<std::uint32_t>(((sum & 0xFFFF) + (sum >> 16)) + bytes.size());
}

TEST(PeChecksum, EqualsWhatTheLinkerWroteAndTheWordByWordSumOverAnyPieces) {
    // The fixtures' CheckSum fields were written by the mingw linker.
    for (const char* name : {"strings_demo.exe", "strings_demo64.exe"}) {
        SCOPED_TRACE(name);
        const std::string bytes = readFixture(name);
        const std::optional<PeHeaders> headers = readPeHeaders(bytes);
        ASSERT_TRUE(headers);
        // Zero means that no checksum was stored, which would leave nothing to compare with.
        ASSERT_NE(headers->checksum, 0u);
        EXPECT_EQ(peChecksum(ProgramImage(bytes), headers->checksumField), headers->checksum);
    }
    // Odd lengths, odd field positions and patches that split words between pieces.
    std::string bytes(70001, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((k * 2654435761u) >> 13);
    // Field 7 starts in the middle of a word, and 69997 + 4 is exactly the file's length, so that
    // field takes in the last, unpaired byte.
    for (const std::size_t field : {std::size_t{0}, std::size_t{7}, std::size_t{69997}}) {
        SCOPED_TRACE(field);
        ProgramImage image(bytes);
        // Both patches start at odd offsets, so a word has one byte from the patch and the other
        // from the original.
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
        // The original bytes serve for the expected value although they still hold 0x1234, since
        // the sum ignores what the field contains.
        EXPECT_EQ(now, stored == 0 ? 0u : plainChecksum(bytes, headers->checksumField));
    }
}

}  // namespace
}  // namespace varnel
