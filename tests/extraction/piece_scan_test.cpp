/*
 * Checks two parts of piece scanning: the threaded run that scans numbered pieces and hands them
 * over in order, and the search for a position just after a run of zero bytes. The run is driven
 * with 1, 2 and 4 threads through a scan callback that fills a piece and a take callback that
 * reads it and decides whether to go on. The search works on a real file in a temporary directory,
 * with its zero runs at known offsets.
 */
#include "extraction/piece_scan.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace varnel {
namespace {

struct Piece {
    // All ones is no piece number in a run of 100, so a piece taken before its scan filled it
    // fails the comparison with k.
    std::uint64_t scanned = ~std::uint64_t{0};
};

// Pieces are taken in order on the calling thread, each holding what its scan put there,
// whatever the number of threads; a take that says stop ends the run early.
TEST(ScanPiecesInOrder, TakesEveryPieceInOrderAndStopsWhenTold) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
        std::vector<std::uint64_t> taken;
        // A factory: calling it yields the function that scans a piece.
        const auto scanner = [] { return [](std::uint64_t k, Piece& piece) { piece.scanned = k; }; };
        EXPECT_TRUE(scanPiecesInOrder<Piece>(100, threads, scanner, [&](std::uint64_t k, Piece& piece) {
            EXPECT_EQ(piece.scanned, k);
            taken.push_back(k);
            return true;
        }));
        ASSERT_EQ(taken.size(), 100u) << threads;
        for (std::uint64_t k = 0; k < taken.size(); ++k) EXPECT_EQ(taken[k], k);

        // Without this the 100 entries of the full run would be counted again below.
        taken.clear();
        EXPECT_FALSE(scanPiecesInOrder<Piece>(100, threads, scanner, [&](std::uint64_t k, Piece&) {
            taken.push_back(k);
            // True for pieces 0 to 8 and false for 9, which is already recorded by then, hence 10
            // pieces taken.
            return k < 9;
        }));
        EXPECT_EQ(taken.size(), 10u) << threads;
    }
}

// An exception on any thread (a failed allocation, say) reaches the caller once all threads
// have stopped, instead of ending the program.
TEST(ScanPiecesInOrder, AnExceptionOnAnyThreadReachesTheCaller) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
        const auto scanner = [] {
            return [](std::uint64_t k, Piece&) {
                if (k == 37) throw std::runtime_error("piece 37");
            };
        };
        // This take always goes on, so the run cannot end early before piece 37 throws.
        EXPECT_THROW(scanPiecesInOrder<Piece>(100, threads, scanner, [](std::uint64_t, Piece&) { return true; }),
                     std::runtime_error)
            << threads;
        EXPECT_THROW(scanPiecesInOrder<Piece>(100, threads, scanner,
                                              [](std::uint64_t k, Piece&) -> bool {
                                                  if (k == 3) throw std::runtime_error("take 3");
                                                  return true;
                                              }),
                     std::runtime_error)
            << threads;
    }
}

TEST(PositionAfterZeroRun, FindsThePlaceAfterTheFirstRunEndingAtOrAfterTheStart) {
    testing::TempDir dir;
    // The zero runs end at 11 (one byte), 104 (four bytes) and 69993 (three bytes).
    std::string bytes(70000, 'x');
    bytes[10] = '\0';
    bytes.replace(100, 4, std::string(4, '\0'));
    bytes.replace(69990, 3, std::string(3, '\0'));
    testing::writeBytes(dir / "f", bytes);
    const std::optional<InputFile> file = InputFile::open(dir / "f");
    ASSERT_TRUE(file);
    struct Case {
        std::uint64_t from;
        std::size_t zeroRun;
        std::uint64_t expected;
    };
    // A start of 0 is itself the answer. From 12, one zero is enough at 101 but four are complete
    // only at 104. A start of 104 still accepts the run that ends there, while from 105 only three
    // zeros in a row remain, so asking for four gives endOfFile, as does a start beyond the 70000
    // bytes.
    const Case cases[] = {
        {0, 4, 0},       {1, 1, 11},        {11, 1, 11},           {12, 1, 101},
        {12, 4, 104},    {103, 4, 104},     {104, 4, 104},         {105, 4, endOfFile},
        {105, 3, 69993}, {69993, 1, 69993}, {69994, 1, endOfFile}, {80000, 1, endOfFile},
    };
    for (const Case& c : cases)
        EXPECT_EQ(positionAfterZeroRun(*file, c.from, c.zeroRun), c.expected) << c.from << " " << c.zeroRun;
}

}  // namespace
}  // namespace varnel
