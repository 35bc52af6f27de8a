#include "extraction/va_scanner.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "extraction/forward_window.hpp"
#include "extraction/qualification.hpp"
#include "extraction/scan_kernels.hpp"
#include "extraction/scanners.hpp"
#include "extraction/zero_search.hpp"
#include "pe/little_endian.hpp"

namespace varnel {
namespace {

constexpr std::int64_t progressBlockSize = 4096;
// A 32-bit value ends at its top byte; its window starts three bytes earlier.
constexpr std::size_t windowReach = 3;

// Which top bytes make a position worth testing.
struct PointerTests {
    bool zeroPass = false;  // the first zero of each run of zeros
    bool topRange = false;  // bytes firstTop..lastTop
    std::uint8_t firstTop = 0;
    std::uint8_t lastTop = 0;
};

PointerTests decidePointerTests(const PeLayout& layout) {
    PointerTests tests;
    tests.zeroPass = layout.imageBaseTopByte == 0;
    tests.firstTop = tests.zeroPass ? 1 : layout.imageBaseTopByte;
    tests.lastTop = layout.highTopByte;
    tests.topRange = tests.firstTop <= tests.lastTop;
    return tests;
}

// Where the collectors hand what they found, a batch at a time: the target file offsets, and,
// only for a sink that asks for them, the file offset of each reference with its kind and the
// target's address relative to the image base. A sink that does not ask costs the scan nothing.
struct TargetSetSink {
    static constexpr bool wantsReferences = false;
    FileOffsetSet& targets;
    void take(std::uint32_t* offsets, std::size_t count, const std::uint64_t*, const ReferenceKind*,
              const std::uint64_t*) {
        targets.insert(offsets, count);
    }
};

// The same for threads that fill one set together.
struct SharedTargetSetSink {
    static constexpr bool wantsReferences = false;
    FileOffsetSet& targets;
    void take(std::uint32_t* offsets, std::size_t count, const std::uint64_t*, const ReferenceKind*,
              const std::uint64_t*) {
        targets.insertConcurrently(offsets, count);
    }
};

// Keeps the references whose target is one of the wanted offsets (sorted, few).
struct ReferenceSink {
    static constexpr bool wantsReferences = true;
    const std::vector<std::uint32_t>& wanted;
    std::vector<Reference>& found;
    void take(const std::uint32_t* offsets, std::size_t count, const std::uint64_t* positions,
              const ReferenceKind* kinds, const std::uint64_t* targetRvas) {
        for (std::size_t k = 0; k < count; ++k)
            if (std::binary_search(wanted.begin(), wanted.end(), offsets[k]))
                found.push_back({positions[k], offsets[k], kinds[k], targetRvas[k]});
    }
};

template <typename Sink>
class PointerCollector {
public:
    PointerCollector(const PeLayout& layout, Sink& sink)
        : low_(layout.low),
          span_(layout.high - layout.low),
          imageBase_(layout.imageBase),
          tests_(decidePointerTests(layout)),
          index_(layout),
          sink_(sink) {
        if (layout.high < layout.low) tests_.zeroPass = tests_.topRange = false;  // no value fits
    }

    // Tests the positions from `windowReach` to the end of the buffer; the three bytes before
    // them belong to the buffer too. data[0] stands at file offset `base`.
    void scan(const unsigned char* data, std::size_t size, std::uint64_t base) {
        if (tests_.zeroPass && tests_.topRange)
            scanWith<true, true>(data, size, base);
        else if (tests_.zeroPass)
            scanWith<true, false>(data, size, base);
        else if (tests_.topRange)
            scanWith<false, true>(data, size, base);
        flush();
    }

private:
    template <bool ZeroPass, bool TopRange>
    void scanWith(const unsigned char* data, std::size_t size, [[maybe_unused]] std::uint64_t base) {
        // Kept in locals: the stores into values_ would otherwise make the compiler reload
        // the members after each one.
        const std::uint32_t low = low_;
        const std::uint32_t span = span_;
        std::uint32_t* const values = values_.data();
        std::size_t count = valueCount_;
        // Keeps the value when it lies in [low, high], without a branch: for values read from
        // code the answer is a coin toss. They are mapped and inserted a batch at a time.
        const auto test = [&](const unsigned char* window) {
            const auto value = loadLittleEndian<std::uint32_t>(window);
            values[count] = value;
            if constexpr (Sink::wantsReferences) positions_[count] = base + static_cast<std::uint64_t>(window - data);
            count += value - low <= span;
            if (count == values_.size()) {
                valueCount_ = count;
                flush();
                count = 0;
            }
        };
        std::size_t i = windowReach;
        const std::uint8_t firstTop = tests_.firstTop;
        const auto topSpan = static_cast<std::uint8_t>(tests_.lastTop - firstTop);
        for (; i + 16 <= size; i += 16) {
            std::uint32_t hits = 0;
            if constexpr (ZeroPass) hits |= scan_kernels::zeroRunStartMask16(data + i);
            if constexpr (TopRange) hits |= scan_kernels::byteRangeMask16(data + i, firstTop, topSpan);
            for (; hits != 0; hits &= hits - 1)
                test(data + i + static_cast<std::size_t>(__builtin_ctz(hits)) - windowReach);
        }
        for (; i < size; ++i) {
            const unsigned char byte = data[i];
            const bool zeroHit = ZeroPass && byte == 0 && data[i - 1] != 0;
            const bool topHit = TopRange && static_cast<std::uint8_t>(byte - firstTop) <= topSpan;
            if (zeroHit || topHit) test(data + i - windowReach);
        }
        valueCount_ = count;
    }

    void flush() {
        std::size_t offsets = 0;
        for (std::size_t k = 0; k < valueCount_; ++k) {
            const std::uint32_t value = values_[k];
            if (const auto offset = index_.fileOffset(value)) {
                if constexpr (Sink::wantsReferences) {
                    positions_[offsets] = positions_[k];
                    targetRvas_[offsets] = value - imageBase_;
                }
                values_[offsets++] = *offset;
            }
        }
        if constexpr (Sink::wantsReferences) {
            kinds_.fill(ReferenceKind::Absolute32);
            sink_.take(values_.data(), offsets, positions_.data(), kinds_.data(), targetRvas_.data());
        } else {
            sink_.take(values_.data(), offsets, nullptr, nullptr, nullptr);
        }
        valueCount_ = 0;
    }

    static constexpr std::size_t batch = 512;
    // Only a sink that wants the references gets arrays for them.
    template <typename T>
    using ReferenceArray = std::conditional_t<Sink::wantsReferences, std::array<T, batch>, std::array<T, 0>>;

    std::uint32_t low_;
    std::uint32_t span_;  // high - low
    std::uint32_t imageBase_;
    PointerTests tests_;
    VaOffsetIndex index_;
    Sink& sink_;
    std::array<std::uint32_t, batch> values_{};
    ReferenceArray<std::uint64_t> positions_{};
    ReferenceArray<std::uint64_t> targetRvas_{};
    ReferenceArray<ReferenceKind> kinds_{};
    std::size_t valueCount_ = 0;
};

// ---- 64-bit images ----

constexpr std::size_t value64Length = 8;
constexpr std::size_t ripLeaLength = 7;  // REX.W, 0x8D, ModRM, disp32
// A window starts up to seven bytes before the end of a chunk: those bytes go in front of the next.
constexpr std::size_t reach64 = value64Length - 1;

bool isRipLea(const unsigned char* at) { return (at[0] & 0xF8) == 0x48 && at[1] == 0x8D && (at[2] & 0xC7) == 0x05; }

// What one byte of an 8-byte window must be for the value to lie in [low, high]: a necessary
// condition only, checked in bulk; the range test follows on each window that passes.
struct WindowByteTest {
    std::size_t at = 0;  // byte index in the window, 0 for the lowest
    std::uint8_t first = 0;
    std::uint8_t span = 0;
};

enum class ValueSearch { None, Triggered, EveryPosition };

struct Value64Tests {
    ValueSearch search = ValueSearch::None;
    WindowByteTest a;  // excludes the zero byte
    WindowByteTest b;  // a second test on another byte, or a again
};

Value64Tests decideValue64Tests(const Pe64Layout& layout) {
    Value64Tests tests;
    if (!layout.hasSections() || layout.high < layout.low) return tests;
    const auto byteOf = [](std::uint64_t value, int k) { return static_cast<std::uint8_t>(value >> (8 * k)); };
    // Every value in [low, high] has the bytes of low above the highest byte where low and high
    // differ, and that byte lies between theirs.
    int varying = -1;
    for (int k = 7; k >= 0 && varying < 0; --k)
        if (byteOf(layout.low, k) != byteOf(layout.high, k)) varying = k;
    std::vector<WindowByteTest> selective;  // tests that no zero byte passes, the rarest first
    std::vector<WindowByteTest> zeros;
    for (int k = 7; k > varying; --k) {
        const WindowByteTest fixed{static_cast<std::size_t>(k), byteOf(layout.low, k), 0};
        (fixed.first != 0 ? selective : zeros).push_back(fixed);
    }
    if (varying >= 0 && byteOf(layout.low, varying) != 0)
        selective.push_back({static_cast<std::size_t>(varying), byteOf(layout.low, varying),
                             static_cast<std::uint8_t>(byteOf(layout.high, varying) - byteOf(layout.low, varying))});
    if (selective.empty()) {
        // Nothing rules out the zero bytes, which are everywhere: every window is tested.
        tests.search = ValueSearch::EveryPosition;
        return tests;
    }
    tests.search = ValueSearch::Triggered;
    tests.a = selective[0];
    tests.b = selective.size() > 1 ? selective[1] : !zeros.empty() ? zeros[0] : selective[0];
    return tests;
}

std::vector<FirstIntervalIndex::Interval> codeRawRanges(const std::vector<SectionInfo>& codeSections) {
    std::vector<FirstIntervalIndex::Interval> ranges;
    ranges.reserve(codeSections.size());
    for (const SectionInfo& s : codeSections)
        ranges.push_back({s.pointerToRawData, std::uint64_t{s.pointerToRawData} + s.sizeOfRawData});
    return ranges;
}

std::vector<SectionInfo> codeSectionsOf(const Pe64Layout& layout) {
    std::vector<SectionInfo> code;
    for (const Pe64Section& section : layout.sections)
        if (section.holdsCode()) code.push_back(section.info);
    return code;
}

template <typename Sink>
class Reference64Collector {
public:
    Reference64Collector(const Pe64Layout& layout, std::uint64_t offsetLimit, Sink& sink)
        : imageBase_(layout.imageBase),
          low_(layout.low),
          span_(layout.high - layout.low),
          tests_(decideValue64Tests(layout)),
          codeSections_(codeSectionsOf(layout)),
          codeIndex_(codeRawRanges(codeSections_)),
          index_(layout),
          offsetLimit_(offsetLimit),
          sink_(sink) {}

    // Tests the windows that start at data[0] to data[size - 8]; data[0] stands at file offset
    // `base`. At the end of the file also the lea that starts seven bytes before it.
    void scan(const unsigned char* data, std::size_t size, std::uint64_t base, bool atEnd) {
        const bool lea = !codeSections_.empty();
        switch (tests_.search) {
            case ValueSearch::None: lea ? scanWith<ValueSearch::None, true>(data, size, base) : void(); break;
            case ValueSearch::Triggered:
                lea ? scanWith<ValueSearch::Triggered, true>(data, size, base)
                    : scanWith<ValueSearch::Triggered, false>(data, size, base);
                break;
            case ValueSearch::EveryPosition:
                lea ? scanWith<ValueSearch::EveryPosition, true>(data, size, base)
                    : scanWith<ValueSearch::EveryPosition, false>(data, size, base);
                break;
        }
        if (lea && atEnd && size >= ripLeaLength && isRipLea(data + size - ripLeaLength))
            takeLea(data + size - ripLeaLength, base + size - ripLeaLength);
        flush();
    }

private:
    template <ValueSearch Values, bool Lea>
    void scanWith(const unsigned char* data, std::size_t size, std::uint64_t base) {
        const std::uint64_t imageBase = imageBase_;
        const std::uint64_t low = low_;
        const std::uint64_t span = span_;
        // Keeps the value's address relative to the image base when the value lies in
        // [low, high], without a branch: for values read from code the answer is a coin toss.
        const auto testValue = [&](const unsigned char* window) {
            const auto value = loadLittleEndian<std::uint64_t>(window);
            relatives_[count_] = value - imageBase;
            if constexpr (Sink::wantsReferences) {
                positions_[count_] = base + static_cast<std::uint64_t>(window - data);
                kinds_[count_] = ReferenceKind::Absolute64;
            }
            count_ += value - low <= span;
            if (count_ == relatives_.size()) flush();
        };
        const WindowByteTest a = tests_.a;
        const WindowByteTest b = tests_.b;
        std::size_t w = 0;
        for (; w + 16 + reach64 <= size; w += 16) {
            if constexpr (Values == ValueSearch::Triggered) {
                std::uint32_t hits = scan_kernels::byteRangeMask16(data + w + a.at, a.first, a.span) &
                                     scan_kernels::byteRangeMask16(data + w + b.at, b.first, b.span);
                for (; hits != 0; hits &= hits - 1) testValue(data + w + static_cast<std::size_t>(__builtin_ctz(hits)));
            } else if constexpr (Values == ValueSearch::EveryPosition) {
                for (std::size_t k = 0; k < 16; ++k) testValue(data + w + k);
            }
            if constexpr (Lea) {
                for (std::uint32_t hits = scan_kernels::ripLeaMask16(data + w); hits != 0; hits &= hits - 1) {
                    const auto at = w + static_cast<std::size_t>(__builtin_ctz(hits));
                    takeLea(data + at, base + at);
                }
            }
        }
        for (; w + value64Length <= size; ++w) {
            const unsigned char* const window = data + w;
            if constexpr (Values == ValueSearch::Triggered) {
                if (static_cast<std::uint8_t>(window[a.at] - a.first) <= a.span &&
                    static_cast<std::uint8_t>(window[b.at] - b.first) <= b.span)
                    testValue(window);
            } else if constexpr (Values == ValueSearch::EveryPosition) {
                testValue(window);
            }
            if constexpr (Lea) {
                if (isRipLea(window)) takeLea(window, base + w);
            }
        }
    }

    // A lea that starts at file offset `position`, its bytes at `bytes`.
    void takeLea(const unsigned char* bytes, std::uint64_t position) {
        const std::int32_t owner = codeIndex_.find(position);
        if (owner < 0) return;
        const SectionInfo& section = codeSections_[static_cast<std::size_t>(owner)];
        if (position + ripLeaLength > std::uint64_t{section.pointerToRawData} + section.sizeOfRawData) return;
        const auto displacement = static_cast<std::int32_t>(loadLittleEndian<std::uint32_t>(bytes + 3));
        if constexpr (Sink::wantsReferences) {
            positions_[count_] = position;
            kinds_[count_] = ReferenceKind::RipRelativeLea;
        }
        // A target below the image wraps to an address no section holds.
        relatives_[count_++] = section.virtualAddress + (position - section.pointerToRawData) + ripLeaLength +
                               static_cast<std::uint64_t>(std::int64_t{displacement});
        if (count_ == relatives_.size()) flush();
    }

    void flush() {
        std::size_t offsets = 0;
        for (std::size_t k = 0; k < count_; ++k) {
            const std::optional<std::uint64_t> offset = index_.fileOffsetOfRelative(relatives_[k]);
            if (offset && *offset < offsetLimit_) {
                if constexpr (Sink::wantsReferences) {
                    positions_[offsets] = positions_[k];
                    kinds_[offsets] = kinds_[k];
                    relatives_[offsets] = relatives_[k];
                }
                offsets_[offsets++] = static_cast<std::uint32_t>(*offset);
            }
        }
        if constexpr (Sink::wantsReferences)
            sink_.take(offsets_.data(), offsets, positions_.data(), kinds_.data(), relatives_.data());
        else
            sink_.take(offsets_.data(), offsets, nullptr, nullptr, nullptr);
        count_ = 0;
    }

    static constexpr std::size_t batch = 512;
    template <typename T>
    using ReferenceArray = std::conditional_t<Sink::wantsReferences, std::array<T, batch>, std::array<T, 0>>;

    std::uint64_t imageBase_;
    std::uint64_t low_;
    std::uint64_t span_;  // high - low
    Value64Tests tests_;
    std::vector<SectionInfo> codeSections_;  // in table order
    FirstIntervalIndex codeIndex_;           // over their raw ranges
    Va64OffsetIndex index_;
    std::uint64_t offsetLimit_;  // the file's length, at most 2^32
    Sink& sink_;
    std::array<std::uint64_t, batch> relatives_{};
    std::array<std::uint32_t, batch> offsets_{};
    ReferenceArray<std::uint64_t> positions_{};
    ReferenceArray<ReferenceKind> kinds_{};
    std::size_t count_ = 0;
};

// The string pass: the candidates in ascending order, read forward through a window of the
// file. The search for a string's end remembers its last answer, so that many pointers into one
// long stretch do not search it again and again.
class VaStringPass {
public:
    VaStringPass(const ExtractionOptions& options, ComparisonWriter& writer, ForwardWindow& window)
        : options_(options), writer_(writer), window_(window), unicode_(options.searchMode == SearchMode::UnicodeVa) {}

    void run(const FileOffsetSet& offsets) {
        bool havePrevious = false;
        std::uint64_t previousOffset = 0;
        std::uint64_t previousLength = 0;
        offsets.forEach([&](std::uint32_t offset) {
            // Each offset comes once: duplicate pointers are already gone.
            if (havePrevious && options_.filterOverlaps && offset < previousOffset + previousLength) return;
            havePrevious = true;
            previousOffset = offset;
            // The overlap length is set by qualification alone: a string that the entry rules
            // reject later still hides the offsets inside it.
            previousLength = unicode_ ? takeUnicodeString(offset) : takeAnsiString(offset);
        });
    }

private:
    static constexpr std::uint64_t none = ~std::uint64_t{0};

    // Writes the entry of the string at the offset; returns its qualified length, 0 for none.
    std::uint64_t takeAnsiString(std::uint64_t offset) {
        const std::uint64_t zero = findEnd(offset);
        if (!holds(offset)) return 0;  // at or beyond the end of the file
        const std::uint64_t end = zero == none ? windowEnd() : zero;
        const std::string_view candidate = bytesBetween(offset, end);
        if (options_.textScope == TextScope::EnglishOnly) {
            // Qualified as it stands: no copy needed.
            if (candidate.empty() || !isAllPrintableAscii(candidate)) return 0;
            emitComparisonEntry(writer_, offset, candidate, options_);
            return candidate.size();
        }
        const std::string text = qualifyAnsiString(candidate, options_);
        if (text.empty()) return 0;
        emitComparisonEntry(writer_, offset, text, options_);
        return end - offset;
    }

    std::uint64_t takeUnicodeString(std::uint64_t offset) {
        const std::uint64_t pair = findEnd(offset);
        if (pair == none) return 0;
        std::uint64_t length = pair - offset;
        if (length % 2 == 1) {
            // The pair is the last unit's zero high byte plus the terminator's first byte.
            if (pair + 2 >= windowEnd() || window_.bytes()[static_cast<std::size_t>(pair + 2 - window_.base())] != 0)
                return 0;
            ++length;
        }
        const std::string text = qualifyUnicodeString(bytesBetween(offset, offset + length), options_);
        if (text.empty()) return 0;
        emitComparisonEntry(writer_, offset, text, options_);
        return length;
    }

    // The first zero byte (ASCII) or pair of zero bytes (UniCode, together with the byte after
    // it) at or after `from`, or none; afterwards the window holds the bytes from `from` up to
    // there, or to the end of the file.
    std::uint64_t findEnd(std::uint64_t from) {
        if (from >= cachedFrom_ && from <= cachedEnd_) return cachedEnd_;
        const std::size_t lookahead = unicode_ ? 2 : 0;
        for (;;) {
            if (!holds(from) && !window_.atEnd()) {
                window_.advance(from);
                continue;
            }
            if (!holds(from)) return none;
            const std::string_view bytes = window_.bytes();
            const auto start = static_cast<std::size_t>(from - window_.base());
            std::size_t at;
            if (unicode_) {
                at = findZeroPair(bytes, start);
            } else {
                const void* zero = std::memchr(bytes.data() + start, 0, bytes.size() - start);
                at = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data()) : noZeroPair;
            }
            const bool settled = window_.atEnd() || (at != noZeroPair && at + lookahead < bytes.size());
            if (settled) {
                cachedFrom_ = from;
                cachedEnd_ = at == noZeroPair ? none : window_.base() + at;
                return cachedEnd_;
            }
            window_.advance(from);
        }
    }

    bool holds(std::uint64_t at) const { return at >= window_.base() && at < windowEnd(); }
    std::uint64_t windowEnd() const { return window_.base() + window_.bytes().size(); }
    std::string_view bytesBetween(std::uint64_t from, std::uint64_t end) const {
        return window_.bytes().substr(static_cast<std::size_t>(from - window_.base()),
                                      static_cast<std::size_t>(end - from));
    }

    const ExtractionOptions& options_;
    ComparisonWriter& writer_;
    ForwardWindow& window_;
    const bool unicode_;
    std::uint64_t cachedFrom_ = 1;
    std::uint64_t cachedEnd_ = 0;  // from > end: nothing cached yet
};

}  // namespace

FileOffsetSet::FileOffsetSet(std::uint64_t limit)
    : limit_(std::min<std::uint64_t>(limit, std::uint64_t{1} << 32)),
      wordCount_(static_cast<std::size_t>((limit_ + 63) / 64)),
      wordPages_(std::make_unique<ZeroedPages>(wordCount_ * sizeof(std::uint64_t))),
      words_(static_cast<std::uint64_t*>(wordPages_->data())),
      touched_(static_cast<std::uint8_t*>(std::calloc(std::max<std::size_t>(pageCount(), 1), 1))) {
    if (!touched_) throw std::bad_alloc();
}

std::vector<std::uint32_t> FileOffsetSet::toVector() const {
    std::vector<std::uint32_t> offsets;
    forEach([&](std::uint32_t offset) { offsets.push_back(offset); });
    return offsets;
}

namespace {

// One step of the progress bar per 4096 bytes, each followed by event processing.
class BlockProgress {
public:
    BlockProgress(std::int64_t length, RunHost& host)
        : blocks_((length + progressBlockSize - 1) / progressBlockSize), host_(host) {
        host.setProgressMaximum(blocks_);
    }
    void reach(std::int64_t position, std::int64_t length) {
        advance(position == length ? blocks_ : position / progressBlockSize);
    }
    void finish() { advance(blocks_); }

private:
    void advance(std::int64_t upTo) {
        for (; done_ < upTo; ++done_) {
            host_.setProgressPosition(done_ + 1);
            host_.processEvents();
        }
    }
    std::int64_t blocks_;
    std::int64_t done_ = 0;
    RunHost& host_;
};

// Reads the bytes [from, end) of the file in chunks and hands each to scan(data, size, base,
// atEnd). Each buffer starts with the last `reach` bytes of the one before, so that a window
// across a chunk boundary is seen whole; data[0] stands at file offset `base`, and atEnd tells
// that the buffer ends at the end of the file. reached(position) follows each chunk. A range
// smaller than a chunk is read in one piece of its own size.
template <typename Scan, typename Reached>
void readOverlapping(const InputFile& file, std::int64_t from, std::int64_t end, std::size_t reach,
                     std::size_t chunkSize, Scan&& scan, Reached&& reached) {
    const std::int64_t length = file.length();
    chunkSize = std::min(chunkSize, static_cast<std::size_t>(end - from));
    std::vector<unsigned char> buffer(reach + chunkSize, 0);
    std::size_t kept = 0;
    std::int64_t position = from;
    while (position < end) {
        const std::size_t wanted = std::min(chunkSize, static_cast<std::size_t>(end - position));
        const std::size_t got = file.readAt(position, reinterpret_cast<char*>(buffer.data() + kept), wanted);
        if (got == 0) break;
        const std::size_t size = kept + got;
        const auto base = static_cast<std::uint64_t>(position) - kept;
        position += static_cast<std::int64_t>(got);
        scan(buffer.data(), size, base, position == length);
        const std::size_t carry = std::min(size, reach);
        std::memmove(buffer.data(), buffer.data() + size - carry, carry);
        kept = carry;
        reached(position);
    }
}

// The collectors test the windows that start in [from, to) when given the bytes from `from` to
// `reach` bytes past `to` (PE32: the value's 4 bytes; PE32+: 8 bytes, and a 7-byte lea at the
// very end of the file).
struct Pe32Pass {
    static constexpr std::size_t reach = windowReach;
    const PeLayout& layout;
    bool hasSections() const { return layout.hasSections(); }
    template <typename Sink>
    auto collectorFor(Sink& sink, std::uint64_t) const {
        return [collector = std::make_unique<PointerCollector<Sink>>(layout, sink)](
                   const unsigned char* data, std::size_t size, std::uint64_t base, bool) {
            collector->scan(data, size, base);
        };
    }
};

struct Pe64Pass {
    static constexpr std::size_t reach = reach64;
    const Pe64Layout& layout;
    bool hasSections() const { return layout.hasSections(); }
    template <typename Sink>
    auto collectorFor(Sink& sink, std::uint64_t offsetLimit) const {
        return [collector = std::make_unique<Reference64Collector<Sink>>(layout, offsetLimit, sink)](
                   const unsigned char* data, std::size_t size, std::uint64_t base, bool atEnd) {
            collector->scan(data, size, base, atEnd);
        };
    }
};

std::uint64_t offsetLimitOf(const InputFile& program) {
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(program.length()), std::uint64_t{1} << 32);
}

// The whole file on the calling thread.
template <typename Pass, typename Sink>
void collectAll(const InputFile& program, const Pass& pass, RunHost& host, std::size_t chunkSize, Sink& sink) {
    const std::int64_t length = program.length();
    BlockProgress progress(length, host);
    if (pass.hasSections()) {
        readOverlapping(program, 0, length, Pass::reach, chunkSize, pass.collectorFor(sink, offsetLimitOf(program)),
                        [&](std::int64_t position) { progress.reach(position, length); });
    }
    progress.finish();
}

// Where the second thread has got to, for the calling thread to show.
class SharedPosition {
public:
    explicit SharedPosition(std::int64_t start) : position_(start) {}
    void set(std::int64_t position) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            position_ = position;
        }
        changed_.notify_one();
    }
    void finish() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        changed_.notify_one();
    }
    // Waits for a position past `shown` or the end; returns the position and whether it ended.
    std::pair<std::int64_t, bool> waitPast(std::int64_t shown) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return finished_ || position_ > shown; });
        return {position_, finished_};
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t position_;
    bool finished_ = false;
};

// The set of targets, the file split in two halves when it is worth a thread: the calling
// thread reads the first half and shows its progress as it goes, then shows the second
// thread's progress until it is done. Both threads fill the one set.
template <typename Pass>
FileOffsetSet collectTargets(const InputFile& program, const Pass& pass, RunHost& host, std::size_t chunkSize,
                             SecondReader* second) {
    const std::int64_t length = program.length();
    FileOffsetSet targets(pass.hasSections() ? static_cast<std::uint64_t>(length) : 0);
    TargetSetSink sink{targets};
    // Each half must hold more than a window, so that only the second reaches the end of the file.
    constexpr std::int64_t shortest = 4 * (Pass::reach + 1);
    std::optional<InputFile> secondFile;
    if (second && pass.hasSections() && length >= std::max(second->minimumLength, shortest))
        secondFile = InputFile::open(second->path);
    if (!secondFile) {
        collectAll(program, pass, host, chunkSize, sink);
        return targets;
    }

    BlockProgress progress(length, host);
    const std::uint64_t offsetLimit = offsetLimitOf(program);
    const std::int64_t middle = length / 2;
    SharedTargetSetSink sharedSink{targets};
    SharedPosition theirPosition(middle);
    std::exception_ptr theirError;
    std::thread worker([&] {
        try {
            readOverlapping(*secondFile, middle, length, Pass::reach, chunkSize,
                            pass.collectorFor(sharedSink, offsetLimit),
                            [&](std::int64_t position) { theirPosition.set(position); });
        } catch (...) {
            theirError = std::current_exception();
        }
        theirPosition.finish();
    });
    // Joined however the calling thread leaves, an exception included.
    struct Joiner {
        std::thread& thread;
        ~Joiner() {
            if (thread.joinable()) thread.join();
        }
    } joiner{worker};

    readOverlapping(program, 0, middle + static_cast<std::int64_t>(Pass::reach), Pass::reach, chunkSize,
                    pass.collectorFor(sharedSink, offsetLimit),
                    [&](std::int64_t position) { progress.reach(std::min(position, middle), length); });
    for (std::int64_t shown = middle;;) {
        const auto [position, finished] = theirPosition.waitPast(shown);
        shown = position;
        progress.reach(shown, length);
        if (finished) break;
    }
    worker.join();
    if (theirError) std::rethrow_exception(theirError);
    if (secondFile->failed()) second->failed = true;
    progress.finish();
    return targets;
}

}  // namespace

FileOffsetSet collectPointerTargets(const InputFile& program, const PeLayout& layout, RunHost& host,
                                    std::size_t chunkSize, SecondReader* second) {
    return collectTargets(program, Pe32Pass{layout}, host, chunkSize, second);
}

FileOffsetSet collectPe64References(const InputFile& program, const Pe64Layout& layout, RunHost& host,
                                    std::size_t chunkSize, SecondReader* second) {
    return collectTargets(program, Pe64Pass{layout}, host, chunkSize, second);
}

std::vector<Reference> findPointerReferences(const InputFile& program, const PeLayout& layout,
                                             const std::vector<std::uint32_t>& wanted, RunHost& host,
                                             std::size_t chunkSize) {
    std::vector<Reference> found;
    ReferenceSink sink{wanted, found};
    collectAll(program, Pe32Pass{layout}, host, chunkSize, sink);
    std::stable_sort(found.begin(), found.end(),
                     [](const Reference& a, const Reference& b) { return a.position < b.position; });
    return found;
}

std::vector<Reference> findPe64References(const InputFile& program, const Pe64Layout& layout,
                                          const std::vector<std::uint32_t>& wanted, RunHost& host,
                                          std::size_t chunkSize) {
    std::vector<Reference> found;
    ReferenceSink sink{wanted, found};
    collectAll(program, Pe64Pass{layout}, host, chunkSize, sink);
    // A lea is reported when its last byte is reached, a value at its first: put them in file order.
    std::stable_sort(found.begin(), found.end(),
                     [](const Reference& a, const Reference& b) { return a.position < b.position; });
    return found;
}

bool scanVa(const ExtractionOptions& options, InputFile& program, ComparisonWriter& writer, RunHost& host,
            std::size_t windowSize, std::int64_t splitLength) {
    constexpr std::size_t chunkSize = std::size_t{1} << 20;
    SecondReader second{pathFromUtf8(options.programPath), splitLength};
    // Only the magic of a 64-bit image leads to its own layout; any other file is read as PE32.
    const FileOffsetSet targets =
        isPe32PlusFile(program) ? collectPe64References(program, readPe64Layout(program, host), host, chunkSize, &second)
                                : collectPointerTargets(program, readPeLayout(program, host), host, chunkSize, &second);
    program.close();
    // Pointers missed by a failed read would leave their strings out without a word.
    if (program.failed() || second.failed) return false;
    ForwardWindow window(InputFile::open(pathFromUtf8(options.programPath)), windowSize);
    VaStringPass(options, writer, window).run(targets);
    return !window.failed();
}

}  // namespace varnel
