// The section-table readers and the VA pointer passes on arbitrary bytes, each file read both as
// PE32 and as PE32+. The first byte chooses the pointer pass's piece size; the rest is the file.
//
// Invariants: the layout holds the section count stored behind the PE signature; the address
// index answers as the plain walk over the section table does; the pointer pass gives the same
// offsets for any piece size, each inside the file and each the mapping of a 32-bit value that
// stands in the file (PE32), or of a 64-bit value in [low, high] or of a RIP-relative lea in a
// code section (PE32+).

#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "extraction/reference/va_walk.hpp"
#include "extraction/va_scanner.hpp"
#include "fuzz_support.hpp"
#include "pe/pe_layout.hpp"
#include "support/recording_run_host.hpp"

namespace {

using namespace varnel;

std::uint64_t uint64At(std::string_view bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < 8; ++k)
        if (at + k < bytes.size()) value |= std::uint64_t{static_cast<unsigned char>(bytes[at + k])} << (8 * k);
    return value;
}

std::uint32_t uint32At(std::string_view bytes, std::size_t at) {
    unsigned char b[4] = {};
    for (std::size_t k = 0; k < 4; ++k)
        if (at + k < bytes.size()) b[k] = static_cast<unsigned char>(bytes[at + k]);
    return static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<std::uint32_t>(b[3]) << 24;
}

// The plain walk costs a step per section for each address: the probes are kept to a budget.
constexpr std::size_t walkBudget = 1 << 16;

// Addresses around the edges of the sections, and values taken from the file.
std::vector<std::uint32_t> probeAddresses(const PeLayout& layout, std::string_view file) {
    const std::size_t limit = 5 + walkBudget / (layout.sections.size() + 1);
    std::vector<std::uint32_t> addresses = {0, 0xFFFFFFFF, layout.low, layout.high, layout.imageBase};
    for (const SectionInfo& s : layout.sections) {
        if (addresses.size() >= limit) break;
        const std::uint32_t start = layout.imageBase + s.virtualAddress;
        for (const std::uint32_t edge :
             {start, start + s.sizeOfRawData, start + s.virtualSize, start + (0u - s.pointerToRawData)})
            for (const std::uint32_t delta : {0u, 1u, 0xFFFFFFFFu}) addresses.push_back(edge + delta);
    }
    for (std::size_t at = 0; at + 4 <= file.size() && addresses.size() < limit; ++at)
        addresses.push_back(uint32At(file, at));
    return addresses;
}

// The 64-bit reader and reference pass on the same file.
void checkPe64(const InputFile& program, std::string_view file, std::size_t smallChunk) {
    RecordingRunHost host;
    const Pe64Layout layout = readPe64Layout(program, host);
    const std::uint32_t peOffset = uint32At(file, dos_header::peOffset);
    if (std::uint64_t{peOffset} + 8 <= file.size())
        FUZZ_CHECK(layout.sections.size() ==
                   (uint32At(file, std::size_t{peOffset} + file_header::numberOfSections) & 0xFFFF));
    FUZZ_CHECK(host.eventsProcessed == static_cast<int>(layout.sections.size()));

    Va64OffsetIndex index(layout);
    std::vector<std::uint64_t> relatives = {0, ~std::uint64_t{0}, layout.low - layout.imageBase,
                                            layout.high - layout.imageBase, std::uint64_t{1} << 32};
    const std::size_t limit = 5 + walkBudget / (layout.sections.size() + 1);
    for (const Pe64Section& section : layout.sections) {
        if (relatives.size() >= limit) break;
        const SectionInfo& s = section.info;
        for (const std::uint64_t edge :
             {std::uint64_t{s.virtualAddress}, std::uint64_t{s.virtualAddress} + s.sizeOfRawData})
            for (const std::uint64_t delta : {std::uint64_t{0}, std::uint64_t{1}, ~std::uint64_t{0}})
                relatives.push_back(edge + delta);
    }
    for (std::size_t at = 0; at + 8 <= file.size() && relatives.size() < limit; ++at)
        relatives.push_back(uint64At(file, at) - layout.imageBase);
    for (const std::uint64_t relative : relatives) {
        const std::optional<std::uint64_t> walked = vaToFileOffset(layout.imageBase + relative, layout);
        FUZZ_CHECK(index.fileOffsetOfRelative(relative) == walked);
    }

    const std::vector<std::uint32_t> targets = collectPe64References(program, layout, host).targets.toVector();
    FUZZ_CHECK(collectPe64References(program, layout, host, {}, smallChunk).targets.toVector() == targets);
    FUZZ_CHECK(reference::pe64References(file, layout) == targets);
    for (std::size_t k = 0; k < targets.size(); ++k) {
        FUZZ_CHECK(targets[k] < file.size());
        if (k > 0) FUZZ_CHECK(targets[k] > targets[k - 1]);
    }
    if (targets.empty() || file.size() * (layout.sections.size() + 1) > walkBudget) return;
    // Each target is reached by an address in range or by a lea in a code section.
    std::set<std::uint64_t> reached;
    for (std::size_t at = 0; at + 8 <= file.size(); ++at) {
        const std::uint64_t value = uint64At(file, at);
        if (layout.low <= value && value <= layout.high)
            if (const auto offset = vaToFileOffset(value, layout)) reached.insert(*offset);
    }
    for (std::size_t at = 0; at + 7 <= file.size(); ++at) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(file[at + k]); };
        if ((byte(0) & 0xF8) != 0x48 || byte(1) != 0x8D || (byte(2) & 0xC7) != 0x05) continue;
        const auto displacement = static_cast<std::int32_t>(uint32At(file, at + 3));
        for (const Pe64Section& section : layout.sections) {
            const SectionInfo& s = section.info;
            if (!section.holdsCode() || at < s.pointerToRawData ||
                at + 7 > std::uint64_t{s.pointerToRawData} + s.sizeOfRawData)
                continue;
            const std::uint64_t target = s.virtualAddress + (at - s.pointerToRawData) + 7 +
                                         static_cast<std::uint64_t>(std::int64_t{displacement});
            if (const auto offset = vaToFileOffset(layout.imageBase + target, layout)) reached.insert(*offset);
        }
    }
    for (const std::uint32_t target : targets) FUZZ_CHECK(reached.count(target) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::size_t smallChunk = 1 + input.byte() % 64;
    const std::string_view file = input.rest();

    const std::filesystem::path path = fuzz::freshWorkFolder() / "program.exe";
    fuzz::writeBytes(path, file);
    const std::optional<InputFile> program = InputFile::open(path);
    FUZZ_CHECK(program.has_value());

    RecordingRunHost host;
    const PeLayout layout = readPeLayout(*program, host);
    const std::uint32_t peOffset = uint32At(file, dos_header::peOffset);
    const std::size_t storedCount =
        std::uint64_t{peOffset} + 8 <= file.size()
            ? (uint32At(file, std::size_t{peOffset} + file_header::numberOfSections) & 0xFFFF)
            : 0;
    if (std::uint64_t{peOffset} + 8 <= file.size()) FUZZ_CHECK(layout.sections.size() == storedCount);
    FUZZ_CHECK(host.eventsProcessed == static_cast<int>(layout.sections.size()));

    VaOffsetIndex index(layout);
    for (const std::uint32_t address : probeAddresses(layout, file)) {
        const std::optional<std::uint32_t> walked = vaToFileOffset(address, layout);
        FUZZ_CHECK(index.fileOffset(address) == walked);
        if (walked) {
            // The offset lies in the raw range of a section.
            bool inSomeSection = false;
            for (const SectionInfo& s : layout.sections)
                inSomeSection |=
                    *walked >= s.pointerToRawData && *walked < std::uint64_t{s.pointerToRawData} + s.sizeOfRawData;
            FUZZ_CHECK(inSomeSection);
        }
    }

    checkPe64(*program, file, smallChunk);

    const std::vector<std::uint32_t> targets = collectPointerTargets(*program, layout, host).targets.toVector();
    FUZZ_CHECK(collectPointerTargets(*program, layout, host, {}, smallChunk).targets.toVector() == targets);
    FUZZ_CHECK(reference::pointerTargets(file, layout) == targets);
    for (std::size_t k = 0; k < targets.size(); ++k) {
        FUZZ_CHECK(targets[k] < file.size());
        if (k > 0) FUZZ_CHECK(targets[k] > targets[k - 1]);
    }
    // Each target is the mapping of some value in the file.
    if (targets.empty() || file.size() * (layout.sections.size() + 1) > walkBudget) return 0;
    std::set<std::uint32_t> mapped;
    for (std::size_t at = 0; at + 4 <= file.size(); ++at)
        if (const auto offset = vaToFileOffset(uint32At(file, at), layout)) mapped.insert(*offset);
    for (const std::uint32_t target : targets) FUZZ_CHECK(mapped.count(target) == 1);
    return 0;
}
