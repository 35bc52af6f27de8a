// End to end: the built program's `extract` in all six search modes, on our PE32 fixture and on
// real Windows programs that nobody here wrote (the installer stubs of Debian's nsis package,
// mingw-w64's DLLs).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/little_endian.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

using ::testing::HasSubstr;
using testing::readBytes;
using testing::TempDir;

const std::filesystem::path stubsFolder = "/usr/share/nsis/Stubs";

// The offset counts bytes from the start of the program file. The text is unescaped so that its
// length and content can be compared directly with the program's bytes there.
struct Entry {
    std::uint64_t offset;
    std::string text;  // unescaped
};

// The comparison lines of a comparison file, their texts unescaped (no GBK here).
std::vector<Entry> readEntries(const std::string& comparison) {
    std::vector<Entry> entries;
    std::size_t at = 0;
    // Each pass begins at the empty line before an entry and moves `at` past it, to the first
    // digit of the offset.
    while ((at = comparison.find("\r\n", at)) != std::string::npos) {
        at += 2;
        const std::size_t colon = comparison.find(':', at);
        const std::size_t end = comparison.find("\r\n", at);
        // A line without a colon of its own, or without an end, stops the reading, so the entries
        // gathered so far are returned and `std::stoull` is not handed such a line.
        if (colon == std::string::npos || end == std::string::npos || colon > end) break;
        std::string text;
        for (std::size_t k = colon + 1; k < end; ++k) {
            // A backslash that is the last character of the line has nothing to escape and is kept
            // as it is.
            if (comparison[k] != '\\' || k + 1 == end) {
                text.push_back(comparison[k]);
                continue;
            }
            const char escaped = comparison[++k];
            // After a backslash, t, r and n become control characters and other characters stand
            // for themselves, so two backslashes give one. This byte-wise reading would go wrong
            // on GBK text, where a backslash byte can be the second half of a character.
            text.push_back(escaped == 't' ? '\t' : escaped == 'r' ? '\r' : escaped == 'n' ? '\n' : escaped);
        }
        entries.push_back({std::stoull(comparison.substr(at, colon - at)), text});
        // Steps over the translation line, so that it is not taken for an entry even if it holds a
        // colon. In "\r\n0:Hi\r\nHi\r\n\r\n3:" the text ends at 6, the translation at 10, and the
        // next search starts at 12, on the following empty line.
        const std::size_t translationEnd = comparison.find("\r\n", end + 2);
        if (translationEnd == std::string::npos) break;
        at = translationEnd + 2;
    }
    return entries;
}

// Puts a zero byte after each character, which is right for ASCII only: "Hi" becomes 48 00 69 00.
// The bytes are appended as a list because a literal would end at its zero byte.
std::string utf16le(std::string_view ascii) {
    std::string units;
    for (const char c : ascii) units += {c, '\0'};
    return units;
}

// Pairs a value of `--mode` with the word the closing message uses for it; the "va" and "all"
// forms of a kind share one word.
struct Mode {
    const char* name;
    const char* kindWord;
};
const Mode allModes[] = {{"ascii-va", "ASCII"},     {"ascii-all", "ASCII"},     {"delphi", "Delphi"},
                         {"unicode-va", "UniCode"}, {"unicode-all", "UniCode"}, {"vb", "VB"}};

// An empty path means the stub is not installed, and callers test for that to skip instead of
// failing.
std::filesystem::path stub(const char* name) {
    const auto path = stubsFolder / name;
    return std::filesystem::exists(path) ? path : std::filesystem::path();
}

// Asks only that every mode ends with status 0, its closing message and an output file, not that
// it finds anything, because a program need not hold strings of every kind. The checks are
// EXPECTs, so one failing mode does not hide the result of the next.
void expectAllModesComplete(const std::filesystem::path& program) {
    TempDir dir;
    for (const Mode& mode : allModes) {
        // One output file for each mode; with a shared name, the file of an earlier mode would
        // satisfy the existence check.
        const auto comparison = dir / (std::string(mode.name) + ".txt");
        const testing::CommandResult result = testing::runVarnel(
            {"extract", program.string(), comparison.string(), "--mode", mode.name, "--gbk", "--english"});
        EXPECT_EQ(result.exitStatus, 0) << mode.name << ": " << result.err;
        EXPECT_THAT(result.out, HasSubstr(std::string("查找 ") + mode.kindWord + " 字串完毕，共用时: ")) << mode.name;
        EXPECT_TRUE(std::filesystem::exists(comparison)) << mode.name;
    }
}

TEST(ExtractModes, AllSixModesCompleteOnOurFixture) {
    expectAllModesComplete(std::string(VARNEL_FIXTURES_DIR) + "/strings_demo.exe");
}

TEST(ExtractModes, AllSixModesCompleteOnARealPe32Program) {
    const auto program = stub("zlib-x86-ansi");
    if (program.empty()) GTEST_SKIP() << "nsis stubs are not installed";
    expectAllModesComplete(program);
}

TEST(ExtractModes, AsciiVaListsTheProgramsStringsAtTheOffsetsWhereTheyStand) {
    const auto program = stub("zlib-x86-ansi");
    if (program.empty()) GTEST_SKIP() << "nsis stubs are not installed";
    TempDir dir;
    const auto comparison = dir / "out.a.txt";
    // No `--mode` is given, so this also covers the mode `extract` uses by default.
    ASSERT_EQ(testing::runVarnel({"extract", program.string(), comparison.string()}).exitStatus, 0);
    const std::string bytes = readBytes(program);
    const std::vector<Entry> entries = readEntries(readBytes(comparison));
    ASSERT_GT(entries.size(), 20u);
    std::vector<std::string> texts;
    for (const Entry& entry : entries) {
        // An ASSERT, because the zero byte after the text is read by index below and has to lie
        // within the file.
        ASSERT_LT(entry.offset + entry.text.size(), bytes.size());
        EXPECT_EQ(bytes.substr(entry.offset, entry.text.size()), entry.text) << entry.offset;
        EXPECT_EQ(bytes[entry.offset + entry.text.size()], '\0') << entry.offset;
        texts.push_back(entry.text);
    }
    // The percent signs are part of the stored format string, so the text is expected with both of
    // them and not as it would look when printed.
    for (const char* known :
         {"verifying installer: %d%%", "Error launching installer", "NSIS Error", "SeShutdownPrivilege"})
        EXPECT_THAT(texts, ::testing::Contains(std::string(known)));
}

TEST(ExtractModes, UnicodeModesFindTheWideStringsOfAUnicodeProgram) {
    const auto program = stub("zlib-x86-unicode");
    if (program.empty()) GTEST_SKIP() << "nsis stubs are not installed";
    const std::string bytes = readBytes(program);
    for (const char* mode : {"unicode-va", "unicode-all"}) {
        TempDir dir;
        const auto comparison = dir / "out.u.txt";
        ASSERT_EQ(testing::runVarnel({"extract", program.string(), comparison.string(), "--mode", mode}).exitStatus, 0);
        std::vector<std::string> texts;
        for (const Entry& entry : readEntries(readBytes(comparison))) {
            // An entry's text has one byte per character here while the program holds two, hence
            // twice the length. The offset is that of the first byte, not a count of characters.
            EXPECT_EQ(bytes.substr(entry.offset, 2 * entry.text.size()), utf16le(entry.text))
                << mode << " " << entry.offset;
            texts.push_back(entry.text);
        }
        for (const char* known : {"Error launching installer", "NSIS Error", "SeShutdownPrivilege"})
            EXPECT_THAT(texts, ::testing::Contains(std::string(known))) << mode;
    }
}

// The 64-bit Windows programs and libraries on this machine: nsis's amd64 stubs and mingw-w64's
// x86-64 DLLs, when those packages are installed.
std::vector<std::filesystem::path> machines64BitPrograms() {
    std::vector<std::filesystem::path> programs;
    // Recognises a 64-bit program by its headers and not by its file name, so other files in these
    // folders, such as static libraries, are passed over.
    const auto isPe32Plus = [](const std::filesystem::path& file) {
        const std::string head = readBytes(file).substr(0, 4096);
        // The 64 bytes are needed because the next line reads four bytes at 60, where the DOS
        // header keeps the position of the PE header.
        if (head.size() < 64 || head.compare(0, 2, "MZ") != 0) return false;
        const std::size_t pe = loadLittleEndian<std::uint32_t>(head.data() + 60);
        // The signature takes 4 bytes and the file header 20, so the optional header's magic
        // number is at 24 and 25; 0x020B, low byte first, means PE32+. The size check comes first
        // and covers these reads, and a file whose PE header lies beyond the 4096 bytes kept is
        // not taken.
        return pe + 26 <= head.size() && head.compare(pe, 4, std::string("PE\0\0", 4)) == 0 &&
               head[pe + 24] == '\x0B' && head[pe + 25] == '\x02';
    };
    for (const std::filesystem::path& folder : {stubsFolder, std::filesystem::path("/usr/lib/gcc/x86_64-w64-mingw32"),
                                                std::filesystem::path("/usr/x86_64-w64-mingw32/lib")}) {
        // With an error code, a folder that does not exist ends the loop at once instead of
        // throwing, so a machine with only one of the packages still yields its programs.
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            // `is_regular_file` follows links, so links are excluded separately; otherwise a
            // library could be tested once under each of its names.
            if (it->is_regular_file() && !it->is_symlink() && isPe32Plus(it->path())) programs.push_back(it->path());
        }
    }
    return programs;
}

TEST(ExtractModes, VaModesOnEvery64BitProgramOnTheMachineListTheBytesWhereTheyStand) {
    const std::vector<std::filesystem::path> programs = machines64BitPrograms();
    if (programs.empty()) GTEST_SKIP() << "neither nsis nor mingw-w64's x86-64 libraries are installed";
    TempDir dir;
    for (const std::filesystem::path& program : programs) {
        // The checks below run for many programs, and this adds the program's path to each failure
        // message.
        SCOPED_TRACE(program.string());
        const std::string bytes = readBytes(program);
        const auto ascii = dir / "out.a.txt";
        testing::CommandResult result =
            testing::runVarnel({"extract", program.string(), ascii.string(), "--mode", "ascii-va"});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr("查找 ASCII 字串完毕，共用时: "));
        const std::vector<Entry> entries = readEntries(readBytes(ascii));
        // Keeps the byte checks from passing on an empty list. The wide strings further down have
        // no such minimum, so a program without them is accepted.
        EXPECT_GT(entries.size(), 5u);
        for (const Entry& entry : entries) {
            ASSERT_LT(entry.offset + entry.text.size(), bytes.size());
            EXPECT_EQ(bytes.substr(entry.offset, entry.text.size()), entry.text) << entry.offset;
            EXPECT_EQ(bytes[entry.offset + entry.text.size()], '\0') << entry.offset;
        }
        const auto wide = dir / "out.u.txt";
        result = testing::runVarnel({"extract", program.string(), wide.string(), "--mode", "unicode-va"});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr("查找 UniCode 字串完毕，共用时: "));
        for (const Entry& entry : readEntries(readBytes(wide))) {
            // The last byte read is the second half of the two-byte terminator, at offset + 2 *
            // length + 1, and it must still lie in the file.
            ASSERT_LT(entry.offset + 2 * entry.text.size() + 1, bytes.size());
            // Compares the text and its terminator in one go: for "Hi" that is six bytes, 48 00 69
            // 00 00 00.
            EXPECT_EQ(bytes.substr(entry.offset, 2 * entry.text.size() + 2), utf16le(entry.text) + std::string(2, '\0'))
                << entry.offset;
        }
    }
}

TEST(ExtractModes, AllSixModesCompleteOnAReal64BitProgramAndTheVaModesFindItsStrings) {
    const auto program = stub("zlib-amd64-unicode");
    if (program.empty()) GTEST_SKIP() << "nsis stubs are not installed";
    expectAllModesComplete(program);
    TempDir dir;
    for (const char* mode : {"unicode-va", "unicode-all"}) {
        const auto comparison = dir / "out.u.txt";
        ASSERT_EQ(testing::runVarnel({"extract", program.string(), comparison.string(), "--mode", mode}).exitStatus, 0);
        std::vector<std::string> texts;
        // Only the presence of the known strings matters here; their positions in 64-bit programs
        // are checked by the test before this one.
        for (const Entry& entry : readEntries(readBytes(comparison))) texts.push_back(entry.text);
        for (const char* known : {"Error launching installer", "NSIS Error", "SeShutdownPrivilege"})
            EXPECT_THAT(texts, ::testing::Contains(std::string(known))) << mode;
    }
}

}  // namespace
}  // namespace varnel
