#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>

#include <string>
#include <vector>

#include "cli/pe_checksum.hpp"
#include "format/entry_reader.hpp"
#include "pe/checksum.hpp"
#include "pe/pe_headers.hpp"
#include "pe/pe_layout.hpp"
#include "pe/program_image.hpp"
#include "pe/section_append.hpp"
#include "platform/files.hpp"
#include "platform/little_endian.hpp"
#include "support/environment.hpp"
#include "support/recording_run_host.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "support/wine_prefix.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::CommandResult;

using testing::readBytes;
using testing::runVarnel;
using testing::writeBytes;

const fs::path fixture = fs::path(VARNEL_FIXTURES_DIR) / "strings_demo.exe";

// Builds one comparison entry: an empty line, the offset and original, then the translation.
// entry(3, "bb", "BB") gives "\r\n3:bb\r\nBB\r\n", so joined entries are parted by an empty line.
std::string entry(std::uint64_t offset, std::string_view original, std::string_view translation) {
    return "\r\n" + std::to_string(offset) + ":" + std::string(original) + "\r\n" + std::string(translation) + "\r\n";
}

// Keeps the length, so the result always fits where the original stood: "Open file" becomes "oPEN
// FILE". Digits and punctuation stay as they are.
std::string swapCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
    return text;
}

// The command line keeps its undo copies under a private base of its own, so that its
// undo-copy behaviour can be seen.
class WriteBackCommand : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Must be declared before the variable below, which takes its path while the fixture is being
    // built. Members are destroyed in reverse order, so the folder also outlives the variable.
    testing::TempDir privateBase;
    testing::ScopedEnvironment privateBaseVariable{testing::privateFolderBaseVariable, privateBase.path().string()};
};

TEST_F(WriteBackCommand, ExtractTranslateWriteBackAndRestoreAProgram) {
    const fs::path program = dir / "demo.exe";
    fs::copy_file(fixture, program);
    const std::string original = readBytes(program);
    const fs::path undoFolder = testing::undoFolderUnder(privateBase.path());
    fs::create_directories(undoFolder);
    // Stands for an undo copy that belongs to someone else. It is planted before any command runs,
    // and the check after the write-back shows that the command line left it alone.
    writeBytes(undoFolder / "wevo731.tmp", "the window's undo copy");

    ASSERT_EQ(runVarnel({"extract", program.string(), "--mode", "ascii-all", "--min-english", "6"}).exitStatus, 0);
    const fs::path comparison = program.string() + ".a.txt";
    const std::string extracted = readBytes(comparison);
    std::string translated;
    // Holds only the entries whose bytes must change, with their offsets. The over-long one is
    // left out on purpose.
    std::vector<std::pair<std::uint64_t, std::string>> expected;
    for (const ComparisonEntry& found : readComparisonEntries(extracted)) {
        const std::uint64_t offset = std::stoull(std::string(found.offsetText));
        std::string translation(found.originalText);
        // The translation has 19 characters for 9, so this entry must end in the list of over-long
        // strings.
        if (found.originalText == "Open file") {
            translation = "Open a file, please";  // no zero bytes to borrow there
        } else if (found.originalText.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ .") ==
                   std::string_view::npos) {
            translation = swapCase(translation);
            expected.emplace_back(offset, translation);
        }
        translated += entry(offset, found.originalText, translation);
    }
    // Without a minimum, an extraction that found next to nothing would let the loop over the
    // expected texts pass unnoticed.
    ASSERT_GE(expected.size(), 3u);
    writeBytes(comparison, translated);

    const CommandResult result = runVarnel({"write-back", program.string(), comparison.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("写回程序文件完毕，共用时： ")) << result.out;
    EXPECT_NE(result.out.find("“demo.exe.a.txt_超长字串.txt”"), std::string::npos) << result.out;
    const std::string changed = readBytes(program);
    // Write-back works in place here: a changed size would shift what follows and make the offsets
    // below meaningless.
    ASSERT_EQ(changed.size(), original.size());
    for (const auto& [offset, translation] : expected)
        EXPECT_EQ(changed.substr(offset, translation.size()), translation);
    // u8: a narrow name would be read byte by byte as the ANSI code page on Windows.
    const fs::path overlongList = dir.path() / fs::path(u8"demo.exe.a.txt_超长字串.txt");
    // An over-long translation does not fail the run. It is kept in this list beside the
    // comparison file, so the text is not lost.
    EXPECT_NE(readBytes(overlongList).find("Open a file, please"), std::string::npos);
    EXPECT_EQ(readBytes(program.string() + ".BAK"), original);
    EXPECT_EQ(readBytes(undoFolder / "wevo731.tmp"), "the window's undo copy");

    // Restoring uses up the backup: the program gets its old bytes back and the .BAK file is gone,
    // which is why the second restore below has to fail.
    const CommandResult restored = runVarnel({"restore", program.string()});
    EXPECT_EQ(restored.exitStatus, 0) << restored.err;
    EXPECT_EQ(restored.out, "还原成功！\n");
    EXPECT_EQ(readBytes(program), original);
    EXPECT_FALSE(fs::exists(program.string() + ".BAK"));

    const CommandResult again = runVarnel({"restore", program.string()});
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_EQ(again.err, "没有找到备份文件“" + program.string() + ".BAK”，无法还原！\n");
}

// The 64-bit fixture through both VA modes: its English texts translated (case swapped, the
// same length) and written back, ASCII first, then UniCode. Returns the translated texts.
std::vector<std::string> translate64BitFixture(const fs::path& program) {
    fs::copy_file(fs::path(VARNEL_FIXTURES_DIR) / "strings_demo64.exe", program);
    std::vector<std::string> translations;
    for (const char* mode : {"ascii-va", "unicode-va"}) {
        const bool wide = std::string_view(mode) == "unicode-va";
        const fs::path comparison = program.string() + (wide ? ".u.txt" : ".a.txt");
        const std::string before = readBytes(program);
        const CommandResult extracted = runVarnel({"extract", program.string(), "--mode", mode, "--min-english", "6"});
        EXPECT_EQ(extracted.exitStatus, 0) << extracted.err;
        std::string translated;
        std::vector<std::pair<std::uint64_t, std::string>> expected;
        const std::string comparisonText = readBytes(comparison);
        for (const ComparisonEntry& found : readComparisonEntries(comparisonText)) {
            const std::uint64_t offset = std::stoull(std::string(found.offsetText));
            std::string translation(found.originalText);
            if (found.originalText.find_first_not_of(
                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-") == std::string_view::npos) {
                translation = swapCase(translation);
                expected.emplace_back(offset, translation);
                translations.push_back(translation);
            }
            translated += entry(offset, found.originalText, translation);
        }
        EXPECT_GE(expected.size(), wide ? 1u : 4u) << mode;
        writeBytes(comparison, translated);
        const CommandResult written = runVarnel({"write-back", program.string(), comparison.string(), "--no-backup"});
        EXPECT_EQ(written.exitStatus, 0) << written.err;
        // Only the translated bytes changed.
        std::string expectedBytes = before;
        for (const auto& [offset, translation] : expected) {
            std::string stored;
            for (const char c : translation) wide ? stored += {c, '\0'} : stored += c;
            expectedBytes.replace(offset, stored.size(), stored);
        }
        EXPECT_EQ(readBytes(program), testing::withUpdatedPeChecksum(expectedBytes)) << mode;
    }
    return translations;
}

TEST_F(WriteBackCommand, VaModesRoundTripOnA64BitProgram) {
    const std::vector<std::string> translations = translate64BitFixture(dir / "demo64.exe");
    // Order does not matter and further translated texts are allowed; only these must be among
    // them.
    EXPECT_THAT(translations, ::testing::IsSupersetOf({"hELLO FROM THE 64-BIT FIXTURE", "oPEN FILE", "sAVE AS...",
                                                       "eXIT PROGRAM", "wIDE GREETING"}));
}

// The directory of `name` on PATH, split at ':' (a Windows PATH never lists Wine).
std::optional<fs::path> onPath(const std::string& name) {
    // Gives the full path of the first match, folder and name joined. An unset or empty PATH gives
    // none.
    const char* path = std::getenv("PATH");
    for (std::string_view rest = path ? path : ""; !rest.empty();) {
        // The last folder has no colon behind it, so the end of the text counts as one. "/a:/b" is
        // cut at 2 and leaves "/b", which is cut at its own end and leaves nothing.
        const std::size_t colon = std::min(rest.find(':'), rest.size());
        const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / name;
        std::error_code error;
        // Empty parts of PATH are passed over. With the error code, a folder that cannot be read
        // counts as no match instead of throwing.
        if (colon > 0 && fs::is_regular_file(candidate, error)) return candidate;
        // The limit matters for the last folder, where colon + 1 would reach past the end.
        rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
    return std::nullopt;
}

TEST_F(WriteBackCommand, TheWrittenBack64BitProgramPrintsItsTranslationsUnderWine) {
    const std::optional<fs::path> wine = onPath("wine");
    if (!wine) GTEST_SKIP() << "wine is not on PATH: the written program is not run";
    const fs::path program = dir / "demo64.exe";
    const std::vector<std::string> translations = translate64BitFixture(program);
    // One prefix for the build folder: making it takes seconds.
    const std::optional<fs::path> prefixMade =
        testing::sharedWinePrefix(fs::path(VARNEL_EXECUTABLE).parent_path().parent_path());
    ASSERT_TRUE(prefixMade) << "no Wine prefix could be made";
    const fs::path& prefix = *prefixMade;
    const fs::path out = dir / "out.txt";
    const std::string command = "WINEPREFIX='" + prefix.string() + "' WINEDEBUG=-all timeout 300 '" + wine->string() +
                                "' '" + program.string() + "' >'" + out.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string printed = readBytes(out);
    for (const std::string& translation : translations)
        EXPECT_NE(printed.find(translation), std::string::npos) << translation << " not in: " << printed;
}

// Runs `program` under Wine; its standard output, or none when Wine is not there or cannot run
// it (a Wine without its 32-bit part runs no PE32 program).
std::optional<std::string> printedUnderWine(const fs::path& program, const fs::path& out) {
    const std::optional<fs::path> wine = onPath("wine");
    if (!wine) return std::nullopt;
    const std::optional<fs::path> prefixMade =
        testing::sharedWinePrefix(fs::path(VARNEL_EXECUTABLE).parent_path().parent_path());
    if (!prefixMade) return std::nullopt;
    const fs::path& prefix = *prefixMade;
    const std::string command = "WINEPREFIX='" + prefix.string() + "' WINEDEBUG=-all timeout 300 '" + wine->string() +
                                "' '" + program.string() + "' >'" + out.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return readBytes(out);
}

// What `objdump -h` says of one section: size, VMA and file offset (hexadecimal), and its flags.
struct ObjdumpSection {
    // Kept as the text objdump prints, to be compared with hexOf() at the same width.
    std::string size, vma, fileOffset, flags;
};
std::optional<ObjdumpSection> objdumpSection(const std::string& objdump, const fs::path& program, const fs::path& out,
                                             std::string_view name) {
    // Error output goes into the same file, so that the caller can show what objdump said when no
    // section is found.
    const std::string command = "'" + objdump + "' -h '" + program.string() + "' >'" + out.string() + "' 2>&1";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::istringstream lines(readBytes(out));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, sectionName, lma, align;
        ObjdumpSection section;
        // A section's line has seven fields. Headings and flag lines either do not fill them all
        // or carry another name in second place, so they are passed over. The index, LMA and
        // alignment are read only to reach the fields behind them.
        if (!(fields >> index >> sectionName >> section.size >> section.vma >> lma >> section.fileOffset >> align) ||
            sectionName != name)
            continue;
        // objdump prints the flags on the line after the numbers, so this must read on from the
        // same stream.
        std::getline(lines, section.flags);
        return section;
    }
    return std::nullopt;
}

// Pads with zeros and never cuts: hexOf(0x1a, 8) is "0000001a". The width holds only for the next
// output, so it is set right before the value.
std::string hexOf(std::uint64_t value, std::size_t digits) {
    std::ostringstream text;
    text << std::hex << std::setw(static_cast<int>(digits)) << std::setfill('0') << value;
    return text.str();
}

TEST_F(WriteBackCommand, OverlongTranslationsMovedIntoANewSectionArePrintedByTheProgram) {
    struct Case {
        const char* fixture;
        const char* greeting;  // printed from code: a 32-bit address, or a RIP-relative lea
        const char* objdump;
        bool is64;
    };
    const Case cases[] = {
        {"strings_demo.exe", "Hello from the fixture", "i686-w64-mingw32-objdump", false},
        {"strings_demo64.exe", "Hello from the 64-bit fixture", "x86_64-w64-mingw32-objdump", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const fs::path program = dir / c.fixture;
        fs::copy_file(fs::path(VARNEL_FIXTURES_DIR) / c.fixture, program, fs::copy_options::overwrite_existing);
        const std::string original = readBytes(program);
        ASSERT_EQ(runVarnel({"extract", program.string(), "--mode", "ascii-va", "--min-english", "6"}).exitStatus, 0);
        const fs::path comparison = program.string() + ".a.txt";
        // Two strings get translations three times their length; the rest stays as it is.
        const std::string greeting = c.greeting;
        const std::string longGreeting = greeting + " / " + greeting + " / " + greeting;
        const std::string longOpen = "Open file, open a file, open it now";
        std::string translated;
        std::vector<std::uint64_t> moved;
        const std::string extracted = readBytes(comparison);
        for (const ComparisonEntry& found : readComparisonEntries(extracted)) {
            std::string translation(found.originalText);
            if (found.originalText == greeting) translation = longGreeting;
            if (found.originalText == "Open file") translation = longOpen;
            if (translation != found.originalText) moved.push_back(std::stoull(std::string(found.offsetText)));
            translated += entry(std::stoull(std::string(found.offsetText)), found.originalText, translation);
        }
        ASSERT_EQ(moved.size(), 2u);
        writeBytes(comparison, translated);

        const CommandResult result = runVarnel(
            {"write-back", program.string(), comparison.string(), "--no-borrow", "--relocate-overlong", "--no-backup"});
        ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("2 个超长字串已移入新节“.varnel”"), std::string::npos) << result.out;
        const std::string written = readBytes(program);
        for (const std::uint64_t offset : moved)  // the original strings stay where they were
            EXPECT_EQ(written.substr(offset, 9), original.substr(offset, 9));

        // The program's own readers see the new section with its translations.
        const std::optional<PeHeaders> before = readPeHeaders(original);
        const std::optional<PeHeaders> headers = readPeHeaders(written);
        ASSERT_TRUE(before && headers);
        ASSERT_EQ(headers->sections.size(), before->sections.size() + 1);
        const PeHeaders::Section& added = headers->sections.back();
        EXPECT_EQ(added.virtualSize, longGreeting.size() + longOpen.size() + 2);
        EXPECT_EQ(added.virtualAddress % headers->sectionAlignment, 0u);
        EXPECT_EQ(added.pointerToRawData % headers->fileAlignment, 0u);
        EXPECT_EQ(std::uint64_t{added.pointerToRawData} + added.sizeOfRawData, written.size());
        const std::string data = written.substr(added.pointerToRawData, added.virtualSize);
        EXPECT_NE(data.find(longGreeting + '\0'), std::string::npos);
        EXPECT_NE(data.find(longOpen + '\0'), std::string::npos);
        EXPECT_EQ(headers->checksum, peChecksum(ProgramImage(written), headers->checksumField));
        {
            const std::optional<InputFile> file = InputFile::open(program);
            ASSERT_TRUE(file);
            RecordingRunHost quiet;
            const std::uint32_t lastAddress = c.is64 ? readPe64Layout(*file, quiet).sections.back().info.virtualAddress
                                                     : readPeLayout(*file, quiet).sections.back().virtualAddress;
            EXPECT_EQ(lastAddress, added.virtualAddress);
        }

        if (const std::optional<fs::path> objdump = onPath(c.objdump)) {
            const std::optional<ObjdumpSection> shown =
                objdumpSection(objdump->string(), program, dir / "objdump.txt", ".varnel");
            ASSERT_TRUE(shown) << readBytes(dir / "objdump.txt");
            EXPECT_EQ(shown->vma, hexOf(headers->imageBase + added.virtualAddress, c.is64 ? 16 : 8));
            EXPECT_EQ(shown->fileOffset, hexOf(added.pointerToRawData, 8));
            EXPECT_EQ(shown->size, hexOf(added.virtualSize, 8));
            EXPECT_NE(shown->flags.find("READONLY, DATA"), std::string::npos) << shown->flags;
        } else {
            std::cout << c.objdump << " is not on PATH: the section is not checked with objdump\n";
        }

        // The strongest proof: the program prints the long translations and the rest unchanged.
        fs::copy_file(fs::path(VARNEL_FIXTURES_DIR) / c.fixture, dir / "probe.exe",
                      fs::copy_options::overwrite_existing);
        const std::optional<std::string> probe = printedUnderWine(dir / "probe.exe", dir / "probe.txt");
        if (!probe || probe->find(greeting) == std::string::npos) {
            std::cout << "Wine is missing or cannot run " << c.fixture << ": the written program is not run\n";
            continue;
        }
        std::optional<std::string> printed = printedUnderWine(program, dir / "out.txt");
        ASSERT_TRUE(printed);
        std::erase(*printed, '\r');  // the console's line ends
        for (const std::string& text : {longGreeting, longOpen, "Save as..."s, "Exit program"s})
            EXPECT_NE(printed->find(text + "\n"), std::string::npos) << text << " not in: " << *printed;
    }
}

TEST_F(WriteBackCommand, AnOverlayIsRefusedUntouchedWhileACertificateTableIsRemoved) {
    const fs::path program = dir / "demo.exe";
    // An installer's payload behind the last section.
    const std::string original = readBytes(fixture) + "payload of an installer";
    writeBytes(program, original);
    const std::size_t at = original.find("Open file"s + '\0');
    const fs::path comparison = dir / "demo.exe.a.txt";
    writeBytes(comparison, entry(at, "Open file", "Open file, open a file, open it now"));
    const CommandResult refused = runVarnel(
        {"write-back", program.string(), comparison.string(), "--no-borrow", "--relocate-overlong", "--no-backup"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("超长字串无法移入新节"), std::string::npos) << refused.err;
    EXPECT_EQ(readBytes(program), original);
    EXPECT_FALSE(fs::exists(dir.path() / fs::path(u8"demo.exe.a.txt_超长字串.txt")));

    // Without the option the same run reports the entry as over-long, as ever.
    const CommandResult reported =
        runVarnel({"write-back", program.string(), comparison.string(), "--no-borrow", "--no-backup"});
    EXPECT_EQ(reported.exitStatus, 0) << reported.err;
    EXPECT_EQ(readBytes(program), original);
    EXPECT_NE(reported.out.find("超长字串未被回写"), std::string::npos);

    // A certificate table there instead (data directory 4): the signature goes, and the message says so.
    std::string signed_ = readBytes(fixture);
    const std::size_t certificate = signed_.size();
    const std::size_t entry4 = *readLittleEndian<std::uint32_t>(signed_, dos_header::peOffset) +
                               file_header::optionalHeader + optional_header::dataDirectories32 +
                               certificateDirectory * data_directory::entrySize;
    storeLittleEndian(&signed_[entry4], static_cast<std::uint32_t>(certificate));
    storeLittleEndian(&signed_[entry4 + data_directory::size], std::uint32_t{0x20});
    signed_ += std::string(0x20, '\x33');
    writeBytes(program, signed_);
    const CommandResult unsigned_ = runVarnel(
        {"write-back", program.string(), comparison.string(), "--no-borrow", "--relocate-overlong", "--no-backup"});
    EXPECT_EQ(unsigned_.exitStatus, 0) << unsigned_.err;
    EXPECT_NE(unsigned_.out.find("数字签名已被移除"), std::string::npos) << unsigned_.out;
    const std::optional<PeHeaders> headers = readPeHeaders(readBytes(program));
    ASSERT_TRUE(headers);
    EXPECT_EQ(headers->certificateOffset, 0u);
    EXPECT_EQ(headers->certificateSize, 0u);
    EXPECT_EQ(std::uint64_t{headers->sections.back().pointerToRawData} + headers->sections.back().sizeOfRawData,
              fs::file_size(program));
}

// pefile's checksum of the file at `path`; none when pefile is not installed.
std::optional<std::uint32_t> pefileChecksum(const fs::path& path, const fs::path& out) {
    const std::string command =
        "/usr/bin/python3 -c 'import pefile, sys; print(pefile.PE(sys.argv[1]).generate_checksum())' '" +
        path.string() + "' >'" + out.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    // Under Wine the shell may report success without having run a Linux program at all.
    const std::string printed = readBytes(out);
    std::uint32_t checksum = 0;
    const auto [end, error] = std::from_chars(printed.data(), printed.data() + printed.size(), checksum);
    if (error != std::errc() || end == printed.data()) return std::nullopt;
    return checksum;
}

// A write-back in place changes the bytes the CheckSum covers: a header that asks for one gets it
// anew, one that asks for none (0) keeps 0.
TEST_F(WriteBackCommand, AnInPlaceWriteBackBringsTheChecksumUpToDate) {
    for (const char* name : {"strings_demo.exe", "strings_demo64.exe"}) {
        for (const bool zeroChecksum : {false, true}) {
            SCOPED_TRACE(std::string(name) + (zeroChecksum ? " without a checksum" : " with a checksum"));
            const fs::path program = dir / name;
            std::string original = readBytes(fs::path(VARNEL_FIXTURES_DIR) / name);
            const std::optional<PeHeaders> before = readPeHeaders(original);
            ASSERT_TRUE(before);
            ASSERT_NE(before->checksum, 0u);
            if (zeroChecksum) original.replace(before->checksumField, 4, std::string(4, '\0'));
            writeBytes(program, original);
            const std::size_t at = original.find("Open file"s + '\0');
            ASSERT_NE(at, std::string::npos);
            const fs::path comparison = dir / "checksum.a.txt";
            writeBytes(comparison, entry(at, "Open file", "OPEN FILE"));
            const CommandResult result =
                runVarnel({"write-back", program.string(), comparison.string(), "--no-backup"});
            ASSERT_EQ(result.exitStatus, 0) << result.err;

            const std::string written = readBytes(program);
            const std::optional<PeHeaders> after = readPeHeaders(written);
            ASSERT_TRUE(after);
            std::string expected = original;
            expected.replace(at, 9, "OPEN FILE");
            expected.replace(before->checksumField, 4, written.substr(before->checksumField, 4));
            EXPECT_EQ(written, expected);  // nothing else changed
            if (zeroChecksum) {
                EXPECT_EQ(after->checksum, 0u);
                continue;
            }
            EXPECT_NE(after->checksum, before->checksum);
            EXPECT_EQ(after->checksum, peChecksum(ProgramImage(written), after->checksumField));
            if (const std::optional<std::uint32_t> pefile = pefileChecksum(program, dir / "pefile.txt"))
                EXPECT_EQ(after->checksum, *pefile);
            else
                std::cout << "pefile is not installed: the checksum is not compared with its own\n";
        }
    }
}

// The strings a relocating write-back moved stay where they were: a second run finds them again,
// but nothing refers to them any more. It changes nothing, keeps the backup of the original and
// says how to start again from it.
TEST_F(WriteBackCommand, ASecondRelocatingWriteBackChangesNothingAndPointsBackToTheOriginal) {
    const fs::path program = dir / "demo.exe";
    const std::string original = readBytes(fixture);
    writeBytes(program, original);
    const std::size_t at = original.find("Open file"s + '\0');
    const fs::path comparison = dir / "demo.exe.a.txt";
    writeBytes(comparison, entry(at, "Open file", "Open file, open a file, open it now"));
    const std::vector<std::string> arguments = {"write-back", program.string(), comparison.string(), "--no-borrow",
                                                "--relocate-overlong"};
    const CommandResult first = runVarnel(arguments);
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    ASSERT_NE(first.out.find("已移入新节“.varnel”"), std::string::npos) << first.out;
    const std::string relocated = readBytes(program);
    const fs::path backup = program.string() + ".BAK";
    ASSERT_EQ(readBytes(backup), original);

    const CommandResult second = runVarnel(arguments);
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_NE(second.out.find("程序文件未被修改"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("已有新节“.varnel”"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("varnel-assistant restore " + program.string()), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("程序中未找到对这些超长字串的引用"), std::string::npos) << second.out;
    EXPECT_EQ(readBytes(program), relocated);
    EXPECT_EQ(readBytes(backup), original);

    // The way back the message gives: the original returns, and a new write-back moves the string again.
    ASSERT_EQ(runVarnel({"restore", program.string()}).exitStatus, 0);
    EXPECT_EQ(readBytes(program), original);
    const CommandResult again = runVarnel(arguments);
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_NE(again.out.find("已移入新节“.varnel”"), std::string::npos) << again.out;
}

TEST_F(WriteBackCommand, MethodAndMarkerFollowTheNameUnlessGiven) {
    // "ab" as UTF-16 behind a VB length marker, with room to grow.
    const std::string wide = "\x04\0\0\0a\0b\0\0\0\0\0\0\0"s;
    // Here the text starts at 5, behind an FF byte and a four-byte count of 2. In the wide string
    // above it starts at 4, behind a count of 4 bytes. The s suffix is needed to keep the zeros
    // inside both.
    const std::string narrow = "\xFF\x02\0\0\0ab\0\0\0"s;
    // The suffix names the comparison file and so picks the defaults; the flags then override
    // them. The last member is the whole program after the run.
    struct Case {
        const char* suffix;
        std::vector<std::string> flags;
        std::string program, translation;
        int exitStatus;
        std::string expected;
    };
    // The marker counts bytes, so three wide characters raise it from 4 to 6, while the narrow
    // "abc" raises it from 2 to 3. Where the marker is not handled, the text grows and the old
    // count stays. With --whole-sentence the six characters replace the two and the file grows
    // from 10 to 14 bytes, keeping the three zeros behind the text.
    const Case cases[] = {
        {".u.txt", {}, wide, "abc", 0, "\x04\0\0\0a\0b\0c\0\0\0\0\0"s},
        {".txt", {}, wide, "abc", 0, "\x06\0\0\0a\0b\0c\0\0\0\0\0"s},
        {".txt", {"--no-length-marker"}, wide, "abc", 0, "\x04\0\0\0a\0b\0c\0\0\0\0\0"s},
        {".d.txt", {}, narrow, "abc", 0, "\xFF\x03\0\0\0abc\0\0"s},
        {".a.txt", {"--length-marker"}, narrow, "abc", 0, "\xFF\x03\0\0\0abc\0\0"s},
        {".a.txt", {"--no-borrow"}, narrow, "abc", 0, narrow},  // over-long, reported
        {".a.txt", {"--pad-spaces"}, narrow, "a", 0, "\xFF\x02\0\0\0a \0\0\0"s},
        {".u.txt", {"--ascii"}, wide, "abc", 1, wide},  // the ASCII form is not at its place
        {".a.txt", {"--unicode", "--length-marker"}, wide, "abc", 0, "\x06\0\0\0a\0b\0c\0\0\0\0\0"s},
        {".a.txt", {"--whole-sentence"}, narrow, "abcdef", 0, "\xFF\x02\0\0\0abcdef\0\0\0"s},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.suffix) + (c.flags.empty() ? "" : " " + c.flags[0]);
        SCOPED_TRACE(name);
        const fs::path program = dir / "demo.exe";
        const fs::path comparison = dir / ("demo.exe" + std::string(c.suffix));
        writeBytes(program, c.program);
        // The leading FF tells the narrow program from the wide one, and with it where "ab"
        // starts.
        writeBytes(comparison, entry(c.program[0] == '\xFF' ? 5 : 4, "ab", c.translation));
        std::vector<std::string> arguments = {"write-back", program.string(), comparison.string(), "--no-backup"};
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        const CommandResult result = runVarnel(arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.out << result.err;
        // This also covers the failing case, whose expected bytes are the program as it was.
        EXPECT_EQ(readBytes(program), c.expected);
        EXPECT_FALSE(fs::exists(program.string() + ".BAK"));
        // Standard error holds only the summary after a completed run.
        if (result.exitStatus == 0)
            EXPECT_TRUE(result.err.starts_with("检查 1 个条目：")) << result.err;
        else
            EXPECT_EQ(result.out, "");
    }
}

TEST_F(WriteBackCommand, RangeSelectsEntriesByTheirNumbers) {
    const fs::path program = dir / "demo.exe";
    const fs::path comparison = dir / "demo.exe.a.txt";
    // The three strings start at 0, 3 and 6, and these offsets are the numbers that the range
    // refers to, not the entries' positions in the file.
    writeBytes(program, "aa\0bb\0cc\0"s);
    writeBytes(comparison, entry(0, "aa", "AA") + entry(3, "bb", "BB") + entry(6, "cc", "CC"));
    // Both ends belong to the range: the entries at 3 and 6 are written and the one at 0 is left
    // alone.
    CommandResult result = runVarnel({"write-back", program.string(), comparison.string(), "--range", "3", "6"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readBytes(program), "aa\0BB\0CC\0"s);

    // 0 is an entry's number, but 4 falls between 3 and 6 and belongs to none.
    result = runVarnel({"write-back", program.string(), comparison.string(), "--range", "0", "4"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "输入的回写范围最小值或最大值不正确！请重新输入。\n");
}

// The cycle from the command line: write back, fix a translation, and a plain second run stops
// saying why; with --from-original it writes the fix and leaves the backup the original.
TEST_F(WriteBackCommand, ASecondRunGoesFromTheOriginal) {
    const fs::path program = dir / "demo.exe";
    const fs::path comparison = dir / "demo.exe.a.txt";
    const fs::path backup = program.string() + ".BAK";
    writeBytes(program, "aa\0bb\0"s);
    writeBytes(comparison, entry(0, "aa", "AA") + entry(3, "bb", "B"));
    ASSERT_EQ(runVarnel({"write-back", program.string(), comparison.string()}).exitStatus, 0);

    writeBytes(comparison, entry(0, "aa", "AA") + entry(3, "bb", "BB"));
    CommandResult result = runVarnel({"write-back", program.string(), comparison.string()});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_THAT(result.err, ::testing::HasSubstr("程序文件中已是译文：请先“还原”，或从原文件回写"));
    EXPECT_EQ(readBytes(program), "AA\0B\0\0"s);

    result = runVarnel({"write-back", program.string(), comparison.string(), "--from-original"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readBytes(program), "AA\0BB\0"s);
    EXPECT_EQ(readBytes(backup), "aa\0bb\0"s);
}

// Status 2 is kept for a wrong command line, while runs that fail in their work give 1. The test
// creates none of the named files, so the mistakes must be found from the arguments alone.
TEST(WriteBackCommandLine, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> mistakes = {
        {"write-back"},
        {"write-back", "a.exe"},
        {"write-back", "a.exe", "a.txt", "extra"},
        {"write-back", "a.exe", "a.txt", "--ascii", "--unicode"},
        {"write-back", "a.exe", "a.txt", "--length-marker", "--no-length-marker"},
        {"write-back", "a.exe", "a.txt", "--range", "1"},
        {"write-back", "a.exe", "a.txt", "--backup"},
        {"restore"},
        {"restore", "a.exe", "b.exe"},
        {"restore", "a.exe", "--force"},
    };
    for (const auto& arguments : mistakes) {
        const CommandResult result = runVarnel(arguments);
        // The last argument labels a failure, as it is mostly the one that makes the line wrong.
        EXPECT_EQ(result.exitStatus, 2) << arguments.back();
        EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
}

TEST(WriteBackCommandLine, HelpDocumentsEveryFlag) {
    const CommandResult writeBack = runVarnel({"write-back", "--help"});
    EXPECT_EQ(writeBack.exitStatus, 0);
    for (const char* flag :
         {"--ascii", "--unicode", "--length-marker", "--no-length-marker", "--pad-spaces", "--whole-sentence",
          "--no-borrow", "--relocate-overlong", "--range MIN MAX", "--no-backup", "--from-original", "--help"})
        EXPECT_NE(writeBack.out.find(flag), std::string::npos) << flag;
    const CommandResult restore = runVarnel({"restore", "--help"});
    EXPECT_EQ(restore.exitStatus, 0);
    EXPECT_NE(restore.out.find(".BAK"), std::string::npos);
    const CommandResult general = runVarnel({"--help"});
    EXPECT_NE(general.out.find("write-back"), std::string::npos);
    EXPECT_NE(general.out.find("restore"), std::string::npos);
}

}  // namespace
}  // namespace varnel
