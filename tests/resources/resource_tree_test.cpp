#include "resources/resource_tree.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/little_endian.hpp"
#include "resources/resource_test_support.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;

std::string fixture(const char* name) { return testing::readBytes(fs::path(VARNEL_FIXTURES_DIR) / name); }

void put32(std::string& bytes, std::size_t at, std::uint32_t value) { storeLittleEndian(bytes.data() + at, value); }
void put16(std::string& bytes, std::size_t at, std::uint16_t value) { storeLittleEndian(bytes.data() + at, value); }

// A small tree written by hand: type 6, name "AB", language 1033, four bytes "DATA".
constexpr std::uint32_t high = 0x80000000;
constexpr std::size_t typeTable = 0x18, nameTable = 0x30, dataEntry = 0x48, dataBytes = 0x80, nameString = 0x100;
std::string handTree(std::uint32_t rva) {
    std::string tree(0x120, '\0');
    put16(tree, 14, 1);
    put32(tree, 16, 6);
    put32(tree, 20, high | typeTable);
    put16(tree, typeTable + 12, 1);
    put32(tree, typeTable + 16, high | nameString);
    put32(tree, typeTable + 20, high | nameTable);
    put16(tree, nameTable + 14, 1);
    put32(tree, nameTable + 16, 1033);
    put32(tree, nameTable + 20, dataEntry);
    put32(tree, dataEntry, rva + dataBytes);
    put32(tree, dataEntry + 4, 4);
    put32(tree, dataEntry + 8, 1252);
    tree.replace(dataBytes, 4, "DATA");
    put16(tree, nameString, 2);
    put16(tree, nameString + 2, 'A');
    put16(tree, nameString + 4, 'B');
    return tree;
}

ResourceTreeRead readOf(std::string_view file) { return readResourceTree(file, *readPeHeaders(file)); }

TEST(ReadResourceTree, AgreesWithPefileOnRealPrograms) {
    const std::vector<fs::path> programs = testing::realPrograms();
    if (programs.empty()) GTEST_SKIP() << "none of Wine's or mingw-w64's programs is installed";
    for (const fs::path& program : programs) {
        SCOPED_TRACE(program.string());
        const std::string file = testing::readBytes(program);
        const ResourceTree tree = testing::readTreeOrFail(file);
        EXPECT_FALSE(tree.entries.empty());
        const std::optional<std::string> pefile = testing::pefileListing(program);
        if (!pefile) GTEST_SKIP() << "/usr/bin/python3 has no pefile";
        EXPECT_EQ(testing::listing(tree.entries), *pefile);
    }
}

TEST(ReadResourceTree, ReadsNamesAndDataOfAHandWrittenTreeInPe32AndPe32Plus) {
    for (const char* base : {"strings_demo.exe", "strings_demo64.exe"}) {
        SCOPED_TRACE(base);
        ResourcePlacement placed;
        const std::string file = testing::withResourceTree(fixture(base), handTree, &placed);
        const ResourceTree tree = testing::readTreeOrFail(file);
        ASSERT_EQ(tree.entries.size(), 1u);
        const ResourceEntry& entry = tree.entries[0];
        EXPECT_EQ(entry.type, (ResourceKey{false, 6, {}}));
        EXPECT_EQ(entry.name, (ResourceKey{true, 0, u"AB"}));
        EXPECT_EQ(entry.language, 1033);
        EXPECT_EQ(entry.codePage, 1252u);
        EXPECT_EQ(entry.dataRva, placed.rva() + dataBytes);
        EXPECT_EQ(file.substr(entry.fileOffset, entry.size), "DATA");

        testing::expectPefileReads(file, tree.entries);
    }
}

TEST(ReadResourceTree, SaysThereIsNoneWhereTheDirectoryIsEmpty) {
    for (const char* base : {"strings_demo.exe", "strings_demo64.exe"})
        EXPECT_TRUE(std::holds_alternative<NoResourceDirectory>(readOf(fixture(base)))) << base;
}

TEST(ReadResourceTree, NamesTheFaultOfAMalformedTreeAndNeverReadsOutside) {
    struct Case {
        const char* name;
        std::function<void(std::string&, std::uint32_t rva)> spoil;
        const char* saying;
    };
    const std::vector<Case> cases = {
        {"huge counts",
         [](std::string& t, std::uint32_t) {
             put16(t, 12, 0xFFFF);
             put16(t, 14, 0xFFFF);
         },
         "超出资源节"},
        {"a loop back to the root", [](std::string& t, std::uint32_t) { put32(t, 20, high | 0); }, "指向子目录"},
        {"a subdirectory outside the section", [](std::string& t, std::uint32_t) { put32(t, 20, high | 0x7FFFFF00); },
         "超出资源节"},
        {"a name outside the section",
         [](std::string& t, std::uint32_t) { put32(t, typeTable + 16, high | 0x7FFFFF00); }, "名称"},
        {"a name running past the section", [](std::string& t, std::uint32_t) { put16(t, nameString, 0x7FFF); },
         "超出资源节"},
        {"data at the name level", [](std::string& t, std::uint32_t) { put32(t, typeTable + 20, dataEntry); },
         "缺少下一层目录"},
        {"a named language", [](std::string& t, std::uint32_t) { put32(t, nameTable + 16, high | nameString); },
         "语言项是名称"},
        {"an ID beyond 16 bits", [](std::string& t, std::uint32_t) { put32(t, 16, 0x10006); }, "超过 0xFFFF"},
        {"a data entry outside the section",
         [](std::string& t, std::uint32_t) { put32(t, nameTable + 20, 0x7FFFFFF0); }, "数据项"},
        {"data at an address of no section", [](std::string& t, std::uint32_t) { put32(t, dataEntry, 0x7FFF0000); },
         "不在文件之内"},
        {"data running past the file end", [](std::string& t, std::uint32_t) { put32(t, dataEntry + 4, 0x10000000); },
         "不在文件之内"},
        {"tables shared until the work multiplies",
         [](std::string& t, std::uint32_t rva) {
             // 12 × 12 × 12 leaves from 36 entries' bytes.
             t.assign(0x200, '\0');
             for (std::size_t table = 0; table < 3; ++table) {
                 const std::size_t at = table * 0x70;
                 put16(t, at + 14, 12);
                 for (std::size_t k = 0; k < 12; ++k) {
                     put32(t, at + 16 + 8 * k, static_cast<std::uint32_t>(k));
                     put32(t, at + 20 + 8 * k, table < 2 ? high | static_cast<std::uint32_t>(at + 0x70) : 0x1F0);
                 }
             }
             put32(t, 0x1F0, rva);
         },
         "超出资源节"},
    };
    for (const char* base : {"strings_demo.exe", "strings_demo64.exe"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(base) + ": " + c.name);
            const std::string file = testing::withResourceTree(fixture(base), [&](std::uint32_t rva) {
                std::string tree = handTree(rva);
                c.spoil(tree, rva);
                return tree;
            });
            const ResourceTreeRead read = readOf(file);
            const auto* problem = std::get_if<ResourceTreeProblem>(&read);
            ASSERT_NE(problem, nullptr);
            EXPECT_TRUE(problem->text.starts_with("资源目录损坏：")) << problem->text;
            EXPECT_NE(problem->text.find(c.saying), std::string::npos) << problem->text;
        }
    }
}

TEST(ReadResourceTree, RefusesADirectoryThatIsCutShortOrLiesInNoSection) {
    for (const char* base : {"strings_demo.exe", "strings_demo64.exe"}) {
        ResourcePlacement placed;
        const std::string file = testing::withResourceTree(fixture(base), handTree, &placed);
        PeHeaders headers = *readPeHeaders(file);
        // The root table's last 8 bytes, then an address past every section.
        for (const std::uint32_t address :
             {placed.rva() + placed.section.virtualSize - 8, placed.section.sizeOfImage + 0x1000}) {
            SCOPED_TRACE(std::string(base) + " at " + std::to_string(address));
            headers.directories[resourceDirectory].address = address;
            const ResourceTreeRead read = readResourceTree(file, headers);
            ASSERT_TRUE(std::holds_alternative<ResourceTreeProblem>(read));
        }
    }
}

std::string shape(const std::vector<ResourceEntry>& entries) {
    std::string out;
    for (const ResourceEntry& entry : entries)
        out += testing::keyText(entry.type) + "/" + testing::keyText(entry.name) + "/" +
               std::to_string(entry.language) + " ";
    return out;
}

ResourceData resource(ResourceKey type, ResourceKey name, std::uint16_t language, std::string bytes = "x") {
    ResourceData data;
    data.entry.type = std::move(type);
    data.entry.name = std::move(name);
    data.entry.language = language;
    data.bytes = std::move(bytes);
    return data;
}
ResourceKey id(std::uint16_t value) { return {false, value, {}}; }
ResourceKey named(std::u16string value) { return {true, 0, std::move(value)}; }

TEST(SerializeResourceTree, PutsNamesBeforeIdsInAscendingOrderAndKeepsEveryResourcesBytes) {
    const std::vector<ResourceData> resources = {
        resource(id(16), id(1), 2052, "version"),
        resource(named(u"ZZ"), id(1), 0, "zz"),
        resource(named(u"AA"), named(u"MAIN"), 1033, std::string(13, 'a')),
        resource(id(3), id(2), 1033, "icon two"),
        resource(id(3), named(u"MAIN"), 0, "shares a name"),
        resource(id(3), id(2), 1031, ""),
        resource(id(3), id(1), 1033, std::string(1000, 'i')),
    };
    const std::string file = testing::withResourceTree(fixture("strings_demo64.exe"), [&](std::uint32_t rva) {
        return serializeResourceTree({0, 0x12345678, 4, 0}, resources, rva);
    });
    const ResourceTree tree = testing::readTreeOrFail(file);
    EXPECT_EQ(tree.attributes, (ResourceDirectoryAttributes{0, 0x12345678, 4, 0}));
    EXPECT_EQ(shape(tree.entries),
              "N41004100/N4d00410049004e00/1033 N5a005a00/I1/0 I3/N4d00410049004e00/0 "
              "I3/I1/1033 I3/I2/1031 I3/I2/1033 I16/I1/2052 ");
    const std::vector<std::string> bytes = {std::string(13, 'a'), "zz",     "shares a name", std::string(1000, 'i'), "",
                                            "icon two",           "version"};
    ASSERT_EQ(tree.entries.size(), bytes.size());
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        EXPECT_EQ(file.substr(tree.entries[k].fileOffset, tree.entries[k].size), bytes[k]) << k;
        EXPECT_EQ(tree.entries[k].dataRva % 8, 0u) << k;
    }
    EXPECT_EQ(serializedResourceTreeSize(resources), serializeResourceTree({}, resources, 0x1000).size());

    testing::expectPefileReads(file, tree.entries);
}

TEST(PutUnderLanguage, ReplacesThatLanguagesResourceOrInsertsItInTreeOrder) {
    struct Case {
        ResourceKey type;
        ResourceKey name;
        std::uint16_t language;
        const char* want;
    };
    const std::vector<Case> cases = {
        {id(4), id(1), 1036, "I4/I1/1031 I4/I1/1036* I4/I3/1033 I6/I1/1033 "},
        {id(4), id(1), 1033, "I4/I1/1031 I4/I1/1033* I4/I1/1036 I4/I3/1033 I6/I1/1033 "},
        {id(4), id(1), 2052, "I4/I1/1031 I4/I1/1036 I4/I1/2052* I4/I3/1033 I6/I1/1033 "},
        {id(4), id(2), 2052, "I4/I1/1031 I4/I1/1036 I4/I2/2052* I4/I3/1033 I6/I1/1033 "},
        {id(4), named(u"A"), 2052, "I4/N4100/2052* I4/I1/1031 I4/I1/1036 I4/I3/1033 I6/I1/1033 "},
        {id(4), id(5), 2052, "I4/I1/1031 I4/I1/1036 I4/I3/1033 I4/I5/2052* I6/I1/1033 "},
        {id(5), id(1), 2052, "I4/I1/1031 I4/I1/1036 I4/I3/1033 I5/I1/2052* I6/I1/1033 "},
        {id(16), id(1), 2052, "I4/I1/1031 I4/I1/1036 I4/I3/1033 I6/I1/1033 I16/I1/2052* "},
        {named(u"X"), id(1), 2052, "N5800/I1/2052* I4/I1/1031 I4/I1/1036 I4/I3/1033 I6/I1/1033 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        std::vector<ResourceData> resources = {resource(id(4), id(1), 1031), resource(id(4), id(1), 1036),
                                               resource(id(4), id(3), 1033), resource(id(6), id(1), 1033)};
        putUnderLanguage(resources, resource(c.type, c.name, 1033, "new"), c.language);
        std::string got;
        for (const ResourceData& r : resources)
            got += testing::keyText(r.entry.type) + "/" + testing::keyText(r.entry.name) + "/" +
                   std::to_string(r.entry.language) + (r.bytes == "new" ? "* " : " ");
        EXPECT_EQ(got, c.want);
    }
}

}  // namespace
}  // namespace varnel
