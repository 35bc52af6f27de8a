#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "format/entry_reader.hpp"
#include "pe/section_append.hpp"
#include "support/environment.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "support/wine_prefix.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::runVarnel;
using testing::writeBytes;

// The exit status of a shell command, or -1 when it did not exit.
int shellStatus(const std::string& command) {
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A Wine prefix of its own whose windows go to Wine's null graphics driver (nothing is drawn,
// the program runs as with a display); none where Wine is missing.
std::optional<fs::path> windowlessWinePrefix() {
    return testing::sharedWinePrefix(fs::path(VARNEL_EXECUTABLE).parent_path().parent_path(), true);
}

// Whether the program is still running after a few seconds under Wine (a window program waits
// for its user): one that cannot load or crashes at its start has ended by then.
bool keepsRunningUnderWine(const fs::path& prefix, const fs::path& program) {
    constexpr int timedOut = 124;
    return shellStatus("WINEPREFIX='" + prefix.string() + "' WINEDEBUG=-all timeout 4 wine '" + program.string() +
                       "' >/dev/null 2>&1") == timedOut;
}

class RelocationUnderWine : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::TempDir privateBase;
    testing::ScopedEnvironment privateBaseVariable{testing::privateFolderBaseVariable, privateBase.path().string()};
};

// Wine's own notepad, as shipped: not stripped (the COFF symbol table and the long section names'
// string table follow its sections), with base relocations. One of its UniCode strings gets a
// translation that does not fit and moves into the new section.
TEST_F(RelocationUnderWine, WinesNotepadWithATranslationMovedIntoANewSectionStillStarts) {
    const std::optional<fs::path> prefix = windowlessWinePrefix();
    if (!prefix) GTEST_SKIP() << "wine is not on PATH: notepad is not run";
    const fs::path notepads[] = {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/notepad.exe",
                                 "/usr/lib/i386-linux-gnu/wine/i386-windows/notepad.exe"};
    bool ran = false;
    for (const fs::path& shipped : notepads) {
        SCOPED_TRACE(shipped.string());
        if (!fs::exists(shipped)) {
            std::cout << shipped << " is not installed\n";
            continue;
        }
        const fs::path program = dir / (shipped.parent_path().filename().string() + "-notepad.exe");
        fs::copy_file(shipped, program, fs::copy_options::overwrite_existing);
        if (!keepsRunningUnderWine(*prefix, program)) {
            std::cout << "Wine cannot start " << shipped << " here: it is not checked\n";
            continue;
        }
        const std::string original = readBytes(program);
        const fs::path extracted = program.string() + ".u.txt";
        ASSERT_EQ(runVarnel({"extract", program.string(), "--mode", "unicode-va", "--no-backup"}).exitStatus, 0);

        // The first string that something refers to in a way the relocation trusts.
        const fs::path comparison = dir / "one.u.txt";
        std::string moved;
        const std::string entries = readBytes(extracted);  // the entries' texts point into it
        for (const ComparisonEntry& found : readComparisonEntries(entries)) {
            const std::string text(found.originalText);
            writeBytes(comparison, "\r\n" + std::string(found.offsetText) + ":" + text + "\r\n" + text +
                                       " (a translation much longer than its place)\r\n");
            const testing::CommandResult result = runVarnel({"write-back", program.string(), comparison.string(),
                                                             "--no-borrow", "--relocate-overlong", "--no-backup"});
            ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
            if (result.out.find("已移入新节") != std::string::npos) {
                moved = text;
                break;
            }
        }
        ASSERT_FALSE(moved.empty()) << "no string of notepad was moved";

        const std::string written = readBytes(program);
        const std::optional<PeHeaders> before = readPeHeaders(original);
        const std::optional<PeHeaders> after = readPeHeaders(written);
        ASSERT_TRUE(before && after);
        ASSERT_NE(before->pointerToSymbolTable, 0u);
        ASSERT_EQ(after->sections.size(), before->sections.size() + 1);
        const PeHeaders::Section& added = after->sections.back();
        const std::uint64_t sectionEnd = std::uint64_t{added.pointerToRawData} + added.sizeOfRawData;
        EXPECT_EQ(after->pointerToSymbolTable, sectionEnd);
        EXPECT_EQ(written.substr(sectionEnd), original.substr(before->pointerToSymbolTable));
        EXPECT_TRUE(keepsRunningUnderWine(*prefix, program)) << moved << " moved, and the program no longer starts";
        ran = true;
    }
    if (!ran) GTEST_SKIP() << "no notepad of Wine could be run";
}

}  // namespace
}  // namespace varnel
