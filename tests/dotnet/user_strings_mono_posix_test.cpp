// The heap reader beside Mono's own tools: monodis lists the #US heap of Mono's assemblies as a
// second reader, mcs builds a console program whose literals are rewritten in place, and mono
// runs the result. Each test skips itself where the tool is missing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dotnet/user_strings.hpp"
#include "format/text_encoding.hpp"
#include "platform/code_page_936.hpp"
#include "platform/little_endian.hpp"
#include "support/file_bytes.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

bool haveTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

// What the command printed on its standard output, and whether it exited with 0.
std::pair<bool, std::string> commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {false, out};
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    return {pclose(pipe) == 0, out};
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::string utf8Of(std::u16string_view text) {
    std::string bytes;
    for (const char16_t unit : text) appendLittleEndian(bytes, static_cast<std::uint16_t>(unit));
    return utf16ToUtf8(bytes, Utf16Form::LittleEndian);
}

// monodis --userstrings: "hex: \"text\"" with \" \\ \n \r \t escaped, or for a text it does not
// print as such "hex: bytearray (" and the blob's bytes in hex over several lines up to ")", the
// final byte last. The texts with at least one character, by heap offset.
std::map<std::uint64_t, std::u16string> monodisUserStrings(const std::string& listing) {
    std::map<std::uint64_t, std::u16string> strings;
    std::size_t at = 0;
    const auto nextLine = [&] {
        const std::size_t end = listing.find('\n', at);
        std::string line = listing.substr(at, end - at);
        at = end == std::string::npos ? listing.size() : end + 1;
        return line;
    };
    while (at < listing.size()) {
        const std::string line = nextLine();
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos || line.find_first_not_of("0123456789abcdef") != colon) continue;
        const std::uint64_t offset = std::stoull(line.substr(0, colon), nullptr, 16);
        std::u16string text;
        if (line.compare(colon + 2, 1, "\"") == 0) {
            const std::string body = line.substr(colon + 3, line.size() - colon - 4);
            for (std::size_t k = 0; k < body.size(); ++k) {
                char c = body[k];
                if (c == '\\' && k + 1 < body.size()) {
                    c = body[++k];
                    c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
                }
                text.push_back(static_cast<unsigned char>(c));
            }
        } else if (line.compare(colon + 2, 9, "bytearray") == 0) {
            std::string bytes;
            for (bool closed = false; !closed && at < listing.size();) {
                std::string data = nextLine();
                data = data.substr(0, data.find("//"));
                closed = data.find(')') != std::string::npos;
                for (std::size_t k = 0; k + 1 < data.size(); ++k)
                    if (std::isxdigit(static_cast<unsigned char>(data[k])) &&
                        std::isxdigit(static_cast<unsigned char>(data[k + 1]))) {
                        bytes.push_back(static_cast<char>(std::stoi(data.substr(k, 2), nullptr, 16)));
                        ++k;
                    }
            }
            for (std::size_t k = 0; k + 2 < bytes.size() + 1 && k + 1 < bytes.size(); k += 2)
                text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[k]) |
                                                     static_cast<unsigned char>(bytes[k + 1]) << 8));
        }
        if (!text.empty()) strings[offset] = text;
    }
    return strings;
}

UserStringHeap heapOf(const std::string& file) {
    const std::optional<PeHeaders> headers = readPeHeaders(file);
    if (!headers) {
        ADD_FAILURE() << "not a PE file";
        return {};
    }
    UserStringReading reading = readUserStrings(file, *headers);
    if (auto* problem = std::get_if<UserStringProblem>(&reading)) ADD_FAILURE() << problem->message;
    if (!std::holds_alternative<UserStringHeap>(reading)) return {};
    return std::get<UserStringHeap>(std::move(reading));
}

std::map<std::uint64_t, std::u16string> ourUserStrings(const std::string& file, const UserStringHeap& heap) {
    std::map<std::uint64_t, std::u16string> strings;
    for (const UserStringBlob& blob : heap.blobs)
        strings[blob.blobOffset - heap.heapOffset] = userStringText(file, blob);
    return strings;
}

// monodis steps from an entry by its length + 1, whatever its prefix's size: after a blob with
// a two- or four-byte prefix it reads the blob's tail as an entry of its own, and may stay out
// of step until it lands on a blob's start again. Where it stands on a blob's start, its text
// must be ours; a blob it does not list, and an entry it lists elsewhere, must come after a
// longer prefix with no blob listed in between.
void expectSameUserStrings(const std::string& file, const UserStringHeap& heap,
                           const std::map<std::uint64_t, std::u16string>& theirs) {
    std::map<std::uint64_t, const UserStringBlob*> ours;
    for (const UserStringBlob& blob : heap.blobs) ours[blob.blobOffset - heap.heapOffset] = &blob;
    std::map<std::uint64_t, bool> events;  // offset: whether it is one of our blobs
    for (const auto& [offset, blob] : ours) events[offset] = true;
    for (const auto& [offset, text] : theirs) events.emplace(offset, false);
    bool mayBeOutOfStep = false;
    std::size_t listed = 0;
    for (const auto& [offset, isBlob] : events) {
        const auto their = theirs.find(offset);
        if (!isBlob) {
            EXPECT_TRUE(mayBeOutOfStep) << "monodis lists an entry at " << offset << " inside a blob";
            continue;
        }
        const UserStringBlob& blob = *ours.at(offset);
        if (their != theirs.end()) {
            ++listed;
            EXPECT_EQ(their->second, userStringText(file, blob)) << offset;
            mayBeOutOfStep = false;
        } else {
            EXPECT_TRUE(mayBeOutOfStep) << "monodis does not list the blob at " << offset;
        }
        mayBeOutOfStep = mayBeOutOfStep || blob.prefixSize > 1;
    }
    EXPECT_GT(listed, ours.size() * 9 / 10);
}

TEST(UserStringsBesideMono, MonoAssembliesGiveMonodisStringsAndRewriteToThemselves) {
    if (!haveTool("monodis")) GTEST_SKIP() << "monodis (Debian's mono-utils) is not installed";
    for (const char* name : {"System.dll", "System.Configuration.dll", "mscorlib.dll"}) {
        const std::filesystem::path path = std::filesystem::path("/usr/lib/mono/4.5") / name;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
        SCOPED_TRACE(name);
        const std::string file = readBytes(path);
        const UserStringHeap heap = heapOf(file);
        const auto [listed, listing] = commandOutput("monodis --userstrings " + quoted(path));
        ASSERT_TRUE(listed);
        const std::map<std::uint64_t, std::u16string> theirs = monodisUserStrings(listing);
        EXPECT_GT(theirs.size(), 100u);
        expectSameUserStrings(file, heap, theirs);

        // The write form of each blob's own text is the compiler's blob, prefix and all. Mono's
        // compiler decides the final byte otherwise than ECMA-335 for apostrophes and hyphens
        // (0) and for U+0080 to U+00FF (1): there its own byte is taken.
        std::size_t differing = 0;
        for (const UserStringBlob& blob : heap.blobs) {
            const std::u16string text = userStringText(file, blob);
            std::optional<std::string> again = userStringBlobInPlace(text, blob.blobSize);
            ASSERT_TRUE(again);
            if (std::any_of(text.begin(), text.end(),
                            [](char16_t c) { return c == u'\'' || c == u'-' || (c >= 0x80 && c <= 0xFF); }))
                again->back() = static_cast<char>(blob.finalByte);
            if (*again != file.substr(blob.blobOffset, blob.blobSize)) ++differing;
            EXPECT_TRUE(verifyUserStringAt(file, blob.textOffset, text));
        }
        EXPECT_EQ(differing, 0u);
    }
}

// Rewrites each original's blob in place with its translation, as the write-back does.
void rewrite(std::string& file, const std::map<std::u16string, std::u16string>& translations) {
    const UserStringHeap heap = heapOf(file);
    std::size_t written = 0;
    for (const UserStringBlob& blob : heap.blobs) {
        const std::u16string original = userStringText(file, blob);
        const auto translation = translations.find(original);
        if (translation == translations.end()) continue;
        const std::optional<UserStringBlob> verified = verifyUserStringAt(file, blob.textOffset, original);
        ASSERT_TRUE(verified);
        const std::optional<std::string> bytes = userStringBlobInPlace(translation->second, verified->blobSize);
        ASSERT_TRUE(bytes);
        file.replace(verified->blobOffset, bytes->size(), *bytes);
        ++written;
    }
    EXPECT_EQ(written, translations.size());
}

class UserStringsInBuiltProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTool("mcs") || !haveTool("mono"))
            GTEST_SKIP() << "mcs and mono (Debian's mono-mcs, mono-runtime) are not installed";
        // The same program as PE32 (any processor) and as PE32+.
        for (const auto& [name, platform] : {std::pair{"hello.exe", ""}, std::pair{"hello64.exe", " -platform:x64"}}) {
            programs.push_back(folder / name);
            const auto [built, output] =
                commandOutput("mcs" + std::string(platform) + " -out:" + quoted(programs.back()) + " " +
                              quoted(std::filesystem::path(VARNEL_FIXTURES_DIR) / "dotnet/hello.cs") + " 2>&1");
            ASSERT_TRUE(built) << output;
        }
    }

    // What mono prints running `path`, its console writing UTF-8.
    std::string run(const std::filesystem::path& path) {
        const auto [ran, output] = commandOutput("LANG=C.UTF-8 mono " + quoted(path) + " 2>&1");
        EXPECT_TRUE(ran) << output;
        return output;
    }

    TempDir folder;
    std::vector<std::filesystem::path> programs;
};

TEST_F(UserStringsInBuiltProgram, PrintsItsTranslationsAfterAnInPlaceRewrite) {
    for (const std::filesystem::path& program : programs) {
        SCOPED_TRACE(program.filename().string());
        std::string file = readBytes(program);
        EXPECT_EQ(readPeHeaders(file)->is64, program.filename() == "hello64.exe");
        const std::map<std::u16string, std::u16string> translations = {
            {u"Hello, world!", u"你好，世界！"},
            {u"You have {0} new messages.", u"您有 {0} 条新消息。"},
            {u"Files: {0}.", u"已保存 {0} 个文件"},  // equal length
            // Shorter than 64 characters: its length prefix shrinks from two bytes to one.
            {u"This line is long enough that its blob in the heap takes a length prefix of two bytes.",
             u"这一行很长，它的长度前缀原本占两个字节。"},
        };
        const std::size_t size = file.size();
        rewrite(file, translations);
        ASSERT_FALSE(HasFailure());
        EXPECT_EQ(file.size(), size);
        const std::filesystem::path translated = folder / ("zh-" + program.filename().string());
        writeBytes(translated, file);

        std::string expected;
        for (const std::u16string line : {u"你好，世界！", u"您有 3 条新消息。", u"已保存 2 个文件",
                                          u"这一行很长，它的长度前缀原本占两个字节。", u"Keep me as I am."})
            expected += utf8Of(line) + "\n";
        EXPECT_EQ(run(translated), expected);

        // The rewritten heap reads as the translations, every blob still starting where it started.
        const UserStringHeap before = heapOf(readBytes(program)), after = heapOf(file);
        ASSERT_EQ(after.blobs.size(), before.blobs.size());
        for (std::size_t k = 0; k < after.blobs.size(); ++k)
            EXPECT_EQ(after.blobs[k].blobOffset, before.blobs[k].blobOffset);
        if (haveTool("monodis")) {
            const auto [listed, listing] = commandOutput("monodis --userstrings " + quoted(translated));
            EXPECT_TRUE(listed);
            EXPECT_EQ(monodisUserStrings(listing), ourUserStrings(file, after));
        }
    }
}

TEST_F(UserStringsInBuiltProgram, ClearsTheStrongNameFlagAndStillRuns) {
    // mcs signs only with a key pair, and sn comes with mono-devel: the flag is set by hand.
    std::string file = readBytes(programs.front());
    const UserStringHeap unsigned_ = heapOf(file);
    EXPECT_FALSE(unsigned_.strongNameSigned);
    file.replace(unsigned_.flagsField, 4,
                 littleEndianBytes<std::uint32_t>(unsigned_.flags | cli_header::strongNameSignedFlag));
    const UserStringHeap flagged = heapOf(file);
    EXPECT_TRUE(flagged.strongNameSigned);

    rewrite(file, {{u"Keep me as I am.", u"原样保留。"}});
    file.replace(flagged.flagsField, 4, flagsWithoutStrongName(flagged));
    const UserStringHeap cleared = heapOf(file);
    EXPECT_FALSE(cleared.strongNameSigned);
    EXPECT_EQ(cleared.flags, unsigned_.flags);
    const std::filesystem::path translated = folder / "hello.cleared.exe";
    writeBytes(translated, file);
    EXPECT_NE(run(translated).find(utf8Of(u"原样保留。")), std::string::npos);
}

// ---- the jobs through the built program ----

std::string gbk(std::string_view utf8) {
    std::string bytes;
    EXPECT_TRUE(appendUtf8AsCodePage936(bytes, utf8));
    return bytes;
}

// The comparison file's text of a user string that "纯英文和符号" keeps: every character TAB,
// LF, CR or 0x20..0x7E, at least two, escaped as the extraction escapes.
std::optional<std::string> englishEntryText(std::u16string_view text) {
    std::string escaped;
    for (const char16_t c : text) {
        if (c == u'\t')
            escaped += "\\t";
        else if (c == u'\n')
            escaped += "\\n";
        else if (c == u'\r')
            escaped += "\\r";
        else if (c == u'\\')
            escaped += "\\\\";
        else if (c >= 0x20 && c <= 0x7E)
            escaped += static_cast<char>(c);
        else
            return std::nullopt;
    }
    if (text.size() < 2) return std::nullopt;
    return escaped;
}

std::map<std::uint64_t, std::string> comparisonEntries(const std::string& comparison) {
    std::map<std::uint64_t, std::string> entries;
    for (std::size_t at = comparison.find("\r\n"); at != std::string::npos && at + 2 < comparison.size();) {
        const std::size_t colon = comparison.find(':', at + 2);
        const std::size_t end = comparison.find("\r\n", colon);
        entries[std::stoull(comparison.substr(at + 2, colon - at - 2))] = comparison.substr(colon + 1, end - colon - 1);
        at = comparison.find("\r\n\r\n", end);
        if (at != std::string::npos) at += 2;
    }
    return entries;
}

TEST(DotNetJobs, TheModeListsEveryQualifyingUserStringOfMonosAssembliesAtItsPlace) {
    for (const char* name : {"System.dll", "System.Configuration.dll"}) {
        const std::filesystem::path path = std::filesystem::path("/usr/lib/mono/4.5") / name;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
        SCOPED_TRACE(name);
        TempDir folder;
        const std::filesystem::path comparison = folder.path() / "out.n.txt";
        const testing::CommandResult result =
            testing::runVarnel({"extract", path.string(), comparison.string(), "--mode", "dotnet", "--english"});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const std::string file = readBytes(path);
        std::map<std::uint64_t, std::string> expected;
        for (const UserStringBlob& blob : heapOf(file).blobs)
            if (const std::optional<std::string> text = englishEntryText(userStringText(file, blob)))
                expected[blob.textOffset] = *text;
        EXPECT_GT(expected.size(), 100U);
        EXPECT_EQ(comparisonEntries(readBytes(comparison)), expected);
    }
}

TEST_F(UserStringsInBuiltProgram, TheWriteBackPutsTranslationsInPlaceAndReportsTheOverlongOne) {
    for (const std::filesystem::path& program : programs) {
        SCOPED_TRACE(program.filename().string());
        const std::string original = readBytes(program);
        const std::string comparison = program.string() + ".n.txt";
        ASSERT_EQ(testing::runVarnel({"extract", program.string(), "--mode", "dotnet"}).exitStatus, 0);
        const std::map<std::string, std::string> translations = {
            {"Hello, world!", "你好，世界！"},
            {"You have {0} new messages.", "您有 {0} 条新消息。"},
            {"Files: {0}.", "已保存 {0} 个文件"},
            {"Keep me as I am.", "这一句译文比它的原文长得多，放不下。"},
        };
        std::string text = readBytes(comparison);
        for (const auto& [english, chinese] : translations) {
            const std::string line = ":" + english + "\r\n" + english + "\r\n";
            const std::size_t at = text.find(line);
            ASSERT_NE(at, std::string::npos) << english;
            text.replace(at, line.size(), ":" + english + "\r\n" + gbk(chinese) + "\r\n");
        }
        writeBytes(comparison, text);

        // The XLIFF carries the room the check gives: the blob's bytes less its prefix and final byte.
        const std::string xliff = program.string() + ".xlf";
        ASSERT_EQ(testing::runVarnel({"to-xliff", comparison, xliff, "--program", program.string()}).exitStatus, 0);
        EXPECT_NE(readBytes(xliff).find("maxbytes=\"32\""), std::string::npos);
        const testing::CommandResult checked = testing::runVarnel({"check", program.string(), comparison});
        EXPECT_NE(checked.err.find("超长 1 个"), std::string::npos) << checked.err;
        const testing::CommandResult written = testing::runVarnel({"write-back", program.string(), comparison});
        ASSERT_EQ(written.exitStatus, 0) << written.err;
        EXPECT_NE(written.err.find("回写 3 个"), std::string::npos) << written.err;
        EXPECT_EQ(readBytes(program.string() + ".BAK"), original);
        EXPECT_EQ(run(program), utf8Of(u"你好，世界！\n您有 3 条新消息。\n已保存 2 个文件\n") +
                                    "This line is long enough that its blob in the heap takes a length prefix of two "
                                    "bytes.\nKeep me as I am.\n");
        const std::string report = readBytes(comparison + "_超长字串.txt");
        EXPECT_NE(report.find("Keep me as I am."), std::string::npos);
        // 16 characters: a blob of 34 bytes, which holds 32 bytes of text with its prefix.
        EXPECT_NE(report.find(gbk("可用 32 字节")), std::string::npos) << codePage936ToUtf8(report);
    }
}

TEST_F(UserStringsInBuiltProgram, TheWriteBackClearsAStrongNameFlagAndSaysSo) {
    const std::filesystem::path& program = programs.front();
    std::string file = readBytes(program);
    const UserStringHeap heap = heapOf(file);
    file.replace(heap.flagsField, 4, littleEndianBytes<std::uint32_t>(heap.flags | cli_header::strongNameSignedFlag));
    writeBytes(program, file);
    const std::string comparison = program.string() + ".n.txt";
    ASSERT_EQ(testing::runVarnel({"extract", program.string(), "--mode", "dotnet"}).exitStatus, 0);
    std::string text = readBytes(comparison);
    const std::string line = ":Hello, world!\r\nHello, world!\r\n";
    text.replace(text.find(line), line.size(), ":Hello, world!\r\n" + gbk("你好！") + "\r\n");
    writeBytes(comparison, text);
    const testing::CommandResult written = testing::runVarnel({"write-back", program.string(), comparison});
    ASSERT_EQ(written.exitStatus, 0) << written.err;
    EXPECT_NE(written.out.find("强名称签名标志已清除"), std::string::npos) << written.out;
    EXPECT_FALSE(heapOf(readBytes(program)).strongNameSigned);
    EXPECT_EQ(run(program).substr(0, utf8Of(u"你好！").size()), utf8Of(u"你好！"));
}

}  // namespace
}  // namespace varnel
