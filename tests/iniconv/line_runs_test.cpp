/*
 * Checks the two sources of line runs: FileLineRuns, which reads a file in chunks and hands out
 * pieces made of whole lines, and TextLineRuns, which hands out a text in memory as one piece. The
 * file tests join the pieces and compare them with the text up to its first zero byte, for chunk
 * sizes from 1 byte to 1 MiB and again after a rewind.
 */
#include "iniconv/line_runs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

using varnel::testing::writeBytes;

namespace varnel {
namespace {

using namespace std::string_literals;

struct ReadBack {
    std::vector<std::string> runs;
    bool failed = false;
};

ReadBack readRuns(FileLineRuns& runs) {
    ReadBack back;
    for (std::string_view run; runs.next(run);) {
        // Each run is copied, so the result does not rely on how long a view stays valid.
        back.runs.emplace_back(run);
        // The memory behind a run may be read as far as readableEnd() says.
        EXPECT_GE(runs.readableEnd() - (run.data() + run.size()), 64);
    }
    // next returns false both at the end and on a read error, so failed has to be asked after the
    // loop.
    back.failed = runs.failed();
    return back;
}

TEST(FileLineRuns, HandsOutTheTextUpToItsFirstZeroByteInRunsOfWholeLines) {
    const std::string texts[] = {
        "",
        "a",
        "\r\n100:Open\r\nOpen\r\n\r\n200:Save\r\nSave\r\n",
        "one line without a break, longer than the small chunks",
        "a\nb\nc\n",
        "\n\n\n\n",
        "1:a\r\n2:b\0\r\n3:c\r\n"s,
        "\0after"s,
        std::string(3000, 'x') + "\n" + std::string(10, 'y') + "\r\n" + std::string(2500, 'z'),
    };
    // With the small sizes a line spans many chunks, and even at 1000 the line of 3000 letters has
    // to come out in one run.
    for (const std::size_t chunkSize : {1u, 2u, 3u, 7u, 64u, 1000u, 1u << 20}) {
        for (const std::string& text : texts) {
            testing::TempDir dir;
            writeBytes(dir / "text.txt", text);
            FileLineRuns runs(chunkSize);
            ASSERT_TRUE(runs.open(dir / "text.txt"));
            const ReadBack back = readRuns(runs);
            EXPECT_FALSE(back.failed);
            std::string joined;
            for (std::size_t k = 0; k < back.runs.size(); ++k) {
                EXPECT_FALSE(back.runs[k].empty());
                // Only the last run may lack a line break.
                if (k + 1 < back.runs.size()) {
                    EXPECT_EQ(back.runs[k].back(), '\n') << chunkSize << " " << text;
                }
                joined += back.runs[k];
            }
            // Without a zero byte find gives npos, and substr then returns the whole text.
            EXPECT_EQ(joined, text.substr(0, text.find('\0'))) << chunkSize;

            // A second pass hands out the same text.
            ASSERT_TRUE(runs.rewind());
            std::string again;
            // Ranging over a member of the returned object is sound, because the loop keeps the
            // whole temporary alive.
            for (const std::string& run : readRuns(runs).runs) again += run;
            EXPECT_EQ(again, joined) << chunkSize;
        }
    }
}

TEST(FileLineRuns, OpensOnlyRegularFilesThatExist) {
    testing::TempDir dir;
    FileLineRuns missing;
    EXPECT_FALSE(missing.open(dir / "missing.txt"));
    FileLineRuns folder;
    EXPECT_FALSE(folder.open(dir.path()));
}

TEST(TextLineRuns, HandsOutTheWholeTextAsOneRun) {
    TextLineRuns runs("1:a\r\n2:b");
    std::string_view run;
    ASSERT_TRUE(runs.next(run));
    EXPECT_EQ(run, "1:a\r\n2:b");
    // A text in memory promises no readable bytes behind its run, unlike the 64 expected from a
    // file.
    EXPECT_EQ(runs.readableEnd(), run.data() + run.size());
    EXPECT_FALSE(runs.next(run));

    TextLineRuns empty("");
    EXPECT_FALSE(empty.next(run));
}

}  // namespace
}  // namespace varnel
