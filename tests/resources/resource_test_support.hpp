#pragma once

// Shared by the resource tests: pefile's reading of a program's resource tree, the same listing
// of ours, the real programs read, and programs given a resource section of chosen bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pe/pe_headers.hpp"
#include "pe/program_image.hpp"
#include "resources/resource_placement.hpp"
#include "resources/resource_tree.hpp"
#include "support/file_bytes.hpp"
#include "support/temp_dir.hpp"

namespace varnel::testing {

// One line per resource: type, name (I<id> or N<UTF-16LE hex>), language, RVA, size, code page
// and file offset, as pefile reads them; none where /usr/bin/python3 has no pefile.
inline std::optional<std::string> pefileListing(const std::filesystem::path& program) {
#ifdef _WIN32
    // Python runs on the Linux side only: a Windows build's test cannot start it.
    (void)program;
    return std::nullopt;
#else
    const std::filesystem::path out = program.string() + ".pefile";
    const std::string command =
        "/usr/bin/python3 -c 'import sys, pefile\n"
        "pe = pefile.PE(sys.argv[1])\n"
        "key = lambda e: \"I%d\" % e.id if e.name is None else \"N\" + str(e.name).encode(\"utf-16-le\").hex()\n"
        "for t in pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, \"DIRECTORY_ENTRY_RESOURCE\") else []:\n"
        " for n in t.directory.entries:\n"
        "  for l in n.directory.entries:\n"
        "   d = l.data.struct\n"
        "   print(key(t), key(n), l.id, d.OffsetToData, d.Size, d.CodePage, pe.get_offset_from_rva(d.OffsetToData))\n"
        "' '" +
        program.string() + "' >'" + out.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    std::string listing = readBytes(out);
    std::filesystem::remove(out);
    if (status != 0) return std::nullopt;
    return listing;
#endif
}

inline std::string keyText(const ResourceKey& key) {
    if (!key.named) return "I" + std::to_string(key.id);
    std::string hex;
    char digits[8];
    for (const char16_t unit : key.name) {
        std::snprintf(digits, sizeof digits, "%02x%02x", unit & 0xFF, unit >> 8);
        hex += digits;
    }
    return "N" + hex;
}

inline std::string listing(const std::vector<ResourceEntry>& entries) {
    std::string out;
    for (const ResourceEntry& entry : entries)
        out += keyText(entry.type) + " " + keyText(entry.name) + " " + std::to_string(entry.language) + " " +
               std::to_string(entry.dataRva) + " " + std::to_string(entry.size) + " " + std::to_string(entry.codePage) +
               " " + std::to_string(entry.fileOffset) + "\n";
    return out;
}

// Wine's programs (some 45 languages each), both builds, and mingw-w64's DLLs with a version
// resource; those missing on this machine are left out.
inline std::vector<std::filesystem::path> realPrograms() {
    std::vector<std::filesystem::path> found;
    for (const char* path : {
             "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/notepad.exe",
             "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/winemine.exe",
             "/usr/lib/i386-linux-gnu/wine/i386-windows/notepad.exe",
             "/usr/lib/i386-linux-gnu/wine/i386-windows/winemine.exe",
             "/usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll",
             "/usr/i686-w64-mingw32/lib/zlib1.dll",
         })
        if (std::filesystem::exists(path)) found.emplace_back(path);
    return found;
}

inline bool pefileInstalled() {
    static const bool installed = std::system("/usr/bin/python3 -c 'import pefile' >/dev/null 2>&1") == 0;
    return installed;
}

// pefile reads the program `file` with the resources `entries`, where it is installed.
inline void expectPefileReads(std::string_view file, const std::vector<ResourceEntry>& entries) {
    if (!pefileInstalled()) return;
    TempDir dir;
    writeBytes(dir / "program.exe", file);
    const std::optional<std::string> pefile = pefileListing(dir / "program.exe");
    ASSERT_TRUE(pefile) << "pefile cannot read the program";
    EXPECT_EQ(listing(entries), *pefile);
}

inline ResourceTree readTreeOrFail(std::string_view file) {
    const std::optional<PeHeaders> headers = readPeHeaders(file);
    if (!headers) {
        ADD_FAILURE() << "no PE headers";
        return {};
    }
    const ResourceTreeRead read = readResourceTree(file, *headers);
    if (const auto* problem = std::get_if<ResourceTreeProblem>(&read)) ADD_FAILURE() << problem->text;
    if (std::holds_alternative<NoResourceDirectory>(read)) ADD_FAILURE() << "no resource directory";
    const auto* tree = std::get_if<ResourceTree>(&read);
    return tree ? *tree : ResourceTree{};
}

inline std::string wholeImage(const ProgramImage& image) {
    std::string out;
    image.forEachPiece([&](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

// `file` with its resource tree made of `tree(rva)`, the bytes for the address the tree is placed
// at (which must not change their size), put in by placeResourceTree and putResourceTree.
template <typename Tree>
std::string withResourceTree(std::string_view file, Tree tree, ResourcePlacement* placed = nullptr) {
    const std::optional<PeHeaders> headers = readPeHeaders(file);
    if (!headers) {
        ADD_FAILURE() << "no PE headers";
        return {};
    }
    const std::uint64_t size = tree(0).size();
    const auto placement = placeResourceTree(file, *headers, size);
    if (const auto* failure = std::get_if<SectionAppendFailure>(&placement)) {
        ADD_FAILURE() << "placement refused: " << failure->detail;
        return {};
    }
    const auto& where = std::get<ResourcePlacement>(placement);
    if (placed) *placed = where;
    ProgramImage image(file);
    putResourceTree(image, *headers, where, tree(where.rva()));
    return wholeImage(image);
}

}  // namespace varnel::testing
