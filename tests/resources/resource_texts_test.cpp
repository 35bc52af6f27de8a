#include "resources/resource_texts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/little_endian.hpp"
#include "support/file_bytes.hpp"

namespace varnel {
namespace {

ResourceKey id(std::uint16_t number) { return {false, number, {}}; }

// One entry of a .res file.
struct ResEntry {
    ResourceKey type;
    ResourceKey name;
    std::uint16_t language = 0;
    std::string data;
};

// A .res file: RESOURCEHEADER and data, each padded to a DWORD; the first entry is empty.
std::vector<ResEntry> readResFile(const std::string& bytes) {
    std::vector<ResEntry> entries;
    std::size_t at = 0;
    const auto word = [&](std::size_t p) { return readLittleEndian<std::uint16_t>(bytes, p).value(); };
    const auto key = [&](std::size_t& p) {
        ResourceKey k;
        if (word(p) == 0xFFFF) {
            k.id = word(p + 2);
            p += 4;
            return k;
        }
        k.named = true;
        for (; word(p) != 0; p += 2) k.name += static_cast<char16_t>(word(p));
        p += 2;
        return k;
    };
    while (at + 8 <= bytes.size()) {
        const std::uint32_t dataSize = readLittleEndian<std::uint32_t>(bytes, at).value();
        const std::uint32_t headerSize = readLittleEndian<std::uint32_t>(bytes, at + 4).value();
        std::size_t p = at + 8;
        ResEntry entry;
        entry.type = key(p);
        entry.name = key(p);
        p = (p + 3) & ~std::size_t{3};
        entry.language = word(p + 6);
        entry.data = bytes.substr(at + headerSize, dataSize);
        if (dataSize > 0) entries.push_back(std::move(entry));
        at = (at + headerSize + dataSize + 3) & ~std::size_t{3};
    }
    return entries;
}

std::u16string fromUtf8(std::string_view text) {
    std::u16string out;
    for (std::size_t k = 0; k < text.size();) {
        const auto lead = static_cast<unsigned char>(text[k]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        std::uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int n = 1; n <= extra; ++n)
            code = code << 6 | (static_cast<unsigned char>(text[k + static_cast<std::size_t>(n)]) & 0x3F);
        k += static_cast<std::size_t>(extra) + 1;
        if (code >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

// UTF-16LE bytes of a UTF-8 text, as a replacement is given.
std::string utf16le(std::string_view text) {
    std::string out;
    for (const char16_t unit : fromUtf8(text)) appendLittleEndian<std::uint16_t>(out, unit);
    return out;
}

std::string toUtf8(const std::u16string& text) {
    std::string out;
    for (const char16_t unit : text) {  // the fixtures hold no surrogates
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit < 0x800) {
            out += static_cast<char>(0xC0 | unit >> 6);
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | unit >> 12);
            out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

std::string bytesOf(std::string_view resource, const ResourceText& text) {
    return std::string(resource.substr(text.offset, text.byteLength));
}

// A text as the .rc gives it: UTF-8, or for an ANSI message entry its bytes.
std::string readable(std::string_view resource, const ResourceText& text) {
    const std::string bytes = bytesOf(resource, text);
    if (!text.utf16) return bytes;
    std::u16string units;
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
        units += static_cast<char16_t>(loadLittleEndian<std::uint16_t>(bytes.data() + k));
    return toUtf8(units);
}

using ItemTexts = std::vector<std::pair<std::string, std::string>>;

ItemTexts itemTexts(std::string_view resource, const std::vector<ResourceText>& texts) {
    ItemTexts out;
    for (const ResourceText& t : texts) out.emplace_back(t.item, readable(resource, t));
    return out;
}

const std::vector<ResEntry>& fixture() {
    static const std::vector<ResEntry> entries =
        readResFile(testing::readBytes(std::string(VARNEL_FIXTURES_DIR) + "/resources/texts.res"));
    return entries;
}

const ResEntry& resource(std::uint16_t type, std::uint16_t name, std::uint16_t language) {
    for (const ResEntry& e : fixture())
        if (e.type == id(type) && e.name == id(name) && e.language == language) return e;
    throw std::runtime_error("no such resource in texts.res");
}

constexpr std::uint16_t english = 0x0409;
constexpr std::uint16_t chinese = 0x0804;

struct Expected {
    std::uint16_t type;
    std::uint16_t name;
    std::uint16_t language;
    ItemTexts texts;
};

// The .rc's texts, kind by kind; the ANSI message entries are code page 936 bytes.
const std::vector<Expected>& expectedTexts() {
    static const std::vector<Expected> table = {
        {6, 1, english, {{"1", "Ready"}, {"2", "Cannot open the file \"%s\"."}, {"15", "Last of the first block"}}},
        {6, 2, english, {{"16", "First of the second block"}}},
        {6, 3, english, {{"40", "Tab\there"}}},
        {4,
         100,
         english,
         {{"popup", "&File"},
          {"101", "&Open...\tCtrl+O"},
          {"popup", "Recent"},
          {"102", "(none)"},
          {"103", "E&xit"},
          {"popup", "&Help"},
          {"104", "&About"}}},
        {4,
         101,
         english,
         {{"popup", "&Edit"}, {"111", "&Undo"}, {"popup", "Insert"}, {"113", "Date"}, {"114", "&View"}}},
        {5, 200, english, {{"caption", "About Demo"}, {"1001", "Demo version 1.0"}, {"1", "OK"}}},
        {5, 201, english, {{"caption", "Find"}, {"2001", "Fi&nd what:"}, {"2003", "Match &case"}, {"2", "Cancel"}}},
        {16,
         1,
         english,
         {{"CompanyName", "Demo Makers"},
          {"FileDescription", "Resource demo"},
          {"FileVersion", "1.2.3.4"},
          {"ProductName", "Demo"}}},
        {11,
         1,
         english,
         {{"0x00000001", "File not found.\r\n"},
          {"0x00000002", "Access denied.\r\n"},
          {"0x00000100", "Disk full.\r\n"},
          {"0x00000101", "Retry?"}}},
        {6, 1, chinese, {{"1", "就绪"}, {"2", "无法打开文件“%s”。"}, {"15", "第一块的最后一个"}}},
        {6, 2, chinese, {{"16", "第二块的第一个"}}},
        {6, 3, chinese, {{"40", "制表符\t在此"}}},
        {4,
         100,
         chinese,
         {{"popup", "文件(&F)"},
          {"101", "打开(&O)...\tCtrl+O"},
          {"popup", "最近"},
          {"102", "(无)"},
          {"103", "退出(&X)"},
          {"popup", "帮助(&H)"},
          {"104", "关于(&A)"}}},
        {4,
         101,
         chinese,
         {{"popup", "编辑(&E)"}, {"111", "撤销(&U)"}, {"popup", "插入"}, {"113", "日期"}, {"114", "查看(&V)"}}},
        {5, 200, chinese, {{"caption", "关于演示"}, {"1001", "演示 1.0 版"}, {"1", "确定"}}},
        {5, 201, chinese, {{"caption", "查找"}, {"2001", "查找内容(&N):"}, {"2003", "区分大小写(&C)"}, {"2", "取消"}}},
        {16,
         1,
         chinese,
         {{"CompanyName", "演示制作者"},
          {"FileDescription", "资源演示"},
          {"FileVersion", "1.2.3.4"},
          {"ProductName", "演示"}}},
        {11,
         1,
         chinese,
         {{"0x00000001", "找不到文件。\r\n"},
          {"0x00000002", "拒绝访问。\r\n"},
          {"0x00000100", "\xB4\xC5\xC5\xCC\xD2\xD1\xC2\xFA\xA1\xA3\r\n"},
          {"0x00000101", "\xD6\xD8\xCA\xD4\xA3\xBF"}}},
    };
    return table;
}

TEST(ResourceTexts, ListEveryTextOfTheFixtureWithItsItemInOrder) {
    for (const Expected& expected : expectedTexts()) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << expected.type << " name " << expected.name << " language " << expected.language);
        const ResEntry& r = resource(expected.type, expected.name, expected.language);
        const auto texts = resourceTexts(r.type, r.name, r.data);
        ASSERT_TRUE(texts.has_value());
        EXPECT_EQ(itemTexts(r.data, *texts), expected.texts);
        for (const ResourceText& t : *texts) EXPECT_EQ(t.utf16, expected.type != 11 || t.item < "0x00000100");
    }
}

TEST(ResourceTexts, OtherTypesHaveNoTextsAndRebuildAsTheyAre) {
    const std::string bytes = "\x01\x02\x03";
    for (const ResourceKey& type : {id(10), id(24), ResourceKey{true, 0, u"MENU"}}) {
        const auto texts = resourceTexts(type, id(1), bytes);
        ASSERT_TRUE(texts.has_value());
        EXPECT_TRUE(texts->empty());
        EXPECT_EQ(rebuildResource(type, id(1), bytes, {}), bytes);
        EXPECT_EQ(rebuildResource(type, id(1), bytes, {{0, std::string(2, 'x')}}), std::nullopt);
    }
}

TEST(ResourceTexts, RebuildWithoutReplacementsGivesTheResourceByteForByte) {
    for (const ResEntry& r : fixture()) EXPECT_EQ(rebuildResource(r.type, r.name, r.data, {}), r.data);
}

// The new text for every other text (the rest stay), in both directions of length and by one
// character, which moves the next items off their DWORD.
std::string changed(const std::string& old, bool utf16, int way) {
    if (!utf16) return way > 0 ? old + "\xD2\xEB\xA3\xBA" + old : old.substr(0, 1);
    const std::size_t units = old.size() / 2;
    switch (way) {
        case 2: return utf16le("译文：") + old + utf16le("（更长）");
        case 1: return old + utf16le("+");
        default: return old.substr(0, 2 * ((units + 1) / 2));
    }
}

TEST(ResourceTexts, RebuiltWithLongerAndShorterTextsReadsBackWithThemAndTheRestUnchanged) {
    for (const Expected& expected : expectedTexts()) {
        const ResEntry& r = resource(expected.type, expected.name, expected.language);
        const std::vector<ResourceText> texts = resourceTexts(r.type, r.name, r.data).value();
        for (const int way : {2, 1, 0}) {
            for (const std::size_t first : {0u, 1u}) {
                SCOPED_TRACE(::testing::Message()
                             << "type " << expected.type << " name " << expected.name << " language "
                             << expected.language << " way " << way << " from " << first);
                std::map<std::uint32_t, std::string> replacements;
                std::vector<std::string> wanted;
                for (std::size_t k = 0; k < texts.size(); ++k) {
                    const std::string old = bytesOf(r.data, texts[k]);
                    wanted.push_back(k % 2 == first ? changed(old, texts[k].utf16, way) : old);
                    if (k % 2 == first) replacements[texts[k].offset] = wanted.back();
                }
                const auto rebuilt = rebuildResource(r.type, r.name, r.data, replacements);
                ASSERT_TRUE(rebuilt.has_value());
                const auto again = resourceTexts(r.type, r.name, *rebuilt);
                ASSERT_TRUE(again.has_value());
                ASSERT_EQ(again->size(), texts.size());
                for (std::size_t k = 0; k < texts.size(); ++k) {
                    EXPECT_EQ((*again)[k].item, texts[k].item);
                    EXPECT_EQ(bytesOf(*rebuilt, (*again)[k]), wanted[k]) << texts[k].item;
                }
                // Rebuilt once more with the old texts gives the original back.
                std::map<std::uint32_t, std::string> back;
                for (std::size_t k = 0; k < texts.size(); ++k)
                    if (k % 2 == first) back[(*again)[k].offset] = bytesOf(r.data, texts[k]);
                EXPECT_EQ(rebuildResource(r.type, r.name, *rebuilt, back), r.data);
            }
        }
    }
}

TEST(ResourceTexts, VersionLengthsFollowTheNewValueAsTheOriginalCountedThem) {
    const ResEntry& fixtureVersion = resource(16, 1, english);
    const std::size_t block = fixtureVersion.data.find(utf16le("FileDescription")) - 6;
    // "Resource demo": 13 characters, as Windows counts them (with the terminator), in bytes, or
    // by no rule at all, which is written as Windows would once the value changes.
    const struct {
        std::uint16_t stored;
        std::uint16_t expected;
    } cases[] = {{14, 23}, {13, 22}, {28, 46}, {0x1234, 23}};
    for (const auto& c : cases) {
        std::string version = fixtureVersion.data;
        storeLittleEndian<std::uint16_t>(version.data() + block + 2, c.stored);
        const ResourceKey type = id(16);
        const ResourceText description = resourceTexts(type, id(1), version).value().at(1);
        ASSERT_EQ(description.item, "FileDescription");
        EXPECT_EQ(rebuildResource(type, id(1), version, {}), version);
        const auto rebuilt =
            rebuildResource(type, id(1), version, {{description.offset, utf16le("A longer resource demo")}});
        ASSERT_TRUE(rebuilt.has_value());
        EXPECT_EQ(loadLittleEndian<std::uint16_t>(rebuilt->data() + block + 2), c.expected) << c.stored;
        // The root's length is the whole resource, and the blocks after the value (VarFileInfo's
        // translation) are whole.
        EXPECT_EQ(loadLittleEndian<std::uint16_t>(rebuilt->data()), rebuilt->size());
        EXPECT_EQ(rebuilt->substr(rebuilt->find(utf16le("VarFileInfo")) - 6),
                  version.substr(version.find(utf16le("VarFileInfo")) - 6));
    }
}

TEST(ResourceTexts, PaddingBytesAreKeptWhileTheirItemStaysInPlace) {
    // MENUEX padding made non-zero: still the identity, and a one-character change pads anew.
    ResEntry r = resource(4, 101, english);
    const std::vector<ResourceText> texts = resourceTexts(r.type, r.name, r.data).value();
    const std::size_t padding = texts[0].offset + texts[0].byteLength + 2;
    ASSERT_NE(padding % 4, 0u) << "the fixture's first label should need padding";
    r.data[padding] = '\xAA';
    ASSERT_TRUE(resourceTexts(r.type, r.name, r.data).has_value());
    EXPECT_EQ(rebuildResource(r.type, r.name, r.data, {}), r.data);
    const std::string label = bytesOf(r.data, texts[0]) + utf16le("x");
    const auto rebuilt = rebuildResource(r.type, r.name, r.data, {{texts[0].offset, label}});
    ASSERT_TRUE(rebuilt.has_value());
    EXPECT_EQ(itemTexts(*rebuilt, resourceTexts(r.type, r.name, *rebuilt).value()).at(1).second, "&Undo");
    EXPECT_EQ(rebuilt->find('\xAA'), std::string::npos);
}

std::string words(std::initializer_list<std::uint16_t> values) {
    std::string out;
    for (const std::uint16_t v : values) appendLittleEndian<std::uint16_t>(out, v);
    return out;
}

TEST(ResourceTexts, MalformedResourcesAreNotRead) {
    const std::string table = words({1, 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::string version = resource(16, 1, english).data;
    const std::string messages = resource(11, 1, english).data;
    const auto patched = [](std::string bytes, std::size_t at, std::string_view with) {
        return bytes.replace(at, with.size(), with);
    };
    const struct {
        const char* what;
        std::uint16_t type;
        std::string bytes;
    } cases[] = {
        {"string count past the end", 6, patched(table, 0, words({17}))},
        {"fifteen strings", 6, table.substr(0, table.size() - 2)},
        {"last unit cut to one byte", 6, words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}) + "A"},
        {"menu label unterminated", 4, words({0, 0, 0x80, 7, 'A', 'B'})},
        {"menu popup without items", 4, words({0, 0, 0x90, 'A', 0})},
        {"menu version 2", 4, words({2, 0, 0x80, 7, 'A', 0})},
        {"menu header offset past the end", 4, words({0, 0x100, 0x80, 7, 'A', 0})},
        {"dialog with more controls than it holds", 5, patched(resource(5, 200, english).data, 8, words({9}))},
        {"dialog creation data past the end", 5,
         patched(resource(5, 200, english).data, resource(5, 200, english).data.size() - 2, words({40}))},
        {"version root length past the end", 16,
         patched(version, 0, words({static_cast<std::uint16_t>(version.size() + 4)}))},
        {"version root length odd and short", 16, patched(version, 0, words({5}))},
        {"version root key", 16, patched(version, 6, words({'W'}))},
        {"version value unterminated", 16, version.substr(0, version.find(utf16le("Demo Makers")) + 22)},
        {"message blocks past the end", 11, patched(messages, 0, littleEndianBytes<std::uint32_t>(50))},
        {"message entry length zero", 11, patched(messages, 28, words({0}))},
        {"message entry past the end", 11, patched(messages, 28, words({0x4000}))},
        {"message block high below low", 11, patched(messages, 8, littleEndianBytes<std::uint32_t>(0))},
        {"message entries offset past the end", 11, patched(messages, 12, littleEndianBytes<std::uint32_t>(0x1000))},
        {"message blocks sharing entries", 11,
         patched(patched(messages, 16, littleEndianBytes<std::uint32_t>(1)), 24, messages.substr(12, 4))},
        {"message flags unknown", 11, patched(messages, 30, words({2}))},
    };
    ASSERT_EQ(loadLittleEndian<std::uint32_t>(messages.data() + 12), 28u) << "the cases assume the first entry at 28";
    for (const auto& c : cases) EXPECT_EQ(resourceTexts(id(c.type), id(1), c.bytes), std::nullopt) << c.what;
}

TEST(ResourceTexts, EveryPrefixEndingBeforeTheLastTextIsNotRead) {
    for (const Expected& expected : expectedTexts()) {
        const ResEntry& r = resource(expected.type, expected.name, expected.language);
        const ResourceText last = resourceTexts(r.type, r.name, r.data).value().back();
        for (std::size_t size = 0; size < last.offset + last.byteLength; ++size)
            EXPECT_EQ(resourceTexts(r.type, r.name, std::string_view(r.data).substr(0, size)), std::nullopt)
                << expected.type << "/" << expected.name << " cut at " << size;
    }
}

TEST(ResourceTexts, ReplacementsThatCannotBeStoredAreRefused) {
    const ResEntry& menu = resource(4, 100, english);
    const ResEntry& strings = resource(6, 1, english);
    const ResEntry& dialog = resource(5, 200, english);
    const ResEntry& messages = resource(11, 1, english);
    const auto first = [](const ResEntry& r) { return resourceTexts(r.type, r.name, r.data).value().front(); };
    const std::vector<ResourceText> messageTexts = resourceTexts(messages.type, messages.name, messages.data).value();
    const struct {
        const char* what;
        const ResEntry& r;
        std::uint32_t offset;
        std::string text;
    } cases[] = {
        {"an offset inside a text", menu, first(menu).offset + 2, utf16le("x")},
        {"an offset of no text", menu, 0, utf16le("x")},
        {"an odd UTF-16 length", menu, first(menu).offset, "abc"},
        {"a zero unit inside a label", menu, first(menu).offset, words({'a', 0, 'b'})},
        {"a control text read as an ordinal", dialog,
         resourceTexts(dialog.type, dialog.name, dialog.data).value()[1].offset, words({0xFFFF, 'a'})},
        {"a string of 65536 units", strings, first(strings).offset, std::string(2 * 65536, 'a')},
        {"a zero byte inside an ANSI message", messages, messageTexts[2].offset, std::string("a\0b", 3)},
        {"a message entry longer than its length field", messages, messageTexts[0].offset, std::string(2 * 32768, 'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rebuildResource(c.r.type, c.r.name, c.r.data, {{c.offset, c.text}}), std::nullopt) << c.what;
    // Counted strings may hold a zero unit; they are not ended by one.
    EXPECT_TRUE(
        rebuildResource(strings.type, strings.name, strings.data, {{first(strings).offset, words({'a', 0, 'b'})}}));
}

}  // namespace
}  // namespace varnel
