#include "pe/pe_layout.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "platform/little_endian.hpp"

namespace varnel {
namespace {

// Reads `count` bytes at `position`; whatever lies beyond the end of the file reads as zeros.
std::string readZeroFilled(const InputFile& program, std::uint64_t position, std::size_t count) {
    std::string bytes(count, '\0');
    if (position < static_cast<std::uint64_t>(program.length()))
        program.readAt(static_cast<std::int64_t>(position), bytes.data(), count);
    return bytes;
}

template <std::unsigned_integral T>
T readZeroFilledField(const InputFile& program, std::uint64_t position) {
    return loadLittleEndian<T>(readZeroFilled(program, position, sizeof(T)).data());
}

}  // namespace

SectionInfo readSectionHeader(std::string_view header) {
    unsigned char bytes[sectionHeaderSize] = {};
    std::memcpy(bytes, header.data(), std::min(header.size(), sectionHeaderSize));
    const auto field = [&](std::uint64_t at) { return loadLittleEndian<std::uint32_t>(bytes + at); };
    return {field(section_header::virtualSize), field(section_header::virtualAddress),
            field(section_header::sizeOfRawData), field(section_header::pointerToRawData)};
}

PeLayout makePeLayout(std::uint32_t imageBase, std::vector<SectionInfo> sections) {
    PeLayout layout;
    layout.imageBase = imageBase;
    layout.sections = std::move(sections);
    if (layout.sections.empty()) return layout;
    const SectionInfo& first = layout.sections.front();
    const SectionInfo& last = layout.sections.back();
    layout.low = imageBase + first.virtualAddress;
    layout.high = imageBase + last.virtualAddress + last.virtualSize;
    layout.imageBaseTopByte = static_cast<std::uint8_t>(imageBase >> 24);
    layout.highTopByte = static_cast<std::uint8_t>(layout.high >> 24);
    return layout;
}

namespace {

// The part of a section table of `sectionCount` headers at `tableStart` that lies inside the file:
// a header count of up to 65,535 costs no megabytes of zeros for a small file. The headers
// beyond its end read as zeros.
std::string readSectionTable(const InputFile& program, std::uint64_t tableStart, std::size_t sectionCount) {
    const auto fileLength = static_cast<std::uint64_t>(std::max<std::int64_t>(program.length(), 0));
    const std::size_t inside = tableStart < fileLength ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                                             sectionCount * sectionHeaderSize, fileLength - tableStart))
                                                       : 0;
    return readZeroFilled(program, tableStart, inside);
}

std::string_view sectionHeaderAt(std::string_view table, std::size_t i) {
    return table.substr(std::min(i * sectionHeaderSize, table.size()), sectionHeaderSize);
}

}  // namespace

PeLayout readPeLayout(const InputFile& program, RunHost& host) {
    const std::uint64_t peOffset = readZeroFilledField<std::uint32_t>(program, dos_header::peOffset);
    const std::size_t sectionCount =
        readZeroFilledField<std::uint16_t>(program, peOffset + file_header::numberOfSections);
    const auto imageBase = readZeroFilledField<std::uint32_t>(
        program, peOffset + file_header::optionalHeader + optional_header::imageBase32);
    const std::string table = readSectionTable(program, peOffset + sectionTableDistance, sectionCount);
    std::vector<SectionInfo> sections;
    sections.reserve(sectionCount);
    for (std::size_t i = 0; i < sectionCount; ++i) {
        sections.push_back(readSectionHeader(sectionHeaderAt(table, i)));
        host.processEvents();
    }
    return makePeLayout(imageBase, std::move(sections));
}

std::optional<std::uint32_t> vaToFileOffset(std::uint32_t address, const PeLayout& layout) {
    for (const SectionInfo& section : layout.sections) {
        const std::uint32_t offset = address - layout.imageBase - section.virtualAddress + section.pointerToRawData;
        // The raw end is taken without wrapping: a section that claims to reach past 4 GiB
        // still ends after its start.
        if (section.pointerToRawData <= offset &&
            offset < std::uint64_t{section.pointerToRawData} + section.sizeOfRawData)
            return offset;
    }
    return std::nullopt;
}

VaOffsetIndex::VaOffsetIndex(const PeLayout& layout) : imageBase_(layout.imageBase) {
    const std::vector<SectionInfo>& sections = layout.sections;
    // Section i answers the relative addresses r with (r - VirtualAddress) mod 2^32 below
    // min(SizeOfRawData, 2^32 - PointerToRawData): beyond that the offset would wrap below its
    // start. Such a range may wrap at 2^32 and then splits in two.
    std::vector<OwnedInterval> intervals;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const SectionInfo& s = sections[i];
        const std::uint64_t length = std::min<std::uint64_t>(s.sizeOfRawData, addressSpace - s.pointerToRawData);
        if (length == 0) continue;
        const std::uint64_t start = s.virtualAddress;
        const std::uint64_t end = start + length;
        const auto index = static_cast<std::int32_t>(i);
        if (end <= addressSpace) {
            intervals.push_back({start, end, index});
        } else {
            intervals.push_back({start, addressSpace, index});
            intervals.push_back({0, end - addressSpace, index});
        }
    }
    // Each segment belongs to the first section in table order that holds it.
    IntervalSegments swept = sweepIntervals(intervals);
    segmentStarts_ = std::move(swept.starts);
    segments_.reserve(swept.owners.size());
    for (const std::int32_t owner : swept.owners) {
        const SectionInfo* section = owner < 0 ? nullptr : &sections[static_cast<std::size_t>(owner)];
        segments_.push_back({owner, section ? section->pointerToRawData - section->virtualAddress : 0});
    }
}

std::size_t VaOffsetIndex::segmentOf(std::uint32_t relative) const {
    if (segmentStarts_.size() <= 16) {
        // Counting without branches beats a search with unpredictable ones on so few.
        std::size_t atOrBelow = 0;
        for (const std::uint64_t start : segmentStarts_) atOrBelow += start <= relative;
        return atOrBelow;
    }
    return static_cast<std::size_t>(std::upper_bound(segmentStarts_.begin(), segmentStarts_.end(), relative) -
                                    segmentStarts_.begin());
}

bool isPeFile(const InputFile& program) {
    char bytes[4];
    if (program.readAt(0, bytes, dos_header::magic.size()) != dos_header::magic.size() ||
        std::string_view(bytes, dos_header::magic.size()) != dos_header::magic)
        return false;
    if (program.readAt(static_cast<std::int64_t>(dos_header::peOffset), bytes, 4) != 4) return false;
    const auto peOffset = loadLittleEndian<std::uint32_t>(bytes);
    return program.readAt(peOffset, bytes, 4) == 4 && std::string_view(bytes, 4) == file_header::signature;
}

bool isPe32PlusFile(const InputFile& program) {
    constexpr std::uint64_t magic = file_header::optionalHeader + optional_header::magic;
    const std::uint64_t peOffset = readZeroFilledField<std::uint32_t>(program, dos_header::peOffset);
    const std::string header = readZeroFilled(program, peOffset, magic + sizeof(std::uint16_t));
    return std::string_view(header).substr(0, file_header::signature.size()) == file_header::signature &&
           loadLittleEndian<std::uint16_t>(header.data() + magic) == optional_header::pe32PlusMagic;
}

Pe64Section readSection64Header(std::string_view header) {
    unsigned char bytes[sectionHeaderSize] = {};
    std::memcpy(bytes, header.data(), std::min(header.size(), sectionHeaderSize));
    return {readSectionHeader(header), loadLittleEndian<std::uint32_t>(bytes + section_header::characteristics)};
}

Pe64Layout makePe64Layout(std::uint64_t imageBase, std::vector<Pe64Section> sections) {
    Pe64Layout layout;
    layout.imageBase = imageBase;
    layout.sections = std::move(sections);
    if (layout.sections.empty()) return layout;
    const SectionInfo& first = layout.sections.front().info;
    const SectionInfo& last = layout.sections.back().info;
    layout.low = imageBase + first.virtualAddress;
    layout.high = imageBase + last.virtualAddress + last.virtualSize;
    return layout;
}

Pe64Layout readPe64Layout(const InputFile& program, RunHost& host) {
    const std::uint64_t peOffset = readZeroFilledField<std::uint32_t>(program, dos_header::peOffset);
    const std::uint64_t optionalHeader = peOffset + file_header::optionalHeader;
    const std::size_t sectionCount =
        readZeroFilledField<std::uint16_t>(program, peOffset + file_header::numberOfSections);
    const std::uint64_t optionalHeaderSize =
        readZeroFilledField<std::uint16_t>(program, peOffset + file_header::sizeOfOptionalHeader);
    const auto imageBase = readZeroFilledField<std::uint64_t>(program, optionalHeader + optional_header::imageBase64);
    const std::string table = readSectionTable(program, optionalHeader + optionalHeaderSize, sectionCount);
    std::vector<Pe64Section> sections;
    sections.reserve(sectionCount);
    for (std::size_t i = 0; i < sectionCount; ++i) {
        sections.push_back(readSection64Header(sectionHeaderAt(table, i)));
        host.processEvents();
    }
    return makePe64Layout(imageBase, std::move(sections));
}

std::optional<std::uint64_t> vaToFileOffset(std::uint64_t address, const Pe64Layout& layout) {
    for (const Pe64Section& section : layout.sections) {
        const SectionInfo& s = section.info;
        const std::uint64_t offset = address - layout.imageBase - s.virtualAddress + s.pointerToRawData;
        if (s.pointerToRawData <= offset && offset < std::uint64_t{s.pointerToRawData} + s.sizeOfRawData) return offset;
    }
    return std::nullopt;
}

IntervalSegments sweepIntervals(const std::vector<OwnedInterval>& intervals) {
    struct Event {
        std::uint64_t at;
        bool opens;
        std::int32_t owner;
    };
    std::vector<Event> events;
    events.reserve(2 * intervals.size());
    for (const OwnedInterval& interval : intervals) {
        if (interval.start >= interval.end) continue;
        events.push_back({interval.start, true, interval.owner});
        events.push_back({interval.end, false, interval.owner});
    }
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    IntervalSegments segments;
    std::multiset<std::int32_t> open;
    for (std::size_t k = 0; k < events.size();) {
        const std::uint64_t at = events[k].at;
        for (; k < events.size() && events[k].at == at; ++k) {
            if (events[k].opens)
                open.insert(events[k].owner);
            else
                open.erase(open.find(events[k].owner));
        }
        const std::int32_t owner = open.empty() ? -1 : *open.begin();
        if (!segments.owners.empty() && segments.owners.back() == owner) continue;
        segments.starts.push_back(at);
        segments.owners.push_back(owner);
    }
    return segments;
}

FirstIntervalIndex::FirstIntervalIndex(const std::vector<Interval>& intervals) {
    std::vector<OwnedInterval> owned;
    owned.reserve(intervals.size());
    for (std::size_t i = 0; i < intervals.size(); ++i)
        owned.push_back({intervals[i].start, intervals[i].end, static_cast<std::int32_t>(i)});
    IntervalSegments swept = sweepIntervals(owned);
    starts_ = std::move(swept.starts);
    owners_ = std::move(swept.owners);
}

namespace {

// Section i answers the relative addresses [VirtualAddress, VirtualAddress + SizeOfRawData): in
// 64 bits neither end wraps.
std::vector<FirstIntervalIndex::Interval> relativeAddressRanges(const Pe64Layout& layout) {
    std::vector<FirstIntervalIndex::Interval> ranges;
    ranges.reserve(layout.sections.size());
    for (const Pe64Section& section : layout.sections)
        ranges.push_back(
            {section.info.virtualAddress, std::uint64_t{section.info.virtualAddress} + section.info.sizeOfRawData});
    return ranges;
}

}  // namespace

Va64OffsetIndex::Va64OffsetIndex(const Pe64Layout& layout)
    : sections_(layout.sections), segments_(relativeAddressRanges(layout)) {}

}  // namespace varnel
