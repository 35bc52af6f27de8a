#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pe/pe_headers.hpp"
#include "platform/files.hpp"
#include "run/run_host.hpp"

namespace varnel {

// The 32-bit image as the VA scanner sees it: image base, sections in table order, and the
// address range [low, high] with its top bytes. Addresses wrap at 32 bits.
struct PeLayout {
    std::uint32_t imageBase = 0;
    std::vector<SectionInfo> sections;
    std::uint32_t low = 0;              // image base + VirtualAddress of the first section
    std::uint32_t high = 0;             // image base + VirtualAddress + VirtualSize of the last
    std::uint8_t imageBaseTopByte = 0;  // bits 24..31 of the image base
    std::uint8_t highTopByte = 0;       // bits 24..31 of high

    bool hasSections() const { return !sections.empty(); }
};

// VirtualSize, VirtualAddress, SizeOfRawData and PointerToRawData; bytes missing from a short header count as zero.
SectionInfo readSectionHeader(std::string_view header);

// The layout of these sections with the derived range; without sections the range stays 0.
PeLayout makePeLayout(std::uint32_t imageBase, std::vector<SectionInfo> sections);

// Reads e_lfanew, the section count, the image base and the section table; every read is
// bounded by the file (headers beyond its end read as zeros). Lets the host process events
// after each header.
PeLayout readPeLayout(const InputFile& program, RunHost& host);

// The file offset of an address: the first section, in table order, whose raw range holds
// address - image base - VirtualAddress + PointerToRawData. None when no section does.
std::optional<std::uint32_t> vaToFileOffset(std::uint32_t address, const PeLayout& layout);

// The same answers as vaToFileOffset, from precomputed address intervals, so that the cost per
// pointer does not grow with the number of sections.
class VaOffsetIndex {
public:
    explicit VaOffsetIndex(const PeLayout& layout);

    std::optional<std::uint32_t> fileOffset(std::uint32_t address) {
        const std::uint32_t relative = address - imageBase_;
        // Pointers come in neighbourhoods: the segment of the last answer is tried first.
        if (relative - lastStart_ >= lastLength_) {
            const std::size_t atOrBelow = segmentOf(relative);
            if (atOrBelow == 0) return std::nullopt;
            last_ = segments_[atOrBelow - 1];
            lastStart_ = segmentStarts_[atOrBelow - 1];
            lastLength_ = (atOrBelow < segmentStarts_.size() ? segmentStarts_[atOrBelow] : addressSpace) - lastStart_;
        }
        if (last_.section < 0) return std::nullopt;
        return relative + last_.addressToOffset;
    }

private:
    struct Segment {
        std::int32_t section;           // the first section in table order holding it; -1 for none
        std::uint32_t addressToOffset;  // PointerToRawData - VirtualAddress of that section
    };
    // How many segments start at or below the relative address.
    std::size_t segmentOf(std::uint32_t relative) const;

    static constexpr std::uint64_t addressSpace = std::uint64_t{1} << 32;

    std::uint32_t imageBase_;
    std::vector<std::uint64_t> segmentStarts_;  // relative addresses, ascending
    std::vector<Segment> segments_;
    Segment last_{-1, 0};
    std::uint64_t lastStart_ = 0;
    std::uint64_t lastLength_ = 0;  // nothing cached yet
};

// "PE\0\0" followed by an optional header whose magic is 0x20B (a 64-bit image).
bool isPe32PlusFile(const InputFile& program);

// "MZ", and "PE\0\0" where e_lfanew points; false as well when a read fails (the caller asks the
// file whether it did).
bool isPeFile(const InputFile& program);

// ---- 64-bit images (PE32+) ----
// Their optional header is longer and its size is read from the file: the section table stands
// at e_lfanew + 24 + SizeOfOptionalHeader, and the image base is 64 bits.
// Addresses are 64-bit, offsets come out 64-bit too (a raw range may end past 4 GiB).

struct Pe64Section {
    SectionInfo info;
    std::uint32_t characteristics = 0;

    bool holdsCode() const { return (characteristics & (sectionContainsCode | sectionMemoryExecute)) != 0; }
};

struct Pe64Layout {
    std::uint64_t imageBase = 0;
    std::vector<Pe64Section> sections;
    std::uint64_t low = 0;   // image base + VirtualAddress of the first section
    std::uint64_t high = 0;  // image base + VirtualAddress + VirtualSize of the last

    bool hasSections() const { return !sections.empty(); }
};

// The fields of readSectionHeader plus Characteristics; bytes missing count as zero.
Pe64Section readSection64Header(std::string_view header);

Pe64Layout makePe64Layout(std::uint64_t imageBase, std::vector<Pe64Section> sections);

// As readPeLayout, for a 64-bit image: every read bounded by the file, events after each header.
Pe64Layout readPe64Layout(const InputFile& program, RunHost& host);

// The file offset of a 64-bit address: the first section, in table order, whose raw range holds
// address - image base - VirtualAddress + PointerToRawData, computed in 64 bits.
std::optional<std::uint64_t> vaToFileOffset(std::uint64_t address, const Pe64Layout& layout);

// Intervals [start, end) with an owner each, swept once into segments: where several hold a
// point, the lowest owner holds it. The segments' starts ascend; a segment lasts until the next
// start, and its owner is -1 where no interval holds it.
struct OwnedInterval {
    std::uint64_t start;
    std::uint64_t end;
    std::int32_t owner;
};
struct IntervalSegments {
    std::vector<std::uint64_t> starts;
    std::vector<std::int32_t> owners;
};
IntervalSegments sweepIntervals(const std::vector<OwnedInterval>& intervals);

// Which of a list of intervals, the first in list order, holds a point: the list is swept once
// into segments so that a lookup costs a search over segments, not a walk over the list, and
// the last segment found is tried first.
class FirstIntervalIndex {
public:
    struct Interval {
        std::uint64_t start;  // inclusive
        std::uint64_t end;    // exclusive
    };
    explicit FirstIntervalIndex(const std::vector<Interval>& intervals);

    // The position in the list of the first interval holding the point; -1 for none.
    std::int32_t find(std::uint64_t point) {
        if (point - lastStart_ >= lastLength_) {
            const auto atOrBelow =
                static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), point) - starts_.begin());
            if (atOrBelow == 0) return -1;
            lastOwner_ = owners_[atOrBelow - 1];
            lastStart_ = starts_[atOrBelow - 1];
            lastLength_ = (atOrBelow < starts_.size() ? starts_[atOrBelow] : ~std::uint64_t{0}) - lastStart_;
        }
        return lastOwner_;
    }

private:
    std::vector<std::uint64_t> starts_;  // ascending; a segment lasts until the next start
    std::vector<std::int32_t> owners_;
    std::int32_t lastOwner_ = -1;
    std::uint64_t lastStart_ = 0;
    std::uint64_t lastLength_ = 0;  // nothing cached yet
};

// The answers of the 64-bit vaToFileOffset from the address relative to the image base.
class Va64OffsetIndex {
public:
    explicit Va64OffsetIndex(const Pe64Layout& layout);

    std::optional<std::uint64_t> fileOffsetOfRelative(std::uint64_t relative) {
        const std::int32_t section = segments_.find(relative);
        if (section < 0) return std::nullopt;
        const SectionInfo& s = sections_[static_cast<std::size_t>(section)].info;
        return relative - s.virtualAddress + s.pointerToRawData;
    }

private:
    std::vector<Pe64Section> sections_;
    FirstIntervalIndex segments_;
};

}  // namespace varnel
