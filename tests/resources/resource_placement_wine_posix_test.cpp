// Wine's own programs with their resource tree written anew still start: the loader takes the
// new section, or the grown last one, and the program finds its menus and dialogs there.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "pe/checksum.hpp"
#include "resources/resource_test_support.hpp"
#include "support/temp_dir.hpp"
#include "support/wine_prefix.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// Whether the program is still running after a few seconds under Wine (a window program waits
// for its user): one that cannot load or crashes at its start has ended by then.
bool keepsRunningUnderWine(const fs::path& prefix, const fs::path& program) {
    constexpr int timedOut = 124;
    const std::string command =
        "WINEPREFIX='" + prefix.string() + "' WINEDEBUG=-all timeout 4 wine '" + program.string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == timedOut;
}

// `file` with its resources written anew, the checksum recomputed as the write-back does.
std::string rebuilt(const std::string& file, std::size_t growth, bool& inPlace) {
    const ResourceTree tree = testing::readTreeOrFail(file);
    std::vector<ResourceData> resources = resourcesWithBytes(file, tree);
    if (!resources.empty()) resources.back().bytes += std::string(growth, '\0');
    ResourcePlacement placed;
    std::string written = testing::withResourceTree(
        file, [&](std::uint32_t rva) { return serializeResourceTree(tree.attributes, resources, rva); }, &placed);
    inPlace = placed.replacesLastSection;
    ProgramImage image(written);
    updatePeChecksum(image, *readPeHeaders(written));
    return testing::wholeImage(image);
}

TEST(ResourceTreeUnderWine, WinesProgramsStartWithTheirTreeInANewSectionAndThenGrownInPlace) {
    const std::optional<fs::path> prefix =
        testing::sharedWinePrefix(fs::path(VARNEL_EXECUTABLE).parent_path().parent_path(), true);
    if (!prefix) GTEST_SKIP() << "wine is not on PATH";
    testing::TempDir dir;
    bool ran = false;
    for (const char* shipped : {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/notepad.exe",
                                "/usr/lib/i386-linux-gnu/wine/i386-windows/winemine.exe"}) {
        SCOPED_TRACE(shipped);
        const fs::path program = dir.path() / fs::path(shipped).filename();
        if (!fs::exists(shipped)) continue;
        std::string file = testing::readBytes(shipped);
        testing::writeBytes(program, file);
        if (!keepsRunningUnderWine(*prefix, program)) {
            std::cout << "Wine cannot start " << shipped << " here: it is not checked\n";
            continue;
        }
        for (const bool wantInPlace : {false, true}) {
            bool inPlace = false;
            file = rebuilt(file, wantInPlace ? 70000 : 0, inPlace);
            ASSERT_EQ(inPlace, wantInPlace);
            testing::writeBytes(program, file);
            EXPECT_TRUE(keepsRunningUnderWine(*prefix, program)) << (inPlace ? "grown in place" : "new section");
        }
        ran = true;
    }
    if (!ran) GTEST_SKIP() << "no program of Wine could be run";
}

}  // namespace
}  // namespace varnel
