#include "dotnet/user_strings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "dotnet/assembly_builder.hpp"
#include "platform/little_endian.hpp"

namespace varnel {
namespace {

using testing::buildAssembly;
using testing::BuiltAssembly;
using testing::userStringBlob;
using testing::userStringHeap;

UserStringReading readBytes(std::string_view file) {
    const std::optional<PeHeaders> headers = readPeHeaders(file);
    if (!headers) return UserStringProblem{"not a PE file"};
    return readUserStrings(file, *headers);
}

UserStringHeap readHeap(std::string_view file) {
    UserStringReading reading = readBytes(file);
    if (auto* problem = std::get_if<UserStringProblem>(&reading)) ADD_FAILURE() << problem->message;
    if (!std::holds_alternative<UserStringHeap>(reading)) return {};
    return std::get<UserStringHeap>(std::move(reading));
}

void putUint32(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes.replace(at, 4, littleEndianBytes(value));
}

// Texts whose blobs take a 1-, 2- and 4-byte length prefix (63 characters are the most one
// byte counts, 8191 two bytes).
const std::u16string longest1(63, u'a'), shortest2(64, u'b'), longest2(8191, u'c'), shortest4(8192, u'd');

TEST(UserStrings, ReadsEveryBlobWithItsPrefixAndFinalByte) {
    const std::vector<std::u16string> texts = {u"Hello",  u"",      u"it's",   u"中文", longest1,
                                               shortest2, longest2, shortest4, u"x"};
    const BuiltAssembly built = buildAssembly(userStringHeap(texts), cli_header::strongNameSignedFlag | 1);
    const UserStringHeap heap = readHeap(built.bytes);

    EXPECT_EQ(heap.heapOffset, built.heap);
    EXPECT_EQ(heap.flagsField, built.cliHeader + cli_header::flags);
    EXPECT_TRUE(heap.strongNameSigned);
    ASSERT_EQ(heap.blobs.size(), texts.size() - 1);  // the empty string holds no character
    std::uint64_t at = built.heap + 1;
    std::size_t k = 0;
    for (const std::u16string& text : texts) {
        const std::string blob = userStringBlob(text);
        if (!text.empty()) {
            const UserStringBlob& found = heap.blobs[k++];
            const std::uint32_t prefix = text.size() <= 63 ? 1 : text.size() <= 8191 ? 2 : 4;
            EXPECT_EQ(found.blobOffset, at);
            EXPECT_EQ(found.prefixSize, prefix);
            EXPECT_EQ(found.textOffset, at + prefix);
            EXPECT_EQ(found.characterCount, text.size());
            EXPECT_EQ(found.blobSize, blob.size());
            EXPECT_EQ(found.finalByte, static_cast<unsigned char>(blob.back()));
            EXPECT_EQ(userStringText(built.bytes, found), text);
            EXPECT_EQ(userStringBlobAt(heap, found.textOffset), &found);
        }
        at += blob.size();
    }
    EXPECT_EQ(heap.blobs[1].finalByte, 1);  // the apostrophe
    EXPECT_EQ(heap.blobs[2].finalByte, 1);  // a high byte
    EXPECT_EQ(userStringBlobAt(heap, heap.blobs[0].blobOffset), nullptr);
}

TEST(UserStrings, AcceptsTheShapesCompilersAndInPlaceWritesLeave) {
    // No #US stream at all (a program without literals), zero bytes between blobs (a shorter
    // rewrite), a non-canonical two-byte prefix, and no padding at the end.
    const UserStringHeap none = readHeap(buildAssembly("").bytes);
    EXPECT_TRUE(none.blobs.empty());
    std::string heap = std::string(1, '\0') + userStringBlob(u"ab") + std::string(3, '\0') +
                       std::string("\x80\x05", 2) + std::string("x\0y\0\0", 5) + userStringBlob(u"z");
    const BuiltAssembly built = buildAssembly(heap);
    const UserStringHeap read = readHeap(built.bytes);
    ASSERT_EQ(read.blobs.size(), 3u);
    EXPECT_EQ(userStringText(built.bytes, read.blobs[1]), u"xy");
    EXPECT_EQ(read.blobs[1].prefixSize, 2u);
    EXPECT_EQ(userStringText(built.bytes, read.blobs[2]), u"z");
}

TEST(UserStrings, ANativeProgramIsNoAssembly) {
    BuiltAssembly built = buildAssembly(userStringHeap({u"a"}));
    constexpr std::size_t optional = testing::peHeaderOffset + file_header::optionalHeader;
    std::string noCli = built.bytes;
    putUint32(noCli, optional + optional_header::dataDirectories32 + data_directory::entrySize * cliHeaderDirectory, 0);
    EXPECT_TRUE(std::holds_alternative<NotAnAssembly>(readBytes(noCli)));
    std::string fewDirectories = built.bytes;
    putUint32(fewDirectories, optional + optional_header::numberOfRvaAndSizes32, cliHeaderDirectory);
    EXPECT_TRUE(std::holds_alternative<NotAnAssembly>(readBytes(fewDirectories)));
}

TEST(UserStrings, MalformedMetadataIsAProblemNamingWhatIsWrong) {
    const BuiltAssembly built = buildAssembly(userStringHeap({u"Hello", u"World"}));
    constexpr std::size_t optional = testing::peHeaderOffset + file_header::optionalHeader;
    const std::size_t cliEntry =
        optional + optional_header::dataDirectories32 + data_directory::entrySize * cliHeaderDirectory;
    const std::size_t firstBlob = built.heap + 1;
    struct Case {
        const char* name;
        std::size_t at;
        std::string bytes;
        std::string says;
    };
    const auto u32 = [](std::uint32_t value) { return littleEndianBytes(value); };
    const std::vector<Case> cases = {
        {"CLI header size", cliEntry + 4, u32(71), "CLI 头的长度不对"},
        {"CLI header outside the sections", cliEntry, u32(0x9000), "CLI 头不在文件之内"},
        {"metadata past the section", built.cliHeader + cli_header::metadataSize, u32(0x10000), "元数据不在文件之内"},
        {"metadata of no bytes", built.cliHeader + cli_header::metadataSize, u32(0), "元数据不在文件之内"},
        {"signature", built.metadata, "BSJC", "元数据签名不对"},
        {"version length", built.metadata + metadata_root::versionLength, u32(0xFFFFFFF0), "元数据版本字串超出范围"},
        {"version past the metadata", built.metadata + metadata_root::versionLength, u32(256),
         "元数据版本字串超出范围"},
        {"stream count", built.streamHeaders - 2, littleEndianBytes<std::uint16_t>(0xFFFF), "元数据流"},
        {"stream offset", built.userStringHeader, u32(0xFFFFFFFF), "第 2 个元数据流超出元数据范围"},
        {"stream size", built.userStringHeader + 4, u32(0x7FFFFFFF), "第 2 个元数据流超出元数据范围"},
        {"stream name", built.userStringHeader + 8, std::string(32, 'U'), "元数据流名称没有结尾"},
        {"heap over the stream headers", built.userStringHeader,
         u32(static_cast<std::uint32_t>(built.streamHeaders - built.metadata)), "#US 流与文件头重叠"},
        {"heap over the tables", built.streamHeaders + 4, u32(8), "#US 流与其他元数据流重叠"},
        {"second #US", built.streamHeaders + 8, std::string("#US\0", 4), "元数据中有两个 #US 流"},
        {"prefix", firstBlob, "\xE0", "#US 堆中偏移 " + std::to_string(firstBlob) + " 处的长度前缀不对"},
        {"blob past the heap", firstBlob, "\x7F", "#US 堆中偏移 " + std::to_string(firstBlob) + " 处的字串超出堆尾"},
        {"huge blob", firstBlob, "\xDF\xFF\xFF\xFF", "的字串超出堆尾"},
        {"even count", firstBlob, "\x0A", "#US 堆中偏移 " + std::to_string(firstBlob) + " 处的字串字节数为偶数"},
    };
    for (const Case& c : cases) {
        std::string bytes = built.bytes;
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        const UserStringReading reading = readBytes(bytes);
        const auto* problem = std::get_if<UserStringProblem>(&reading);
        ASSERT_NE(problem, nullptr) << c.name;
        EXPECT_NE(problem->message.find(".NET 元数据有误："), std::string::npos) << c.name;
        EXPECT_NE(problem->message.find(c.says), std::string::npos) << c.name << ": " << problem->message;
    }
}

TEST(UserStrings, AHeapOverTheCliHeaderIsAProblem) {
    // The CLI header copied into the heap and the directory pointed at the copy.
    const BuiltAssembly built = buildAssembly(std::string(1, '\0') + std::string(cli_header::minimumSize + 3, '\0'));
    std::string bytes = built.bytes;
    bytes.replace(built.heap + 1, cli_header::minimumSize,
                  built.bytes.substr(built.cliHeader, cli_header::minimumSize));
    constexpr std::size_t optional = testing::peHeaderOffset + file_header::optionalHeader;
    putUint32(bytes, optional + optional_header::dataDirectories32 + data_directory::entrySize * cliHeaderDirectory,
              static_cast<std::uint32_t>(0x2000 + built.heap + 1 - built.cliHeader));
    const UserStringReading reading = readBytes(bytes);
    ASSERT_TRUE(std::holds_alternative<UserStringProblem>(reading));
    EXPECT_EQ(std::get<UserStringProblem>(reading).message, ".NET 元数据有误：#US 流与文件头重叠");
}

TEST(UserStrings, EveryTruncationIsReadSafely) {
    // The last blob cut short at the heap's end, and the file cut anywhere in the metadata.
    const BuiltAssembly built = buildAssembly(userStringHeap({u"Hello", shortest2}));
    std::string cutHeap = built.bytes;
    cutHeap.resize(cutHeap.size() - 4);
    putUint32(cutHeap, built.userStringHeader + 4, static_cast<std::uint32_t>(cutHeap.size() - built.heap));
    EXPECT_TRUE(std::holds_alternative<UserStringProblem>(readBytes(cutHeap)));
    for (std::size_t size = built.cliHeader; size < built.bytes.size(); ++size) {
        const std::string_view file = std::string_view(built.bytes).substr(0, size);
        const std::optional<PeHeaders> headers = readPeHeaders(file);
        ASSERT_TRUE(headers);
        EXPECT_TRUE(std::holds_alternative<UserStringProblem>(readUserStrings(file, *headers))) << size;
    }
}

TEST(UserStrings, FinalByteFollowsTheOrdinalRule) {
    const std::vector<std::pair<char16_t, int>> cases = {
        {u'a', 0}, {u' ', 0},  {0x00, 0},  {0x09, 0},   {0x0A, 0}, {0x0D, 0}, {0x80, 0},
        {0xFF, 0}, {0x01, 1},  {0x08, 1},  {0x0E, 1},   {0x1F, 1}, {0x27, 1}, {0x2D, 1},
        {0x7F, 1}, {0x100, 1}, {u'中', 1}, {0xFF00, 1}, {0x0B, 0}, {0x0C, 0},
    };
    for (const auto& [unit, expected] : cases) {
        EXPECT_EQ(userStringFinalByte(std::u16string(u"ab") + unit), expected) << static_cast<int>(unit);
    }
    EXPECT_EQ(userStringFinalByte(u""), 0);
}

TEST(UserStrings, InPlaceBlobKeepsItsStartAndZeroesTheRest) {
    struct Case {
        std::u16string old, text;
    };
    const std::vector<Case> cases = {
        {u"Hello, world!", u"你好，世界！"},     // shorter
        {u"Files: {0}.", u"已保存 {0} 个文件"},  // equal length
        {shortest2, u"短"},                      // the prefix shrinks to one byte
        {shortest4, longest2},                   // and from four bytes to two
        {u"plain", u"plain"},                    // its own text
    };
    for (const Case& c : cases) {
        const std::string old = userStringBlob(c.old);
        const std::optional<std::string> written =
            userStringBlobInPlace(c.text, static_cast<std::uint32_t>(old.size()));
        ASSERT_TRUE(written);
        const std::string blob = userStringBlob(c.text);
        EXPECT_EQ(*written, blob + std::string(old.size() - blob.size(), '\0'));
        EXPECT_LE(2 * c.text.size(), userStringRoom(static_cast<std::uint32_t>(old.size())));
    }
    EXPECT_EQ(userStringBlobInPlace(u"Hello!", static_cast<std::uint32_t>(userStringBlob(u"Hello").size())),
              std::nullopt);
    // A text that would need a longer prefix than the old blob had does not fit.
    EXPECT_EQ(userStringBlobInPlace(shortest2, static_cast<std::uint32_t>(userStringBlob(longest1).size()) + 1),
              std::nullopt);
    EXPECT_EQ(userStringBlobInPlace(u"", 0), std::nullopt);
    EXPECT_EQ(userStringBlobInPlace(u"", 2), std::string(2, '\0').replace(0, 1, "\x01"));
}

TEST(UserStrings, RoomIsExactlyWhatFits) {
    // Around every size where the prefix changes, each count of characters fits exactly when
    // its bytes are within the room. (A blob with a character has at least four bytes.)
    for (std::uint32_t size : {2u, 3u, 4u, 5u, 126u, 127u, 128u, 129u, 130u, 131u, 16383u, 16384u, 16385u, 16386u,
                               16387u, 16388u, 16389u, 16390u, 20000u}) {
        const std::uint64_t room = userStringRoom(size);
        EXPECT_EQ(room % 2, 0u);
        for (std::uint64_t n = room / 2 > 2 ? room / 2 - 2 : 0; n <= room / 2 + 3; ++n)
            EXPECT_EQ(userStringBlobInPlace(std::u16string(n, u'x'), size).has_value(), 2 * n <= room)
                << size << " " << n;
    }
}

TEST(UserStrings, VerificationNeedsTheTextAndAPrefixThatCountsIt) {
    const BuiltAssembly built = buildAssembly(userStringHeap({u"Hello", shortest2, u"Hello"}));
    const UserStringHeap heap = readHeap(built.bytes);
    for (const UserStringBlob& blob : heap.blobs) {
        const std::optional<UserStringBlob> verified =
            verifyUserStringAt(built.bytes, blob.textOffset, userStringText(built.bytes, blob));
        ASSERT_TRUE(verified);
        EXPECT_EQ(verified->blobOffset, blob.blobOffset);
        EXPECT_EQ(verified->blobSize, blob.blobSize);
        EXPECT_EQ(verified->finalByte, blob.finalByte);
    }
    const std::uint64_t hello = heap.blobs[0].textOffset;
    EXPECT_FALSE(verifyUserStringAt(built.bytes, hello, u"Hellp"));
    EXPECT_FALSE(verifyUserStringAt(built.bytes, hello, u"Hell"));  // the prefix counts five
    EXPECT_FALSE(verifyUserStringAt(built.bytes, hello + 2, u"ello"));
    EXPECT_FALSE(verifyUserStringAt(built.bytes, hello, u""));
    EXPECT_FALSE(verifyUserStringAt(built.bytes, built.bytes.size() - 1, u"x"));
    EXPECT_FALSE(verifyUserStringAt("\x03x\0", 1, u"x"));  // the final byte is missing
    EXPECT_TRUE(verifyUserStringAt(std::string("\x03x\0\0", 4), 1, u"x"));
}

TEST(UserStrings, ClearingTheStrongNameKeepsTheOtherFlags) {
    const BuiltAssembly built = buildAssembly(userStringHeap({u"a"}), 0x0000000B);
    const UserStringHeap heap = readHeap(built.bytes);
    EXPECT_TRUE(heap.strongNameSigned);
    std::string cleared = built.bytes;
    cleared.replace(heap.flagsField, 4, flagsWithoutStrongName(heap));
    const UserStringHeap after = readHeap(cleared);
    EXPECT_FALSE(after.strongNameSigned);
    EXPECT_EQ(after.flags, 0x3u);
}

}  // namespace
}  // namespace varnel
