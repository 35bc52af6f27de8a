#include "extraction/unicode_all_scanner.hpp"

#include <gtest/gtest.h>

#include <random>

#include "extraction/qualification.hpp"
#include "extraction/reference/unicode_walk.hpp"
#include "extraction/scan_test_support.hpp"
#include "extraction/scanners.hpp"

namespace varnel {
namespace {

using testing::bytes;
using testing::Entry;
using testing::runScan;
using testing::utf16le;
using Entries = std::vector<Entry>;

// The default minimum of 1 keeps length filtering out of cases that are not about it: the one-unit
// string "A" below is found with 1 and dropped with 2.
ExtractionOptions english(int minLength = 1) { return testing::englishOptions(SearchMode::UnicodeAll, minLength); }
ExtractionOptions gbk(int minLength = 1) {
    return testing::mixedOptions(SearchMode::UnicodeAll, EncodingClass::Gbk, minLength);
}

TEST(ConvertUnicodeCandidate, KeepsTheTrailingRunOfConvertibleUnits) {
    struct Case {
        const char* name;
        std::string candidate;
        TextScope scope;
        std::string text;          // empty: no entry
        std::uint64_t startShift;  // how far the start moves on success
    };
    // Traced for the junk unit: 01 02 41 00 42 00 fails at bytes 0 and 1, since neither 01 02 nor
    // 02 41 converts, then reads "A" at byte 2 and "B" at byte 4. The run is the last 4 of 6
    // bytes, so the start moves by 2. In the 0x5C case the first character's trail byte would
    // equal a backslash; the expected text holds 08 in its place, while the real backslash after
    // it stays.
    const Case cases[] = {
        {"ASCII units", utf16le("Hello"), TextScope::EnglishOnly, "Hello", 0},
        {"ASCII units, mixed scope", utf16le("Hello"), TextScope::Mixed, "Hello", 0},
        {"junk unit before the run", bytes({0x01, 0x02}) + utf16le("AB"), TextScope::EnglishOnly, "AB", 2},
        {"junk byte shifts the alignment", bytes({0x7F}) + utf16le("AB"), TextScope::EnglishOnly, "AB", 1},
        {"odd byte left over", utf16le("AB") + bytes({0x41}), TextScope::EnglishOnly, "", 0},
        {"odd zero byte dropped", bytes({0x2D, 0x4E, 0x87, 0x65, 0x00}), TextScope::Mixed, "\xD6\xD0\xCE\xC4", 0},
        {"odd non-zero byte", bytes({0x2D, 0x4E, 0x87, 0x65, 0x41}), TextScope::Mixed, "", 0},
        {"CJK only in mixed scope", bytes({0x2D, 0x4E}), TextScope::EnglishOnly, "", 0},
        {"ASCII after CJK", bytes({0x2D, 0x4E}) + utf16le("A"), TextScope::EnglishOnly, "A", 2},
        {"trail byte 0x5C protected", bytes({0x1E, 0x66}) + utf16le("\\"), TextScope::Mixed, "\x95\x08\\", 0},
        // U+0001 converts to one byte, and so does U+2100 that the walk meets one byte further on.
        {"unconvertible unit restarts the run", utf16le("x") + bytes({0x01, 0x00}) + utf16le("!!"), TextScope::Mixed,
         "!!", 4},
        {"empty", "", TextScope::Mixed, "", 0},
        {"single byte", bytes({0x41}), TextScope::Mixed, "", 0},
    };
    for (const Case& c : cases) {
        ExtractionOptions options = c.scope == TextScope::Mixed ? gbk() : english();
        // A start other than 0 shows that the function adds to the value it is given instead of
        // overwriting it.
        std::uint64_t start = 1000;
        EXPECT_EQ(convertUnicodeCandidate(c.candidate, start, options), c.text) << c.name;
        // A candidate that yields no text must leave the start as it was, even where the walk had
        // moved on before it failed.
        EXPECT_EQ(start, c.text.empty() ? 1000 : 1000 + c.startShift) << c.name;
    }
}

TEST(UnicodeAllScanner, FindsStringsEndingAtAPairOfZeroBytes) {
    struct Case {
        const char* name;
        std::string program;
        ExtractionOptions options;
        Entries expected;
    };
    // The first zero pair is at bytes 9 and 10, because byte 9 is the high byte of "o". Cutting
    // there would leave 9 bytes, an odd count. Byte 11 is zero too, so the candidate takes one
    // byte more and holds the 10 bytes of "Hello".
    const std::string hello = utf16le("Hello") + bytes({0x00, 0x00, 0x41});
    // Here the first zero byte, at 1, already begins a pair. The mixed scope still starts its
    // candidate at byte 0, while the English scope wants a non-zero byte after that first zero and
    // moves on, so the same bytes give "A" in one scope and nothing in the other.
    const std::string singleUnit = bytes({0x41, 0x00, 0x00, 0x00, 0x42, 0x43});
    // The lone byte 01 is a candidate that gives no text. The next one starts at 3, and its pair
    // is at 7 and 8. As byte 9 is also zero, the candidate has 5 bytes, and the odd zero at its
    // end is dropped in the mixed scope.
    const std::string cjk = bytes({0x01, 0x00, 0x00, 0x2D, 0x4E, 0x87, 0x65, 0x00, 0x00, 0x00, 0x00});
    const Case cases[] = {
        {"string at offset 0, english", hello, english(), {{0, "Hello"}}},
        {"string at offset 0, mixed", hello, gbk(), {{0, "Hello"}}},
        {"single unit, mixed", singleUnit, gbk(), {{0, "A"}}},
        {"single unit, minimum length 2", singleUnit, gbk(2), {}},
        {"single unit, english: no candidate", singleUnit, english(), {}},
        {"two CJK units and a long terminator", cjk, gbk(), {{3, "\xD6\xD0\xCE\xC4"}}},
        {"junk before the string", bytes({0x7F, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00}), english(), {{1, "AB"}}},
        {"only zero byte is the last", bytes({0x41, 0x42, 0x43, 0x00}), english(), {}},
        {"only zero byte is the last, mixed", bytes({0x41, 0x42, 0x43, 0x00}), gbk(), {}},
        {"no terminator before the end", bytes({0x00, 0x00}) + utf16le("Open"), gbk(), {}},
        {"two strings",
         bytes({0x00, 0x00}) + utf16le("One") + bytes({0x00, 0x00, 0x00, 0x00}) + utf16le("Two") + bytes({0x00, 0x00}),
         english(),
         {{2, "One"}, {12, "Two"}}},
        {"empty file", "", english(), {}},
        {"zeros only", std::string(100, '\0'), gbk(), {}},
    };
    for (const Case& c : cases) {
        const auto result = runScan(c.program, c.options);
        EXPECT_EQ(result.entries, c.expected) << c.name;
        EXPECT_THAT(result.outcome.message, testing::IsCompletionMessage("UniCode")) << c.name;
    }
}

TEST(UnicodeAllScanner, StepsTheProgressBarAtMostOncePerCandidate) {
    // 3 blocks of 'A' bytes with zero pairs (candidate ends) at the given places.
    struct Case {
        std::vector<std::size_t> pairs;
        std::vector<std::int64_t> positions;  // the last two: the maximum at the end, the run frame's reset
    };
    // The thresholds lie at 4096 and 8192. The pair at 100 is before the first, 5000 passes it and
    // gives step 1, 5100 passes nothing new, and 9000 passes the second and gives step 2. With
    // 9000 alone, both thresholds are passed by one candidate, which still makes a single step.
    const Case cases[] = {
        {{100, 5000, 5100, 9000}, {1, 2, 3, 0}},
        {{9000}, {1, 3, 0}},  // one candidate across two thresholds: one step
        {{}, {3, 0}},
    };
    for (const Case& c : cases) {
        std::string program(3 * 4096, 'A');
        for (const std::size_t pair : c.pairs) program[pair] = program[pair + 1] = '\0';
        // The mixed scope is needed because 'A' bytes run straight into each zero pair; the
        // English scope would form no candidate there.
        const auto result = runScan(program, gbk());
        EXPECT_EQ(result.host.maximums, (std::vector<std::int64_t>{3}));
        EXPECT_EQ(result.host.positions, c.positions);
    }
}

// ---- the scanner against a plain, literal walk over the whole file ----

// The plain twin's comparison file: the rule walked over the whole file.
std::string literalScan(std::string_view image, const ExtractionOptions& options) {
    EntryBuffer entries;
    reference::walkUnicodeAll(image, options, entries);
    return std::string(entries.bytes());
}

std::string randomPieces(std::mt19937& random, std::size_t length) {
    const std::string pieces[] = {utf16le("Open"),     utf16le("A"),        bytes({0x2D, 0x4E, 0x87, 0x65}),
                                  bytes({0x1E, 0x66}), bytes({0x00, 0xD8}), bytes({0x41, 0x00, 0x00, 0x4E})};
    std::string file;
    while (file.size() < length) {
        // Half of the draws append a whole piece. The others add one to four zeros, which may end
        // a candidate, or one random byte, which shifts the alignment of what follows.
        switch (random() % 4) {
            case 0: file.append(1 + random() % 4, '\0'); break;
            case 1: file.push_back(static_cast<char>(random())); break;
            default: file += pieces[random() % std::size(pieces)];
        }
    }
    file.resize(length);
    return file;
}

// The fast conversion of `candidate` against the literal walk, in the scope and class that
// `round` picks.
void expectLiteralWalkResult(const std::string& candidate, int round) {
    ExtractionOptions options = round % 2 ? english() : gbk();
    if (round % 3 == 0) options.multiByteClass = EncodingClass::Big5;
    std::uint64_t fastStart = 7;
    std::uint64_t literalStart = 7;
    ASSERT_EQ(convertUnicodeCandidate(candidate, fastStart, options),
              reference::convertUnicodeCandidatePlainly(candidate, literalStart, options))
        << "round " << round;
    ASSERT_EQ(fastStart, literalStart) << "round " << round;
}

TEST(ConvertUnicodeCandidate, GivesWhatTheLiteralWalkGivesOnRandomCandidates) {
    std::mt19937 random(17);
    for (int round = 0; round < 400; ++round) {
        const std::string candidate = randomPieces(random, random() % 40);
        ASSERT_NO_FATAL_FAILURE(expectLiteralWalkResult(candidate, round));
    }
}

// Long candidates made mostly of units that convert at either alignment (ASCII letters from N
// on, CJK), so that the final run and the stretches before it are long.
TEST(ConvertUnicodeCandidate, GivesWhatTheLiteralWalkGivesOnLongRandomCandidates) {
    std::mt19937 random(23);
    // Read one byte late, "Op" (4F 00 70 00) contains 00 70, which is U+7000, a CJK unit. A walk
    // at the wrong alignment can therefore go on for long before the single byte 01 or the
    // surrogate U+D800 interrupts it.
    const std::string pieces[] = {
        utf16le("Open"),     utf16le("top"),      utf16le("a b"), bytes({0x2D, 0x4E, 0x87, 0x65}),
        bytes({0x4E, 0x2D}), bytes({0x00, 0xD8}), bytes({0x01})};
    for (int round = 0; round < 5000; ++round) {
        std::string candidate;
        const std::size_t length = random() % 200;
        while (candidate.size() < length) candidate += pieces[random() % std::size(pieces)];
        // The extra zero exercises the odd byte at the end, which the two scopes treat
        // differently.
        if (random() % 2) candidate.push_back('\0');
        ASSERT_NO_FATAL_FAILURE(expectLiteralWalkResult(candidate, round));
    }
}

// The comparison file of the tuned scan that reads the file through a window of the given size
// and cuts it into pieces of `pieceSize` bytes, or of the plain twin (`window` 0); the progress
// positions go to `positions`.
std::string scanWithWindow(std::string_view program, ExtractionOptions options, std::size_t window,
                           std::uint64_t pieceSize = defaultPieceSize, std::vector<std::int64_t>* positions = nullptr) {
    testing::TempDir dir;
    testing::writeBytes(dir / "program.exe", program);
    options.programPath = (dir / "program.exe").string();
    std::optional<LockedOutputFile> output = LockedOutputFile::createLocked(dir / "program.u.txt");
    ComparisonWriter writer(std::move(*output));
    testing::ProgressLog host;
    EXPECT_TRUE(window == 0 ? scanUnicodeAllPlainly(options, writer, host)
                            : scanUnicodeAllTuned(options, writer, host, window, pieceSize));
    EXPECT_TRUE(writer.finish());
    if (positions) *positions = host.positions;
    return testing::readBytes(dir / "program.u.txt");
}

TEST(UnicodeAllScanner, GivesWhatTheLiteralWalkGivesOnRandomFilesWhateverTheWindowSize) {
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        const std::string file = randomPieces(random, random() % 400);
        ExtractionOptions options = random() % 2 ? english() : gbk();
        if (random() % 3 == 0) options.multiByteClass = EncodingClass::Big5;
        // Half of the windows are 1 to 8 bytes, so that units, zero pairs and the third zero byte
        // fall across window edges.
        const std::size_t window = random() % 2 ? 1 + random() % 8 : 1 + random() % 512;
        ASSERT_EQ(scanWithWindow(file, options, window), literalScan(file, options))
            << "round " << round << ", window " << window;
    }
}

// Files of a few hundred KiB: the zero bytes are searched in stretches of the window, and
// candidates and skipped runs cross their edges.
TEST(UnicodeAllScanner, GivesWhatTheLiteralWalkGivesOnLargeRandomFiles) {
    std::mt19937 random(29);
    for (int round = 0; round < 8; ++round) {
        std::string file = randomPieces(random, 100000 + random() % 300000);
        // Searches that cross several stretches: long runs without a zero byte, and of zeros.
        file.insert(random() % file.size(), utf16le(std::string(20000, 'x')));
        // The 'y' run holds no zero byte at all, whereas the 'x' string above has one in every
        // second byte but no pair inside it, so the two lead different searches over a long
        // distance.
        file.insert(random() % file.size(), std::string(40000, 'y'));
        file.insert(random() % file.size(), std::string(40000, '\0'));
        ExtractionOptions options = round % 2 ? english() : gbk();
        if (round % 4 == 2) options.multiByteClass = EncodingClass::Big5;
        // The first four rounds use a window of 1 MiB, larger than the longest file of about
        // 520,000 bytes; the others use windows that the file exceeds.
        const std::size_t window = round < 4 ? std::size_t{1} << 20 : 1000 + random() % 70000;
        ASSERT_EQ(scanWithWindow(file, options, window), literalScan(file, options))
            << "round " << round << ", window " << window;
    }
}

// Pieces start after four zero bytes found from their nominal start; candidates and skipped
// stretches reach over many of them, and pieces may be empty. Whatever the cut, the entries and
// the progress steps (one per candidate end past each 4096 bytes) are those of one scan, and of
// the plain twin.
TEST(UnicodeAllScanner, PiecesOnSeveralThreadsGiveTheEntriesAndStepsOfOneScan) {
    std::mt19937 random(31);
    for (int round = 0; round < 24; ++round) {
        std::string file = randomPieces(random, round < 16 ? 2000 + random() % 6000 : 200000 + random() % 200000);
        if (round % 3 == 0) file.insert(random() % file.size(), utf16le(std::string(5000 + random() % 20000, 'x')));
        if (round % 5 == 0) file.insert(random() % file.size(), std::string(5000, '\0'));
        ExtractionOptions options = round % 2 ? english() : gbk();
        if (round % 4 == 2) options.multiByteClass = EncodingClass::Gb2312Extended;
        if (round % 4 == 3) options.multiByteClass = EncodingClass::Big5;
        std::vector<std::int64_t> wholePositions;
        const std::string whole = scanWithWindow(file, options, 4096, std::uint64_t{1} << 40, &wholePositions);
        ASSERT_EQ(whole, literalScan(file, options)) << "round " << round;
        std::vector<std::int64_t> plainPositions;
        EXPECT_EQ(scanWithWindow(file, options, 0, 0, &plainPositions), whole) << "round " << round;
        EXPECT_EQ(plainPositions, wholePositions) << "round " << round;
        const std::uint64_t pieceSize = round < 16 ? 1 + random() % 300 : 1000 + random() % 60000;
        std::vector<std::int64_t> positions;
        EXPECT_EQ(scanWithWindow(file, options, 1 + random() % 5000, pieceSize, &positions), whole)
            << "round " << round << ", piece " << pieceSize;
        EXPECT_EQ(positions, wholePositions) << "round " << round << ", piece " << pieceSize;
    }
}

}  // namespace
}  // namespace varnel
