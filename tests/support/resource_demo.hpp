#pragma once
// The resource fixtures and the two readers that check a program's resources from outside:
// resource_demo.exe itself (or a rewritten copy) printing its resources through Windows' own
// readers under Wine, and tests/tools/pefile_resources.py reading them with Debian's pefile. Both
// print one text per line as "kind id: text" (kinds menu, dialog, string, message, version; the
// id of a version value is its key), in tree order, a text's \, tab, CR and LF as \\, \t, \r, \n.
// The two agree line for line on the fixtures. Elsewhere: the demo prints numbered resources
// only and the version keys it knows in its own order, pefile every value in the file's order.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "support/file_bytes.hpp"
#include "support/temp_dir.hpp"
#include "support/wine_prefix.hpp"

namespace varnel::testing {

inline constexpr unsigned kEnglishUs = 1033;
inline constexpr unsigned kChineseSimplified = 2052;

// Built from resource_demo.rc by make_resource_demo.sh. The PE32+ build keeps its COFF symbol
// table after the last section and has .reloc after .rsrc; in the PE32 builds .rsrc is last,
// followed in the second by the symbol table.
inline std::filesystem::path resourceDemoFolder() {
    return std::filesystem::path(VARNEL_FIXTURES_DIR) / "resource_demo";
}
inline std::filesystem::path resourceDemo64() { return resourceDemoFolder() / "resource_demo64.exe"; }
inline std::filesystem::path resourceDemo32() { return resourceDemoFolder() / "resource_demo32.exe"; }
inline std::filesystem::path resourceDemo32Symbols() { return resourceDemoFolder() / "resource_demo32_symbols.exe"; }
inline std::filesystem::path pefileResourcesScript() {
    return std::filesystem::path(VARNEL_FIXTURES_DIR).parent_path() / "tools" / "pefile_resources.py";
}

struct ToolRun {
    int exitStatus = -1;  // -1: did not end by itself (killed at its time limit, or not started)
    std::vector<std::string> lines;
    std::string err;
    bool ok() const { return exitStatus == 0; }
};

namespace resource_demo_detail {

inline std::string quoted(const std::filesystem::path& path) {
    std::string result = "'";
    for (const char c : path.string()) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

inline std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        // Texts carry their CR escaped: a bare one is the console's line end.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// `command` run by the shell with its output streams caught in files.
inline ToolRun run(const std::string& command) {
    ToolRun result;
#ifdef _WIN32
    (void)command;
#else
    const TempDir outputs;
    const int status =
        std::system((command + " >" + quoted(outputs / "out") + " 2>" + quoted(outputs / "err")).c_str());
    // timeout(1) ends with 124 when it had to stop the command.
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) != 124) result.exitStatus = WEXITSTATUS(status);
    result.lines = linesOf(readBytes(outputs / "out"));
    result.err = readBytes(outputs / "err");
#endif
    return result;
}

// 0x14C (i386) or 0x8664 (x86-64); 0 for what is no PE file.
inline std::uint16_t machineOf(const std::filesystem::path& program) {
    const std::string bytes = readBytes(program);
    const auto at = [&](std::size_t offset, int size) {
        std::uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
        return value;
    };
    if (bytes.size() < 0x40) return 0;
    const std::uint32_t header = at(0x3C, 4);
    if (header > bytes.size() - 6 || bytes.compare(header, 4, std::string("PE\0\0", 4)) != 0) return 0;
    return static_cast<std::uint16_t>(at(header + 4, 2));
}

inline std::string wineCommand(const std::filesystem::path& prefix, const std::filesystem::path& program,
                               std::optional<unsigned> language, const std::string& locale) {
    // Wine takes its user interface language, the one FindResourceW picks without a language,
    // from LC_MESSAGES; LC_ALL sets it and the rest alike.
    std::string command = "WINEPREFIX=" + quoted(prefix) + " WINEDEBUG=-all LANG=" + locale + " LC_ALL=" + locale +
                          " timeout -k 10 180 wine " + quoted(program);
    if (language) command += " " + std::to_string(*language);
    return command;
}

}  // namespace resource_demo_detail

// The windowless prefix of the build folder: its dialogs are made with Wine's null graphics
// driver; without it and without a display CreateDialog fails.
inline std::optional<std::filesystem::path> resourceDemoPrefix() {
    return sharedWinePrefix(std::filesystem::path(VARNEL_EXECUTABLE).parent_path().parent_path(), true);
}

// Whether Wine runs programs of `program`'s machine, PE32 needing 32-bit Wine: decided once per
// machine by running the committed build of the demo for it. A file of no known machine counts as
// PE32+, so that a rewrite that broke the headers fails to run instead of going unchecked.
inline bool wineRunsProgramsLike(const std::filesystem::path& program) {
    static std::map<bool, bool> known;
    const bool pe32 = resource_demo_detail::machineOf(program) == 0x14C;
    if (const auto found = known.find(pe32); found != known.end()) return found->second;
    bool runs = false;
    if (const std::optional<std::filesystem::path> prefix = resourceDemoPrefix()) {
        const ToolRun probe = resource_demo_detail::run(resource_demo_detail::wineCommand(
            *prefix, pe32 ? resourceDemo32() : resourceDemo64(), kEnglishUs, "C.UTF-8"));
        runs = probe.ok() && !probe.lines.empty();
    }
    return known[pe32] = runs;
}

// What `program` (the demo or a rewritten copy) prints under Wine for `language`, or for the
// language Windows picks for a user of `locale` without one; none where Wine cannot run programs
// of its kind (no Wine, Windows itself, or PE32 without 32-bit Wine). A program that fails is a
// run with its exit status and error output, never none.
inline std::optional<ToolRun> runResourceDemo(const std::filesystem::path& program,
                                              std::optional<unsigned> language = std::nullopt,
                                              const std::string& locale = "en_US.UTF-8") {
    if (!wineRunsProgramsLike(program)) return std::nullopt;
    const std::optional<std::filesystem::path> prefix = resourceDemoPrefix();
    if (!prefix) return std::nullopt;
    return resource_demo_detail::run(resource_demo_detail::wineCommand(*prefix, program, language, locale));
}

// Whether /usr/bin/python3 has pefile (Debian python3-pefile).
inline bool pefileAvailable() {
#ifdef _WIN32
    return false;
#else
    static const bool available = std::system("/usr/bin/python3 -c 'import pefile' >/dev/null 2>&1") == 0;
    return available;
#endif
}

// Every text of `language` in `program`'s resources as pefile reads them: string tables and
// version values through pefile's own readers; menus, dialogs and message tables from the bytes
// pefile gives, read by the script. Exit status 1 with a message for a malformed resource.
inline ToolRun pefileResourceTexts(const std::filesystem::path& program, unsigned language) {
    return resource_demo_detail::run("/usr/bin/python3 " + resource_demo_detail::quoted(pefileResourcesScript()) +
                                     " texts " + resource_demo_detail::quoted(program) + " " +
                                     std::to_string(language));
}

// Every resource of `program`, one per line in tree order: "type name language size sha256",
// type and name as numbers or, for named ones, their names; for comparing the resources a
// rewrite leaves alone with the original's.
inline ToolRun pefileResourceList(const std::filesystem::path& program) {
    return resource_demo_detail::run("/usr/bin/python3 " + resource_demo_detail::quoted(pefileResourcesScript()) +
                                     " list " + resource_demo_detail::quoted(program));
}

}  // namespace varnel::testing
