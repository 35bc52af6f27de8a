/*
 * Checks how comparison entries are written, from single texts up to whole files. The escaping and
 * formatting functions are first compared with literal bytes, and then serve as the reference that
 * the buffer and the writer must match byte for byte. The writer tests build the expected string
 * alongside their calls and read the file back once finish() has put the new content in place.
 */
#include "format/comparison_file.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace varnel {
namespace {

using testing::bytes;

struct EscapeCase {
    std::string text;
    // When set, a double quote gains a backslash before it; when not, it passes unchanged.
    bool escapeQuotes;
    std::string expected;
};

// In the second case six bytes become ten: the backslash, tab, CR and LF each turn into two, while
// A and B stay. The backslashes put in this way must not be escaped again.
TEST(EscapeComparisonText, ReplacesEachEscapedByteOnce) {
    const EscapeCase cases[] = {
        {"plain text", false, "plain text"},
        {bytes({0x41, 0x5C, 0x09, 0x0D, 0x0A, 0x42}), false,
         bytes({0x41, 0x5C, 0x5C, 0x5C, 0x74, 0x5C, 0x72, 0x5C, 0x6E, 0x42})},
        // A protected trail byte becomes a single backslash; a real backslash next to it doubles.
        {bytes({0x95, 0x08, 0x5C}), false, bytes({0x95, 0x5C, 0x5C, 0x5C})},
        {"say \"hi\"", false, "say \"hi\""},
        {"say \"hi\"", true, "say \\\"hi\\\""},
        {"", false, ""},
    };
    for (const EscapeCase& c : cases) EXPECT_EQ(escapeComparisonText(c.text, c.escapeQuotes), c.expected) << c.text;
}

TEST(FormatComparisonEntry, WritesBothLinesWithCrLf) {
    EXPECT_EQ(formatComparisonEntry("1234", "Open"), "\r\n1234:Open\r\nOpen\r\n");
    // The text has a colon of its own, which is written as it is: the offset ends at the first
    // colon of the line.
    EXPECT_EQ(formatComparisonEntry("4096", "12:30"), "\r\n4096:12:30\r\n12:30\r\n");
}

class ComparisonWriterTest : public ::testing::Test {
protected:
    ComparisonWriter openWriter() {
        auto file = LockedOutputFile::createLocked(path);
        EXPECT_TRUE(file.has_value());
        return ComparisonWriter(std::move(*file));
    }
    testing::TempDir dir;
    // Declared after `dir`, since members are initialized in order and the path is built from the
    // folder.
    std::filesystem::path path = dir / "out.a.txt";
};

TEST_F(ComparisonWriterTest, NoEntriesLeavesAnEmptyFile) {
    testing::writeBytes(path, "old content");
    ComparisonWriter writer = openWriter();
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(testing::readBytes(path), "");
}

TEST_F(ComparisonWriterTest, KeepsAppendOrderAcrossFlushesAndReplacesTheOldFileOnlyAtTheEnd) {
    testing::writeBytes(path, "old content");
    ComparisonWriter writer = openWriter();
    std::string expected;
    std::uint64_t offset = 0;
    // An entry here takes 23 bytes plus the digits of its offset, so the loop ends below the
    // threshold but within 100 bytes of it.
    while (expected.size() < ComparisonWriter::flushThreshold - 100) {
        writer.appendEntry(offset, "Save\tAs", false);
        expected += formatComparisonEntry(std::to_string(offset), "Save\\tAs");
        offset += 4099;
    }
    // The text appears on both lines, which makes an entry of 408 bytes: enough to cross the
    // threshold from wherever the loop stopped.
    const std::string big(200, 'x');
    writer.append(formatComparisonEntry("7", big));
    expected += formatComparisonEntry("7", big);
    EXPECT_EQ(testing::readBytes(path), "old content") << "the buffer went to a temporary, not to the file";
    // Comes after the crossing, so finish() has to add it behind what was already flushed.
    writer.appendEntry(99, "tail", false);
    expected += formatComparisonEntry("99", "tail");
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(testing::readBytes(path), expected);
}

// The entry is formatted straight into the buffer: offsets of every digit count and texts
// around the 16-byte blocks its translation line is copied in.
TEST_F(ComparisonWriterTest, AppendedEntriesMatchTheFormattedOnes) {
    const std::uint64_t offsets[] = {0,
                                     7,
                                     10,
                                     99,
                                     4096,
                                     1234567,
                                     10000000,
                                     99999999,
                                     100000000,
                                     100000001,
                                     4294967295,
                                     98765432101,
                                     18446744073709551615u};
    ComparisonWriter writer = openWriter();
    std::string expected;
    std::string text;
    for (const std::uint64_t offset : offsets) {
        // Runs from the empty text past both 16 and 32 bytes.
        for (std::size_t length = 0; length <= 40; ++length) {
            text.resize(length);
            // The offset shifts the ten-character pattern, so the bytes to escape fall in
            // different places: with offset 7 the text starts at `e`. For the largest offset the
            // sum wraps around, which is defined for unsigned values and keeps the index below 10.
            for (std::size_t i = 0; i < length; ++i)
                text[i] =
                    "ab\\c\td\x08"
                    "e\"f"[(i + offset) % 10];
            const bool escapeQuotes = length % 2 == 1;
            writer.appendEntry(offset, text, escapeQuotes);
            expected += formatComparisonEntry(std::to_string(offset), escapeComparisonText(text, escapeQuotes));
        }
    }
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(testing::readBytes(path), expected);
}

// Plain texts are copied whole blocks at a time: one byte to escape (or a neighbour of those,
// which is not) anywhere in a text of any length is still found and written as it should be.
TEST(EntryBuffer, FindsASingleByteToEscapeAtEveryPlace) {
    // From 0x07 on, the bytes need no escaping. The zero byte must not end the text.
    const char specials[] = {'\\', '\t', '\n', '\r', protectedTrailByte, '"', 0x07, 0x0B, 0x0C, 0x0E, 0x5B, '\0'};
    EntryBuffer entries;
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const char special : specials) {
                std::string text(length, 'a');
                text[at] = special;
                for (const bool escapeQuotes : {false, true}) {
                    entries.clear();
                    entries.appendEntry(length, text, escapeQuotes);
                    // Stops at the first mismatch, as there are 19,680 combinations.
                    ASSERT_EQ(entries.bytes(),
                              formatComparisonEntry(std::to_string(length), escapeComparisonText(text, escapeQuotes)))
                        << "byte " << int{special} << " at " << at << " of " << length;
                }
            }
        }
    }
}

// A buffer in borrowed memory fills it, then moves to memory of its own with what it holds.
TEST(EntryBuffer, OutgrowsBorrowedMemoryKeepingItsEntries) {
    // The last 8 bytes are a guard: the buffer is told of a capacity that ends before them.
    std::string storage(EntryBuffer::worstEntrySize(4) + 8, '#');
    EntryBuffer entries(storage.data(), EntryBuffer::worstEntrySize(4));
    entries.appendEntry(7, "Open", false);
    EXPECT_EQ(storage.substr(0, entries.bytes().size()), "\r\n7:Open\r\nOpen\r\n");
    EXPECT_EQ(entries.bytes().data(), storage.data());
    entries.appendEntry(12, "Save as", false);
    EXPECT_EQ(entries.bytes(), "\r\n7:Open\r\nOpen\r\n\r\n12:Save as\r\nSave as\r\n");
    EXPECT_NE(entries.bytes().data(), storage.data());
    EXPECT_EQ(storage.substr(storage.size() - 8), "########");  // nothing written past what was lent
}

TEST_F(ComparisonWriterTest, EntryLargerThanTheBufferIsWrittenWhole) {
    ComparisonWriter writer = openWriter();
    // Each backslash doubles, so both lines are six thresholds long.
    const std::string huge(3 * ComparisonWriter::flushThreshold, '\\');
    writer.appendEntry(1, huge, false);
    EXPECT_TRUE(writer.finish());
    const std::string escaped(2 * huge.size(), '\\');
    EXPECT_EQ(testing::readBytes(path), formatComparisonEntry("1", escaped));
}

}  // namespace
}  // namespace varnel
