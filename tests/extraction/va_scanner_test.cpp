#include "extraction/va_scanner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "extraction/pe_builder.hpp"
#include "extraction/qualification.hpp"
#include "extraction/reference/va_walk.hpp"
#include "extraction/scan_test_support.hpp"
#include "extraction/scanners.hpp"
#include "platform/little_endian.hpp"

namespace varnel {
namespace {

using testing::Entry;
using testing::Pe32Builder;
using testing::runScan;
using Entries = std::vector<Entry>;

// Addresses in a small image at this base have the top byte 0, so their pointers are found by the
// zero pass and not by a search for a non-zero top byte.
constexpr std::uint32_t base4MiB = 0x400000;
// One section: the addresses from base + 0x1000 on stand at the file offsets from 1024 on.
const std::vector<SectionInfo> oneSection = {{0x4000, 0x1000, 0x4000, 1024}};
// 17408 bytes: the file ends exactly where the section's raw data ends.
constexpr std::size_t oneSectionFileSize = 1024 + 0x4000;

// The reverse of the scan's mapping for oneSection: offset 1588 gives 0x400000 + 0x1000 + 564 =
// 0x401234. It holds only where the section at RVA 0x1000 has its raw data at 1024, and only for
// offsets from 1024 up to the end of that data.
std::uint32_t addressOf(std::size_t offset, std::uint32_t base = base4MiB) {
    return base + 0x1000 + static_cast<std::uint32_t>(offset) - 1024;
}

using testing::IsCompletionMessage;

// 4660 is 0x1234, which lies 564 bytes into the section at RVA 0x1000, so the string stands at
// 1024 + 564 = 1588. The sum is written out here instead of using addressOf, which keeps one test
// independent of that helper.
TEST(VaScanner, ReadsTheStringWhereThePointerLands) {
    Pe32Builder pe(base4MiB, oneSection, oneSectionFileSize);
    pe.putString(1588, "Hello").putUint32(2000, base4MiB + 4660);
    const auto result = runScan(pe.bytes(), testing::englishOptions(SearchMode::AsciiVa));
    EXPECT_EQ(result.entries, (Entries{{1588, "Hello"}}));
    EXPECT_TRUE(result.outcome.completed);
    EXPECT_THAT(result.outcome.message, IsCompletionMessage("ASCII"));
}

// Ten pointers lead to 3000 and must give one entry. The pointer to the lower string at 2500
// stands behind them all, so an entry list in pointer order would come out reversed.
TEST(VaScanner, ListsEachStringOnceInOffsetOrderWhateverThePointersOrder) {
    Pe32Builder pe(base4MiB, oneSection, oneSectionFileSize);
    pe.putString(3000, "Second").putString(2500, "First");
    for (std::size_t k = 0; k < 10; ++k) pe.putUint32(1100 + 8 * k, addressOf(3000));
    pe.putUint32(1300, addressOf(2500));
    EXPECT_EQ(runScan(pe.bytes(), testing::englishOptions(SearchMode::AsciiVa)).entries,
              (Entries{{2500, "First"}, {3000, "Second"}}));
}

TEST(VaScanner, OverlapFilterHidesAStringThatStartsInsideAQualifiedOne) {
    Pe32Builder pe(base4MiB, oneSection, oneSectionFileSize);
    // ABCDEF covers 2100 to 2105, so the pointer to 2103 lands inside it and yields DEF only when
    // the filter is off.
    pe.putString(2100, "ABCDEF").putUint32(1200, addressOf(2100)).putUint32(1300, addressOf(2103));
    // A string that qualification rejects hides nothing.
    pe.putString(2300,
                 "\x7F"
                 "Bad tail")
        .putUint32(1600, addressOf(2300))
        .putUint32(1700, addressOf(2301));

    auto options = testing::englishOptions(SearchMode::AsciiVa);
    EXPECT_EQ(runScan(pe.bytes(), options).entries, (Entries{{2100, "ABCDEF"}, {2301, "Bad tail"}}));
    options.filterOverlaps = false;
    EXPECT_EQ(runScan(pe.bytes(), options).entries, (Entries{{2100, "ABCDEF"}, {2103, "DEF"}, {2301, "Bad tail"}}));
}

TEST(VaScanner, FindsPointersOnAndAcrossBlockBoundaries) {
    Pe32Builder pe(base4MiB, oneSection, oneSectionFileSize);
    Entries expected;
    // The texts start at 9000 and lie 16 bytes apart, room enough for names of up to six
    // characters and their terminator. They rise with the loop, so expected is already in offset
    // order, and none of them touches a pointer place.
    std::size_t text = 9000;
    // Ending at a block's last byte, straddling a boundary, ending on the first byte of the
    // next block, and just behind the three overlap bytes.
    for (const std::size_t at : {4092u, 8190u, 12285u, 16381u, 16386u}) {
        // The name carries the pointer's place, so a missing entry in a failure shows which
        // boundary case was lost.
        const std::string name = "P" + std::to_string(at);
        pe.putString(text, name).putUint32(at, addressOf(text));
        expected.push_back({text, name});
        text += 16;
    }
    EXPECT_EQ(runScan(pe.bytes(), testing::englishOptions(SearchMode::AsciiVa)).entries, expected);
}

TEST(VaScanner, SearchesTheTopBytesOfTheImageRange) {
    // Based at 256 MiB: top byte 0x10 is searched, there is no zero pass.
    Pe32Builder high(0x10000000, oneSection, oneSectionFileSize);
    // The address is 0x100013D0. Its top byte 0x10 is what the search looks for, so the pointer is
    // found without relying on a zero byte.
    high.putString(2000, "High").putUint32(1100, addressOf(2000, 0x10000000));
    EXPECT_EQ(runScan(high.bytes(), testing::englishOptions(SearchMode::AsciiVa)).entries, (Entries{{2000, "High"}}));

    // A 20 MiB image based at 15 MiB: the zero pass, and the top bytes 1 and 2.
    const std::uint32_t base = 0xF00000;
    // Each section lies under a different top byte: base + 0x1000 is 0x00F01000, base + 0x800000
    // is 0x01700000 and base + 0x1300000 is 0x02200000. The three pointers themselves all stand in
    // the first section's raw data.
    Pe32Builder large(
        base, {{0x1000, 0x1000, 0x1000, 1024}, {0x1000, 0x800000, 0x1000, 4096}, {0x100000, 0x1300000, 0x1000, 8192}},
        12288);
    // 76 is 1100 - 1024, the string's distance from the start of its section's raw data; 104 and
    // 108 below are found the same way from 4096 and 8192.
    large.putString(1100, "Top0").putUint32(2000, base + 0x1000 + 76);
    large.putString(4200, "Top1").putUint32(2100, base + 0x800000 + 104);
    large.putString(8300, "Top2").putUint32(2200, base + 0x1300000 + 108);
    // These two asserts guard the set-up: if the base or the sections were changed so that the
    // addresses fell under one top byte, the test would still pass but no longer cover the search
    // for several.
    ASSERT_EQ((base + 0x800000) >> 24, 1u);
    ASSERT_EQ((base + 0x1300000) >> 24, 2u);
    EXPECT_EQ(runScan(large.bytes(), testing::englishOptions(SearchMode::AsciiVa)).entries,
              (Entries{{1100, "Top0"}, {4200, "Top1"}, {8300, "Top2"}}));
}

TEST(VaScanner, UnicodeModeTakesWholeUnitsUpToTheTerminator) {
    Pe32Builder pe(base4MiB, oneSection, oneSectionFileSize);
    // The first zero pair starts at byte 3, inside the unit for B, because that unit's high byte
    // is zero too. The byte after the pair is also zero, so the length is rounded up from 3 to 4
    // and both letters are kept.
    pe.put(2000, testing::bytes({0x41, 0x00, 0x42, 0x00, 0x00, 0x00})).putUint32(1100, addressOf(2000));
    // A followed by U+4E00: the first zero pair lies at an odd distance and is followed by 4E.
    pe.put(2100, testing::bytes({0x41, 0x00, 0x00, 0x4E, 0x00, 0x00})).putUint32(1200, addressOf(2100));
    // 中文 then a terminator: taken in the Mixed scope only.
    pe.put(2200, testing::bytes({0x2D, 0x4E, 0x87, 0x65, 0x00, 0x00})).putUint32(1300, addressOf(2200));
    // "Hi" then an odd zero pair whose next byte is zero: the string is "Hi".
    pe.put(2300, testing::bytes({0x48, 0x00, 0x69, 0x00, 0x00, 0x00})).putUint32(1400, addressOf(2300));

    EXPECT_EQ(runScan(pe.bytes(), testing::englishOptions(SearchMode::UnicodeVa)).entries,
              (Entries{{2000, "AB"}, {2300, "Hi"}}));
    EXPECT_EQ(runScan(pe.bytes(), testing::mixedOptions(SearchMode::UnicodeVa, EncodingClass::Gbk)).entries,
              (Entries{{2000, "AB"}, {2200, "\xD6\xD0\xCE\xC4"}, {2300, "Hi"}}));
    const auto result = runScan(pe.bytes(), testing::englishOptions(SearchMode::UnicodeVa));
    EXPECT_THAT(result.outcome.message, IsCompletionMessage("UniCode"));
}

TEST(VaScanner, AddressesWithoutRawDataGiveNoEntry) {
    // Virtual size 0x2000 but only 0x1000 raw bytes: the tail is zero-filled when loaded.
    Pe32Builder pe(base4MiB, {{0x2000, 0x1000, 0x1000, 1024}}, 8192);
    // Raw data covers the offsets 1024 to 5119, so the string at 1500 is the only one that an
    // address can reach.
    pe.putString(1500, "Real").putUint32(1100, addressOf(1500));
    // The address is RVA 0x2800: inside the virtual size, but 0x1800 bytes into a section with
    // only 0x1000 raw bytes. The text at 6000 is there to be found by mistake if the mapping
    // ignored the raw size.
    pe.putString(6000, "Tail").putUint32(1200, addressOf(1024 + 0x1800));
    pe.putUint32(1300, addressOf(6000));  // beyond the raw data of the last section
    const auto result = runScan(pe.bytes(), testing::englishOptions(SearchMode::AsciiVa));
    EXPECT_EQ(result.entries, (Entries{{1500, "Real"}}));
}

// The raw data starts at 0x290000 to stay clear of the section table: 65535 headers of 40 bytes
// take 2621400 bytes, which is 0x27FFD8, and the headers before the table fit in the gap that is
// left.
Pe32Builder manySections(std::size_t count, std::size_t fileSize) {
    // All alike: the first one in table order answers.
    return Pe32Builder(base4MiB, std::vector<SectionInfo>(count, {0x1000, 0x1000, 0x1000, 0x290000}), fileSize);
}

// Each case must end as a normal completed run, in both address modes, whatever the headers claim.
// The cases are collected first and run in one loop, so each needs only its bytes and the entries
// expected in ASCII mode.
TEST(VaScanner, MalformedHeadersEndWithTheCompletionMessage) {
    struct Case {
        const char* name;
        std::string program;
        Entries expected;
    };
    std::vector<Case> cases;
    {
        Pe32Builder pe(base4MiB, {}, oneSectionFileSize);
        pe.putString(2000, "Lost").putUint32(1100, addressOf(2000));
        cases.push_back({"no sections", pe.bytes(), {}});
    }
    {
        Pe32Builder pe(base4MiB, oneSection, oneSectionFileSize);
        // The field at 60 is e_lfanew. It is pointed at 6144, where a new signature is written,
        // and the file is then cut 100 bytes later, before a PE32 section table could begin.
        pe.putUint16(testing::peHeaderOffset + 6, 3).putUint32(60, 4096 + 2048);
        pe.put(4096 + 2048, std::string_view("PE\0\0", 4)).truncate(4096 + 2048 + 100);
        pe.putString(2000, "Lost").putUint32(1100, addressOf(2000));
        cases.push_back({"section table beyond the end", pe.bytes(), {}});
    }
    {
        Pe32Builder pe(base4MiB, oneSection, oneSectionFileSize);
        pe.putUint16(testing::peHeaderOffset + 6, 0xFFFF);  // only the first header is in the file
        pe.truncate(testing::sectionTableOffset + 40);
        cases.push_back({"65535 sections counted, one present", pe.bytes(), {}});
    }
    {
        Pe32Builder pe = manySections(65535, 0x290000 + 0x1000);
        pe.putString(0x290000 + 100, "Found").putUint32(0x290000 + 20, base4MiB + 0x1000 + 100);
        cases.push_back({"65535 sections present", pe.bytes(), {{0x290000 + 100, "Found"}}});
    }
    {
        // Raw data far beyond the file, with a raw size that would wrap past 4 GiB.
        Pe32Builder pe(base4MiB, {{0x1000, 0x1000, 0xFFFFFFFF, 0x7FFFFF00}}, 4096);
        // Added to the raw pointer, these two addresses would mean the file offsets 0x7FFFFF10 and
        // 0x80000100, one on each side of the signed 32-bit limit. Both are far beyond the 4096
        // bytes of the file and must give nothing.
        pe.putUint32(1100, base4MiB + 0x1000 + 0x10).putUint32(1200, base4MiB + 0x1000 + 0x200);
        cases.push_back({"raw data beyond the file", pe.bytes(), {}});
    }
    {
        Pe32Builder pe(0xFFFFF000, {{0x3000, 0x1000, 0x3000, 1024}}, oneSectionFileSize);
        // The sum wraps: 0xFFFFF000 + 0x1000 is 0 in 32 bits, so the stored pointer is just 976.
        // The section's addresses would lie past 4 GiB, and the wrapped value must not be taken
        // for one of them.
        pe.putString(2000, "Wrap").putUint32(1100, 0xFFFFF000u + 0x1000 + 2000 - 1024);
        cases.push_back({"image base near 4 GiB", pe.bytes(), {}});
    }
    {
        Pe32Builder pe(base4MiB, oneSection, 5000);
        pe.putString(2000, "Last").putUint32(4996, addressOf(2000));  // the file's last four bytes
        cases.push_back({"pointer in the file's last bytes", pe.bytes(), {{2000, "Last"}}});
        Pe32Builder cut(base4MiB, oneSection, 4999);
        // The same pointer with its top byte removed: only 4996 to 4998 remain, so there is no
        // full four-byte value to test.
        cut.putString(2000, "Cut").putUint32(4996, addressOf(2000)).truncate(4999);
        cases.push_back({"pointer cut off by the end of the file", cut.bytes(), {}});
    }
    {
        Pe32Builder pe(base4MiB, oneSection, 3000);
        // The text is 15 bytes long and ends at 3005 with no terminator, so the end of the file
        // has to end it. The second pointer, to 2995, lands inside the string and is hidden by the
        // overlap filter.
        pe.put(2990, "Runs to the end").putUint32(1100, addressOf(2990)).putUint32(1200, addressOf(2995));
        cases.push_back(
            {"string running to the end of the file", pe.bytes().substr(0, 3005), {{2990, "Runs to the end"}}});
    }
    for (const Case& c : cases) {
        for (const SearchMode mode : {SearchMode::AsciiVa, SearchMode::UnicodeVa}) {
            const auto result = runScan(c.program, testing::englishOptions(mode));
            EXPECT_TRUE(result.outcome.completed) << c.name << ": " << result.outcome.message;
            EXPECT_THAT(result.outcome.message, IsCompletionMessage(mode == SearchMode::AsciiVa ? "ASCII" : "UniCode"));
            if (mode == SearchMode::AsciiVa) {
                EXPECT_EQ(result.entries, c.expected) << c.name;
            } else {
                EXPECT_EQ(result.entries, Entries{}) << c.name;  // no UTF-16 text anywhere
            }
        }
    }
}

// Runs every listed mode for each magic through the whole extraction, since the layout is chosen
// from the file there. Each run must complete with exactly one message; the text of the output is
// compared for the ASCII address mode only.
TEST(VaScanner, OnlyTheMagicOfA64BitImageLeadsAwayFromTheFixedPe32Layout) {
    // A PE32 file whose 32-bit pointer is found through the fixed layout. Read as PE32+, the
    // image base is the 64 bits at e_lfanew + 48, (0x400000 << 32): the pointer is no address.
    Pe32Builder pe(base4MiB, oneSection, oneSectionFileSize);
    // The bytes are written once and only the magic changes in the loop, so a difference in the
    // result can come from nothing else.
    pe.putString(1588, "Hello").putUint32(2000, base4MiB + 4660);
    testing::TempDir dir;
    for (const std::uint16_t magic : std::initializer_list<std::uint16_t>{0x10B, 0x107, 0x000, 0x20B}) {
        SCOPED_TRACE(magic);
        pe.putUint16(testing::peHeaderOffset + 24, magic);
        testing::writeBytes(dir / "program.exe", pe.bytes());
        for (const SearchMode mode : {SearchMode::AsciiVa, SearchMode::UnicodeVa, SearchMode::AsciiAll,
                                      SearchMode::UnicodeAll, SearchMode::DelphiString, SearchMode::VbString}) {
            ExtractionRequest request;
            request.options = testing::englishOptions(mode);
            request.options.programPath = (dir / "program.exe").string();
            request.options.comparisonPath = (dir / "program.txt").string();
            testing::ProgressLog host;
            const RunOutcome outcome = runExtraction(request, host);
            EXPECT_TRUE(outcome.completed) << outcome.message;
            EXPECT_EQ(host.messages.size(), 1u);
            if (mode == SearchMode::AsciiVa) {
                // With 0x20B the comparison file must be there but empty: the four pointer bytes
                // do not make up an address in the 64-bit image.
                EXPECT_EQ(testing::readBytes(dir / "program.txt"),
                          magic == 0x20B ? "" : makeComparisonEntry("1588", "Hello", request.options));
            }
        }
    }
}

TEST(VaScanner, StepsTheProgressBarOncePerBlockAfterOneEventPerSection) {
    // 10000 bytes make three blocks of 4096, the last one partial, so the bar's maximum is 3. The
    // two sections add one event each before the blocks are counted, hence 2 + 3.
    Pe32Builder pe(base4MiB, {{0x100, 0x1000, 0x1000, 1024}, {0x100, 0x2000, 0x1000, 4096}}, 10000);
    const auto result = runScan(pe.bytes(), testing::englishOptions(SearchMode::AsciiVa));
    EXPECT_EQ(result.host.maximums, (std::vector<std::int64_t>{3}));
    EXPECT_EQ(result.host.positions, (std::vector<std::int64_t>{1, 2, 3, 0}));  // 0: the run frame's reset
    EXPECT_EQ(result.host.eventsProcessed, 2 + 3);
}

// ---- the pointer pass against its plain twin ----

// 1, 2, ..., one step per 4096 bytes.
std::vector<std::int64_t> progressSteps(std::size_t length) {
    std::vector<std::int64_t> steps;
    // Rounds up, so a partial block counts as a step: 20001 bytes give 1 to 5, and an empty file
    // gives no step at all.
    for (std::int64_t k = 1; k <= static_cast<std::int64_t>((length + 4095) / 4096); ++k) steps.push_back(k);
    return steps;
}

// Top byte 0 is left to the zero pass, so the search by value starts at 1 for such an image.
unsigned firstTopByte(const PeLayout& layout) { return layout.imageBaseTopByte == 0 ? 1u : layout.imageBaseTopByte; }

TEST(PointerPass, GivesWhatThePlainWalkGivesForAnyPieceSize) {
    std::mt19937 random(73);
    const std::uint32_t bases[] = {0, 0x10000, 0x400000, 0xF00000, 0xFFF000, 0x10000000, 0x7FFF0000, 0xFFFFF000};
    const std::size_t pieceSizes[] = {1, 3, 7, 4096, 4099, 5000, std::size_t{1} << 20};
    testing::TempDir dir;
    std::size_t targetsSeen = 0;
    for (int round = 0; round < 250; ++round) {
        const std::uint32_t base =
            random() % 5 == 0 ? static_cast<std::uint32_t>(random()) : bases[random() % std::size(bases)];
        std::vector<SectionInfo> sections(1 + random() % 4);
        std::uint32_t address = 0x1000 * static_cast<std::uint32_t>(random() % 4);
        for (SectionInfo& s : sections) {
            const bool huge = random() % 3 == 0;  // reaches further top bytes
            s.virtualAddress = address;
            s.virtualSize = static_cast<std::uint32_t>(huge ? 0x10000 + random() % 0x3000000 : random() % 0x6000);
            s.sizeOfRawData = static_cast<std::uint32_t>(random() % 0x3000);
            s.pointerToRawData = static_cast<std::uint32_t>(random() % 0x5000);
            address += random() % 2 ? s.virtualSize : static_cast<std::uint32_t>(random() % 0x2000);
        }
        const PeLayout layout = makePeLayout(base, sections);

        std::string file;
        const std::size_t length = random() % 3 == 0 ? random() % 64 : random() % 20000;
        while (file.size() < length) {
            switch (random() % 6) {
                case 0: file.append(1 + random() % 9, '\0'); break;
                case 1: file.push_back(static_cast<char>(random())); break;
                case 2: file.push_back(static_cast<char>(firstTopByte(layout) + random() % 3)); break;
                default: {
                    std::uint32_t v = layout.low + static_cast<std::uint32_t>(
                                                       random() % (std::uint64_t{layout.high - layout.low} + 1));
                    if (random() % 4 == 0) v &= 0xFFFF00FF;  // zero bytes inside the value
                    char le[4];
                    std::memcpy(le, &v, 4);
                    file.append(le, 4);
                }
            }
        }
        file.resize(length);
        testing::writeBytes(dir / "random.bin", file);
        const std::optional<InputFile> input = InputFile::open(dir / "random.bin");
        testing::ProgressLog host;
        const std::size_t piece = pieceSizes[random() % std::size(pieceSizes)];
        // Every other round on several threads, however short the file.
        const PointerTargets found = collectPointerTargets(
            *input, layout, host, round % 2 ? dir / "random.bin" : std::filesystem::path(), piece);
        const std::vector<std::uint32_t> fast = found.targets.toVector();
        ASSERT_EQ(fast, reference::pointerTargets(file, layout))
            << "round " << round << ", base " << std::hex << base << ", piece " << std::dec << piece;
        ASSERT_EQ(host.positions, progressSteps(length));
        ASSERT_EQ(host.eventsProcessed, static_cast<int>(host.positions.size()));
        ASSERT_TRUE(found.read);
        targetsSeen += fast.size();
    }
    EXPECT_GT(targetsSeen, 20000u);  // the random files do hit the image
}

// ---- the whole scan against the plain pointer walk and a plain string pass ----

std::string literalStringPass(std::string_view image, const std::vector<std::uint32_t>& sortedWithDuplicates,
                              const ExtractionOptions& options) {
    // The plain string pass. Its offsets must be sorted: a duplicate is recognised only next to
    // its twin, and an overlap only against the last string that was processed. A string hidden by
    // the filter does not replace that one, so the hiding range stays that of the longer string.
    std::string comparison;
    bool havePrevious = false;
    std::uint64_t previousOffset = 0;
    std::uint64_t previousLength = 0;
    for (const std::uint32_t offset : sortedWithDuplicates) {
        if (havePrevious && offset == previousOffset) continue;
        // A string of 6 bytes at 2100 hides offsets up to 2105; one that starts at 2106 is kept.
        if (havePrevious && options.filterOverlaps && offset < previousOffset + previousLength) continue;
        havePrevious = true;
        previousOffset = offset;
        std::string text;
        if (options.searchMode == SearchMode::AsciiVa) {
            // Without a terminator find returns npos, and the huge count left after the
            // subtraction is cut by substr to the end of the image.
            const std::string_view candidate =
                offset < image.size() ? image.substr(offset, image.find('\0', offset) - offset) : std::string_view();
            text = qualifyAnsiString(candidate, options);
            // The length is that of the raw bytes, not of the qualified text, which may differ. A
            // rejected string gets length 0 and so hides nothing behind it.
            previousLength = text.empty() ? 0 : candidate.size();
        } else {
            // Cleared before the two early exits below, or a string without a usable terminator
            // would go on hiding offsets with the length of the one before it.
            previousLength = 0;
            const std::size_t pair =
                offset < image.size() ? image.find(std::string_view("\0\0", 2), offset) : std::string_view::npos;
            if (pair == std::string_view::npos) continue;
            std::size_t n = pair - offset;
            // At an odd distance the pair starts in the high byte of the last unit. For 41 00 42
            // 00 00 00 it is found at 3, and the third zero shows that the terminator starts at 4.
            // If the next byte is not zero the offset gives no entry, even if a terminator follows
            // later.
            if (n % 2 == 1) {
                if (pair + 2 >= image.size() || image[pair + 2] != 0) continue;
                ++n;
            }
            text = qualifyUnicodeString(image.substr(offset, n), options);
            previousLength = text.empty() ? 0 : n;
        }
        if (!text.empty()) comparison += makeComparisonEntry(std::to_string(offset), text, options);
    }
    return comparison;
}

TEST(VaScanner, GivesWhatAPlainPointerWalkAndStringPassGiveOnRandomPrograms) {
    std::mt19937 random(29);
    const std::string pieces[] = {"Open file",
                                  "OK",
                                  "\x7F"
                                  "junk",
                                  "\xD6\xD0\xCE\xC4",
                                  "\x95\x5C"
                                  "x",
                                  testing::utf16le("Wide"),
                                  testing::bytes({0x2D, 0x4E, 0x87, 0x65}),
                                  testing::bytes({0x41, 0x00, 0x00, 0x4E})};
    testing::TempDir dir;
    for (int round = 0; round < 150; ++round) {
        const std::size_t size = 400 + random() % 12000;
        const std::uint32_t base = random() % 4 == 0 ? 0x10000000 : base4MiB;
        const std::vector<SectionInfo> sections = {
            {0x100, 0x1000, 0x100, 0x200},
            {static_cast<std::uint32_t>(size), 0x2000, static_cast<std::uint32_t>(size) - 0x300, 0x300}};
        Pe32Builder pe(base, sections, size);
        std::size_t at = 0x300;
        std::vector<std::size_t> places;
        while (at + 16 < size) {
            switch (random() % 5) {
                case 0: at += 1 + random() % 6; break;  // zeros
                case 1: {
                    const std::uint32_t target = static_cast<std::uint32_t>(
                        places.empty() || random() % 4 == 0 ? 0x300 + random() % (size - 0x300)
                                                            : places[random() % places.size()] + random() % 3);
                    pe.putUint32(at, base + 0x2000 + target - 0x300);
                    at += 4;
                    break;
                }
                default: {
                    const std::string& piece = pieces[random() % std::size(pieces)];
                    places.push_back(at);
                    pe.put(at, piece);
                    at += piece.size() + random() % 3;
                }
            }
        }
        const std::string& file = pe.bytes();
        ExtractionOptions options = random() % 2 ? testing::englishOptions(SearchMode::AsciiVa)
                                                 : testing::mixedOptions(SearchMode::AsciiVa, EncodingClass::Gbk);
        if (random() % 2) options.searchMode = SearchMode::UnicodeVa;
        options.filterOverlaps = random() % 3 != 0;
        const std::size_t window = 1 + random() % 64;

        testing::writeBytes(dir / "program.exe", file);
        options.programPath = (dir / "program.exe").string();
        std::optional<InputFile> program = InputFile::open(dir / "program.exe");
        std::optional<LockedOutputFile> output = LockedOutputFile::createLocked(dir / "program.txt");
        ComparisonWriter writer(std::move(*output));
        testing::ProgressLog host;
        const std::uint64_t pieceSize = round % 2 ? 1 + random() % 5000 : defaultPieceSize;
        EXPECT_TRUE(scanVa(options, *program, writer, host, window, pieceSize));
        ASSERT_TRUE(writer.finish());
        ASSERT_EQ(host.positions, progressSteps(size));

        const PeLayout layout = makePeLayout(base, sections);
        ASSERT_EQ(testing::readBytes(dir / "program.txt"),
                  literalStringPass(file, reference::pointerTargets(file, layout), options))
            << "round " << round << ", window " << window;
    }
}

// ---- the pointer pass in pieces ----

struct VaRun {
    // What scanVa returned. The caller checks it, so that two failed runs with the same output are
    // not taken for agreement.
    bool read = false;
    std::string comparison;
    testing::ProgressLog host;
};

VaRun runScanVa(const std::filesystem::path& path, SearchMode mode, std::uint64_t pieceSize) {
    ExtractionOptions options = testing::englishOptions(mode);
    options.programPath = path.string();
    const auto comparisonPath = std::filesystem::path(path).replace_extension(".txt");
    std::optional<InputFile> program = InputFile::open(path);
    std::optional<LockedOutputFile> output = LockedOutputFile::createLocked(comparisonPath);
    ComparisonWriter writer(std::move(*output));
    VaRun run;
    run.read = scanVa(options, *program, writer, run.host, std::size_t{1} << 20, pieceSize);
    EXPECT_TRUE(writer.finish());
    run.comparison = testing::readBytes(comparisonPath);
    return run;
}

// Each case: the bytes at the places, a string at each target, and the targets' offsets.
struct SplitCase {
    std::string program;
    // Must be in ascending order, as the list is compared directly with the sorted result of the
    // pass.
    std::vector<std::uint32_t> targets;
};

// A 20001-byte file; a value or lea is placed `shift` bytes from 10000, from 4096 and from
// 14096, and one more at the very end of the file. With pieces of 4096 or 10000 bytes these
// are piece borders; the targets must be found in one piece or many, on one thread or several,
// and the scans must agree to the byte, progress steps included.
constexpr std::size_t splitFileSize = 20001;
constexpr std::size_t splitMiddle = splitFileSize / 2;

using Collect = std::function<PointerTargets(const InputFile&, RunHost&, const std::filesystem::path&, std::uint64_t)>;

void expectPiecesExact(const SplitCase& c, const Collect& collect) {
    testing::TempDir dir;
    testing::writeBytes(dir / "program.exe", c.program);
    const std::optional<InputFile> program = InputFile::open(dir / "program.exe");
    testing::ProgressLog oneHost;
    EXPECT_EQ(collect(*program, oneHost, {}, defaultPieceSize).targets.toVector(), c.targets);
    for (const std::uint64_t piece : {std::uint64_t{4096}, std::uint64_t{7}, std::uint64_t{splitMiddle}}) {
        SCOPED_TRACE(piece);
        testing::ProgressLog piecesHost;
        const PointerTargets found = collect(*program, piecesHost, dir / "program.exe", piece);
        EXPECT_EQ(found.targets.toVector(), c.targets);
        EXPECT_TRUE(found.read);
        EXPECT_EQ(piecesHost.positions, progressSteps(splitFileSize));
        EXPECT_EQ(piecesHost.eventsProcessed, oneHost.eventsProcessed);
    }
    for (const SearchMode mode : {SearchMode::AsciiVa, SearchMode::UnicodeVa}) {
        const VaRun one = runScanVa(dir / "program.exe", mode, defaultPieceSize);
        const VaRun pieces = runScanVa(dir / "program.exe", mode, 4096);
        EXPECT_TRUE(one.read);
        EXPECT_TRUE(pieces.read);
        EXPECT_EQ(pieces.comparison, one.comparison);
        if (mode == SearchMode::AsciiVa) {
            EXPECT_EQ(testing::parseEntries(one.comparison).size(), c.targets.size());
        }
        EXPECT_EQ(pieces.host.positions, one.host.positions);
        EXPECT_EQ(pieces.host.eventsProcessed, one.host.eventsProcessed);
    }
}

TEST(PointerPass, PiecesTestEveryWindowAcrossTheirBorders) {
    // One section over the whole file, addresses equal to file offsets past the base.
    const std::vector<SectionInfo> sections = {
        {0x6000, 0x1000, static_cast<std::uint32_t>(splitFileSize) - 1024, 1024}};
    const PeLayout layout = makePeLayout(base4MiB, sections);
    for (int shift = -6; shift <= 3; ++shift) {
        SCOPED_TRACE(shift);
        Pe32Builder pe(base4MiB, sections, splitFileSize);
        SplitCase c;
        const auto place = [&](std::size_t at) {
            const auto target = static_cast<std::uint32_t>(2000 + 16 * c.targets.size());
            pe.putString(target, "S" + std::to_string(target)).putUint32(at, addressOf(target));
            c.targets.push_back(target);
        };
        for (const std::size_t at : {splitMiddle, std::size_t{4096}, splitMiddle + 4096})
            place(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + shift));
        place(splitFileSize - 4);
        c.program = pe.bytes();
        expectPiecesExact(
            c, [&](const InputFile& program, RunHost& host, const std::filesystem::path& path, std::uint64_t piece) {
                return collectPointerTargets(program, layout, host, path, piece);
            });
    }
}

TEST(Pe64References, PiecesTestEveryWindowAcrossTheirBorders) {
    constexpr std::uint64_t imageBase = 0x140000000;
    // One code section over the whole file from 1024 on, at RVA 0x1000.
    const std::vector<Pe64Section> sections = {
        {{0x6000, 0x1000, static_cast<std::uint32_t>(splitFileSize) - 1024, 1024}, testing::codeCharacteristics}};
    const Pe64Layout layout = makePe64Layout(imageBase, sections);
    const auto rvaOf = [](std::size_t offset) { return static_cast<std::uint32_t>(0x1000 + offset - 1024); };
    for (const bool leas : {false, true}) {
        for (int shift = -10; shift <= 3; ++shift) {
            SCOPED_TRACE(::testing::Message() << (leas ? "lea" : "address") << " at " << shift);
            testing::Pe64Builder pe(imageBase, sections, splitFileSize);
            SplitCase c;
            const auto place = [&](std::size_t at) {
                const auto target = static_cast<std::uint32_t>(2000 + 16 * c.targets.size());
                pe.putString(target, "S" + std::to_string(target));
                if (leas)
                    pe.put(at, testing::bytes({0x48, 0x8D, 0x05})).putUint32(at + 3, rvaOf(target) - (rvaOf(at) + 7));
                else
                    pe.putUint64(at, imageBase + rvaOf(target));
                c.targets.push_back(target);
            };
            for (const std::size_t at : {splitMiddle, std::size_t{4096}, splitMiddle + 4096})
                place(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + shift));
            place(splitFileSize - (leas ? 7 : 8));
            c.program = pe.bytes();
            expectPiecesExact(
                c, [&](const InputFile& program, RunHost& host, const std::filesystem::path& path,
                       std::uint64_t piece) { return collectPe64References(program, layout, host, path, piece); });
        }
    }
}

}  // namespace
}  // namespace varnel
