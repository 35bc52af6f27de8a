#include "pe/pe_layout.hpp"

#include <gtest/gtest.h>

#include <random>

#include "extraction/pe_builder.hpp"
#include "extraction/scan_test_support.hpp"

namespace varnel {
namespace {

using testing::Pe32Builder;
using testing::TempDir;

PeLayout readLayoutOf(const std::string& bytes, int* eventsProcessed = nullptr) {
    TempDir dir;
    testing::writeBytes(dir / "program.exe", bytes);
    const std::optional<InputFile> program = InputFile::open(dir / "program.exe");
    testing::ProgressLog host;
    PeLayout layout = readPeLayout(*program, host);
    if (eventsProcessed) *eventsProcessed = host.eventsProcessed;
    return layout;
}

Pe64Layout readPe64LayoutOf(const std::string& bytes, int* eventsProcessed = nullptr) {
    TempDir dir;
    testing::writeBytes(dir / "program.exe", bytes);
    const std::optional<InputFile> program = InputFile::open(dir / "program.exe");
    testing::ProgressLog host;
    Pe64Layout layout = readPe64Layout(*program, host);
    if (eventsProcessed) *eventsProcessed = host.eventsProcessed;
    return layout;
}

TEST(ReadSectionHeader, TakesTheFourFieldsAndZeroFillsAShortHeader) {
    std::string header(40, '\0');
    for (std::size_t i = 0; i < 40; ++i) header[i] = static_cast<char>(i);
    const SectionInfo info = readSectionHeader(header);
    EXPECT_EQ(info.virtualSize, 0x0B0A0908u);
    EXPECT_EQ(info.virtualAddress, 0x0F0E0D0Cu);
    EXPECT_EQ(info.sizeOfRawData, 0x13121110u);
    EXPECT_EQ(info.pointerToRawData, 0x17161514u);

    const SectionInfo cut = readSectionHeader(std::string_view(header).substr(0, 14));
    EXPECT_EQ(cut.virtualSize, 0x0B0A0908u);
    EXPECT_EQ(cut.virtualAddress, 0x0D0Cu);
    EXPECT_EQ(cut.sizeOfRawData, 0u);
}

TEST(MakePeLayout, DerivesTheAddressRangeAndItsTopBytes) {
    const PeLayout usual = makePeLayout(0x400000, {{0x1000, 0x1000, 0x200, 0x400}, {0x800, 0x3000, 0x200, 0x600}});
    EXPECT_EQ(usual.low, 0x401000u);
    EXPECT_EQ(usual.high, 0x403800u);
    EXPECT_EQ(usual.imageBaseTopByte, 0);
    EXPECT_EQ(usual.highTopByte, 0);

    // 20 MiB image based at 15 MiB: the range reaches top byte 2.
    const PeLayout large = makePeLayout(0xF00000, {{0x1400000, 0x1000, 0x200, 0x400}});
    EXPECT_EQ(large.imageBaseTopByte, 0);
    EXPECT_EQ(large.highTopByte, 2);

    // Addresses wrap at 32 bits.
    const PeLayout wrapped = makePeLayout(0xFFFFF000, {{0x2000, 0x1000, 0x200, 0x400}});
    EXPECT_EQ(wrapped.low, 0u);
    EXPECT_EQ(wrapped.high, 0x2000u);
    EXPECT_EQ(wrapped.imageBaseTopByte, 0xFF);
    EXPECT_EQ(wrapped.highTopByte, 0);

    EXPECT_FALSE(makePeLayout(0x400000, {}).hasSections());
}

TEST(VaToFileOffset, ConvertsThroughTheFirstSectionWhoseRawRangeHoldsTheOffset) {
    const std::uint32_t base = 0x400000;
    const PeLayout layout =
        makePeLayout(base, {
                               {0x1000, 0x1000, 0x1000, 1024},  // raw data 1024..5119
                               {0x2000, 0x2000, 0x1000, 5120},  // virtual 0x2000..0x3FFF, raw only for the first 0x1000
                               {0x1000, 0x2000, 0x1000, 0x10000},     // same addresses as the one before: never reached
                               {0x1000, 0x5000, 0x1000, 0x7FFFF800},  // raw data far beyond any real file
                           });
    struct Case {
        std::uint32_t address;
        std::optional<std::uint32_t> offset;
    };
    const Case cases[] = {
        {base + 4660, 1588},  // image base + 4660: 4660 - 4096 + 1024
        {base + 0x1000, 1024},
        {base + 0x1FFF, 5119},
        {base + 0x2000, 5120},
        {base + 0x2FFF, 9215},
        {base + 0x3000, std::nullopt},  // the zero-filled tail of the second section
        {base + 0x0FFF, std::nullopt},  // before the first section
        {base + 0x5010, 0x7FFFF810u},   // a file offset, even if the file is shorter
        {base + 0x6000, std::nullopt},  // after the last section's raw data
        {0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(vaToFileOffset(c.address, layout), c.offset) << std::hex << c.address;
}

TEST(VaToFileOffset, ARawRangeThatWouldWrapPast4GiBStillEndsAfterItsStart) {
    const PeLayout layout = makePeLayout(0x400000, {{0x1000, 0x1000, 0xFFFFFFFF, 0x400}});
    EXPECT_EQ(vaToFileOffset(0x401010, layout), 0x410u);
    EXPECT_EQ(vaToFileOffset(0x400FFF, layout), std::nullopt);  // offset 0x3FF, below the raw start
}

TEST(VaOffsetIndex, AnswersExactlyLikeVaToFileOffset) {
    std::mt19937 random(20240613);
    const std::uint32_t interesting[] = {0, 1, 0x1000, 0x7FFFFFFF, 0x80000000, 0xFFFFF000, 0xFFFFFFFF};
    const auto value = [&](std::uint32_t small) -> std::uint32_t {
        switch (random() % 4) {
            case 0: return interesting[random() % std::size(interesting)];
            case 1: return static_cast<std::uint32_t>(random());
            default: return static_cast<std::uint32_t>(random() % small);
        }
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<SectionInfo> sections(1 + random() % 8);
        for (SectionInfo& s : sections) s = {value(0x8000), value(0x8000), value(0x8000), value(0x8000)};
        const PeLayout layout = makePeLayout(value(0x1000000), sections);
        VaOffsetIndex index(layout);
        std::vector<std::uint32_t> probes;
        for (const SectionInfo& s : sections)
            for (const std::uint32_t edge : {s.virtualAddress, s.virtualAddress + s.sizeOfRawData})
                for (const std::uint32_t delta : {-1u, 0u, 1u}) probes.push_back(layout.imageBase + edge + delta);
        for (int k = 0; k < 200; ++k) probes.push_back(layout.imageBase + value(0x10000));
        for (const std::uint32_t address : probes)
            ASSERT_EQ(index.fileOffset(address), vaToFileOffset(address, layout))
                << "round " << round << " address " << std::hex << address;
    }
}

TEST(ReadPeLayout, ReadsBaseAndSectionsAndLetsEventsRunAfterEachHeader) {
    const Pe32Builder pe(0x400000, {{0xE0, 0x1000, 0x200, 0x400}, {0x10, 0x2000, 0x200, 0x600}}, 0x800);
    int events = 0;
    const PeLayout layout = readLayoutOf(pe.bytes(), &events);
    EXPECT_EQ(layout.imageBase, 0x400000u);
    ASSERT_EQ(layout.sections.size(), 2u);
    EXPECT_EQ(layout.sections[1].virtualAddress, 0x2000u);
    EXPECT_EQ(layout.sections[1].pointerToRawData, 0x600u);
    EXPECT_EQ(layout.high, 0x402010u);
    EXPECT_EQ(events, 2);
}

TEST(ReadPeLayout, ReadsNothingBeyondTheEndOfTheFile) {
    // e_lfanew far beyond the file: no section count, no sections.
    std::string farHeader = Pe32Builder(0x400000, {}, 512).bytes();
    farHeader[60] = '\xF0';
    farHeader[63] = '\x7F';
    EXPECT_FALSE(readLayoutOf(farHeader).hasSections());

    // Three sections counted, the table cut off inside the second header: the rest reads as zeros.
    const Pe32Builder cut =
        Pe32Builder(0x400000,
                    {{0x100, 0x1000, 0x200, 0x400}, {0x100, 0x2000, 0x200, 0x600}, {0x100, 0x3000, 0x200, 0x800}}, 0)
            .truncate(testing::sectionTableOffset + 54);
    const PeLayout partial = readLayoutOf(cut.bytes());
    ASSERT_EQ(partial.sections.size(), 3u);
    EXPECT_EQ(partial.sections[0].pointerToRawData, 0x400u);
    EXPECT_EQ(partial.sections[1].virtualAddress, 0x2000u);
    EXPECT_EQ(partial.sections[1].sizeOfRawData, 0u);
    EXPECT_EQ(partial.sections[2].virtualAddress, 0u);

    // 65,535 sections counted in a file that holds none of them.
    std::string many = Pe32Builder(0x400000, {}, testing::sectionTableOffset).bytes();
    many[testing::peHeaderOffset + 6] = '\xFF';
    many[testing::peHeaderOffset + 7] = '\xFF';
    int events = 0;
    const PeLayout manyLayout = readLayoutOf(many, &events);
    EXPECT_EQ(manyLayout.sections.size(), 65535u);
    EXPECT_EQ(events, 65535);
    EXPECT_EQ(manyLayout.high, 0x400000u);
}

TEST(IsPe32PlusFile, LooksAtTheOptionalHeaderMagic) {
    TempDir dir;
    std::string bytes = Pe32Builder(0x400000, {}, 512).bytes();
    testing::writeBytes(dir / "pe32.exe", bytes);
    bytes[testing::peHeaderOffset + 24] = 0x0B;
    bytes[testing::peHeaderOffset + 25] = 0x02;
    testing::writeBytes(dir / "pe32plus.exe", bytes);
    testing::writeBytes(dir / "short.exe", bytes.substr(0, testing::peHeaderOffset + 25));
    EXPECT_FALSE(isPe32PlusFile(*InputFile::open(dir / "pe32.exe")));
    EXPECT_TRUE(isPe32PlusFile(*InputFile::open(dir / "pe32plus.exe")));
    EXPECT_FALSE(isPe32PlusFile(*InputFile::open(dir / "short.exe")));
}

// ---- 64-bit images ----

TEST(ReadPe64Layout, FindsTheTableBehindTheOptionalHeaderAndReadsA64BitBase) {
    const std::vector<Pe64Section> sections = {{{0xE0, 0x1000, 0x200, 0x400}, testing::codeCharacteristics},
                                               {{0x10, 0x2000, 0x200, 0x600}, testing::dataCharacteristics}};
    const testing::Pe64Builder standard(0x7FF612340000, sections, 0x800);
    int events = 0;
    const Pe64Layout layout = readPe64LayoutOf(standard.bytes(), &events);
    EXPECT_EQ(layout.imageBase, 0x7FF612340000u);
    ASSERT_EQ(layout.sections.size(), 2u);
    EXPECT_EQ(layout.sections[0].characteristics, testing::codeCharacteristics);
    EXPECT_TRUE(layout.sections[0].holdsCode());
    EXPECT_FALSE(layout.sections[1].holdsCode());
    EXPECT_EQ(layout.sections[1].info.pointerToRawData, 0x600u);
    EXPECT_EQ(layout.low, 0x7FF612341000u);
    EXPECT_EQ(layout.high, 0x7FF612342010u);
    EXPECT_EQ(events, 2);

    // A longer optional header moves the table: its size is read, not assumed.
    std::string moved = standard.bytes();
    moved.insert(testing::sectionTable64Offset, 16, '\xEE');
    moved[testing::peHeaderOffset + 20] = static_cast<char>((testing::optionalHeader64Size + 16) & 0xFF);
    moved[testing::peHeaderOffset + 21] = static_cast<char>((testing::optionalHeader64Size + 16) >> 8);
    const Pe64Layout movedLayout = readPe64LayoutOf(moved);
    ASSERT_EQ(movedLayout.sections.size(), 2u);
    EXPECT_EQ(movedLayout.sections[1].info.virtualAddress, 0x2000u);

    // A table past the end of the file reads as zeros.
    std::string far = standard.bytes();
    far[testing::peHeaderOffset + 20] = '\xFF';
    far[testing::peHeaderOffset + 21] = '\xFF';
    const Pe64Layout farLayout = readPe64LayoutOf(far);
    ASSERT_EQ(farLayout.sections.size(), 2u);
    EXPECT_EQ(farLayout.sections[1].info.sizeOfRawData, 0u);
    EXPECT_EQ(farLayout.sections[1].characteristics, 0u);
}

TEST(VaToFileOffset64, ConvertsIn64BitsWithTheRawRangeRule) {
    const std::uint64_t base = 0x140000000;
    const Pe64Layout layout = makePe64Layout(base, {{{0x1000, 0x1000, 0x1000, 1024}, 0},
                                                    {{0x2000, 0x2000, 0x1000, 5120}, 0},
                                                    {{0x1000, 0x5000, 0x2000, 0xFFFFF000}, 0}});
    struct Case {
        std::uint64_t address;
        std::optional<std::uint64_t> offset;
    };
    const Case cases[] = {
        {base + 4660, 1588},
        {base + 0x2FFF, 9215},
        {base + 0x3000, std::nullopt},                             // the zero-filled tail of the second section
        {base + 0x1000 - 1, std::nullopt},                         // below the first section
        {0x40001000, std::nullopt},                                // the low 32 bits of an address only
        {base + (std::uint64_t{1} << 32) + 0x1000, std::nullopt},  // 4 GiB beyond
        {base + 0x6800, std::uint64_t{0xFFFFF000} + 0x1800},       // an offset past 4 GiB does not wrap
        {0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(vaToFileOffset(c.address, layout), c.offset) << std::hex << c.address;
}

TEST(Va64OffsetIndex, AnswersExactlyLikeVaToFileOffset) {
    std::mt19937_64 random(2026);
    const std::uint64_t interesting[] = {0, 1, 0x1000, 0x7FFFFFFF, 0xFFFFFFFF, 0x100000000, ~std::uint64_t{0}};
    const auto value = [&](std::uint64_t small) -> std::uint64_t {
        switch (random() % 4) {
            case 0: return interesting[random() % std::size(interesting)];
            case 1: return random();
            default: return random() % small;
        }
    };
    const auto field = [&] { return static_cast<std::uint32_t>(value(0x8000)); };
    for (int round = 0; round < 300; ++round) {
        std::vector<Pe64Section> sections(1 + random() % 8);
        for (Pe64Section& s : sections) s = {{field(), field(), field(), field()}, 0};
        const Pe64Layout layout = makePe64Layout(value(0x200000000), sections);
        Va64OffsetIndex index(layout);
        std::vector<std::uint64_t> relatives;
        for (const Pe64Section& s : sections)
            for (const std::uint64_t edge :
                 {std::uint64_t{s.info.virtualAddress}, std::uint64_t{s.info.virtualAddress} + s.info.sizeOfRawData})
                for (const std::uint64_t delta : {~std::uint64_t{0}, std::uint64_t{0}, std::uint64_t{1}})
                    relatives.push_back(edge + delta);
        for (int k = 0; k < 200; ++k) relatives.push_back(value(0x10000));
        for (const std::uint64_t relative : relatives)
            ASSERT_EQ(index.fileOffsetOfRelative(relative), vaToFileOffset(layout.imageBase + relative, layout))
                << "round " << round << " relative " << std::hex << relative;
    }
}

}  // namespace
}  // namespace varnel
