#include "writeback/relocation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/little_endian.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"
#include "writeback/pe_test_image.hpp"
#include "writeback/program_image.hpp"
#include "writeback/section_append.hpp"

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
                   const std::function<void(ProgramImage&)>& inPlace = {}) {
    testing::TempDir dir;
    testing::writeBytes(dir / "program.exe", program);
    const std::optional<InputFile> file = InputFile::open(dir / "program.exe");
    EXPECT_TRUE(file);
    ProgramImage image(program);
    if (inPlace) inPlace(image);
    const std::string before = imageBytes(image);
    RecordingRunHost host;
    RelocationOutcome outcome = relocateOverlongEntries(image, program, *file, {{0x600, form}}, mode, host);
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
        {"PE32+: disp32 at the limit", {.is64 = true, .dataVirtualSize = 0x7FFFF000}, RelocationRefusal::None,
         0x80001000},
        {"PE32+: disp32 out of range", {.is64 = true, .dataVirtualSize = 0x80000000},
         RelocationRefusal::DisplacementOutOfRange, 0},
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
