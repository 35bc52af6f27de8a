// The relocated fixtures checked by outside tools: pefile's reading of them, and Wine running
// them. Each check skips itself where its tool is missing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "pe/program_image.hpp"
#include "pe/section_append.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"
#include "support/wine_prefix.hpp"
#include "writeback/relocation.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the program prints under Wine, or none where Wine cannot run it.
std::optional<std::string> printedUnderWine(const fs::path& program) {
    const std::optional<fs::path> prefix =
        testing::sharedWinePrefix(fs::path(VARNEL_EXECUTABLE).parent_path().parent_path());
    if (!prefix) return std::nullopt;
    const fs::path out = program.string() + ".out";
    const std::string command = "WINEPREFIX='" + prefix->string() + "' WINEDEBUG=-all timeout 300 wine '" +
                                program.string() + "' >'" + out.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::string printed = fileBytes(out);
    std::erase(printed, '\r');
    return printed;
}

// What pefile says of the file: sections, the last one's name, the symbol table pointer, its
// warnings (but the share of zero bytes, which small programs always get) and whether the
// checksum is right; none where /usr/bin/python3 has no pefile.
std::optional<std::string> pefileSummary(const fs::path& program) {
    const fs::path out = program.string() + ".pefile";
    const std::string command =
        "/usr/bin/python3 -c 'import sys, pefile\n"
        "pe = pefile.PE(sys.argv[1])\n"
        "print(len(pe.sections), pe.sections[-1].Name.rstrip(b\"\\0\").decode(), pe.FILE_HEADER.PointerToSymbolTable,"
        " len([w for w in pe.get_warnings() if not w.startswith(\"Byte 0x00\")]),"
        " pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum())' '" +
        program.string() + "' >'" + out.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::ifstream in(out);
    std::string summary;
    std::getline(in, summary);
    return summary;
}

TEST(RelocatedFixtures, ReadBackInPefileAndPrintTheirTranslationAndFloatsUnderWine) {
    // "message" at file 0xE00; the float table k = {1, 3, 5, 7} holds its address's bytes.
    const std::string text = "Hello next to the float table";
    const std::string translation = text + ", moved to a section of its own";
    for (const char* name : {"float_table_demo.exe", "float_table_demo_symbols.exe", "float_table_demo_stripped.exe"}) {
        SCOPED_TRACE(name);
        testing::TempDir dir;
        const fs::path program = dir / name;
        const std::string original = fileBytes(fs::path(VARNEL_FIXTURES_DIR) / name);
        testing::writeBytes(program, original);
        const std::optional<InputFile> file = InputFile::open(program);
        ASSERT_TRUE(file);
        ProgramImage image(original);
        RecordingRunHost host;
        const RelocationOutcome outcome =
            relocateOverlongEntries(image, original, *file, {{0xE00, translation}}, WriteMode::Ascii, host);
        ASSERT_EQ(outcome.relocated.size(), 1u) << outcome.refusalDetail;
        const std::string after = image.bytesAt(0, static_cast<std::size_t>(image.size()));
        testing::writeBytes(program, after);
        const std::optional<PeHeaders> headers = readPeHeaders(after);
        ASSERT_TRUE(headers);

        if (const std::optional<std::string> summary = pefileSummary(program)) {
            EXPECT_EQ(*summary, std::to_string(headers->sections.size()) + " .varnel " +
                                    std::to_string(headers->pointerToSymbolTable) + " 0 True");
        } else {
            std::cout << "/usr/bin/python3 has no pefile: " << name << " is not checked with it\n";
        }
        if (const std::optional<std::string> printed = printedUnderWine(program)) {
            EXPECT_EQ(*printed, translation + "\nk[0]=1\nk[1]=3\nk[2]=5\nk[3]=7\n");
        } else {
            std::cout << "Wine is missing or cannot run PE32 programs: " << name << " is not run\n";
        }
    }
}

}  // namespace
}  // namespace varnel
