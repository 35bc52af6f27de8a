#include "iniconv/byte_sink.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "iniconv/conversion_files.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

using testing::readBytes;
using testing::writeBytes;

// Pieces of every size from 0 to 200 bytes and a few larger than the sink's buffer, taken from a
// source with more than 64 bytes behind each piece, written by every kind of write; `sink` must
// end up with what `expected` gets.
void writePieces(ByteSink& sink, std::string& expected) {
    std::string source(3 * ByteSink::bufferSize, '\0');
    for (std::size_t k = 0; k < source.size(); ++k) source[k] = static_cast<char>('a' + k % 23);
    const char* readableEnd = source.data() + source.size();
    std::size_t at = 0;
    for (std::size_t round = 0; round < 60; ++round) {
        for (std::size_t size = 0; size <= 200; ++size, at = (at + 7919) % ByteSink::bufferSize) {
            const std::string_view piece(source.data() + at, size);
            switch ((size + round) % 3) {
                case 0:
                    sink.write(piece);
                    expected += piece;
                    break;
                case 1:
                    sink.writeNear(piece, readableEnd);
                    expected += piece;
                    break;
                default:
                    if (size == 0) break;
                    sink.writeReplacing(piece, size / 2, '=', readableEnd);
                    expected += std::string(piece.substr(0, size / 2)) + "=" + std::string(piece.substr(size / 2 + 1));
            }
        }
        // Pieces right at the end of what may be read, and larger than the buffer.
        sink.writeNear(std::string_view(readableEnd - 10, 10), readableEnd);
        expected.append(readableEnd - 10, 10);
        if (round % 20 == 0) {
            const std::string_view large(source.data() + round, ByteSink::bufferSize + 12345);
            sink.write(large);
            expected += large;
        }
    }
}

TEST(ByteSink, EveryKindOfWriteKeepsTheBytesInOrderAcrossFullBuffers) {
    StringSink sink;
    std::string expected;
    writePieces(sink, expected);
    sink.flush();
    ASSERT_GT(expected.size(), 4 * ByteSink::bufferSize);
    EXPECT_TRUE(sink.text == expected);
}

TEST(StagedFileSink, WritesManyBuffersAndPutsTheFileInPlaceOnCommit) {
    testing::TempDir dir;
    const std::filesystem::path target = dir / "out.txt";
    writeBytes(target, "old");
    std::string expected;
    {
        StagedFileSink sink(target);
        writePieces(sink, expected);
        EXPECT_EQ(readBytes(target), "old");  // nothing happens to the target before the commit
        EXPECT_TRUE(sink.commit());
    }
    EXPECT_TRUE(readBytes(target) == expected);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(StagedFileSink, DroppedWithoutCommitLeavesTheTargetAndNoTemporary) {
    testing::TempDir dir;
    const std::filesystem::path target = dir / "out.txt";
    writeBytes(target, "old");
    {
        StagedFileSink sink(target);
        std::string expected;
        writePieces(sink, expected);
    }
    EXPECT_EQ(readBytes(target), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(StagedFileSink, ATargetThatCannotBeWrittenFailsTheCommit) {
    testing::TempDir dir;
    StagedFileSink sink(dir / "no-such-folder" / "out.txt");
    std::string expected;
    writePieces(sink, expected);
    EXPECT_FALSE(sink.commit());
}

}  // namespace
}  // namespace varnel
