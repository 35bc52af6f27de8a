#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "cat/cat_run.hpp"
#include "cat/cat_test_support.hpp"
#include "platform/files.hpp"
#include "platform/xml_reader.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"
#include "writeback/check_run.hpp"

namespace varnel {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using testing::readBytes;
using testing::writeBytes;

std::vector<CatUnit> readDocument(CatFormat format, std::string_view document) {
    std::vector<CatUnit> units;
    std::string error;
    const bool read = format == CatFormat::Po ? readPo(document, units, error) : readXliff(document, units, error);
    EXPECT_TRUE(read) << error << "\n" << document;
    return units;
}

CatDocumentInfo infoFor(bool big5) {
    CatDocumentInfo info;
    info.originalName = "demo.exe.a.txt";
    info.codePage = big5 ? CatCodePage::Big5 : CatCodePage::Gbk;
    return info;
}

// A comparison text with what only a hand-made file holds: control bytes, bytes that form no
// character, an empty text, escaped quotes, prefixed lines.
const std::string handMade =
    "\r\n10:a\x01"
    "b\x7F\r\na\x01"
    "b\x7F\r\n"
    "\r\n20:\x81 lone\r\n\x81 lone\r\n"
    "\r\n30:\r\n\r\n"
    "\r\n40:say \\\"hi\\\"\r\nsay \\\"hi\\\"\r\n"
    "\r\n60:12:30\r\n12:30\r\n"
    "\r\n60:\xD6\xD0\\\\\\r\\n\x95\\\r\n\xD6\xD0\\\\\\r\\n\x95\\\r\n"s;

TEST(CatText, EveryComparisonTextComesBackAsItWas) {
    struct Case {
        std::string escaped;
        TextPieces pieces;
    };
    const std::vector<Case> cases = {
        {"Open", {{false, "Open"}}},
        {"a\\\\b\\tc\\nd", {{false, "a\\b\tc\nd"}}},
        {"line\\r\\n", {{false, "line"}, {true, "\r"}, {false, "\n"}}},
        {"\xD6\xD0\xCE\xC4", {{false, "中文"}}},
        {"\x95\\\\\\x", {{false, "昞\\x"}}},  // the trail byte 0x5C and a real backslash
        {"a\x01"
         "b",
         {{false, "a"}, {true, "\x01"}, {false, "b"}}},
        {"\x81", {{true, "\x81"}}},
        {"\xFF\xFE\xFF", {{true, "\xFF\xFE\xFF"}}},
        {"<&>\"", {{false, "<&>\""}}},
    };
    for (const Case& c : cases) {
        const TextPieces pieces = piecesOfComparisonText(c.escaped, CatCodePage::Gbk);
        EXPECT_EQ(pieces, c.pieces) << c.escaped;
        std::string plain;
        if (plainTextOfComparisonText(c.escaped, CatCodePage::Gbk, plain)) {
            EXPECT_TRUE(piecesArePlainText(pieces, plain));
        }
        std::string back, failed;
        ASSERT_TRUE(comparisonTextOfPieces(pieces, CatCodePage::Gbk, false, back, failed)) << c.escaped;
        EXPECT_EQ(back, c.escaped);
    }
    std::string out, failed;
    EXPECT_TRUE(comparisonTextOfPieces({{false, "say \"x\""}}, CatCodePage::Gbk, true, out, failed));
    EXPECT_EQ(out, "say \\\"x\\\"");
    EXPECT_FALSE(comparisonTextOfPieces({{false, "ok ก"}}, CatCodePage::Gbk, false, out, failed));
    EXPECT_EQ(failed, "ก");
    EXPECT_FALSE(comparisonTextOfPieces({{false, "简体"}}, CatCodePage::Big5, false, out, failed));
    EXPECT_EQ(failed, "简");
    EXPECT_TRUE(comparisonTextOfPieces({{false, "開啟"}}, CatCodePage::Big5, false, out, failed));
    EXPECT_EQ(out, "\xB6\x7D\xB1\xD2");
}

// The one-run shortcut gives what the pieces give, or declines: random texts of the bytes that
// matter (escapes, the trail byte 0x5C, control bytes, pairs that are no character, 0x7F).
TEST(CatText, TheOneRunShortcutAgreesWithThePieces) {
    const std::string alphabet = "a<&\\\"\x01\x7F\x81\x95\xD6\xD0\xA1\xFF\x40\x5Cnt";
    std::mt19937 random(7);
    std::string plain;
    int plainCount = 0;
    for (const CatCodePage codePage : {CatCodePage::Gbk, CatCodePage::Big5}) {
        for (int round = 0; round < 20000; ++round) {
            std::string text(random() % 8, ' ');
            for (char& c : text) c = alphabet[random() % alphabet.size()];
            const TextPieces pieces = piecesOfComparisonText(text, codePage);
            if (!plainTextOfComparisonText(text, codePage, plain)) continue;
            ++plainCount;
            EXPECT_TRUE(piecesArePlainText(pieces, plain)) << text;
        }
    }
    EXPECT_GT(plainCount, 1000);
    EXPECT_TRUE(piecesArePlainText({}, ""));
    EXPECT_FALSE(piecesArePlainText({{true, "a"}}, "a"));
    EXPECT_FALSE(piecesArePlainText({{false, "a"}, {true, "\x01"}}, "a"));
}

// Exported, imported into the untranslated file, every translation arrives byte for byte; a
// round trip without changes leaves either file as it was.
void expectRoundTrips(const std::string& name, const std::string& original, bool big5) {
    const std::string translated = testing::translatedComparison(original, big5 ? testing::big5Mark : testing::gbkMark);
    const CatCodePage codePage = big5 ? CatCodePage::Big5 : CatCodePage::Gbk;
    for (const CatFormat format : {CatFormat::Xliff, CatFormat::Po}) {
        SCOPED_TRACE(name + " " + std::string(catFormatName(format)));
        const std::vector<CatUnit> units = readDocument(format, catDocumentOfText(format, translated, infoFor(big5)));
        const CatMerge merged = mergeCatUnits(original, units, codePage);
        ASSERT_THAT(merged.refusals, ::testing::IsEmpty());
        EXPECT_EQ(merged.text, translated);
        const CatMerge again = mergeCatUnits(translated, units, codePage);
        EXPECT_FALSE(again.changed);
        EXPECT_EQ(again.text, translated);
        const CatMerge untouched =
            mergeCatUnits(original, readDocument(format, catDocumentOfText(format, original, infoFor(big5))), codePage);
        EXPECT_FALSE(untouched.changed);
        EXPECT_EQ(untouched.kept, static_cast<std::int64_t>(readCatEntries(original).size()));
    }
}

TEST(CatRoundTrip, ComparisonFilesOfRealProgramsInEveryModeComeBackByteForByte) {
    testing::TempDir dir;
    for (const testing::Extracted& extracted : testing::extractedComparisons(dir.path())) {
        ASSERT_FALSE(readCatEntries(extracted.text).empty()) << extracted.name;
        expectRoundTrips(extracted.name, extracted.text, extracted.big5);
    }
}

TEST(CatRoundTrip, HandMadeTextsWithControlBytesAndOddEscapesComeBackByteForByte) {
    expectRoundTrips("hand-made", handMade, false);
    // The control bytes travel as inline codes, and the XML stays XML 1.0.
    const std::string xliff = catDocumentOfText(CatFormat::Xliff, handMade, infoFor(false));
    EXPECT_THAT(xliff, HasSubstr("<source>a<ph id=\"1\">\\x01</ph>b<ph id=\"2\">\\x7F</ph></source>"));
    EXPECT_EQ(xliff.find('\x01'), std::string::npos);
    EXPECT_THAT(catDocumentOfText(CatFormat::Po, handMade, infoFor(false)), HasSubstr("msgid \"a\\001b\\177\""));
}

TEST(CatFormats, UnitsCarryIdsTargetsAndStatesAsTheToolsExpect) {
    const std::string text = "\r\n100:Open\r\n\xB4\xF2\xBF\xAA\r\n\r\n200:Exit\r\nExit\r\n\r\n200:Exit\r\nExit\r\n"s;
    const std::string xliff = catDocumentOfText(CatFormat::Xliff, text, infoFor(false));
    EXPECT_THAT(xliff, HasSubstr("<file original=\"demo.exe.a.txt\" datatype=\"plaintext\""));
    EXPECT_THAT(xliff, HasSubstr("<trans-unit id=\"100\" resname=\"100\""));
    EXPECT_THAT(xliff, HasSubstr("<target state=\"translated\">打开</target>"));
    EXPECT_THAT(xliff, HasSubstr("<target state=\"needs-translation\">Exit</target>"));
    EXPECT_THAT(xliff, HasSubstr("<trans-unit id=\"200-2\" resname=\"200\""));
    const std::string po = catDocumentOfText(CatFormat::Po, text, infoFor(false));
    EXPECT_THAT(po, HasSubstr("\"Content-Type: text/plain; charset=UTF-8\\n\""));
    EXPECT_THAT(po, HasSubstr("msgctxt \"100\"\nmsgid \"Open\"\nmsgstr \"打开\"\n"));
    EXPECT_THAT(po, HasSubstr("msgctxt \"200\"\nmsgid \"Exit\"\nmsgstr \"\"\n"));
    const std::string tmx = catDocumentOfText(CatFormat::Tmx, text, infoFor(false));
    EXPECT_THAT(tmx, HasSubstr("<seg>Open</seg></tuv><tuv xml:lang=\"zh-CN\"><seg>打开</seg>"));
    EXPECT_EQ(tmx.find("Exit"), std::string::npos);
}

TEST(CatEntries, ARepeatedOffsetGetsItsOwnIdInAnyOrder) {
    for (const auto& [text, ids] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"\r\n5:a\r\na\r\n\r\n5:b\r\nb\r\n\r\n7:c\r\nc\r\n\r\n7:d\r\nd\r\n", {"5", "5-2", "7", "7-2"}},
             {"\r\n30:a\r\na\r\n\r\n20:b\r\nb\r\n\r\n30:c\r\nc\r\n\r\n020:d\r\nd\r\n", {"30", "20", "30-2", "020"}},
         }) {
        std::vector<std::string> found;
        for (const CatEntry& entry : readCatEntries(text)) found.push_back(entry.id);
        EXPECT_EQ(found, ids);
    }
}

TEST(CatMerge, TargetsThatChangeNothingLeaveTheEntryAndOthersAreTakenWhateverTheirState) {
    const std::string text =
        "\r\n1:One\r\nOne\r\n\r\n2:Two\r\nTwo\r\n\r\n3:Three\r\n\xC8\xFD\r\n\r\n4:Four\r\nFour\r\n"s;
    const std::string xliff =
        "<?xml version=\"1.0\"?><xliff version=\"1.2\"><file><body>"
        "<trans-unit id=\"1\"><source>One</source><target state=\"needs-translation\">一</target></trans-unit>"
        "<trans-unit id=\"2\"><source>Two</source><target state=\"translated\">Two</target></trans-unit>"
        "<trans-unit id=\"3\"><source>Three</source><target/></trans-unit>"
        "<trans-unit id=\"4\"><source>Four</source><alt-trans><target>五</target></alt-trans></trans-unit>"
        "</body></file></xliff>";
    const CatMerge fromXliff = mergeCatUnits(text, readDocument(CatFormat::Xliff, xliff), CatCodePage::Gbk);
    EXPECT_EQ(fromXliff.text,
              "\r\n1:One\r\n\xD2\xBB\r\n\r\n2:Two\r\nTwo\r\n\r\n3:Three\r\n\xC8\xFD\r\n\r\n4:Four\r\nFour\r\n"s);
    EXPECT_EQ(fromXliff.taken, 1);
    EXPECT_EQ(fromXliff.kept, 3);

    const std::string po =
        "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
        "#, fuzzy\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"一\"\n\n"
        "msgctxt \"2\"\nmsgid \"Two\"\nmsgstr \"\"\n\n"
        "msgctxt \"4\"\nmsgid \"Four\"\nmsgstr \"\"\n\"四\"\n\n"
        "#~ msgctxt \"9\"\n#~ msgid \"Gone\"\n#~ msgstr \"去\"\n";
    const CatMerge fromPo = mergeCatUnits(text, readDocument(CatFormat::Po, po), CatCodePage::Gbk);
    EXPECT_EQ(fromPo.text,
              "\r\n1:One\r\nOne\r\n\r\n2:Two\r\nTwo\r\n\r\n3:Three\r\n\xC8\xFD\r\n\r\n4:Four\r\n\xCB\xC4\r\n"s);
    EXPECT_THAT(fromPo.refusals, ::testing::IsEmpty());
}

TEST(CatReaders, RefuseWhatIsNoExchangeFileOfOurs) {
    const std::vector<std::pair<CatFormat, std::string>> cases = {
        {CatFormat::Xliff, "<xliff><file><body><trans-unit id=\"1\"><source>a</source></body></file></xliff>"},
        {CatFormat::Xliff, "<html/>"},
        {CatFormat::Xliff, "<!DOCTYPE x [<!ENTITY e \"boom\">]><xliff>&e;</xliff>"},
        {CatFormat::Xliff, "<xliff><file><body><trans-unit><source>a</source></trans-unit></body></file></xliff>"},
        {CatFormat::Xliff,
         "<xliff><file><body><trans-unit id=\"1\"><source>a<ph id=\"1\">{0}</ph></source>"
         "</trans-unit></body></file></xliff>"},
        {CatFormat::Po, "msgctxt \"1\"\nmsgid \"a\nmsgstr \"\"\n"},
        {CatFormat::Po, "msgctxt \"1\"\nmsgid \"a\\q\"\nmsgstr \"\"\n"},
        {CatFormat::Po, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=GBK\\n\"\n"},
        {CatFormat::Po, "msgctxt \"1\"\nmsgid \"\xD6\xD0\"\nmsgstr \"\"\n"},
        {CatFormat::Po, "msgctxt \"1\"\nmsgid \"a\"\n"},
    };
    for (const auto& [format, document] : cases) {
        std::vector<CatUnit> units;
        std::string error;
        EXPECT_FALSE(format == CatFormat::Po ? readPo(document, units, error) : readXliff(document, units, error))
            << document;
        EXPECT_FALSE(error.empty()) << document;
    }
}

TEST(XmlPullReader, GivesElementsAttributesAndTextWithReferencesResolved) {
    // (Wine's XmlLite makes a space of a reference to a TAB or a CR: the writers need none.)
    XmlPullReader reader(
        "<?xml version=\"1.0\"?><!-- c --><a xmlns=\"urn:a\" xmlns:p=\"urn:p\" x=\"1&amp;2\" "
        "y='&#x4E2D;'>t&lt;&#65;<b/><![CDATA[<c>]]></a>");
    std::vector<std::string> seen;
    for (XmlNode node; reader.next(node);) {
        switch (node.kind) {
            case XmlNode::Kind::StartElement:
                seen.push_back("<" + node.name);
                for (const auto& [key, value] : node.attributes) seen.push_back(key + "=" + value);
                break;
            case XmlNode::Kind::EndElement: seen.push_back("/" + node.name); break;
            case XmlNode::Kind::Text: seen.push_back("'" + node.text); break;
        }
    }
    EXPECT_FALSE(reader.failed()) << reader.error();
    EXPECT_THAT(seen, ::testing::ElementsAre("<a", "x=1&2", "y=中", "'t<A", "<b", "/b", "'<c>", "/a"));
    // Texts longer than the parser's pieces, and references and elements all along, come whole.
    std::string document = "<a>";
    std::vector<std::string> texts;
    for (int k = 0; k < 3000; ++k) {
        const std::string x(static_cast<std::size_t>(k * 37 % 700), 'x');
        const std::string y(k % 500 == 0 ? 150000 : 0, 'y');
        texts.push_back(x + "&<" + std::to_string(k) + y);
        document += "<t n=\"" + std::to_string(k) + "\">" + x + "&amp;&#60;" + std::to_string(k) + y + "</t>";
    }
    document += "</a>";
    std::vector<std::string> read;
    XmlPullReader large(document);
    for (XmlNode node; large.next(node);) {
        if (node.kind == XmlNode::Kind::Text) read.push_back(node.text);
        if (node.kind == XmlNode::Kind::StartElement && node.name == "t") {
            EXPECT_EQ(*node.attribute("n"), std::to_string(read.size()));
        }
    }
    EXPECT_FALSE(large.failed()) << large.error();
    EXPECT_EQ(read, texts);
    XmlPullReader broken("<a><b></a>");
    for (XmlNode node; broken.next(node);) {
    }
    EXPECT_TRUE(broken.failed());
}

// ---- the runs over files ----

CatExportRequest exportTo(const std::string& comparison, const std::string& output, const std::string& program = {}) {
    CatExportRequest request;
    request.comparisonPath = comparison;
    request.outputPath = output;
    request.programPath = program;
    return request;
}

CatImportRequest importFrom(const std::string& comparison, const std::string& exchange) {
    CatImportRequest request;
    request.comparisonPath = comparison;
    request.catPath = exchange;
    return request;
}

struct Files {
    testing::TempDir dir;
    std::string comparison = (dir / "demo.exe.a.txt").string();
};

TEST(CatRuns, ExportAndImportThroughTheFilesWithBackupsAndSummaries) {
    Files files;
    const std::string original = "\r\n4:Open\r\nOpen\r\n\r\n11:Save\r\nSave\r\n";
    writeBytes(files.comparison, original);
    RecordingRunHost host;
    for (const CatFormat format : {CatFormat::Xliff, CatFormat::Po}) {
        SCOPED_TRACE(std::string(catFormatName(format)));
        const std::string exported = derivedCatPath(files.comparison, format);
        EXPECT_EQ(exported, (files.dir / (format == CatFormat::Xliff ? "demo.exe.a.xlf" : "demo.exe.a.po")).string());
        ASSERT_TRUE(comparisonToCat(format, exportTo(files.comparison, exported), host).completed)
            << host.messages.back();
        EXPECT_THAT(host.messages.back(), HasSubstr("格式完毕，共用时： "));
        std::string document = readBytes(exported);
        const std::string from =
            format == CatFormat::Xliff ? "needs-translation\">Save<" : "msgstr \"\"\n\nmsgctxt \"11\"";
        const std::size_t at = document.find(format == CatFormat::Xliff ? from : "msgid \"Save\"\nmsgstr \"\"");
        ASSERT_NE(at, std::string::npos);
        if (format == CatFormat::Xliff)
            document.replace(at, from.size(), "needs-translation\">保存<");
        else
            document.replace(at, std::string_view("msgid \"Save\"\nmsgstr \"\"").size(),
                             "msgid \"Save\"\nmsgstr \"保存\"");
        writeBytes(exported, document);
        const RunOutcome imported = catToComparison(format, importFrom(files.comparison, exported), host);
        ASSERT_TRUE(imported.completed) << host.messages.back();
        EXPECT_EQ(imported.counts.catTranslationsTaken, 1);
        EXPECT_EQ(imported.counts.catEntriesKept, 1);
        EXPECT_EQ(readBytes(files.comparison), "\r\n4:Open\r\nOpen\r\n\r\n11:Save\r\n\xB1\xA3\xB4\xE6\r\n"s);
        EXPECT_EQ(readBytes(files.comparison + ".BAK"), original);
        writeBytes(files.comparison, original);
        // Exported again over a file that holds a translation: that file is kept.
        ASSERT_TRUE(comparisonToCat(format, exportTo(files.comparison, exported), host).completed);
        EXPECT_EQ(readBytes(exported + ".BAK"), document);
    }
}

TEST(CatRuns, EveryRefusalStopsNamingTheUnitAndWritesNothing) {
    struct Case {
        std::string name, from, to, named;
    };
    const std::vector<Case> cases = {
        {"unknown id", "id=\"11\"", "id=\"12\"", "“12”"},
        {"source changed", "<source>Save</source>", "<source>Save all</source>", "“11”"},
        {"no GBK form", "needs-translation\">Save<", "needs-translation\">ก<", "“11”：译文中的字符“ก”"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        const std::string original = "\r\n4:Open\r\nOpen\r\n\r\n11:Save\r\nSave\r\n";
        writeBytes(files.comparison, original);
        const std::string xliff = (files.dir / "demo.xlf").string();
        RecordingRunHost host;
        ASSERT_TRUE(comparisonToCat(CatFormat::Xliff, exportTo(files.comparison, xliff), host).completed);
        std::string document = readBytes(xliff);
        document.replace(document.find(c.from), c.from.size(), c.to);
        // A translation elsewhere in the file is not taken either.
        document.replace(document.find("needs-translation\">Open<"), 24, "needs-translation\">打开<");
        writeBytes(xliff, document);
        const RunOutcome outcome = catToComparison(CatFormat::Xliff, importFrom(files.comparison, xliff), host);
        EXPECT_EQ(outcome.stopReason, StopReason::InvalidContent);
        EXPECT_THAT(host.messages.back(), HasSubstr(c.named));
        EXPECT_EQ(outcome.counts.catUnitsRefused, 1);
        EXPECT_EQ(readBytes(files.comparison), original);
        EXPECT_FALSE(std::filesystem::exists(files.comparison + ".BAK"));
    }
}

// The room of every entry as the check's report gives it.
std::map<std::string, std::string> checkRooms(const std::string& program, const std::string& comparison) {
    WriteBackOptions options;
    options.programPath = program;
    options.comparisonPath = comparison;
    options.method = writeBackSettingsForComparisonPath(comparison).method;
    RecordingRunHost host;
    EXPECT_TRUE(runCheck(options, host).completed) << host.messages.back();
    const std::string report = readBytes(pathFromUtf8(checkReportPath(comparison)));
    std::map<std::string, std::string> rooms;
    std::string offset;
    for (std::size_t at = 0; at < report.size();) {
        std::size_t end = report.find("\r\n", at);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(at, end - at);
        const std::size_t digits = line.find_first_not_of("0123456789");
        if (digits > 0 && digits != std::string::npos && line[digits] == ':') offset = line.substr(0, digits);
        if (line.starts_with("可用 ") && !offset.empty())
            rooms[offset] = line.substr(std::string_view("可用 ").size(), line.find(' ', 7) - 7);
        at = end + 2;
    }
    return rooms;
}

TEST(CatRuns, TheRoomOfEveryUnitIsTheChecksFigure) {
    testing::TempDir dir;
    const std::string program = (dir / "demo.exe").string();
    std::filesystem::copy_file(std::string(VARNEL_FIXTURES_DIR) + "/strings_demo.exe", program);
    for (const std::string mode : {"ascii-va", "unicode-va"}) {
        SCOPED_TRACE(mode);
        const std::string comparison = program + (mode == "ascii-va" ? ".a.txt" : ".u.txt");
        ASSERT_EQ(testing::runVarnel({"extract", program, comparison, "--mode", mode, "--gbk", "--english"}).exitStatus,
                  0);
        const std::string original = readBytes(comparison);
        const std::string xliff = (dir / "demo.xlf").string();
        CatExportRequest request = exportTo(comparison, xliff, program);
        request.describeEntry = [](const CatEntry& entry) { return "entry " + entry.id; };
        RecordingRunHost host;
        ASSERT_TRUE(comparisonToCat(CatFormat::Xliff, request, host).completed) << host.messages.back();
        const std::vector<CatUnit> units = readDocument(CatFormat::Xliff, readBytes(xliff));
        const std::string document = readBytes(xliff);

        // Every entry translated, so that the check reports them all.
        writeBytes(comparison, testing::translatedComparison(original));
        const std::map<std::string, std::string> rooms = checkRooms(program, comparison);
        ASSERT_EQ(rooms.size(), units.size());
        for (const auto& [offset, room] : rooms) {
            const std::size_t unit = document.find("<trans-unit id=\"" + offset + "\"");
            ASSERT_NE(unit, std::string::npos) << offset;
            const std::size_t end = document.find('>', unit);
            EXPECT_THAT(document.substr(unit, end - unit), HasSubstr(" maxbytes=\"" + room + "\"")) << offset;
            const auto bytes = std::stoull(room);
            const std::string width = std::to_string(mode == "ascii-va" ? bytes / 2 : (bytes - 2) / 2);
            EXPECT_THAT(document.substr(unit, end - unit), HasSubstr(" maxwidth=\"" + width + "\" size-unit=\"char\""));
        }
        EXPECT_THAT(document, HasSubstr("<note from=\"varnel-assistant\">可用 "));
        EXPECT_THAT(document, HasSubstr("个字符时一定放得下。 entry " + rooms.begin()->first + "</note>"));
        writeBytes(comparison, original);
    }
}

}  // namespace
}  // namespace varnel
