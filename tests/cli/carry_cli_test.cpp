#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/pe_checksum.hpp"
#include "cli/version_pair.hpp"
#include "format/entry_reader.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::readBytes;
using testing::runVarnel;
using testing::writeBytes;

// Changes ASCII letters only and keeps the length, so an upper-cased translation still fits in the
// place of its text.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The keys are offsets as text, so the map sorts them as strings; if an offset occurred twice, the
// later entry would win.
std::map<std::string, std::string> entriesByOffset(const std::string& text) {
    std::map<std::string, std::string> entries;
    for (const ComparisonEntry& entry : readComparisonEntries(text))
        entries[std::string(entry.offsetText)] =
            std::string(entry.originalText) + " => " + std::string(entry.translationText);
    return entries;
}

// Version 2 of the fixture program has strings added, removed and reordered; the two "Cancel"
// strings of its two dialogs carry different translations, told apart by their neighbours.
TEST(CarryCommand, CarriesTheTranslationsOfOneProgramVersionIntoTheNext) {
    testing::TempDir dir;
    const auto [v1, v2, oldPath, newPath] = testing::extractVersionPair(dir);
    ASSERT_FALSE(::testing::Test::HasFailure());

    // Translate version 1: upper case, each "Cancel" by its dialog.
    std::string translated;
    std::string previous;
    const std::string extractedOld = readBytes(oldPath);
    for (const ComparisonEntry& entry : readComparisonEntries(extractedOld)) {
        const std::string text(entry.originalText);
        // The find dialog's "Cancel" follows "Search" in the file, the file dialog's "Open".
        const std::string translation = text == "Cancel" ? (previous == "Search" ? "Stop" : "Abort") : upper(text);
        translated += "\r\n" + std::string(entry.offsetText) + ":" + text + "\r\n" + translation + "\r\n";
        previous = text;
    }
    writeBytes(oldPath, translated);
    const std::string extracted = readBytes(newPath);

    const CommandResult carried = runVarnel({"carry", oldPath, newPath});
    ASSERT_EQ(carried.exitStatus, 0) << carried.err;
    EXPECT_TRUE(carried.out.starts_with("移植翻译完毕，共用时： ")) << carried.out;
    EXPECT_NE(carried.err.find("旧版中在新版里找不到位置的译文: 1 条\r\n    1556:Print page => PRINT PAGE"),
              std::string::npos)
        << carried.err;
    EXPECT_NE(carried.err.find("有歧义、未移植的字串: 0 条"), std::string::npos) << carried.err;
    EXPECT_EQ(readBytes(newPath + ".BAK"), extracted);
    EXPECT_EQ(readBytes(oldPath), translated);

    const std::map<std::string, std::string> entries = entriesByOffset(readBytes(newPath));
    const std::map<std::string, std::string> expected = {
        {"1536", "Exit program => EXIT PROGRAM"},
        {"1549", "Export page => Export page"},
        {"1561", "Save file => SAVE FILE"},
        {"1571", "Open file => OPEN FILE"},
        {"1581", "Ready to work => READY TO WORK"},
        {"1595", "Welcome to version two => Welcome to version two"},
        {"1618", "Checking for updates => Checking for updates"},
        {"1672", "Open => OPEN"},
        {"1680", "Cancel => Abort"},
        {"1688", "File name => FILE NAME"},
        {"1700", "Search => SEARCH"},
        {"1708", "Cancel => Stop"},
        {"1716", "Find what => FIND WHAT"},
    };
    for (const auto& [offset, entry] : expected) {
        const auto found = entries.find(offset);
        ASSERT_NE(found, entries.end()) << offset;
        EXPECT_EQ(found->second, entry);
    }

    // The carried file writes version 2 as version 1 was written.
    const std::string program = readBytes(v2);
    const CommandResult written = runVarnel({"write-back", v2.string(), newPath});
    ASSERT_EQ(written.exitStatus, 0) << written.err;
    // Every carried translation is as long as its text or shorter: written in place, padded with zero bytes.
    std::string expectedProgram = program;
    const std::string carriedText = readBytes(newPath);
    for (const ComparisonEntry& entry : readComparisonEntries(carriedText)) {
        std::string translation(entry.translationText);
        ASSERT_LE(translation.size(), entry.originalText.size());
        translation.resize(entry.originalText.size(), '\0');
        expectedProgram.replace(std::stoull(std::string(entry.offsetText)), translation.size(), translation);
    }
    ASSERT_NE(expectedProgram, program);
    EXPECT_EQ(readBytes(v2), testing::withUpdatedPeChecksum(expectedProgram));
}

TEST(CarryCommand, ReportFileUsageAndHelp) {
    testing::TempDir dir;
    const std::string oldPath = (dir / "old.txt").string();
    const std::string newPath = (dir / "new.txt").string();
    const std::string reportPath = (dir / "report.txt").string();
    // The same text stands at 10 in the old file and at 20 in the new one: the translation must
    // follow the text, and the new file keeps its own offset.
    writeBytes(oldPath, "\r\n10:Open\r\n[Open]\r\n");
    writeBytes(newPath, "\r\n20:Open\r\nOpen\r\n");

    const CommandResult carried = runVarnel({"carry", oldPath, newPath, "--no-backup", "--report", reportPath});
    ASSERT_EQ(carried.exitStatus, 0) << carried.err;
    EXPECT_EQ(readBytes(newPath), "\r\n20:Open\r\n[Open]\r\n");
    EXPECT_FALSE(fs::exists(newPath + ".BAK"));
    EXPECT_TRUE(readBytes(reportPath).starts_with("移植的译文: 1 条\r\n"));
    // With `--report` the lists go to the report file, and standard error gets one line of counts.
    EXPECT_EQ(carried.err, "移植译文 1 条，有歧义 0 条，未翻译的新字串 0 条，旧版中找不到位置的译文 0 条。\n");

    // Giving one file as both old and new is a stopped run, status 1; a missing argument or
    // unknown option is a usage error, status 2.
    const CommandResult same = runVarnel({"carry", oldPath, oldPath});
    EXPECT_EQ(same.exitStatus, 1);
    EXPECT_EQ(runVarnel({"carry", oldPath}).exitStatus, 2);
    EXPECT_EQ(runVarnel({"carry", oldPath, newPath, "--bogus"}).exitStatus, 2);
    const CommandResult help = runVarnel({"carry", "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* flag : {"--no-backup", "--report FILE", "OLD_COMPARISON NEW_COMPARISON"})
        EXPECT_NE(help.out.find(flag), std::string::npos) << flag;
    EXPECT_NE(runVarnel({"--help"}).out.find("  carry "), std::string::npos);
}

}  // namespace
}  // namespace varnel
