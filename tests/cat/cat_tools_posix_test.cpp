// Translators' own tools on what we write, and what they write back through ours: gettext,
// xmllint, Translate Toolkit and OmegaT's console mode. Each test skips where its tool is missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cat/cat_run.hpp"
#include "cat/cat_test_support.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

using testing::readBytes;
using testing::writeBytes;

bool haveTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

std::string quoted(const std::filesystem::path& path) {
    std::string text = "'";
    for (const char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// Runs a shell command with its output in `log`; true when it exits with 0.
bool run(const std::string& command, const std::filesystem::path& log) {
    return std::system((command + " >" + quoted(log) + " 2>&1").c_str()) == 0;
}

void exportAll(const std::filesystem::path& comparison, const std::filesystem::path& into, const std::string& stem,
               bool big5) {
    for (const char* command : {"to-xliff", "to-po", "to-tmx"}) {
        const std::string suffix = command == std::string("to-xliff") ? ".xlf"
                                   : command == std::string("to-po")  ? ".po"
                                                                      : ".tmx";
        std::vector<std::string> arguments{command, comparison.string(), (into / (stem + suffix)).string()};
        if (big5) arguments.push_back("--big5");
        const testing::CommandResult result = testing::runVarnel(arguments);
        ASSERT_EQ(result.exitStatus, 0) << command << ": " << result.err;
    }
}

TEST(CatTools, GettextAndXmllintAcceptEveryFileWeWrite) {
    if (!haveTool("msgfmt") || !haveTool("msgcat") || !haveTool("xmllint"))
        GTEST_SKIP() << "gettext or xmllint is not installed";
    testing::TempDir dir;
    int k = 0;
    for (const testing::Extracted& extracted : testing::extractedComparisons(dir.path())) {
        SCOPED_TRACE(extracted.name);
        const std::filesystem::path comparison = dir / ("c" + std::to_string(++k) + ".txt");
        writeBytes(comparison, testing::translatedComparison(extracted.text,
                                                             extracted.big5 ? testing::big5Mark : testing::gbkMark));
        const std::string stem = "c" + std::to_string(k);
        exportAll(comparison, dir.path(), stem, extracted.big5);
        const std::filesystem::path log = dir / "log";
        EXPECT_TRUE(run("msgfmt --check -o /dev/null " + quoted(dir / (stem + ".po")), log)) << readBytes(log);
        EXPECT_TRUE(run("msgcat " + quoted(dir / (stem + ".po")), log)) << readBytes(log);
        for (const char* suffix : {".xlf", ".tmx"})
            EXPECT_TRUE(run("xmllint --noout " + quoted(dir / (stem + suffix)), log)) << readBytes(log);
    }
}

TEST(CatTools, TranslateToolkitConvertsOurFilesAndReadsBackTheirTranslations) {
    if (!haveTool("po2xliff") || !haveTool("xliff2po")) GTEST_SKIP() << "Translate Toolkit is not installed";
    testing::TempDir dir;
    const std::string original = "\r\n4:Open\r\nOpen\r\n\r\n11:Save \\\"all\\\"\r\nSave \\\"all\\\"\r\n";
    const std::string translated = testing::translatedComparison(original);
    const std::filesystem::path comparison = dir / "demo.txt";
    writeBytes(comparison, translated);
    exportAll(comparison, dir.path(), "demo", false);
    const std::filesystem::path log = dir / "log";
    ASSERT_TRUE(run("xliff2po " + quoted(dir / "demo.xlf") + " " + quoted(dir / "x2p.po"), log)) << readBytes(log);
    ASSERT_TRUE(run("po2xliff " + quoted(dir / "demo.po") + " " + quoted(dir / "p2x.xlf"), log)) << readBytes(log);
    EXPECT_THAT(readBytes(dir / "x2p.po"), ::testing::HasSubstr("msgid \"Save \\\"all\\\"\""));
    // Their PO keeps our unit ids as references and marks every unit not approved as fuzzy:
    // those stay as they are until a translator clears the mark.
    writeBytes(comparison, original);
    ASSERT_EQ(testing::runVarnel({"from-po", comparison.string(), (dir / "x2p.po").string(), "--no-backup"}).exitStatus,
              0);
    EXPECT_EQ(readBytes(comparison), original);
    std::string reviewed = readBytes(dir / "x2p.po");
    for (std::size_t at; (at = reviewed.find("\n#, fuzzy\n")) != std::string::npos;) reviewed.erase(at + 1, 9);
    writeBytes(dir / "x2p.po", reviewed);
    const testing::CommandResult fromPo =
        testing::runVarnel({"from-po", comparison.string(), (dir / "x2p.po").string(), "--no-backup"});
    EXPECT_EQ(fromPo.exitStatus, 0) << fromPo.err;
    EXPECT_EQ(readBytes(comparison), translated);
    // Their XLIFF numbers its units afresh: no id names an entry, and nothing is written.
    writeBytes(comparison, original);
    const testing::CommandResult fromXliff =
        testing::runVarnel({"from-xliff", comparison.string(), (dir / "p2x.xlf").string(), "--no-backup"});
    EXPECT_EQ(fromXliff.exitStatus, 1);
    EXPECT_THAT(fromXliff.err, ::testing::HasSubstr("Varnel对照文件中没有这个条目"));
    EXPECT_EQ(readBytes(comparison), original);
}

// An OmegaT project made by hand: our XLIFF and PO as its sources, our TMX in tm/auto/, where
// OmegaT takes every exact match as the translation.
void writeOmegatProject(const std::filesystem::path& project) {
    for (const char* folder : {"source", "target", "tm/auto", "glossary", "dictionary", "omegat"})
        std::filesystem::create_directories(project / folder);
    writeBytes(project / "omegat.project",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<omegat>\n  <project version=\"1.0\">\n"
               "    <source_dir>__DEFAULT__</source_dir>\n    <source_dir_excludes/>\n"
               "    <target_dir>__DEFAULT__</target_dir>\n    <tm_dir>__DEFAULT__</tm_dir>\n"
               "    <glossary_dir>__DEFAULT__</glossary_dir>\n    <glossary_file>__DEFAULT__</glossary_file>\n"
               "    <dictionary_dir>__DEFAULT__</dictionary_dir>\n    <source_lang>EN</source_lang>\n"
               "    <target_lang>ZH-CN</target_lang>\n"
               "    <source_tok>org.omegat.tokenizer.LuceneEnglishTokenizer</source_tok>\n"
               "    <target_tok>org.omegat.tokenizer.LuceneSmartChineseTokenizer</target_tok>\n"
               // One segment per unit: the memory holds whole strings.
               "    <sentence_seg>false</sentence_seg>\n"
               "    <support_default_translations>true</support_default_translations>\n"
               "    <remove_tags>false</remove_tags>\n  </project>\n</omegat>\n");
}

TEST(CatTools, OmegatTranslatesOurFilesFromOurMemoryAndEveryTranslationComesBack) {
    if (!haveTool("omegat")) GTEST_SKIP() << "OmegaT is not installed";
    testing::TempDir dir;
    // A program's comparison files, GBK and UniCode-derived; OmegaT 3.6 matches no inline code of
    // a memory against a file's, so the translated entries are those without control bytes.
    for (const char* mode : {"ascii-va", "unicode-va"}) {
        SCOPED_TRACE(mode);
        const std::filesystem::path comparison = dir / (std::string(mode) + ".txt");
        ASSERT_EQ(testing::runVarnel({"extract", std::string(VARNEL_FIXTURES_DIR) + "/strings_demo.exe",
                                      comparison.string(), "--mode", mode, "--gbk", "--english"})
                      .exitStatus,
                  0);
        const std::string original = readBytes(comparison);
        std::string withoutCodes;
        for (const CatEntry& entry : readCatEntries(original)) {
            bool code = false;
            for (const TextPiece& piece : piecesOfComparisonText(entry.originalText, CatCodePage::Gbk))
                code = code || piece.code;
            if (!code)
                withoutCodes += "\r\n" + std::string(entry.offsetText) + ":" + std::string(entry.originalText) +
                                "\r\n" + std::string(entry.originalText) + "\r\n";
        }
        const std::string translated = testing::translatedComparison(withoutCodes);
        ASSERT_NE(translated, withoutCodes);

        const std::filesystem::path project = dir / (std::string(mode) + "-project");
        writeOmegatProject(project);
        writeBytes(comparison, translated);
        ASSERT_EQ(
            testing::runVarnel({"to-tmx", comparison.string(), (project / "tm/auto/memory.tmx").string()}).exitStatus,
            0);
        writeBytes(comparison, withoutCodes);
        for (const char* command : {"to-xliff", "to-po"})
            ASSERT_EQ(testing::runVarnel(
                          {command, comparison.string(),
                           (project / "source" / (command == std::string("to-xliff") ? "s.xlf" : "s.po")).string()})
                          .exitStatus,
                      0);
        const std::filesystem::path log = dir / "omegat.log";
        ASSERT_TRUE(run("HOME=" + quoted(dir.path()) + " omegat " + quoted(project) + " --mode=console-translate", log))
            << readBytes(log);
        for (const char* command : {"from-xliff", "from-po"}) {
            writeBytes(comparison, withoutCodes);
            const std::string target =
                (project / "target" / (command == std::string("from-xliff") ? "s.xlf" : "s.po")).string();
            const testing::CommandResult result =
                testing::runVarnel({command, comparison.string(), target, "--no-backup"});
            ASSERT_EQ(result.exitStatus, 0) << command << ": " << result.err;
            EXPECT_EQ(readBytes(comparison), translated) << command;
        }
    }
}

}  // namespace
}  // namespace varnel
