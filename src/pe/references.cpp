#include "pe/references.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "pe/reference_kernels.hpp"
#include "platform/little_endian.hpp"

namespace varnel {
namespace {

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

// Hands the target offsets on; a sink that asks for no references costs the scan nothing.
struct TargetsOnly {
    static constexpr bool wantsReferences = false;
    TargetSink& targets;
    void take(std::uint32_t* offsets, std::size_t count, const std::uint64_t*, const ReferenceKind*,
              const std::uint64_t*) {
        targets.take(offsets, count);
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
            if constexpr (ZeroPass) hits |= reference_kernels::zeroRunStartMask16(data + i);
            if constexpr (TopRange) hits |= reference_kernels::byteRangeMask16(data + i, firstTop, topSpan);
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
                std::uint32_t hits = reference_kernels::byteRangeMask16(data + w + a.at, a.first, a.span) &
                                     reference_kernels::byteRangeMask16(data + w + b.at, b.first, b.span);
                for (; hits != 0; hits &= hits - 1) testValue(data + w + static_cast<std::size_t>(__builtin_ctz(hits)));
            } else if constexpr (Values == ValueSearch::EveryPosition) {
                for (std::size_t k = 0; k < 16; ++k) testValue(data + w + k);
            }
            if constexpr (Lea) {
                for (std::uint32_t hits = reference_kernels::ripLeaMask16(data + w); hits != 0; hits &= hits - 1) {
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
        const auto displacement =
            static_cast<std::int32_t>(loadLittleEndian<std::uint32_t>(bytes + ripLeaDisplacement));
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

template <typename Sink>
class Pe32Finder final : public ReferenceFinder {
public:
    Pe32Finder(const PeLayout& layout, Sink sink) : sink_(std::move(sink)), collector_(layout, sink_) {}
    void scan(const unsigned char* data, std::size_t size, std::uint64_t base, bool) override {
        collector_.scan(data, size, base);
    }
    std::size_t reach() const override { return windowReach; }

private:
    Sink sink_;
    PointerCollector<Sink> collector_;
};

template <typename Sink>
class Pe64Finder final : public ReferenceFinder {
public:
    Pe64Finder(const Pe64Layout& layout, std::uint64_t offsetLimit, Sink sink)
        : sink_(std::move(sink)), collector_(layout, offsetLimit, sink_) {}
    void scan(const unsigned char* data, std::size_t size, std::uint64_t base, bool atEnd) override {
        collector_.scan(data, size, base, atEnd);
    }
    std::size_t reach() const override { return reach64; }

private:
    Sink sink_;
    Reference64Collector<Sink> collector_;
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

// The whole file through the finder on the calling thread; a layout without sections has nothing
// to find, but the bar moves all the same. A lea is reported when its last byte is reached, a
// value at its first: the sort puts the references in file order.
template <typename Finder>
std::vector<Reference> findAll(const InputFile& program, std::optional<Finder>& finder, std::vector<Reference>& found,
                               RunHost& host, std::size_t chunkSize) {
    const std::int64_t length = program.length();
    BlockProgress progress(length, host);
    if (finder) {
        readOverlapping(
            program, 0, length, finder->reach(), chunkSize,
            [&](const unsigned char* data, std::size_t size, std::uint64_t base, bool atEnd) {
                finder->scan(data, size, base, atEnd);
            },
            [&](std::int64_t position) { progress.reach(position); });
    }
    progress.finish();
    std::stable_sort(found.begin(), found.end(),
                     [](const Reference& a, const Reference& b) { return a.position < b.position; });
    return std::move(found);
}

}  // namespace

std::unique_ptr<ReferenceFinder> makeTargetFinder(const PeLayout& layout, TargetSink& sink) {
    return std::make_unique<Pe32Finder<TargetsOnly>>(layout, TargetsOnly{sink});
}

std::unique_ptr<ReferenceFinder> makeTargetFinder(const Pe64Layout& layout, std::uint64_t offsetLimit,
                                                  TargetSink& sink) {
    return std::make_unique<Pe64Finder<TargetsOnly>>(layout, offsetLimit, TargetsOnly{sink});
}

BlockProgress::BlockProgress(std::int64_t length, RunHost& host)
    : length_(length), blocks_((length + blockSize - 1) / blockSize), host_(host) {
    host.setProgressMaximum(blocks_);
}

void BlockProgress::reach(std::int64_t position) { advance(position == length_ ? blocks_ : position / blockSize); }

void BlockProgress::advance(std::int64_t upTo) {
    for (; done_ < upTo; ++done_) {
        host_.setProgressPosition(done_ + 1);
        host_.processEvents();
    }
}

std::vector<Reference> findPointerReferences(const InputFile& program, const PeLayout& layout,
                                             const std::vector<std::uint32_t>& wanted, RunHost& host,
                                             std::size_t chunkSize) {
    std::vector<Reference> found;
    std::optional<Pe32Finder<ReferenceSink>> finder;
    if (layout.hasSections()) finder.emplace(layout, ReferenceSink{wanted, found});
    return findAll(program, finder, found, host, chunkSize);
}

std::vector<Reference> findPe64References(const InputFile& program, const Pe64Layout& layout,
                                          const std::vector<std::uint32_t>& wanted, RunHost& host,
                                          std::size_t chunkSize) {
    std::vector<Reference> found;
    std::optional<Pe64Finder<ReferenceSink>> finder;
    const auto offsetLimit =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(program.length()), std::uint64_t{1} << 32);
    if (layout.hasSections()) finder.emplace(layout, offsetLimit, ReferenceSink{wanted, found});
    return findAll(program, finder, found, host, chunkSize);
}

}  // namespace varnel
