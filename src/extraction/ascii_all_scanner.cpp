#include "extraction/ascii_all_scanner.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extraction/piece_scan.hpp"
#include "extraction/qualification.hpp"
#include "extraction/reference/ascii_walk.hpp"
#include "extraction/scan_kernels.hpp"
#include "extraction/scanners.hpp"
#include "platform/simd.hpp"
#include "platform/zeroed_pages.hpp"

namespace varnel {
namespace {

// The file is read in large reused chunks; entries and offsets are those of a scan of the whole
// file in one piece, so the chunk size only affects speed.
constexpr std::size_t chunkSize = std::size_t{1} << 20;
constexpr std::int64_t progressBlockSize = 4096;
// The threads that scan pieces read smaller chunks: a piece is no larger than a chunk.
constexpr std::size_t workerReadSize = std::size_t{1} << 18;

// Bytes that can belong to a trailing run (scan_kernels::isAsciiRunByte). Any other byte resets
// the run whatever came before it, so a run never reaches back past one.
std::array<bool, 256> makeRunByteTable(TextScope scope) {
    std::array<bool, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b)
        table[b] = scan_kernels::isAsciiRunByte(static_cast<unsigned char>(b), scope == TextScope::Mixed);
    return table;
}

std::size_t englishTrailingRunLength(const unsigned char* bytes, std::size_t size) {
    std::size_t run = 0;
    while (run < size && isPrintableAscii(bytes[size - 1 - run])) ++run;
    return run;
}

// Walks the segment from its first byte, as a reader of the double-byte text would: a pair is
// taken whole, any byte that is neither printable nor the lead of a pair resets the run.
template <typename IsPair>
std::size_t mixedTrailingRunLength(const unsigned char* bytes, std::size_t size, const IsPair& isPair) {
    std::size_t run = 0;
    for (std::size_t p = 0; p < size; ++p) {
        const unsigned char c = bytes[p];
        if (isPrintableAscii(c)) {
            ++run;
        } else if (c > 0x80 && p + 1 < size && isPair(c, bytes[p + 1])) {
            run += 2;
            ++p;
        } else {
            run = 0;
        }
    }
    return run;
}

// A run starts on a character boundary, so walking it alone finds the same pairs.
template <typename IsPair>
void protectTrailBytes(char* run, std::size_t size, const IsPair& isPair) {
    auto* bytes = reinterpret_cast<unsigned char*>(run);
    for (std::size_t p = 0; p + 1 < size; ++p) {
        if (bytes[p] > 0x80 && isPair(bytes[p], bytes[p + 1])) {
            ++p;
            if (bytes[p] == 0x5C) bytes[p] = static_cast<unsigned char>(protectedTrailByte);
        }
    }
}

// Double-byte pairs of one class as a bit table.
class PairTable {
public:
    explicit PairTable(EncodingClass cls) {
        for (unsigned lead = 0x81; lead <= 0xFF; ++lead)
            for (unsigned trail = 0; trail <= 0xFF; ++trail)
                if (isDoubleByteChar(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail), cls))
                    pairs_[lead << 8 | trail] = true;
    }
    bool operator()(unsigned char lead, unsigned char trail) const { return pairs_[std::size_t{lead} << 8 | trail]; }

private:
    std::bitset<65536> pairs_;
};

// Where the bytes below 0x80 that end at `end` begin: whole blocks of 16 at a time, then bytes.
std::size_t lowBytesStartBefore(const unsigned char* bytes, std::size_t end) {
    for (; end >= 16; end -= 16) {
        const std::uint32_t high = scan_kernels::highByteMask16(bytes + end - 16);
        if (high != 0) return end - 16 + static_cast<std::size_t>(32 - __builtin_clz(high));
    }
    while (end > 0 && bytes[end - 1] < 0x80) --end;
    return end;
}

// The same length as walking the segment from its first byte, found from its end. A byte below
// 0x80 is never a lead byte, so the walk always stands on the byte after one: every stretch of
// bytes from 0x80 on that follows one (or the segment's start) starts a character. Only those
// bytes reset the run, so the run starts after the last reset of the last stretch that has one.
std::size_t mixedTrailingRunLengthFromEnd(const unsigned char* bytes, std::size_t size, const PairTable& isPair) {
    for (std::size_t end = size;;) {
        const std::size_t stretchEnd = lowBytesStartBefore(bytes, end);
        if (stretchEnd == 0) return size;
        std::size_t stretchStart = stretchEnd - 1;
        while (stretchStart > 0 && bytes[stretchStart - 1] >= 0x80) --stretchStart;
        // A pair may take the byte after the stretch as its trail.
        bool reset = false;
        std::size_t afterReset = 0;
        for (std::size_t p = stretchStart; p < stretchEnd;) {
            if (bytes[p] > 0x80 && p + 1 < size && isPair(bytes[p], bytes[p + 1])) {
                p += 2;
            } else {
                reset = true;
                afterReset = ++p;
            }
        }
        if (reset) return size - afterReset;
        end = stretchStart;
    }
}

class AsciiAllScan {
public:
    explicit AsciiAllScan(const ExtractionOptions& options)
        : options_(options),
          minimumTextSize_(static_cast<std::size_t>(std::max(options.minLength, 1))),
          isRunByte_(makeRunByteTable(options.textScope)),
          isPair_(options.multiByteClass) {}

    // Starts a piece that follows a zero byte (or the file's start): no run is under way.
    void startPiece(PieceEntries& entries) {
        entries_ = &entries;
        carry_.clear();
    }

    // `data[-1]` must hold the byte before the chunk (0 at the file start).
    void scanChunk(char* data, std::size_t size, std::uint64_t chunkOffset) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(data);
        const std::size_t lastZero = std::string_view(data, size).rfind('\0');
        const bool hasZero = lastZero != std::string_view::npos;
        forEachRunEnd(bytes, size,
                      [&](std::size_t start, std::size_t zero) { emitRunEndingAt(data, start, zero, chunkOffset); });
        // The unterminated tail becomes the carry: the run bytes since the last zero or reset.
        const std::size_t tailStart = hasZero ? lastZero + 1 : 0;
        std::size_t runStart = size;
        while (runStart > tailStart && isRunByte_[bytes[runStart - 1]]) --runStart;
        const bool continuesCarry = !hasZero && runStart == 0;
        if (!continuesCarry) carry_.clear();
        if (carry_.empty()) carryOffset_ = chunkOffset + runStart;
        carry_.append(data + runStart, size - runStart);
    }

private:
    template <typename OnRunEnd>
    void forEachRunEnd(const unsigned char* bytes, std::size_t size, OnRunEnd onRunEnd) {
        std::size_t i = 0;
        const bool mixed = options_.textScope == TextScope::Mixed;
        // A run of one byte can only matter where one byte is text enough, or where it may go on
        // from the chunk before: most run ends in program code are such, and none of them costs
        // a turn of the walk. Bit 63: whether bytes[i - 2] is a run byte (unknown in the first
        // block, so taken as one).
        std::uint64_t runBytesBefore = std::uint64_t{1} << 63;
        const std::uint64_t oneByteRunsMatter = minimumTextSize_ <= 1 ? ~std::uint64_t{0} : 0;
        // Blocks of 64 first: in program code nearly every block holds zero bytes, and one mask
        // walk per 64 bytes branches far less than four. Their masks come a window at a time.
        while (i + 64 <= size) {
            const std::size_t blocks = std::min((size - i) / 64, maskWindow);
            blockMasks_(bytes + i, blocks, mixed, zeroMasks_.data(), runMasks_.data());
            for (std::size_t block = 0; block < blocks; ++block, i += 64) {
                const std::uint64_t zeros = zeroMasks_[block];
                // Bit k: whether bytes[i - 1 + k] is a run byte.
                const std::uint64_t runBytes = runMasks_[block];
                // Bit k: whether bytes[i - 2 + k] is one too, so that the run ending at the zero
                // bytes[i + k] holds two bytes or more.
                const std::uint64_t longerThanOne = (runBytes << 1) | (runBytesBefore >> 63);
                runBytesBefore = runBytes;
                for (std::uint64_t hits = zeros & runBytes & (longerThanOne | oneByteRunsMatter); hits != 0;
                     hits &= hits - 1) {
                    const auto zero = static_cast<unsigned>(__builtin_ctzll(hits));
                    // The run starts after the last other byte before the zero, most often in
                    // the same block; at the chunk's start it can only go back to the carry.
                    const std::uint64_t others = ~runBytes & ((std::uint64_t{1} << zero) - 1);
                    const std::size_t start = others != 0 ? i + static_cast<std::size_t>(63 - __builtin_clzll(others))
                                              : i == 0    ? 0
                                                          : runStartBefore(bytes, i - 1);
                    // Runs too short for any text are most of the ends in program code: no call.
                    if (i + zero - start >= minimumTextSize_ || start == 0) onRunEnd(start, i + zero);
                }
            }
        }
        // The last bytes, fewer than a block. Indexed from the byte before the chunk: bytes[i - 1]
        // would wrap the index at i = 0.
        const unsigned char* const before = bytes - 1;
        for (; i < size; ++i)
            if (bytes[i] == 0 && isRunByte_[before[i]]) onRunEnd(runStartBefore(bytes, i), i);
    }

    // The run bytes in [start, zero) end at a zero byte; a run that reaches the chunk's start
    // continues the carry.
    void emitRunEndingAt(const char* data, std::size_t start, std::size_t zero, std::uint64_t chunkOffset) {
        const bool continuesCarry = start == 0 && !carry_.empty();
        // No text of the run can be longer than the run.
        if (zero - start < minimumTextSize_ && !continuesCarry) return;
        const auto* bytes = reinterpret_cast<const unsigned char*>(data);
        // In the Mixed scope a last byte from 0x80 on can only end the run as the trail of a
        // pair: without one, the run is empty whatever comes before. In program code that rules
        // out a good part of the ends at once.
        if (options_.textScope == TextScope::Mixed && zero >= 2 && bytes[zero - 1] >= 0x80 &&
            !isPair_(bytes[zero - 2], bytes[zero - 1]))
            return;
        std::string_view segment(data + start, zero - start);
        std::uint64_t offset = chunkOffset + start;
        if (continuesCarry) {
            joined_.assign(carry_);
            joined_.append(data, zero);
            segment = joined_;
            offset = carryOffset_;
        }
        emitTrailingRun(segment, offset);
    }

    // Where the run bytes that end at `end` begin: whole blocks of 16 at a time, then bytes.
    std::size_t runStartBefore(const unsigned char* bytes, std::size_t end) const {
        const bool mixed = options_.textScope == TextScope::Mixed;
        for (; end >= 16; end -= 16) {
            const std::uint32_t others = ~scan_kernels::asciiRunByteMask16(bytes + end - 16, mixed) & 0xFFFF;
            if (others != 0) return end - 16 + static_cast<std::size_t>(32 - __builtin_clz(others));
        }
        while (end > 0 && isRunByte_[bytes[end - 1]]) --end;
        return end;
    }

    // `segment` holds only run bytes, so in the English scope it is the run itself.
    void emitTrailingRun(std::string_view segment, std::uint64_t offset) {
        if (options_.textScope == TextScope::EnglishOnly) {
            emitComparisonEntry(*entries_, offset, segment, options_);
            return;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(segment.data());
        const std::size_t run = mixedTrailingRunLengthFromEnd(bytes, segment.size(), isPair_);
        if (run == 0) return;
        std::string_view text = segment.substr(segment.size() - run);
        offset += segment.size() - run;
        if (text.find('\\') != std::string_view::npos) {
            protected_.assign(text);
            protectTrailBytes(protected_.data(), protected_.size(), isPair_);
            text = protected_;
        }
        emitComparisonEntry(*entries_, offset, text, options_);
    }

    const ExtractionOptions& options_;
    PieceEntries* entries_ = nullptr;
    const std::size_t minimumTextSize_;  // no text shorter is accepted
    const std::array<bool, 256> isRunByte_;
    const PairTable isPair_;
    // The masks of up to maskWindow blocks of 64 bytes (4 KiB of the chunk, in the cache still).
    static constexpr std::size_t maskWindow = 64;
    const scan_kernels::BlockMasks64 blockMasks_ = scan_kernels::chosenBlockMasks64();
    std::array<std::uint64_t, maskWindow> zeroMasks_;
    std::array<std::uint64_t, maskWindow> runMasks_;
    std::string carry_;
    std::uint64_t carryOffset_ = 0;
    std::string joined_;
    std::string protected_;
};

}  // namespace

std::string_view extractTrailingRun(std::string& segment, std::uint64_t& offset, const ExtractionOptions& options) {
    const auto isPair = [&](unsigned char lead, unsigned char trail) {
        return isDoubleByteChar(lead, trail, options.multiByteClass);
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(segment.data());
    const std::size_t run = options.textScope == TextScope::EnglishOnly
                                ? englishTrailingRunLength(bytes, segment.size())
                                : mixedTrailingRunLength(bytes, segment.size(), isPair);
    if (run == 0) return {};
    const std::size_t start = segment.size() - run;
    if (options.textScope == TextScope::Mixed) protectTrailBytes(segment.data() + start, run, isPair);
    offset += start;
    return std::string_view(segment).substr(start);
}

namespace {

// Reads and scans pieces of a file, each from its start to its end, in chunks.
class AsciiPieceScanner {
public:
    AsciiPieceScanner(const ExtractionOptions& options, std::size_t readSize)
        : scan_(options), readSize_(readSize), buffer_(std::make_unique<ZeroedPages>(readSize + 1 + 16)) {}

    // Scans [from, end) of `file` (endOfFile: up to its end), `from` following a zero byte or at
    // the file's start, into `entries`; afterChunk(chunkEnd) runs after each chunk. False when
    // a read failed.
    template <typename AfterChunk>
    bool scan(const InputFile& file, std::uint64_t from, std::uint64_t end, PieceEntries& entries,
              AfterChunk afterChunk) {
        scan_.startPiece(entries);
        // One byte in front of the chunk holds the byte before it, so that run ends at the
        // chunk's first byte are found too; padding behind it keeps vector loads inside.
        char* const buffer = static_cast<char*>(buffer_->data());
        buffer[0] = '\0';
        for (std::uint64_t offset = from; offset < end;) {
            const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(readSize_, end - offset));
            const std::size_t got = file.readAt(static_cast<std::int64_t>(offset), buffer + 1, wanted);
            if (got == 0) break;
            scan_.scanChunk(buffer + 1, got, offset);
            offset += got;
            buffer[0] = buffer[got];
            afterChunk(offset);
        }
        return !file.failed();
    }

private:
    AsciiAllScan scan_;
    std::size_t readSize_;
    std::unique_ptr<ZeroedPages> buffer_;  // mapped at once: cheaper than a page fault per page
};

// One piece's entries, where it ended, and whether it was read whole.
struct AsciiPiece {
    PieceEntries entries;
    std::uint64_t end = 0;
    bool read = true;
};

// Scans the pieces of one thread, on a file of its own (positioned reads share no state).
class AsciiPieceWorker {
public:
    AsciiPieceWorker(const ExtractionOptions& options, std::size_t readSize, std::uint64_t pieceSize,
                     std::uint64_t pieceCount, EntryBufferPool& pool)
        : file_(InputFile::open(pathFromUtf8(options.programPath))),
          scanner_(options, std::min(readSize, workerReadSize)),
          pieceSize_(pieceSize),
          pieceCount_(pieceCount),
          pool_(pool) {}

    // Pieces start right after a zero byte, where the scan of the whole file carries no run.
    void operator()(std::uint64_t k, AsciiPiece& piece) {
        piece.read = false;
        piece.entries.usePool(pool_);
        if (!file_) return;
        const std::optional<std::uint64_t> from = positionAfterZeroRun(*file_, k * pieceSize_, 1);
        const std::optional<std::uint64_t> end =
            k + 1 == pieceCount_ ? endOfFile : positionAfterZeroRun(*file_, (k + 1) * pieceSize_, 1);
        if (!from || !end) return;
        piece.end = *end;
        piece.read = scanner_.scan(*file_, *from, *end, piece.entries, [](std::uint64_t) {});
    }

private:
    std::optional<InputFile> file_;
    AsciiPieceScanner scanner_;
    std::uint64_t pieceSize_;
    std::uint64_t pieceCount_;
    EntryBufferPool& pool_;
};

}  // namespace

bool scanAsciiAllTuned(const ExtractionOptions& options, InputFile& program, ComparisonWriter& writer, RunHost& host,
                       std::uint64_t pieceSize) {
    const std::int64_t length = program.length();
    const std::int64_t blocks = (length + progressBlockSize - 1) / progressBlockSize;
    host.setProgressMaximum(blocks);
    // A file smaller than a chunk is read in one piece of its own size.
    const std::size_t readSize =
        static_cast<std::size_t>(std::clamp<std::int64_t>(length, 1, static_cast<std::int64_t>(chunkSize)));
    // One step per chunk read from the start, each followed by event processing.
    const auto reportChunkEnd = [&](std::uint64_t chunkEnd) {
        host.setProgressPosition(std::min<std::int64_t>(
            blocks, static_cast<std::int64_t>((chunkEnd + progressBlockSize - 1) / progressBlockSize)));
        host.processEvents();
    };

    const auto fileSize = static_cast<std::uint64_t>(std::max<std::int64_t>(length, 0));
    pieceSize = std::max<std::uint64_t>(pieceSize, 1);
    const std::uint64_t pieceCount = std::max<std::uint64_t>((fileSize + pieceSize - 1) / pieceSize, 1);
    // Program code gives about half its size in entries, text more: a dozen buffers per piece
    // of 1 MiB, for about as many pieces as wait to be written at once.
    EntryBufferPool pool(pieceCount == 1 ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(pieceCount, 8) * 12));
    if (pieceCount == 1) {
        AsciiPieceScanner scanner(options, readSize);
        PieceEntries entries;
        entries.usePool(pool);
        return scanner.scan(program, 0, endOfFile, entries, [&](std::uint64_t chunkEnd) {
            entries.moveTo(writer);
            reportChunkEnd(chunkEnd);
        });
    }

    // The progress bar moves as one scan from the start would, as the pieces are taken.
    std::uint64_t chunkStart = 0;
    bool wholeFileRead = true;
    scanPiecesInOrder<AsciiPiece>(
        pieceCount, pieceThreadCount(pieceCount),
        [&] { return AsciiPieceWorker(options, readSize, pieceSize, pieceCount, pool); },
        [&](std::uint64_t, AsciiPiece& piece) {
            if (!piece.read) return wholeFileRead = false;
            piece.entries.moveTo(writer);
            for (; chunkStart < fileSize; chunkStart += readSize) {
                const std::uint64_t chunkEnd = std::min<std::uint64_t>(chunkStart + readSize, fileSize);
                if (chunkEnd > piece.end) break;
                reportChunkEnd(chunkEnd);
            }
            return true;
        });
    return wholeFileRead;
}

bool scanAsciiAllPlainly(const ExtractionOptions& options, InputFile& program, ComparisonWriter& writer,
                         RunHost& host) {
    const std::int64_t length = program.length();
    const std::int64_t blocks = (length + progressBlockSize - 1) / progressBlockSize;
    host.setProgressMaximum(blocks);
    // Read in the tuned scan's chunks, so that the bar takes its steps.
    const std::size_t readSize =
        static_cast<std::size_t>(std::clamp<std::int64_t>(length, 1, static_cast<std::int64_t>(chunkSize)));
    std::string bytes;
    for (std::size_t offset = 0;;) {
        bytes.resize(offset + readSize);
        const std::size_t got = program.readAt(static_cast<std::int64_t>(offset), bytes.data() + offset, readSize);
        bytes.resize(offset + got);
        if (got == 0) break;
        offset += got;
        host.setProgressPosition(std::min<std::int64_t>(
            blocks, static_cast<std::int64_t>((offset + progressBlockSize - 1) / progressBlockSize)));
        host.processEvents();
    }
    if (program.failed()) return false;
    EntryBuffer entries;
    reference::walkAsciiAll(bytes, options, entries);
    if (entries.entryCount() > 0) writer.appendEntries(std::span(&entries, 1));
    return true;
}

bool scanAsciiAll(const ExtractionOptions& options, InputFile& program, ComparisonWriter& writer, RunHost& host,
                  std::uint64_t pieceSize) {
#if VARNEL_SIMD_CHOSEN
    return scanAsciiAllTuned(options, program, writer, host, pieceSize);
#else
    (void)pieceSize;
    return scanAsciiAllPlainly(options, program, writer, host);
#endif
}

}  // namespace varnel
