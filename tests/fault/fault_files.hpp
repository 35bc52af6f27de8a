#pragma once
// What the fault tests share: generated program files with known texts, the comparison and ini
// files that go with them, and a folder compared file by file before and after a run.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/environment.hpp"
#include "support/process.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace varnel::fault {

namespace fs = std::filesystem;

inline std::string swapCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
    return text;
}

struct PlantedText {
    std::uint64_t offset;
    std::string text;
};

// A program file of about `size` bytes: random bytes with the high bit set, which no English scan
// takes for text, and between them texts of letters and spaces, each between zero bytes.
// The same seed gives the same file everywhere.
struct GeneratedProgram {
    std::string bytes;
    std::vector<PlantedText> texts;
};

inline GeneratedProgram generateProgram(std::size_t size, std::uint64_t seed) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz ";
    std::mt19937_64 random(seed);
    GeneratedProgram program;
    program.bytes.reserve(size + 64);
    while (program.bytes.size() < size) {
        const std::size_t filler = 16 + random() % 385;
        for (std::size_t k = 0; k < filler; k += 8) {
            const std::uint64_t bits = random() | 0x8080808080808080ULL;
            for (std::size_t b = 0; b < 8 && k + b < filler; ++b)
                program.bytes.push_back(static_cast<char>(bits >> (8 * b)));
        }
        program.bytes.push_back('\0');
        std::string text(1, alphabet[random() % 52]);  // starts with a letter
        for (std::size_t k = 6 + random() % 35; k > 0; --k) text.push_back(alphabet[random() % alphabet.size()]);
        program.texts.push_back({program.bytes.size(), text});
        program.bytes += text;
        program.bytes.push_back('\0');
    }
    return program;
}

using Selection = std::function<bool(std::size_t index)>;
inline bool everyText(std::size_t) { return true; }

// The comparison file of the texts, the selected ones translated (case swapped, same length).
inline std::string comparisonOf(const GeneratedProgram& program, const Selection& translated = {}) {
    std::string text;
    for (std::size_t k = 0; k < program.texts.size(); ++k) {
        const PlantedText& planted = program.texts[k];
        text += "\r\n" + std::to_string(planted.offset) + ":" + planted.text + "\r\n" +
                (translated && translated(k) ? swapCase(planted.text) : planted.text) + "\r\n";
    }
    return text;
}

// A comparison file of the selected texts only, all of them translated.
inline std::string translationsOf(const GeneratedProgram& program, const Selection& selected) {
    std::string text;
    for (std::size_t k = 0; k < program.texts.size(); ++k) {
        if (!selected(k)) continue;
        const PlantedText& planted = program.texts[k];
        text += "\r\n" + std::to_string(planted.offset) + ":" + planted.text + "\r\n" + swapCase(planted.text) + "\r\n";
    }
    return text;
}

// The translated ini file of every text, as a translator would hand it back.
inline std::string translatedIniOf(const GeneratedProgram& program) {
    std::string text;
    for (const PlantedText& planted : program.texts)
        text += std::to_string(planted.offset) + "=" + swapCase(planted.text) + "\r\n";
    return text;
}

// The program bytes once the selected translations are written back.
inline std::string translatedProgram(const GeneratedProgram& program, const Selection& translated) {
    std::string bytes = program.bytes;
    for (std::size_t k = 0; k < program.texts.size(); ++k)
        if (translated(k))
            bytes.replace(program.texts[k].offset, program.texts[k].text.size(), swapCase(program.texts[k].text));
    return bytes;
}

// The one large program of the test binary (about 20 MB), made once.
inline const GeneratedProgram& largeProgram() {
    static const GeneratedProgram program = generateProgram(20 << 20, 20240601);
    return program;
}

// A whole file in one read; through a stream iterator, 20 MB take the better part of a second.
inline std::string fileBytes(const fs::path& path) {
    std::string bytes;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (error || !in) return bytes;
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The arguments of a run, "@name" standing for the file `name` in `folder`.
inline std::vector<std::string> withPaths(const std::vector<std::string>& arguments, const fs::path& folder) {
    std::vector<std::string> result;
    for (const std::string& argument : arguments)
        result.push_back(argument.starts_with("@") ? (folder / argument.substr(1)).string() : argument);
    return result;
}

// The arguments of a run, "@name" standing for the file `name` in `targets` and "%name" for the
// one in `inputs`.
inline std::vector<std::string> withPaths(const std::vector<std::string>& arguments, const fs::path& targets,
                                          const fs::path& inputs) {
    std::vector<std::string> result;
    for (const std::string& argument : arguments) {
        if (argument.starts_with("@"))
            result.push_back((targets / argument.substr(1)).string());
        else if (argument.starts_with("%"))
            result.push_back((inputs / argument.substr(1)).string());
        else
            result.push_back(argument);
    }
    return result;
}

// A folder's files by name.
using Files = std::map<std::string, std::string>;

// Written fresh (unlinked first): a file that shares its data with another name, as a backup made
// by a hard link does, must not change that other name.
inline void putFile(const fs::path& path, std::string_view bytes) {
    fs::remove(path);
    testing::writeBytes(path, bytes);
}

inline void putFiles(const fs::path& folder, const Files& files) {
    for (const auto& [name, bytes] : files) putFile(folder / name, bytes);
}

// Expects the folder to hold exactly `files`, byte for byte, and nothing else but `alsoAllowed`.
inline void expectFolderHolds(const fs::path& folder, const Files& files,
                              const std::set<std::string>& alsoAllowed = {}) {
    std::set<std::string> expected = alsoAllowed;
    for (const auto& [name, bytes] : files) {
        expected.insert(name);
        const std::string found = fileBytes(folder / name);
        // Large files are compared without printing them.
        EXPECT_TRUE(fs::is_regular_file(folder / name) && found == bytes)
            << name << ": " << (fs::exists(folder / name) ? std::to_string(found.size()) + " bytes" : "missing")
            << ", expected " << bytes.size() << " bytes";
    }
    EXPECT_EQ(testing::folderEntries(folder), expected) << "in " << folder;
}

// A test with its own folder and its own base of the private folder, so that undo copies can be
// seen.
// Inputs that only the program itself makes well: a program with resources and its comparison
// file of "资源字串" with every text translated longer; an XLIFF file with every unit translated.
// Made once per test binary by the built program, in a folder of their own.
struct ResourceJobFiles {
    std::string program, comparison;
};
inline const ResourceJobFiles& resourceJobFiles() {
    static const ResourceJobFiles files = [] {
        testing::TempDir folder;
        const fs::path program = folder.path() / "r.exe";
        fs::copy_file(fs::path(VARNEL_FIXTURES_DIR) / "resource_demo/resource_demo64.exe", program);
        testing::RunningVarnel({"extract", program.string(), "--mode", "resources"}).finish();
        std::string comparison = fileBytes(program.string() + ".r.txt");
        // "\r\nOFFSET:TEXT\r\nTEXT\r\n" -> the translation line is the text twice.
        std::string translated;
        for (std::size_t at = 0; at < comparison.size();) {
            const std::size_t colon = comparison.find(':', at);
            const std::size_t textEnd = comparison.find("\r\n", colon);
            const std::size_t lineEnd = comparison.find("\r\n", textEnd + 2);
            if (colon == std::string::npos || textEnd == std::string::npos || lineEnd == std::string::npos) break;
            const std::string text = comparison.substr(colon + 1, textEnd - colon - 1);
            translated += comparison.substr(at, textEnd + 2 - at) + text + text + "\r\n";
            at = lineEnd + 2;
        }
        EXPECT_FALSE(translated.empty());
        return ResourceJobFiles{fileBytes(program), translated};
    }();
    return files;
}

inline std::string translatedXliffOf(const std::string& comparison) {
    testing::TempDir folder;
    const fs::path path = folder.path() / "c.a.txt";
    testing::writeBytes(path, comparison);
    testing::RunningVarnel({"to-xliff", path.string(), (folder.path() / "c.a.xlf").string()}).finish();
    std::string xliff = fileBytes(folder.path() / "c.a.xlf");
    const std::string untranslated = "<target state=\"needs-translation\">";
    for (std::size_t at = xliff.find(untranslated); at != std::string::npos; at = xliff.find(untranslated, at))
        xliff.replace(at, untranslated.size(), "<target state=\"translated\">T ");
    EXPECT_NE(xliff.find("state=\"translated\""), std::string::npos);
    return xliff;
}

class FaultTest : public ::testing::Test {
protected:
    fs::path undoFolder() const { return testing::undoFolderUnder(tmp.path()); }
    // The window's undo copy, which no command-line run may touch.
    void plantUndoCopy() {
        fs::create_directories(undoFolder());
        fs::permissions(undoFolder(), fs::perms::owner_all, fs::perm_options::replace);
        testing::writeBytes(undoFolder() / "wevo731.tmp", "the window's undo copy");
    }

    testing::TempDir dir;
    testing::TempDir tmp;

private:
    testing::ScopedEnvironment privateBase_{testing::privateFolderBaseVariable, tmp.path().string()};
};

}  // namespace varnel::fault
