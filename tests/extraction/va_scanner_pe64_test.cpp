// The VA modes on 64-bit images (PE32+): absolute 64-bit addresses and RIP-relative leas.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "extraction/pe_builder.hpp"
#include "extraction/reference/va_walk.hpp"
#include "extraction/scan_test_support.hpp"
#include "extraction/scanners.hpp"
#include "extraction/va_scanner.hpp"
#include "pe/pe_layout.hpp"
#include "platform/little_endian.hpp"

namespace varnel {
namespace {

using testing::codeCharacteristics;
using testing::dataCharacteristics;
using testing::Entry;
using testing::IsCompletionMessage;
using testing::Pe64Builder;
using testing::runScan;
using Entries = std::vector<Entry>;
using Offsets = std::vector<std::uint32_t>;

// The base lies above 4 GiB, so an address has a high half of 1 and a match on its low 32 bits
// alone can be told from a real one.
constexpr std::uint64_t base = 0x140000000;
constexpr std::size_t fileSize = 0x2000;

// .text: RVA 0x1000 at file offset 0x400, 0x1000 bytes. .rdata: RVA 0x2000 at 0x1400, 0x800 raw
// bytes of 0x1000 (the rest is zero-filled when loaded). .data: RVA 0x3000 at 0x1C00, to the end
// of the file; code too when `dataIsCode`.
std::vector<Pe64Section> sections(bool dataIsCode = false) {
    // The numbers are virtual size, virtual address, raw size and raw pointer, in that order.
    // rvaOf repeats this layout in its own constants, so the two must be changed together.
    return {{{0x1000, 0x1000, 0x1000, 0x400}, codeCharacteristics},
            {{0x1000, 0x2000, 0x800, 0x1400}, dataCharacteristics},
            {{0x400, 0x3000, 0x400, 0x1C00}, dataIsCode ? 0x20000000u : dataCharacteristics}};
}

// Valid from offset 0x400 on, where the first section begins. The sections are tested from the
// last to the first, so one lower bound each is enough: 0x1500 is in .rdata and gives 0x2000 +
// 0x100 = 0x2100.
std::uint64_t rvaOf(std::size_t offset) {
    if (offset >= 0x1C00) return 0x3000 + offset - 0x1C00;
    if (offset >= 0x1400) return 0x2000 + offset - 0x1400;
    return 0x1000 + offset - 0x400;
}
std::uint64_t addressOf(std::size_t offset) { return base + rvaOf(offset); }

// The 7 bytes of REX, 8D, ModRM, disp32 at `at`, whose disp32 leads from there to `target`.
std::string lea(std::uint8_t rex, std::uint8_t modRm, std::size_t at, std::int64_t target) {
    // A RIP-relative displacement counts from the end of the instruction, hence the 7. From offset
    // 0x500 (RVA 0x1100) to 0x1500 (RVA 0x2100) it is 0x2100 - 0x1107 = 0xFF9. A target further
    // back wraps to the two's complement: 0x900 to 0x600 gives -0x307, stored as 0xFFFFFCF9.
    const auto displacement = static_cast<std::uint32_t>(target - static_cast<std::int64_t>(rvaOf(at) + 7));
    std::string bytes = {static_cast<char>(rex), '\x8D', static_cast<char>(modRm)};
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(displacement >> (8 * k)));
    return bytes;
}
std::string leaTo(std::size_t at, std::size_t targetOffset) {
    return lea(0x48, 0x05, at, static_cast<std::int64_t>(rvaOf(targetOffset)));
}

Offsets referencesOf(const std::string& file, std::size_t pieceSize) {
    testing::TempDir dir;
    testing::writeBytes(dir / "program.exe", file);
    const std::optional<InputFile> program = InputFile::open(dir / "program.exe");
    testing::ProgressLog host;
    const Pe64Layout layout = readPe64Layout(*program, host);
    return collectPe64References(*program, layout, host, dir / "program.exe", pieceSize).targets.toVector();
}

TEST(Pe64References, FindsAddressesAndRipRelativeLeasAsDefined) {
    struct Case {
        const char* name;
        std::function<void(Pe64Builder&)> place;
        Offsets expected;
        bool dataIsCode = false;
    };
    // The edges follow from the layout. A lea at 0x13F9 ends at 0x1400, where the raw data of
    // .text ends, and counts; one at 0x13FA needs one byte more and does not. RVA 0x2900 lies
    // inside .rdata in memory, but its raw data stops at RVA 0x2800, so no file offset belongs to
    // it.
    const Case cases[] = {
        {"lea with REX 48", [](Pe64Builder& pe) { pe.put(0x500, leaTo(0x500, 0x1500)); }, {0x1500}},
        {"lea with REX 4C (r9)", [](Pe64Builder& pe) { pe.put(0x501, lea(0x4C, 0x0D, 0x501, 0x2110)); }, {0x1510}},
        {"lea with REX 4F, reg 7", [](Pe64Builder& pe) { pe.put(0x777, lea(0x4F, 0x3D, 0x777, 0x2120)); }, {0x1520}},
        {"ModRM and prefixes that are no RIP-relative lea",
         [](Pe64Builder& pe) {
             std::size_t at = 0x500;
             // The first four and the last have a ModRM other than mod 00 with r/m 101. Three more
             // have a prefix outside 48 to 4F, and one has the opcode 8B instead of 8D.
             for (const auto& [rex, opcode, modRm] : {std::tuple{0x48, 0x8D, 0x04},
                                                      {0x48, 0x8D, 0x45},
                                                      {0x48, 0x8D, 0x85},
                                                      {0x48, 0x8D, 0xC5},
                                                      {0x40, 0x8D, 0x05},
                                                      {0x47, 0x8D, 0x05},
                                                      {0x50, 0x8D, 0x05},
                                                      {0x48, 0x8B, 0x05},
                                                      {0x48, 0x8D, 0x06}}) {
                 // The displacement leads to RVA 0x2100, a valid target, so a pattern accepted by
                 // mistake would show up as the offset 0x1500.
                 std::string bytes = lea(static_cast<std::uint8_t>(rex), static_cast<std::uint8_t>(modRm), at, 0x2100);
                 bytes[1] = static_cast<char>(opcode);
                 pe.put(at, bytes);
                 // Steps of 16 keep the 7-byte patterns apart, so that none overwrites another.
                 at += 16;
             }
         },
         {}},
        {"lea in a data section", [](Pe64Builder& pe) { pe.put(0x1C10, leaTo(0x1C10, 0x1500)); }, {}},
        {"lea ending on the code's last raw byte",
         [](Pe64Builder& pe) { pe.put(0x13F9, leaTo(0x13F9, 0x1500)); },
         {0x1500}},
        {"lea across the end of the code's raw data",
         [](Pe64Builder& pe) { pe.put(0x13FA, leaTo(0x13FA, 0x1500)); },
         {}},
        {"negative disp32", [](Pe64Builder& pe) { pe.put(0x900, leaTo(0x900, 0x600)); }, {0x600}},
        {"disp32 leading below the image", [](Pe64Builder& pe) { pe.put(0x500, lea(0x48, 0x05, 0x500, -0x10)); }, {}},
        {"lea into the zero-filled tail", [](Pe64Builder& pe) { pe.put(0x500, lea(0x48, 0x05, 0x500, 0x2900)); }, {}},
        {"lea in the file's last seven bytes",
         [](Pe64Builder& pe) { pe.put(fileSize - 7, leaTo(fileSize - 7, 0x1500)); },
         {0x1500},
         true},
        {"addresses at odd offsets and in the last eight bytes",
         [](Pe64Builder& pe) {
             pe.putUint64(0x1C01, addressOf(0x1500)).putUint64(0x1C0B, addressOf(0x1600));
             // The last position where a whole 8-byte value fits; a search that stops one byte
             // early would miss it.
             pe.putUint64(fileSize - 8, addressOf(0x700));
         },
         {0x700, 0x1500, 0x1600}},
        {"an address cut off by the end of the file",
         [](Pe64Builder& pe) { pe.putUint64(fileSize - 7, addressOf(0x1500)).truncate(fileSize); },
         {}},
        {"an address in the zero-filled tail", [](Pe64Builder& pe) { pe.putUint64(0x1C01, base + 0x2900); }, {}},
        {"the right low 32 bits only",
         [](Pe64Builder& pe) {
             // The low half is right, but the high half is 2 where the image has 1. The next value
             // has 0 there, and the last one is just four bytes wide.
             pe.putUint64(0x1C01, (addressOf(0x1500) & 0xFFFFFFFF) | std::uint64_t{2} << 32);
             pe.putUint64(0x1C11, addressOf(0x1500) & 0xFFFFFFFF);
             pe.putUint32(0x1C21, static_cast<std::uint32_t>(addressOf(0x1500)));
         },
         {}},
        {"the ends of [low, high]",
         [](Pe64Builder& pe) {
             // The lowest address is the start of .text, base + 0x1000, which maps to offset
             // 0x400; one less is outside.
             pe.putUint64(0x1C01, base + 0x1000).putUint64(0x1C11, base + 0xFFF);
             // .data ends at RVA 0x3400, so base + 0x33FF is the highest address and maps to
             // 0x1C00 + 0x3FF = 0x1FFF. The address after it is outside.
             pe.putUint64(0x1C21, base + 0x33FF).putUint64(0x1C31, base + 0x3400);
         },
         {0x400, 0x1FFF}},
    };
    for (const Case& c : cases) {
        Pe64Builder pe(base, sections(c.dataIsCode), fileSize);
        c.place(pe);
        // Chunks of 1 and 7 bytes are shorter than an address, so matches must be put together
        // across chunk edges, while 1 MiB takes the whole file at once.
        for (const std::size_t chunk :
             {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{61}, std::size_t{1} << 20})
            EXPECT_EQ(referencesOf(pe.bytes(), chunk), c.expected) << c.name << ", chunk " << chunk;
    }
}

// ---- against the plain walk over every byte offset ----

TEST(Pe64References, GiveWhatThePlainWalkGivesForAnyPieceSize) {
    std::mt19937_64 random(64);
    const std::uint64_t bases[] = {0x140000000, 0x180000000,        0x7FF612340000,     0x400000,   0x10000,
                                   0,           0xFFFFFFFFFFFF0000, 0xFFFFFFFF00000000, 0x1FFFF0000};
    const std::uint32_t characteristics[] = {codeCharacteristics, dataCharacteristics, 0x20000000, 0x20, 0};
    const std::size_t pieceSizes[] = {1, 3, 7, 8, 9, 4096, 5000, std::size_t{1} << 20};
    std::size_t targetsSeen = 0;
    for (int round = 0; round < 300; ++round) {
        const std::uint64_t imageBase = random() % 6 == 0 ? random() : bases[random() % std::size(bases)];
        std::vector<Pe64Section> table(random() % 5);
        std::uint32_t address = 0x1000 * static_cast<std::uint32_t>(random() % 4);
        for (Pe64Section& section : table) {
            SectionInfo& s = section.info;
            s.virtualAddress = address;
            s.virtualSize =
                static_cast<std::uint32_t>(random() % 3 == 0 ? 0x10000 + random() % 0x3000000 : random() % 0x6000);
            s.sizeOfRawData = static_cast<std::uint32_t>(random() % 0x3000);
            s.pointerToRawData = static_cast<std::uint32_t>(random() % 0x5000);
            section.characteristics = characteristics[random() % std::size(characteristics)];
            address += random() % 2 ? s.virtualSize : static_cast<std::uint32_t>(random() % 0x2000);
        }
        const std::size_t length = random() % 3 == 0 ? random() % 64 : random() % 20000;
        Pe64Builder pe(imageBase, table, 0);
        std::string file = pe.bytes();
        const Pe64Layout layout = makePe64Layout(imageBase, table);
        while (file.size() < length) {
            switch (random() % 7) {
                case 0: file.append(1 + random() % 9, '\0'); break;
                case 1: file.push_back(static_cast<char>(random())); break;
                case 2: file.push_back(static_cast<char>(0x48 + random() % 8)); break;
                case 3: {
                    // A lea pattern, sometimes with a ModRM that is not RIP-relative.
                    file += {static_cast<char>(0x48 + random() % 8), '\x8D',
                             static_cast<char>(random() % 4 ? 0x05 + 8 * (random() % 8) : random())};
                    const auto displacement =
                        static_cast<std::uint32_t>(static_cast<std::int64_t>(random() % 0x10000) - 0x8000);
                    for (int k = 0; k < 4; ++k) file.push_back(static_cast<char>(displacement >> (8 * k)));
                    break;
                }
                default: {
                    std::uint64_t v =
                        layout.low + random() % (layout.high - layout.low + 1 == 0 ? 1 : layout.high - layout.low + 1);
                    if (random() % 4 == 0) v &= 0xFFFFFFFFFFFF00FF;  // zero bytes inside the value
                    if (random() % 8 == 0) v ^= std::uint64_t{1} << (32 + random() % 32);  // wrong high half
                    char le[8];
                    for (int k = 0; k < 8; ++k) le[k] = static_cast<char>(v >> (8 * k));
                    file.append(le, 8);
                }
            }
        }
        file.resize(length);
        const std::size_t piece = pieceSizes[random() % std::size(pieceSizes)];
        testing::TempDir dir;
        testing::writeBytes(dir / "program.exe", file);
        const std::optional<InputFile> program = InputFile::open(dir / "program.exe");
        testing::ProgressLog layoutHost;
        testing::ProgressLog host;
        // As read: a file cut inside its headers reads zeros for the missing bytes.
        const Pe64Layout readLayout = readPe64Layout(*program, layoutHost);
        // Every other round on several threads, however short the file.
        const PointerTargets found = collectPe64References(
            *program, readLayout, host, round % 2 ? dir / "program.exe" : std::filesystem::path(), piece);
        ASSERT_TRUE(found.read);
        const Offsets fast = found.targets.toVector();
        ASSERT_EQ(fast, reference::pe64References(file, readLayout))
            << "round " << round << ", base " << std::hex << imageBase << ", piece " << std::dec << piece;
        const auto blocks = static_cast<std::int64_t>((length + 4095) / 4096);
        ASSERT_EQ(host.positions, [&] {
            std::vector<std::int64_t> steps;
            for (std::int64_t k = 1; k <= blocks; ++k) steps.push_back(k);
            return steps;
        }());
        ASSERT_EQ(host.eventsProcessed, blocks);
        targetsSeen += fast.size();
    }
    EXPECT_GT(targetsSeen, 5000u);  // the random files do hit the image
}

// ---- the whole scan ----

TEST(VaScannerPe64, ReadsTheStringsThatAddressesAndLeasReach) {
    Pe64Builder pe(base, sections(), fileSize);
    pe.putString(0x1500, "From a lea").putString(0x1520, "From a table").putString(0x1540, "Twice");
    pe.putString(0x1560, "Nobody points here");
    // Offset 0x1543 lies inside "Twice", three characters after its start, so it yields "ce" when
    // overlaps are not filtered. 0x1540 is reached by this lea and by an address in the table
    // below, yet gives one entry.
    pe.put(0x500, leaTo(0x500, 0x1500)).put(0x510, leaTo(0x510, 0x1540)).put(0x520, leaTo(0x520, 0x1543));
    pe.putUint64(0x1C00, addressOf(0x1520)).putUint64(0x1C08, addressOf(0x1540));
    // Read as ASCII, "Wide" ends at the zero byte after its first letter, hence the entry "W" in
    // the ASCII results and the full word in the Unicode ones.
    pe.put(0x1600, testing::utf16le("Wide") + std::string(2, '\0')).put(0x530, leaTo(0x530, 0x1600));

    auto options = testing::englishOptions(SearchMode::AsciiVa);
    const auto result = runScan(pe.bytes(), options);
    EXPECT_TRUE(result.outcome.completed);
    EXPECT_THAT(result.outcome.message, IsCompletionMessage("ASCII"));
    EXPECT_EQ(result.entries,
              (Entries{{0x1500, "From a lea"}, {0x1520, "From a table"}, {0x1540, "Twice"}, {0x1600, "W"}}));
    options.filterOverlaps = false;
    EXPECT_EQ(
        runScan(pe.bytes(), options).entries,
        (Entries{{0x1500, "From a lea"}, {0x1520, "From a table"}, {0x1540, "Twice"}, {0x1543, "ce"}, {0x1600, "W"}}));

    const auto unicode = runScan(pe.bytes(), testing::englishOptions(SearchMode::UnicodeVa));
    EXPECT_THAT(unicode.outcome.message, IsCompletionMessage("UniCode"));
    EXPECT_EQ(unicode.entries, (Entries{{0x1600, "Wide"}}));
}

TEST(VaScannerPe64, StepsTheProgressBarOncePerBlockAfterOneEventPerSection) {
    const auto result =
        runScan(Pe64Builder(base, sections(), 10000).bytes(), testing::englishOptions(SearchMode::AsciiVa));
    EXPECT_EQ(result.host.maximums, (std::vector<std::int64_t>{3}));
    EXPECT_EQ(result.host.positions, (std::vector<std::int64_t>{1, 2, 3, 0}));  // 0: the run frame's reset
    // Three events for the three sections, then one for each of the three blocks that 10000 bytes
    // fill.
    EXPECT_EQ(result.host.eventsProcessed, 3 + 3);
}

TEST(VaScannerPe64, MalformedHeadersEndWithAnEmptyComparisonFile) {
    struct Case {
        const char* name;
        std::string program;
    };
    // Each holds a string that a lea and an address would reach through a sound header.
    const auto withReferences = [](Pe64Builder pe) {
        return pe.putString(0x1500, "Lost")
            .put(0x500, leaTo(0x500, 0x1500))
            .putUint64(0x1C00, addressOf(0x1500))
            .bytes();
    };
    std::vector<Case> cases;
    cases.push_back(
        {"SizeOfOptionalHeader pointing past the file",
         withReferences(Pe64Builder(base, sections(), fileSize).putUint16(testing::peHeaderOffset + 20, 0xFFFF))});
    cases.push_back({"no sections", withReferences(Pe64Builder(base, {}, fileSize))});
    cases.push_back({"65535 sections counted, none in the file",
                     withReferences(Pe64Builder(base, {}, fileSize).putUint16(testing::peHeaderOffset + 6, 0xFFFF))
                         .substr(0, testing::sectionTable64Offset)});
    {
        std::vector<Pe64Section> many(65535, {{0x1000, 0x1000, 0x1000, 0x7FFFF000}, codeCharacteristics});
        cases.push_back({"65535 sections, all beyond the file", Pe64Builder(base, many, 0).bytes()});
    }
    cases.push_back({"sections beyond the file",
                     withReferences(Pe64Builder(base, {{{0x1000, 0x1000, 0xFFFFFFFF, 0x7FFFFF00}, codeCharacteristics}},
                                                fileSize))});
    for (const Case& c : cases) {
        for (const SearchMode mode : {SearchMode::AsciiVa, SearchMode::UnicodeVa}) {
            const auto result = runScan(c.program, testing::englishOptions(mode));
            // Bad headers are no error for the scan: it must complete in both modes and simply
            // find no strings.
            EXPECT_TRUE(result.outcome.completed) << c.name << ": " << result.outcome.message;
            EXPECT_EQ(result.entries, Entries{}) << c.name;
        }
    }
}

}  // namespace
}  // namespace varnel
