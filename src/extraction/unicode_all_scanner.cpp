#include "extraction/unicode_all_scanner.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extraction/forward_window.hpp"
#include "extraction/qualification.hpp"
#include "extraction/reference/unicode_walk.hpp"
#include "extraction/scan_kernels.hpp"
#include "extraction/scanners.hpp"
#include "platform/bit_count.hpp"
#include "platform/little_endian.hpp"
#include "platform/simd.hpp"

namespace varnel {
namespace {

constexpr std::size_t progressBlockSize = 4096;

// What one UTF-16 unit becomes in the Mixed scope: `bytes` holds 0 when it does not convert,
// the byte of an ASCII unit, or lead << 8 | trail of a double-byte character of the class
// (trail 0x5C already protected); lead bytes are at least 0x81, so the two kinds never mix up.
// `converts` holds the same yes/no as bits: 8 KiB stay in the first-level cache, where the
// walk looks a unit up at every step.
struct UnitTable {
    std::vector<std::uint16_t> bytes;
    std::vector<std::uint64_t> converts;

    bool convertsUnit(std::uint32_t unit) const { return (converts[unit >> 6] >> (unit & 63)) & 1; }
};

UnitTable makeUnitTable(EncodingClass cls) {
    UnitTable table{std::vector<std::uint16_t>(65536, 0), std::vector<std::uint64_t>(1024, 0)};
    for (std::uint32_t unit = 0; unit < 65536; ++unit) {
        const auto low = static_cast<unsigned char>(unit & 0xFF);
        char pair[2];
        if (isAsciiUnit(low, static_cast<unsigned char>(unit >> 8)))
            table.bytes[unit] = low;
        else if (unitToDoubleByte(static_cast<std::uint16_t>(unit), cls, pair))
            table.bytes[unit] = static_cast<std::uint16_t>(static_cast<unsigned char>(pair[0]) << 8 |
                                                           static_cast<unsigned char>(pair[1]));
        if (table.bytes[unit] != 0) table.converts[unit >> 6] |= std::uint64_t{1} << (unit & 63);
    }
    return table;
}

// Built once per class on first use and never changed.
const UnitTable& unitTable(EncodingClass cls) {
    switch (cls) {
        case EncodingClass::Gb2312Extended: {
            static const UnitTable table = makeUnitTable(EncodingClass::Gb2312Extended);
            return table;
        }
        case EncodingClass::Gbk: {
            static const UnitTable table = makeUnitTable(EncodingClass::Gbk);
            return table;
        }
        case EncodingClass::Big5: {
            static const UnitTable table = makeUnitTable(EncodingClass::Big5);
            return table;
        }
        case EncodingClass::PureEnglish: break;
    }
    static const UnitTable asciiOnly = makeUnitTable(EncodingClass::PureEnglish);
    return asciiOnly;
}

// The UTF-16LE unit at `c`.
inline std::uint16_t unitAt(const unsigned char* c) { return loadLittleEndian<std::uint16_t>(c); }

// The walk visits a position and moves on by two when the unit there converts, by one when it
// does not; a single byte left over at the end is visited like a unit that does not convert.
// Its result is the run of converted units after the last position it visited without
// converting, found from the end, looking mostly at units of one alignment. Two facts:
// - the position right after one that does not convert is always visited (the walk either
//   stands on that position and moves on by one, or jumps over it from the converting unit
//   before it), and so is position 0;
// - once on a chain of converting units of one alignment, the walk follows it to its end.
// So the walk lands on a chain (units at s, s + 2, ..., e all converting, s - 2 not) at s when
// s - 1 does not convert (s - 1 is visited), and otherwise at the unit after the first unit of
// the other alignment, from s - 1 on, that does not convert, if there is one before e.
template <typename Converts>
[[gnu::always_inline]] inline bool findFinalRun(std::size_t n, Converts converts, bool keepsZeroByteLeftOver,
                                                const unsigned char* c, std::size_t& runStart, std::size_t& runEnd) {
    if (n < 2) return false;
    // Where the walk first stands on the chain ending at `e`; false when it never does.
    const auto landing = [&](std::size_t e, std::size_t& at) {
        std::size_t s = e;
        while (s >= 2 && converts(s - 2)) s -= 2;
        if (s == 0 || !converts(s - 1)) {
            at = s;
            return true;
        }
        for (std::size_t q = s + 1; q < e; q += 2) {
            if (!converts(q)) {
                at = q + 1;
                return true;
            }
        }
        return false;
    };
    std::size_t start = 0;
    if (converts(n - 2)) {
        if (landing(n - 2, start)) {
            runStart = start;
            runEnd = n;
            return true;
        }
        // The walk passes the chain on the other alignment, which converts up to n - 3, and
        // ends on the last byte alone.
        if (!keepsZeroByteLeftOver || c[n - 1] != 0) return false;
        landing(n - 3, start);
    } else {
        // The last byte is visited alone; the run ends before it if the walk jumps over n - 2.
        if (!keepsZeroByteLeftOver || c[n - 1] != 0 || n < 3 || !converts(n - 3)) return false;
        if (!landing(n - 3, start)) return false;
    }
    runStart = start;
    runEnd = n - 1;
    return true;
}

[[gnu::noinline]] void grow(std::string& scratch, std::size_t size) {
    scratch.resize(std::max(size, 2 * scratch.size()));
}

// `scratch` only grows, so that converting a candidate costs no allocation or clearing.
inline char* outputFor(std::string& scratch, std::size_t size) {
    if (scratch.size() < size) [[unlikely]]
        grow(scratch, size);
    return scratch.data();
}

// Both conversions are inlined into the scan loop: most candidates are rejected after a
// lookup or two, and a call would cost more than that.
[[gnu::always_inline]] inline std::string_view convertEnglishOnly(std::string_view candidate, std::uint64_t& start,
                                                                  std::string& scratch) {
    const auto* c = reinterpret_cast<const unsigned char*>(candidate.data());
    std::size_t runStart, runEnd;
    const auto converts = [c](std::size_t q) { return isAsciiUnit(c[q], c[q + 1]); };
    if (!findFinalRun(candidate.size(), converts, false, c, runStart, runEnd)) return {};
    start += runStart;
    char* const text = outputFor(scratch, (runEnd - runStart) / 2);
    char* out = text;
    for (std::size_t k = runStart; k < runEnd; k += 2) *out++ = static_cast<char>(c[k]);
    return {text, static_cast<std::size_t>(out - text)};
}

[[gnu::always_inline]] inline std::string_view convertMixed(std::string_view candidate, std::uint64_t& start,
                                                            const UnitTable& table, std::string& scratch) {
    const auto* c = reinterpret_cast<const unsigned char*>(candidate.data());
    std::size_t runStart, runEnd;
    const auto converts = [&](std::size_t q) { return table.convertsUnit(unitAt(c + q)); };
    if (!findFinalRun(candidate.size(), converts, true, c, runStart, runEnd)) return {};
    start += runStart;
    // At most two bytes per unit, plus one that a single-byte unit may write and not keep.
    char* const text = outputFor(scratch, runEnd - runStart + 1);
    char* out = text;
    for (std::size_t k = runStart; k < runEnd; k += 2) {
        const std::uint16_t converted = table.bytes[unitAt(c + k)];
        const bool pair = converted >= 0x100;  // without a branch: in junk it is a coin toss
        out[0] = static_cast<char>(pair ? converted >> 8 : converted);
        out[1] = static_cast<char>(converted & 0xFF);
        out += 1 + pair;
    }
    return {text, static_cast<std::size_t>(out - text)};
}

// The candidate's text in `scratch`, or empty when it gives no entry.
std::string_view convert(std::string_view candidate, std::uint64_t& start, const ExtractionOptions& options,
                         const UnitTable* table, std::string& scratch) {
    if (options.textScope == TextScope::EnglishOnly) return convertEnglishOnly(candidate, start, scratch);
    return convertMixed(candidate, start, *table, scratch);
}

}  // namespace

std::string convertUnicodeCandidate(std::string_view candidate, std::uint64_t& start,
                                    const ExtractionOptions& options) {
    const UnitTable* table = options.textScope == TextScope::Mixed ? &unitTable(options.multiByteClass) : nullptr;
    std::string scratch;
    return std::string(convert(candidate, start, options, table, scratch));
}

namespace {

// The bit mask of the zero bytes among 64 window positions from `at`; bytes past the window count
// as non-zero.
inline std::uint64_t zeroBits(const unsigned char* data, std::size_t size, std::size_t at) {
    if (at + 64 <= size) return scan_kernels::zeroByteMask64(data + at);
    std::uint64_t zeros = 0;
    for (std::size_t i = at; i < size && i < at + 64; ++i) zeros |= std::uint64_t{data[i] == 0} << (i - at);
    return zeros;
}

// The scan as a walk over windows of the file, 64 positions at a time, from bit masks of where
// a candidate ends (a pair of zero bytes) and where the search for the next one's start stops.
// After a candidate the zero bytes are skipped: in Mixed the next non-zero byte is the next
// candidate's start; in EnglishOnly it is the byte before the next zero byte that stands between
// two non-zero ones, and a stretch without such a zero byte before its pair gives no candidate.
class UnicodeAllScan {
public:
    explicit UnicodeAllScan(const ExtractionOptions& options)
        : options_(options),
          englishOnly_(options.textScope == TextScope::EnglishOnly),
          table_(englishOnly_ ? nullptr : &unitTable(options.multiByteClass)),
          minimumSize_(static_cast<std::size_t>(std::max(options.minLength, 1))) {}

    // Starts a piece at file offset `from`, the file's start or a place that follows four zero
    // bytes: the scan of the whole file is there looking for a candidate's start, with the zero
    // byte before it, which the first window must hold too. The entries go to `entries`, the
    // candidate ends counted per 4 KiB block (of the position after each) to `endCounts`, from
    // block `from + 1 >> 12` on.
    void startPiece(std::uint64_t from, PieceEntries& entries, std::vector<std::uint32_t>& endCounts) {
        entries_ = &entries;
        endCounts_ = &endCounts;
        endCounts.clear();
        firstCountedBlock_ = (from + 1) >> 12;
        seekingStart_ = true;
        cursor_ = from;
        start_ = from;
        keepFrom_ = from;
    }

    // Goes on over the window (file offsets [base, base + bytes.size())); true when the scan has
    // ended, false when it needs the file read on, keeping the bytes from keepFrom().
    bool scan(std::string_view window, std::uint64_t base, bool atEnd) {
        return englishOnly_ ? scan<true>(window, base, atEnd) : scan<false>(window, base, atEnd);
    }

    std::uint64_t keepFrom() const { return keepFrom_; }

private:
    // The search's state while it goes over a window; locals rather than members, so that the
    // compiler keeps them in registers.
    struct Walk {
        bool seekingStart;
        std::size_t start;  // the candidate's start (window position) once it is known
        unsigned found;     // candidates kept and not converted yet
    };

    // Where candidates end and starts are found in one block of 64 positions.
    struct BlockMasks {
        std::uint64_t ends;    // a pair of zero bytes
        std::uint64_t starts;  // where the search for the next start stops
        std::uint64_t extras;  // a third zero byte after the pair: the candidate takes one more byte
    };

    template <bool englishOnly>
    bool scan(std::string_view window, std::uint64_t base, bool atEnd) {
        const auto* data = reinterpret_cast<const unsigned char*>(window.data());
        const std::size_t size = window.size();
        // Positions whose masks and candidates do not depend on bytes not read yet.
        const std::size_t decided = atEnd ? size : (size > 2 ? size - 2 : 0);
        const auto pos = static_cast<std::size_t>(cursor_ - base);
        Walk walk{seekingStart_, seekingStart_ ? 0 : static_cast<std::size_t>(start_ - base), 0};
        const std::uint64_t* const converts = englishOnly ? nullptr : table_->converts.data();
        // The byte before the window counts as zero: at the file's start that skips a zero
        // byte there, elsewhere the scan keeps the byte before where a start is searched.
        std::uint64_t zeroBefore = pos == 0 || data[pos - 1] == 0;
        std::uint64_t zeros = zeroBits(data, size, pos);
        for (std::size_t block = pos; block < decided; block += 64) {
            const std::uint64_t nextZeros = zeroBits(data, size, block + 64);
            const BlockMasks masks = blockMasks<englishOnly>(zeros, nextZeros, zeroBefore, decided - block);
            const std::uint64_t pairs = takeCandidates<englishOnly>(masks, data, converts, block, walk);
            countEnds(base + block, pairs);
            if (walk.found >= batchSize) {
                convertFound<englishOnly>(data, size, base, walk.found);
                walk.found = 0;
            }
            zeroBefore = zeros >> 63;
            zeros = nextZeros;
        }
        convertFound<englishOnly>(data, size, base, walk.found);
        if (atEnd) return true;
        handOver<englishOnly>(window, base, pos, decided, walk);
        return false;
    }

    // The masks of the block whose zero bytes are `zeros`, from the zero bytes of the next block
    // and whether the byte before it is zero; positions from `left` on are not decided yet.
    template <bool englishOnly>
    [[gnu::always_inline]] static BlockMasks blockMasks(std::uint64_t zeros, std::uint64_t nextZeros,
                                                        std::uint64_t zeroBefore, std::size_t left) {
        const std::uint64_t zeroAfter = zeros >> 1 | nextZeros << 63;
        const std::uint64_t inWindow = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
        const std::uint64_t starts = englishOnly ? zeros & ~zeroAfter & ~(zeros << 1 | zeroBefore) : ~zeros;
        return {zeros & zeroAfter & inWindow, starts & inWindow, zeros >> 2 | nextZeros << 62};
    }

    // Follows the walk through the block at window position `block`, keeping the candidates that
    // may give text; returns the block's candidate ends, for the progress bar.
    template <bool englishOnly>
    [[gnu::always_inline]] std::uint64_t takeCandidates(const BlockMasks& masks, const unsigned char* data,
                                                        const std::uint64_t* converts, std::size_t block, Walk& walk) {
        std::uint64_t pairs = 0;
        std::uint64_t ahead = ~std::uint64_t{0};  // the positions not passed yet
        for (;;) {
            if (walk.seekingStart) {
                const std::uint64_t next = masks.starts & ahead;
                if (next == 0) break;
                const auto bit = static_cast<unsigned>(__builtin_ctzll(next));
                walk.start = block + bit - (englishOnly ? 1 : 0);
                ahead = ~std::uint64_t{1} << bit;
                walk.seekingStart = false;
            }
            const std::uint64_t next = masks.ends & ahead;
            if (next == 0) break;
            const auto bit = static_cast<unsigned>(__builtin_ctzll(next));
            // Most candidates are junk that the last unit or two already rule out. That is
            // found without a branch, and only the others are kept for conversion.
            foundStarts_[walk.found] = walk.start;
            foundPairs_[walk.found] = block + bit;
            walk.found += mayGiveText<englishOnly>(data, converts, walk.start, block + bit, (masks.extras >> bit) & 1);
            pairs |= std::uint64_t{1} << bit;
            ahead = ~std::uint64_t{1} << bit;
            walk.seekingStart = true;
        }
        return pairs;
    }

    // Counts the candidate ends of the block at file offset `blockOffset` for the 4 KiB block of
    // the position after each; 64 positions reach into two such blocks at most.
    [[gnu::always_inline]] void countEnds(std::uint64_t blockOffset, std::uint64_t pairs) {
        if (pairs == 0) return;
        const std::uint64_t first = (blockOffset + 1) >> 12;
        const std::uint64_t last = (blockOffset + 64) >> 12;
        if (first == last) {
            addEnds(first, countBits(pairs));
            return;
        }
        const std::uint64_t before = (std::uint64_t{1} << ((last << 12) - 1 - blockOffset)) - 1;
        addEnds(first, countBits(pairs & before));
        addEnds(last, countBits(pairs & ~before));
    }

    void addEnds(std::uint64_t block, std::uint32_t count) {
        const auto at = static_cast<std::size_t>(block - firstCountedBlock_);
        if (at >= endCounts_->size()) endCounts_->resize(at + 1, 0);
        (*endCounts_)[at] += count;
    }

    // Keeps where the search goes on once the file is read on (from the window position `pos` it
    // started at, or the first one not decided), and from where the window's bytes are needed.
    template <bool englishOnly>
    void handOver(std::string_view window, std::uint64_t base, std::size_t pos, std::size_t decided, const Walk& walk) {
        seekingStart_ = walk.seekingStart;
        cursor_ = base + std::max(pos, decided);
        if (walk.seekingStart) {
            // The byte before the cursor tells whether a zero byte there stands alone.
            keepFrom_ = englishOnly && cursor_ > 0 ? cursor_ - 1 : cursor_;
        } else {
            // The walk over this candidate will pass a place where two units in a row do not
            // convert with nothing kept: the candidate may as well start there, and the bytes
            // before it need not be kept while the scan reads on.
            start_ = base + lastSyncPoint<englishOnly>(window, walk.start, decided);
            keepFrom_ = start_;
        }
    }

    // Converts the candidates kept so far; a batch of them keeps the branches of the conversion
    // apart from those of the search.
    template <bool englishOnly>
    void convertFound(const unsigned char* data, std::size_t size, std::uint64_t base, unsigned count) {
        for (unsigned k = 0; k < count; ++k) candidate<englishOnly>(data, size, base, foundStarts_[k], foundPairs_[k]);
    }

    // False when the candidate from window position `start` to the pair at `pair` surely gives
    // no text: its last unit does not convert, and (Mixed only) its last byte is not a zero byte
    // left over after a unit that converts. With `extra` the last unit is data[pair - 1] with the
    // high byte zero; otherwise it is the two bytes before the pair.
    template <bool englishOnly>
    static unsigned mayGiveText(const unsigned char* data, const std::uint64_t* converts, std::size_t start,
                                std::size_t pair, std::uint64_t extra) {
        const unsigned last = data[pair - 1];  // never zero: the pair is the first after the start
        if constexpr (englishOnly) {
            return static_cast<unsigned>(extra) & isPrintableAscii(static_cast<unsigned char>(last));
        } else {
            // With pair < 2 the unit read is junk, and ruled out by the length check.
            const unsigned lastUnit = unitAt(data + (pair >= 2 ? pair - 2 : 0));
            const auto convertsUnit = [converts](unsigned unit) {
                return static_cast<unsigned>(converts[unit >> 6] >> (unit & 63)) & 1;
            };
            const unsigned zeroHighEnd = static_cast<unsigned>(extra) & convertsUnit(last);
            const unsigned unitEnd = (pair - start >= 2) & convertsUnit(lastUnit);
            return zeroHighEnd | unitEnd;
        }
    }

    // The candidate from window position `start` to the pair of zero bytes at `pair`.
    template <bool englishOnly>
    void candidate(const unsigned char* data, std::size_t size, std::uint64_t base, std::size_t start,
                   std::size_t pair) {
        // When the last unit's high byte is zero, the pair found is that byte plus the
        // terminator's first byte; the extra byte takes it into the candidate.
        const std::size_t count = pair - start + (pair + 2 < size && data[pair + 2] == 0 ? 1 : 0);
        const std::string_view candidate(reinterpret_cast<const char*>(data) + start, count);
        std::uint64_t offset = base + start;
        const std::string_view text = englishOnly ? convertEnglishOnly(candidate, offset, scratch_)
                                                  : convertMixed(candidate, offset, *table_, scratch_);
        // Shorter texts are rejected anyway: no call for them.
        if (text.size() >= minimumSize_) emitComparisonEntry(*entries_, offset, text, options_);
    }

    // The last q in (start, end) where the units at q - 2 and q - 1 (or, for q = start + 1, the
    // unit at start) do not convert; `start` when there is none.
    template <bool englishOnly>
    std::size_t lastSyncPoint(std::string_view window, std::size_t start, std::size_t end) const {
        const auto* c = reinterpret_cast<const unsigned char*>(window.data());
        const auto converts = [&](std::size_t q) {
            return englishOnly ? isAsciiUnit(c[q], c[q + 1]) : table_->convertsUnit(unitAt(c + q));
        };
        for (std::size_t q = end - 1; q >= start + 2 && q < end; --q)
            if (!converts(q - 1) && !converts(q - 2)) return q;
        if (end > start + 1 && !converts(start)) return start + 1;
        return start;
    }

    const ExtractionOptions& options_;
    PieceEntries* entries_ = nullptr;
    std::vector<std::uint32_t>* endCounts_ = nullptr;
    std::uint64_t firstCountedBlock_ = 0;
    const bool englishOnly_;
    const UnitTable* table_;
    const std::size_t minimumSize_;
    std::string scratch_;
    // Candidates kept and not converted yet (window positions of their starts and pairs); a
    // block adds at most 22, as a candidate spans at least three bytes.
    static constexpr unsigned batchSize = 256;
    std::size_t foundStarts_[batchSize + 32];
    std::size_t foundPairs_[batchSize + 32];
    // Where the search goes on in the next window; start_ is the candidate's start once it is known.
    bool seekingStart_ = true;
    std::uint64_t cursor_ = 0;
    std::uint64_t start_ = 0;
    std::uint64_t keepFrom_ = 0;
};

// The progress bar of the scan: one step per candidate end at or past a threshold that starts
// at 4096 and moves on by 4096 with each step, so at most one step per candidate however far the
// scan has moved. Replayed from the counts of candidate ends per 4 KiB block, in file order.
class CandidateEndProgress {
public:
    explicit CandidateEndProgress(RunHost& host) : host_(host) {}

    void take(std::uint64_t firstBlock, const std::vector<std::uint32_t>& endCounts) {
        for (std::size_t k = 0; k < endCounts.size(); ++k) {
            const std::uint64_t block = firstBlock + k;
            if (endCounts[k] == 0 || block < threshold_) continue;
            const std::uint64_t steps = std::min<std::uint64_t>(endCounts[k], block - threshold_ + 1);
            for (std::uint64_t step = 0; step < steps; ++step) host_.setProgressPosition(++position_);
            threshold_ += steps;
        }
    }

private:
    RunHost& host_;
    std::uint64_t threshold_ = 1;  // in 4 KiB blocks
    std::int64_t position_ = 0;
};

// One piece's entries, its candidate ends per 4 KiB block, and whether it was read whole.
struct UnicodePiece {
    PieceEntries entries;
    std::uint64_t firstBlock = 0;
    std::vector<std::uint32_t> endCounts;
    bool read = true;
};

// Scans the pieces of one thread, on a file of its own, through one reused window.
class UnicodePieceWorker {
public:
    UnicodePieceWorker(const ExtractionOptions& options, std::size_t windowSize, std::uint64_t pieceSize,
                       std::uint64_t pieceCount, EntryBufferPool& pool)
        : window_(InputFile::open(pathFromUtf8(options.programPath)), windowSize),
          scan_(std::make_unique<UnicodeAllScan>(options)),
          pieceSize_(pieceSize),
          pieceCount_(pieceCount),
          pool_(&pool) {}

    // Pieces start after four zero bytes: no candidate reaches over them, and no candidate
    // starts in them.
    void operator()(std::uint64_t k, UnicodePiece& piece) {
        piece.read = false;
        piece.endCounts.clear();
        piece.entries.usePool(*pool_);
        const std::optional<InputFile>& file = window_.file();
        if (!file) return;
        const std::optional<std::uint64_t> from = positionAfterZeroRun(*file, k * pieceSize_, 4);
        const std::optional<std::uint64_t> end =
            k + 1 == pieceCount_ ? endOfFile : positionAfterZeroRun(*file, (k + 1) * pieceSize_, 4);
        if (!from || !end) return;
        piece.read = scanRange(*from, *end, piece);
    }

    // Scans [from, end) (endOfFile: up to the file's end) into the piece; false when a read failed.
    bool scanRange(std::uint64_t from, std::uint64_t end, UnicodePiece& piece) {
        piece.firstBlock = (from + 1) >> 12;
        scan_->startPiece(from, piece.entries, piece.endCounts);
        // The window holds the zero byte before the piece too: the scan keeps the byte before
        // where it searches on, and never drops the bytes before the window's start.
        const std::uint64_t windowStart = from > 0 ? from - 1 : 0;
        window_.restart(windowStart, end);
        window_.advance(windowStart);
        while (!scan_->scan(window_.bytes(), window_.base(), window_.atEnd())) window_.advance(scan_->keepFrom());
        return !window_.failed();
    }

private:
    ForwardWindow window_;
    std::unique_ptr<UnicodeAllScan> scan_;
    std::uint64_t pieceSize_;
    std::uint64_t pieceCount_;
    EntryBufferPool* pool_;
};

}  // namespace

bool scanUnicodeAllTuned(const ExtractionOptions& options, ComparisonWriter& writer, RunHost& host,
                         std::size_t windowSize, std::uint64_t pieceSize) {
    std::int64_t length = 0;
    if (const std::optional<InputFile> file = InputFile::open(pathFromUtf8(options.programPath)))
        length = file->length();
    const std::int64_t blocks =
        (length + static_cast<std::int64_t>(progressBlockSize) - 1) / static_cast<std::int64_t>(progressBlockSize);
    host.setProgressMaximum(blocks);

    const auto fileSize = static_cast<std::uint64_t>(std::max<std::int64_t>(length, 0));
    pieceSize = std::max<std::uint64_t>(pieceSize, 1);
    const std::uint64_t pieceCount = std::max<std::uint64_t>((fileSize + pieceSize - 1) / pieceSize, 1);
    CandidateEndProgress progress(host);
    // A piece of program code gives a quarter of its size in entries at most.
    EntryBufferPool pool(pieceCount == 1 ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(pieceCount, 8) * 4));
    const bool wholeFileRead = scanPiecesInOrder<UnicodePiece>(
        pieceCount, pieceThreadCount(pieceCount),
        [&] { return UnicodePieceWorker(options, windowSize, pieceSize, pieceCount, pool); },
        [&](std::uint64_t, UnicodePiece& piece) {
            if (!piece.read) return false;
            piece.entries.moveTo(writer);
            progress.take(piece.firstBlock, piece.endCounts);
            return true;
        });
    if (!wholeFileRead) return false;
    host.setProgressPosition(blocks);
    return true;
}

bool scanUnicodeAllPlainly(const ExtractionOptions& options, ComparisonWriter& writer, RunHost& host) {
    std::optional<InputFile> file = InputFile::open(pathFromUtf8(options.programPath));
    const std::int64_t length = file ? file->length() : 0;
    const std::int64_t blocks =
        (length + static_cast<std::int64_t>(progressBlockSize) - 1) / static_cast<std::int64_t>(progressBlockSize);
    host.setProgressMaximum(blocks);
    if (!file) return false;
    constexpr std::size_t readSize = std::size_t{1} << 20;
    std::string bytes;
    for (std::size_t offset = 0;;) {
        bytes.resize(offset + readSize);
        const std::size_t got = file->readAt(static_cast<std::int64_t>(offset), bytes.data() + offset, readSize);
        bytes.resize(offset + got);
        if (got == 0) break;
        offset += got;
    }
    if (file->failed()) return false;
    EntryBuffer entries;
    std::vector<std::uint64_t> candidateEnds;
    reference::walkUnicodeAll(bytes, options, entries, &candidateEnds);
    if (entries.entryCount() > 0) writer.appendEntries(std::span(&entries, 1));
    // The steps of CandidateEndProgress, one candidate end at a time.
    std::uint64_t threshold = 1;
    std::int64_t position = 0;
    for (const std::uint64_t end : candidateEnds) {
        if (((end + 1) >> 12) < threshold) continue;
        host.setProgressPosition(++position);
        ++threshold;
    }
    host.setProgressPosition(blocks);
    return true;
}

bool scanUnicodeAll(const ExtractionOptions& options, ComparisonWriter& writer, RunHost& host, std::size_t windowSize,
                    std::uint64_t pieceSize) {
#if VARNEL_SIMD_CHOSEN
    return scanUnicodeAllTuned(options, writer, host, windowSize, pieceSize);
#else
    (void)windowSize;
    (void)pieceSize;
    return scanUnicodeAllPlainly(options, writer, host);
#endif
}

}  // namespace varnel
