#include "resources/resource_placement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/little_endian.hpp"
#include "resources/resource_test_support.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;

std::string fixture(const char* name) { return testing::readBytes(fs::path(VARNEL_FIXTURES_DIR) / name); }

std::uint32_t sizeOfInitializedData(std::string_view file, const PeHeaders& headers) {
    return *readLittleEndian<std::uint32_t>(file, headers.sizeOfImageField - optional_header::sizeOfImage + 8);
}

// The COFF symbol table with its string table; empty where there is none.
std::string symbolTable(std::string_view file, const PeHeaders& headers) {
    if (headers.pointerToSymbolTable == 0) return {};
    const std::uint64_t strings =
        headers.pointerToSymbolTable + file_header::symbolSize * std::uint64_t{headers.numberOfSymbols};
    return std::string(file.substr(headers.pointerToSymbolTable, strings - headers.pointerToSymbolTable +
                                                                     *readLittleEndian<std::uint32_t>(file, strings)));
}

// A certificate table of `size` bytes at the file's end, on an 8-byte boundary.
std::string withCertificate(std::string file, std::uint32_t size) {
    const PeHeaders headers = *readPeHeaders(file);
    file.resize((file.size() + 7) / 8 * 8, '\0');
    const auto offset = static_cast<std::uint32_t>(file.size());
    file.replace(headers.certificateEntryField, 8, littleEndianBytes(offset) + littleEndianBytes(size));
    return file + std::string(size, 'C');
}

std::vector<ResourceData> someResources(std::size_t extra) {
    std::vector<ResourceData> resources(2);
    resources[0].entry.type = {false, 6, {}};
    resources[0].entry.name = {false, 1, {}};
    resources[0].entry.language = 1033;
    resources[0].bytes = "strings";
    resources[1].entry.type = {false, 16, {}};
    resources[1].entry.name = {false, 1, {}};
    resources[1].entry.language = 1033;
    resources[1].bytes = std::string(extra, 'v');
    return resources;
}

// Writes `resources` into `file` as a new tree and checks what any placement must give: the tree
// reads back with the same resources, pefile agrees, and the headers follow.
std::string rebuilt(std::string_view file, const std::vector<ResourceData>& resources, ResourcePlacement& placed) {
    const PeHeaders before = *readPeHeaders(file);
    const std::string written = testing::withResourceTree(
        file, [&](std::uint32_t rva) { return serializeResourceTree({}, resources, rva); }, &placed);
    const std::optional<PeHeaders> after = readPeHeaders(written);
    if (!after) {
        ADD_FAILURE() << "no PE headers in the written program";
        return written;
    }
    EXPECT_EQ(after->sections.size(), before.sections.size() + (placed.replacesLastSection ? 0 : 1));
    if (!placed.replacesLastSection) {
        EXPECT_EQ(written.substr(after->sectionTable + sectionHeaderSize * (after->sections.size() - 1), 8),
                  std::string(".rsrc\0\0\0", 8));
    }
    EXPECT_EQ(after->directories[resourceDirectory].address, placed.rva());
    EXPECT_EQ(after->directories[resourceDirectory].size, serializedResourceTreeSize(resources));
    EXPECT_EQ(after->sizeOfImage, placed.section.sizeOfImage);
    EXPECT_EQ(std::int64_t{sizeOfInitializedData(written, *after)},
              std::int64_t{sizeOfInitializedData(file, before)} + placed.section.sizeOfRawData -
                  (placed.replacesLastSection ? before.sections.back().sizeOfRawData : 0));
    EXPECT_EQ(symbolTable(written, *after), symbolTable(file, before));
    if (placed.removesCertificate()) {
        EXPECT_EQ(after->certificateOffset, 0u);
        EXPECT_EQ(after->certificateSize, 0u);
    }

    const ResourceTree tree = testing::readTreeOrFail(written);
    EXPECT_EQ(tree.entries.size(), resources.size());
    for (std::size_t k = 0; k < std::min(tree.entries.size(), resources.size()); ++k) {
        const ResourceEntry& got = tree.entries[k];
        const ResourceEntry& want = resources[k].entry;
        EXPECT_TRUE(got.type == want.type && got.name == want.name && got.language == want.language) << k;
        EXPECT_EQ(got.codePage, want.codePage) << k;
        EXPECT_TRUE(written.substr(got.fileOffset, got.size) == resources[k].bytes) << k;
    }
    testing::expectPefileReads(written, tree.entries);
    return written;
}

TEST(PutResourceTree, ARealProgramsTreeGoesIntoANewSectionThenReplacesItInPlace) {
    const std::vector<fs::path> programs = testing::realPrograms();
    if (programs.empty()) GTEST_SKIP() << "none of Wine's or mingw-w64's programs is installed";
    for (const fs::path& program : programs) {
        SCOPED_TRACE(program.string());
        const std::string file = testing::readBytes(program);
        const ResourceTree tree = testing::readTreeOrFail(file);
        std::vector<ResourceData> resources = resourcesWithBytes(file, tree);
        // Their .rsrc is not the last section: the first rebuild appends one, the second reuses it.
        ResourcePlacement placed;
        const std::string appended = rebuilt(file, resources, placed);
        EXPECT_FALSE(placed.replacesLastSection);
        EXPECT_EQ(readPeHeaders(appended)->sections.size(), readPeHeaders(file)->sections.size() + 1);
        resources.front().bytes += std::string(5000, 'z');
        rebuilt(appended, resources, placed);
        EXPECT_TRUE(placed.replacesLastSection);
    }
}

TEST(PutResourceTree, TheLastSectionGrowsAndShrinksWithTheSymbolTableBehindItAndNoCertificate) {
    for (const char* base : {"float_table_demo_symbols.exe", "strings_demo64.exe"}) {
        for (const bool certificate : {false, true}) {
            SCOPED_TRACE(std::string(base) + (certificate ? " with a certificate" : ""));
            ResourcePlacement placed;
            std::string file = fixture(base);
            if (certificate) file = withCertificate(file, 0x48);
            file = rebuilt(file, someResources(10), placed);
            EXPECT_FALSE(placed.replacesLastSection);
            EXPECT_EQ(placed.removesCertificate(), certificate);
            EXPECT_EQ(readPeHeaders(file)->sections.back().virtualAddress, placed.rva());

            for (const std::size_t size : {std::size_t{9000}, std::size_t{100}, std::size_t{0}}) {
                SCOPED_TRACE(size);
                if (certificate) file = withCertificate(file, 0x48);
                const std::uint64_t sizeBefore = file.size();
                file = rebuilt(file, someResources(size), placed);
                EXPECT_TRUE(placed.replacesLastSection);
                EXPECT_EQ(placed.removesCertificate(), certificate);
                const PeHeaders headers = *readPeHeaders(file);
                EXPECT_EQ(file.size(), std::uint64_t{headers.sections.back().pointerToRawData} +
                                           headers.sections.back().sizeOfRawData + symbolTable(file, headers).size());
                if (size == 9000) {
                    EXPECT_GT(file.size(), sizeBefore);
                } else if (size == 100) {
                    EXPECT_LT(file.size(), sizeBefore);
                }
            }
        }
    }
}

TEST(PlaceResourceTree, RefusesWhereBytesOfNoKnownKindFollowTheSections) {
    for (const char* base : {"float_table_demo.exe", "strings_demo64.exe"}) {
        SCOPED_TRACE(base);
        ResourcePlacement placed;
        const std::string inPlace = rebuilt(fixture(base), someResources(10), placed);
        for (const std::string& file : {fixture(base) + "payload", inPlace + "payload"}) {
            const auto placement = placeResourceTree(file, *readPeHeaders(file), 64);
            const auto* failure = std::get_if<SectionAppendFailure>(&placement);
            ASSERT_NE(failure, nullptr);
            EXPECT_EQ(failure->reason, SectionAppendRefusal::Overlay);
        }
    }
}

}  // namespace
}  // namespace varnel
