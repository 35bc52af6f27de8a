/*
 * Takes one small program file through the whole chain: its strings are extracted into a
 * comparison file, converted to an ini, translated, merged back into the comparison file and
 * written into the program. Every stage after the first works on files an earlier stage left on
 * disk, so the order is fixed, and the intermediate texts are checked before the next stage uses
 * them. One recording host serves all stages and supplies the message printed when a stage fails.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "extraction/extraction_run.hpp"
#include "iniconv/ini_conversion.hpp"
#include "iniconv/ini_lines.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"
#include "writeback/writeback_run.hpp"

namespace varnel {
namespace {

using namespace std::string_literals;
using testing::readBytes;
using testing::writeBytes;

// Each value of the ini text replaced through `translations` (values not listed stay).
std::string translateIni(std::string_view ini, const std::map<std::string, std::string, std::less<>>& translations) {
    std::string translated;
    LfLineReader lines(ini);
    for (std::string_view line; lines.next(line);) {
        const std::optional<IniEntry> entry = matchIniEntry(line);
        // The end iterator stands both for a line that is no entry and for a value without a
        // translation, so one test below covers the two cases.
        const auto found = entry ? translations.find(entry->value) : translations.end();
        translated += found == translations.end() ? std::string(line) : std::string(entry->key) + "=" + found->second;
        translated += "\r\n";
    }
    return translated;
}

TEST(IniRoundTrip, ExtractConvertTranslateMergeBackAndWriteIntoTheProgram) {
    testing::TempDir dir;
    const std::string program = (dir / "demo.exe").string();
    // Strings between binary filler; "12:30" gives a prefixed comparison line, the path an escaped one.
    const std::string image =
        "\x01\x02\x03\x04"
        "Open\0\x05\x06"
        "Save as...\0\0\x07"
        "12:30\0\x08\x01"
        "C:\\dir\tx\0\x02\x03"
        "Cancel\0\x04"s;
    // The image literal is split after the filler because a hex escape takes in all hex digits
    // that follow: \x07 joined to 12:30 would swallow its digits. The s suffix keeps the zero
    // bytes, which a plain C string would end at.
    writeBytes(program, image);

    ExtractionRequest request;
    request.options.programPath = program;
    request.options.comparisonPath = program + comparisonSuffix(SearchMode::AsciiAll);
    request.options.searchMode = SearchMode::AsciiAll;
    // The expected keys below are therefore plain positions in the image: four filler bytes put
    // Open at 4, and its four letters, a zero and two filler bytes put the next string at 11.
    request.options.nonVaMode = true;
    request.options.minLength = 4;
    RecordingRunHost host;
    ASSERT_TRUE(runExtraction(request, host).completed) << host.messages.back();
    const std::string& comparison = request.options.comparisonPath;
    const std::string extracted = readBytes(comparison);
    ASSERT_EQ(extracted,
              "\r\n4:Open\r\nOpen\r\n\r\n11:Save as...\r\nSave as...\r\n\r\n24:12:30\r\n12:30\r\n"
              "\r\n32:C:\\\\dir\\tx\r\nC:\\\\dir\\tx\r\n\r\n43:Cancel\r\nCancel\r\n");

    const std::string ini = derivedIniPath(comparison);
    ASSERT_TRUE(comparisonToIni(comparison, ini, host).completed) << host.messages.back();
    ASSERT_EQ(readBytes(ini), "4=Open\r\n11=Save as...\r\n24=12:30\r\n32=C:\\\\dir\\tx\r\n43=Cancel\r\n");

    // The path stays in its escaped form here, with a doubled backslash and a backslash followed
    // by t, because the ini holds it that way.
    writeBytes(ini, translateIni(readBytes(ini), {{"Open", "Auf"},
                                                  {"Save as...", "Sichern..."},
                                                  {"12:30", "12h30"},
                                                  {"C:\\\\dir\\tx", "D:\\\\map\\ty"},
                                                  {"Cancel", "Nein"}}));
    ASSERT_TRUE(iniToComparison(comparison, ini, true, host).completed) << host.messages.back();
    EXPECT_EQ(readBytes(comparison),
              "\r\n4:Open\r\nAuf\r\n\r\n11:Save as...\r\nSichern...\r\n\r\n24:12:30\r\n12h30\r\n"
              "\r\n32:C:\\\\dir\\tx\r\nD:\\\\map\\ty\r\n\r\n43:Cancel\r\nNein\r\n");
    EXPECT_EQ(readBytes(comparison + ".BAK"), extracted);

    WriteBackOptions writeBack;
    writeBack.programPath = program;
    writeBack.comparisonPath = comparison;
    writeBack.backupOriginal = false;
    writeBack.makeUndoCopy = false;
    ASSERT_TRUE(runWriteBack(writeBack, host).completed) << host.messages.back();
    std::string translated = image;
    // Shorter translations are padded with zero bytes to the original's length.
    const auto place = [&translated](std::size_t offset, std::string_view original, std::string_view text) {
        // A failed ASSERT in a lambda leaves only the lambda, so the later placements and the
        // final comparison still run.
        ASSERT_EQ(translated.compare(offset, original.size(), original), 0) << original;
        // The replacement is as long as the original, so later offsets stay valid: Nein over
        // Cancel gives four letters and two zeros. A text longer than the original would make the
        // unsigned subtraction wrap.
        translated.replace(offset, original.size(),
                           std::string(text) + std::string(original.size() - text.size(), '\0'));
    };
    place(4, "Open", "Auf");
    place(11, "Save as...", "Sichern...");
    place(24, "12:30", "12h30");
    // Here the path has one backslash and a real tab, since writing back undoes the escapes; both
    // forms are 8 bytes long.
    place(32, "C:\\dir\tx", "D:\\map\ty");
    place(43, "Cancel", "Nein");
    EXPECT_EQ(readBytes(program), translated);
}

}  // namespace
}  // namespace varnel
