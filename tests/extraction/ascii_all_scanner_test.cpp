#include "extraction/ascii_all_scanner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "extraction/qualification.hpp"
#include "extraction/reference/ascii_walk.hpp"
#include "extraction/scan_test_support.hpp"
#include "extraction/scanners.hpp"

namespace varnel {
namespace {

using testing::bytes;
using testing::runScan;

ExtractionOptions allOptions(TextScope scope = TextScope::EnglishOnly, EncodingClass cls = EncodingClass::PureEnglish,
                             int minLength = 1) {
    ExtractionOptions options;
    options.searchMode = SearchMode::AsciiAll;
    options.nonVaMode = true;
    options.textScope = scope;
    options.multiByteClass = cls;
    options.minLength = minLength;
    return options;
}

std::string entry(std::uint64_t offset, const std::string& escaped) {
    return formatComparisonEntry(std::to_string(offset), escaped);
}

// The plain twin's comparison file: the rule walked over the whole file.
std::string referenceScan(const std::string& file, const ExtractionOptions& options) {
    EntryBuffer entries;
    reference::walkAsciiAll(file, options, entries);
    return std::string(entries.bytes());
}

// The comparison file and the progress calls of the tuned scan that cuts the file into pieces of
// `pieceSize` bytes (a size past the file's: one piece, on the calling thread alone), or of the
// plain twin (`pieceSize` 0).
struct PieceScan {
    std::string comparison;
    std::vector<std::int64_t> positions;
    int eventsProcessed = 0;
};
PieceScan scanInPieces(const std::string& file, ExtractionOptions options, std::uint64_t pieceSize) {
    testing::TempDir dir;
    testing::writeBytes(dir / "program.exe", file);
    options.programPath = (dir / "program.exe").string();
    std::optional<InputFile> program = InputFile::open(dir / "program.exe");
    std::optional<LockedOutputFile> output = LockedOutputFile::createLocked(dir / "program.txt");
    ComparisonWriter writer(std::move(*output));
    testing::ProgressLog host;
    EXPECT_TRUE(pieceSize == 0 ? scanAsciiAllPlainly(options, *program, writer, host)
                               : scanAsciiAllTuned(options, *program, writer, host, pieceSize));
    EXPECT_TRUE(writer.finish());
    return {testing::readBytes(dir / "program.txt"), host.positions, host.eventsProcessed};
}

TEST(ScanAsciiAll, EdgeCases) {
    struct Case {
        const char* name;
        std::string file;
        ExtractionOptions options;
        std::string expected;
    };
    const std::string longString(9000, 'x');
    std::string acrossBlocks = std::string(1000, '\x01') + longString + '\0';
    std::string startsAtBlockEnd = std::string(4095, '\x01') + "abc" + '\0';
    std::string pairAcrossBlocks = std::string(4094, '\x01') + "A" + bytes({0x95, 0x5C}) + "B" + '\0';
    const Case cases[] = {
        {"empty file", "", allOptions(), ""},
        {"offset 0", std::string("Hello\0", 6), allOptions(), entry(0, "Hello")},
        {"string running to the end is dropped", std::string("Hi\0tail", 7), allOptions(), entry(0, "Hi")},
        {"same with a zero appended", std::string("Hi\0tail\0", 8), allOptions(), entry(0, "Hi") + entry(3, "tail")},
        {"trailing run only", bytes({0x61, 0x62, 0x63, 0x7F, 0x64, 0x65, 0x00}),
         allOptions(TextScope::EnglishOnly, EncodingClass::PureEnglish, 2), entry(4, "de")},
        {"escapes", std::string("a\\b\tc\r\n\0", 8), allOptions(), entry(0, "a\\\\b\\tc\\r\\n")},
        {"zeros only", std::string(4096, '\0'), allOptions(), ""},
        // Shorter than one vector load, so the byte-by-byte tail starts at the file's first byte.
        {"short file starting with a zero", std::string("\0Hi\0", 4), allOptions(), entry(1, "Hi")},
        {"a single zero", std::string(1, '\0'), allOptions(), ""},
        {"short Mixed file starting with a zero", std::string("\0\xB0\xA1\0", 4),
         allOptions(TextScope::Mixed, EncodingClass::Gbk), entry(1, bytes({0xB0, 0xA1}))},
        {"9000 bytes across two boundaries", acrossBlocks, allOptions(), entry(1000, longString)},
        {"first byte is a block's last", startsAtBlockEnd, allOptions(), entry(4095, "abc")},
        {"pair across a block boundary, 0x5C trail written once", pairAcrossBlocks,
         allOptions(TextScope::Mixed, EncodingClass::Gbk), entry(4094, "A" + bytes({0x95, 0x5C}) + "B")},
        {"lead byte before the zero breaks the run", bytes({0x41, 0xB0, 0x00}),
         allOptions(TextScope::Mixed, EncodingClass::Gbk), ""},
        {"GBK pair with a real backslash", bytes({0x95, 0x5C, 0x5C, 0x00}),
         allOptions(TextScope::Mixed, EncodingClass::Gbk), entry(0, bytes({0x95, 0x5C, 0x5C, 0x5C}))},
        {"pairing depends on where the walk starts", bytes({0x01, 0xA1, 0xB0, 0xA1, 0x00}),
         allOptions(TextScope::Mixed, EncodingClass::Gb2312Extended), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(runScan(c.file, c.options).comparison, c.expected) << c.name;
}

TEST(ScanAsciiAll, ProgressCountsBlocksOf4096) {
    const testing::ScanResult result = runScan(std::string(3 * 4096 + 1, 'a'), allOptions());
    ASSERT_FALSE(result.host.maximums.empty());
    EXPECT_EQ(result.host.maximums.front(), 4);
    EXPECT_GT(result.host.eventsProcessed, 0);
}

// Random files built to stress the walk: runs of text, double-byte characters of every class,
// backslashes, zero runs and junk, at sizes that put strings across the 4096-byte boundaries and
// across the scanner's larger read chunks.
std::string randomFile(std::mt19937& random, std::size_t size) {
    static const unsigned char alphabet[] = {0x00, 0x00, 0x00, 0x01, 0x09, 0x0A, 0x0D, 0x20, 0x41, 0x5C, 0x61, 0x7E,
                                             0x7F, 0x80, 0x81, 0x95, 0xA0, 0xA1, 0xA4, 0xB0, 0xD7, 0xFA, 0xFE, 0xFF};
    std::string file;
    file.reserve(size);
    while (file.size() < size) {
        const auto kind = random() % 10;
        if (kind < 6) {
            file.push_back(static_cast<char>(alphabet[random() % sizeof alphabet]));
        } else if (kind < 8) {
            file.append(random() % 40, static_cast<char>('a' + random() % 26));
        } else if (kind < 9) {
            for (auto n = random() % 12; n > 0; --n) {
                file.push_back(static_cast<char>(0xA1 + random() % 0x57));
                file.push_back(static_cast<char>(0x40 + random() % 0xBF));
            }
        } else {
            file.push_back(static_cast<char>(random()));
        }
    }
    file.resize(size);
    return file;
}

TEST(ScanAsciiAll, MatchesTheWholeFileReferenceOnRandomFiles) {
    std::mt19937 random(20261213);
    const std::pair<TextScope, EncodingClass> classes[] = {
        {TextScope::EnglishOnly, EncodingClass::PureEnglish},
        {TextScope::Mixed, EncodingClass::Gb2312Extended},
        {TextScope::Mixed, EncodingClass::Gbk},
        {TextScope::Mixed, EncodingClass::Big5},
    };
    const std::size_t sizes[] = {1, 4095, 4096, 4097, 12289, 70000, (1u << 20) + 4099};
    for (const std::size_t size : sizes) {
        const std::string file = randomFile(random, size);
        for (const auto& [scope, cls] : classes) {
            ExtractionOptions options = allOptions(scope, cls, 1 + static_cast<int>(random() % 3));
            options.filterGarbage = random() % 2;
            options.escapeQuotes = random() % 2;
            EXPECT_EQ(scanInPieces(file, options, std::uint64_t{1} << 40).comparison, referenceScan(file, options))
                << "size " << size << " class " << int(cls);
        }
    }
}

TEST(ScanAsciiAll, LongTextWithoutZerosAcrossReadChunks) {
    // A 3 MB string has no zero inside any read chunk; it is still one entry at its start.
    std::string file = std::string(5, '\x02') + std::string(3 << 20, 'q') + '\0';
    for (const auto& [scope, cls] : {std::pair{TextScope::EnglishOnly, EncodingClass::PureEnglish},
                                     std::pair{TextScope::Mixed, EncodingClass::Gbk}}) {
        const ExtractionOptions options = allOptions(scope, cls);
        EXPECT_EQ(scanInPieces(file, options, std::uint64_t{1} << 40).comparison, referenceScan(file, options));
    }
}

// Pieces start after a zero byte found from their nominal start; a run may reach over many of
// them (no zero for a long way), and pieces may be empty. Whatever the cut, the entries and the
// progress steps are those of one scan from the start, and of the plain twin.
TEST(ScanAsciiAll, PiecesOnSeveralThreadsGiveTheEntriesAndStepsOfOneScan) {
    std::mt19937 random(20261214);
    const std::pair<TextScope, EncodingClass> classes[] = {
        {TextScope::EnglishOnly, EncodingClass::PureEnglish},
        {TextScope::Mixed, EncodingClass::Gb2312Extended},
        {TextScope::Mixed, EncodingClass::Gbk},
        {TextScope::Mixed, EncodingClass::Big5},
    };
    struct Case {
        std::string file;
        std::vector<std::uint64_t> pieceSizes;
    };
    std::string zeroFree = randomFile(random, 300000);
    zeroFree.insert(100000, std::string(150000, 'q'));
    const Case cases[] = {
        {randomFile(random, 5000), {1, 2, 7, 64, 4096}},
        {std::string(9000, '\0'), {1, 100}},
        {std::string(9000, 'a') + '\0', {1, 100}},
        {zeroFree, {1000, 4096, 65536}},
        {randomFile(random, (std::size_t{3} << 20) + 4099), {65536, 1 << 20, (1 << 20) + 1}},
    };
    for (const Case& c : cases) {
        for (const auto& [scope, cls] : classes) {
            ExtractionOptions options = allOptions(scope, cls, 1 + static_cast<int>(random() % 3));
            options.escapeQuotes = random() % 2;
            const PieceScan whole = scanInPieces(c.file, options, std::uint64_t{1} << 40);
            ASSERT_EQ(whole.comparison, referenceScan(c.file, options));
            const PieceScan plainly = scanInPieces(c.file, options, 0);
            EXPECT_EQ(plainly.comparison, whole.comparison);
            EXPECT_EQ(plainly.positions, whole.positions);
            EXPECT_EQ(plainly.eventsProcessed, whole.eventsProcessed);
            for (const std::uint64_t pieceSize : c.pieceSizes) {
                const PieceScan pieces = scanInPieces(c.file, options, pieceSize);
                EXPECT_EQ(pieces.comparison, whole.comparison) << "size " << c.file.size() << " piece " << pieceSize;
                EXPECT_EQ(pieces.positions, whole.positions) << "size " << c.file.size() << " piece " << pieceSize;
                EXPECT_EQ(pieces.eventsProcessed, whole.eventsProcessed);
            }
        }
    }
}

// Run ends right at a read chunk's edge: a run carried over it that the chunk's first byte ends
// with a zero, or goes on for one byte more; and a run of one byte just after the edge. Chunks are
// 1 MiB for a file read in one piece and 256 KiB within the pieces of a larger one.
TEST(ScanAsciiAll, RunsEndingAtAReadChunkEdge) {
    // "|" marks the edge and "_" a zero byte.
    for (const std::size_t edge : {std::size_t{1} << 20, std::size_t{1} << 18}) {
        for (const std::string around : {"abc|_", "a|b_", "|a_", "a|_", "_|a_", "|_"}) {
            const std::size_t bar = around.find('|');
            std::string text = around.substr(0, bar) + around.substr(bar + 1);
            std::replace(text.begin(), text.end(), '_', '\0');
            std::string file(edge + 4096, '\x01');
            file.replace(edge - bar, text.size(), text);
            for (const int minLength : {1, 2}) {
                const ExtractionOptions options =
                    allOptions(TextScope::EnglishOnly, EncodingClass::PureEnglish, minLength);
                const std::string expected = referenceScan(file, options);
                EXPECT_EQ(scanInPieces(file, options, std::uint64_t{1} << 40).comparison, expected)
                    << around << " at " << edge << ", one piece, min " << minLength;
                EXPECT_EQ(scanInPieces(file, options, std::uint64_t{1} << 20).comparison, expected)
                    << around << " at " << edge << ", pieces, min " << minLength;
            }
        }
    }
}

TEST(ExtractTrailingRun, MovesTheOffsetAndProtectsTrailBytes) {
    std::string segment =
        "\x01"
        "ab" +
        bytes({0x95, 0x5C});
    std::uint64_t offset = 100;
    const std::string_view run = extractTrailingRun(segment, offset, allOptions(TextScope::Mixed, EncodingClass::Gbk));
    EXPECT_EQ(run, "ab" + bytes({0x95, 0x08}));
    EXPECT_EQ(offset, 101u);
    std::string notQualifying = "ab\x7f";
    offset = 5;
    EXPECT_TRUE(extractTrailingRun(notQualifying, offset, allOptions()).empty());
    EXPECT_EQ(offset, 5u);
}

}  // namespace
}  // namespace varnel
