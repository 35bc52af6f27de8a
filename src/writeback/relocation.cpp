#include "writeback/relocation.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <variant>

#include "pe/base_relocations.hpp"
#include "pe/checksum.hpp"
#include "pe/pe_layout.hpp"
#include "pe/program_image.hpp"
#include "pe/references.hpp"
#include "pe/section_append.hpp"
#include "platform/little_endian.hpp"

namespace varnel {
namespace {

std::uint64_t referenceLength(ReferenceKind kind) {
    switch (kind) {
        case ReferenceKind::Absolute32: return sizeof(std::uint32_t);
        case ReferenceKind::Absolute64: return sizeof(std::uint64_t);
        case ReferenceKind::RipRelativeLea: return ripLeaLength;
    }
    return 0;
}

bool insideSectionData(const PeHeaders& headers, std::uint64_t position, std::uint64_t length) {
    return std::any_of(headers.sections.begin(), headers.sections.end(), [&](const PeHeaders::Section& s) {
        return s.pointerToRawData <= position &&
               position + length <= std::uint64_t{s.pointerToRawData} + s.sizeOfRawData;
    });
}

struct Rewrite {
    std::uint64_t position;
    std::string bytes;
};

// Directories whose contents are tables and texts the loader reads, never addresses of strings:
// in an image without base relocations a value inside them that equals an address is chance.
constexpr std::size_t directoriesWithoutAddresses[] = {exportDirectory,   importDirectory,
                                                       resourceDirectory, exceptionDirectory,
                                                       debugDirectory,    importAddressTableDirectory};

bool insideTableDirectory(const PeHeaders& headers, std::uint64_t address, std::uint64_t length) {
    return std::any_of(std::begin(directoriesWithoutAddresses), std::end(directoriesWithoutAddresses),
                       [&](std::size_t index) {
                           if (index >= headers.directories.size()) return false;
                           const PeHeaders::Directory& directory = headers.directories[index];
                           return directory.size != 0 && address < std::uint64_t{directory.address} + directory.size &&
                                  directory.address < address + length;
                       });
}

enum class Verdict { Rejected, Confirmed, Uncertain };

// Whether an absolute candidate is an address the run may rewrite.
Verdict judgeAbsolute(const PeHeaders& headers, const BaseRelocations& relocations, std::string_view original,
                      const Reference& reference, std::uint64_t length) {
    // The value must lead to the string in the loader's own view of the sections.
    const std::uint64_t value = length == 8 ? *readLittleEndian<std::uint64_t>(original, reference.position)
                                            : *readLittleEndian<std::uint32_t>(original, reference.position);
    if (value < headers.imageBase || fileOffsetOfAddress(headers, value - headers.imageBase, 1) != reference.target)
        return Verdict::Rejected;
    const std::optional<std::uint32_t> place = addressOfFileOffset(headers, reference.position, length);
    if (!place) return Verdict::Rejected;
    if (relocations.present) {
        const std::vector<std::uint32_t>& listed = length == 8 ? relocations.dir64 : relocations.highLow;
        return std::binary_search(listed.begin(), listed.end(), *place) ? Verdict::Confirmed : Verdict::Rejected;
    }
    return insideTableDirectory(headers, *place, length) ? Verdict::Rejected : Verdict::Uncertain;
}

}  // namespace

RelocationOutcome relocateOverlongEntries(ProgramImage& image, std::string_view original, const InputFile& program,
                                          const std::vector<OverlongEntry>& entries, WriteMode mode, RunHost& host) {
    RelocationOutcome outcome;
    const std::optional<PeHeaders> headers = readPeHeaders(original);
    if (!headers) return outcome;
    outcome.applicable = true;

    // The first entry at each offset; a later one at the same place stays over-long.
    std::map<std::uint32_t, std::size_t> entryAt;
    for (std::size_t k = 0; k < entries.size(); ++k)
        if (entries[k].offset <= std::numeric_limits<std::uint32_t>::max())
            entryAt.emplace(static_cast<std::uint32_t>(entries[k].offset), k);
    if (entryAt.empty()) return outcome;
    std::vector<std::uint32_t> wanted;
    wanted.reserve(entryAt.size());
    for (const auto& [offset, entry] : entryAt) wanted.push_back(offset);

    // Headers and base relocations are checked before the scan: nothing is read in vain, and
    // nothing is written on a guess about what the loader does with them.
    if (std::optional<std::string> problem = inconsistentHeaders(original, *headers)) {
        outcome.refusal = RelocationRefusal::Malformed;
        outcome.refusalDetail = std::move(*problem);
        return outcome;
    }
    auto readRelocations = readBaseRelocations(original, *headers);
    if (auto* problem = std::get_if<std::string>(&readRelocations)) {
        outcome.refusal = RelocationRefusal::BadBaseRelocations;
        outcome.refusalDetail = std::move(*problem);
        return outcome;
    }
    const BaseRelocations& relocations = std::get<BaseRelocations>(readRelocations);

    const std::vector<Reference> found =
        headers->is64 ? findPe64References(program, readPe64Layout(program, host), wanted, host)
                      : findPointerReferences(program, readPeLayout(program, host), wanted, host);

    // Only references that are still what the scan read, lie in a section's data, are addresses
    // by the rules above and overlap no earlier one: anything else would be rewritten over other bytes.
    std::map<std::size_t, std::vector<Reference>> referencesOf;
    std::set<std::uint64_t> uncertain;  // positions
    std::uint64_t keptEnd = 0;
    for (const Reference& reference : found) {
        const std::uint64_t length = referenceLength(reference.kind);
        if (reference.position < keptEnd || reference.position + length > original.size()) continue;
        if (!insideSectionData(*headers, reference.position, length)) continue;
        if (!image.matchesAt(reference.position, original.substr(reference.position, length))) continue;
        Verdict verdict = Verdict::Confirmed;
        if (reference.kind != ReferenceKind::RipRelativeLea)
            verdict = judgeAbsolute(*headers, relocations, original, reference, length);
        if (verdict == Verdict::Rejected) continue;
        if (verdict == Verdict::Uncertain) uncertain.insert(reference.position);
        keptEnd = reference.position + length;
        referencesOf[entryAt.at(reference.target)].push_back(reference);
    }
    if (referencesOf.empty()) return outcome;

    // The section's data: each translation in its write form with its terminator, UniCode ones
    // on even addresses (every UniCode form has an even length, so they stay aligned).
    std::string data;
    std::vector<std::pair<std::size_t, std::uint64_t>> placed;  // entry, offset in the data
    for (const auto& [entry, references] : referencesOf) {
        placed.emplace_back(entry, data.size());
        data += entries[entry].translationForm;
        if (mode == WriteMode::Ascii) data += '\0';
    }
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
        outcome.refusal = RelocationRefusal::TooLarge;
        return outcome;
    }
    const auto placement = placeNewSection(original, *headers, static_cast<std::uint32_t>(data.size()));
    if (const auto* failure = std::get_if<SectionAppendFailure>(&placement)) {
        outcome.refusalDetail = failure->detail;
        outcome.refusal = relocationRefusalOf(failure->reason);
        return outcome;
    }
    const auto& section = std::get<SectionPlacement>(placement);

    // Every new value is worked out, and checked, before anything changes.
    std::vector<Rewrite> rewrites;
    std::vector<RelocatedEntry> relocated;
    for (const auto& [entry, dataOffset] : placed) {
        const std::uint64_t newRva = std::uint64_t{section.virtualAddress} + dataOffset;
        const std::uint64_t newAddress = headers->imageBase + newRva;
        const std::vector<Reference>& references = referencesOf.at(entry);
        RelocatedEntry done{entry, newAddress, references.size(), {}};
        for (const Reference& reference : references) {
            if (uncertain.count(reference.position) != 0) done.uncertainPositions.push_back(reference.position);
            switch (reference.kind) {
                case ReferenceKind::Absolute32:
                    if (newAddress > std::numeric_limits<std::uint32_t>::max()) {
                        outcome.refusal = RelocationRefusal::TooLarge;
                        return outcome;
                    }
                    rewrites.push_back({reference.position, littleEndianBytes(static_cast<std::uint32_t>(newAddress))});
                    break;
                case ReferenceKind::Absolute64:
                    rewrites.push_back({reference.position, littleEndianBytes(newAddress)});
                    break;
                case ReferenceKind::RipRelativeLea: {
                    // The address of the next instruction, as the scan derived the target from it.
                    const auto displacement = static_cast<std::int32_t>(
                        *readLittleEndian<std::uint32_t>(original, reference.position + ripLeaDisplacement));
                    const std::uint64_t next =
                        reference.targetRva - static_cast<std::uint64_t>(std::int64_t{displacement});
                    const auto newDisplacement = static_cast<std::int64_t>(newRva - next);
                    if (newDisplacement < std::numeric_limits<std::int32_t>::min() ||
                        newDisplacement > std::numeric_limits<std::int32_t>::max()) {
                        outcome.refusal = RelocationRefusal::DisplacementOutOfRange;
                        return outcome;
                    }
                    rewrites.push_back({reference.position + ripLeaDisplacement,
                                        littleEndianBytes(static_cast<std::uint32_t>(newDisplacement))});
                    break;
                }
            }
        }
        relocated.push_back(std::move(done));
    }

    appendNewSection(image, *headers, section, data);
    for (const Rewrite& rewrite : rewrites) image.replace(rewrite.position, rewrite.bytes.size(), rewrite.bytes);
    updatePeChecksum(image, *headers);
    std::sort(relocated.begin(), relocated.end(),
              [](const RelocatedEntry& a, const RelocatedEntry& b) { return a.entry < b.entry; });
    outcome.relocated = std::move(relocated);
    outcome.certificateRemoved = section.removesCertificate;
    outcome.baseRelocated = relocations.present;
    return outcome;
}

std::string relocationRefusalText(RelocationRefusal refusal) {
    switch (refusal) {
        case RelocationRefusal::None: return {};
        case RelocationRefusal::Malformed: return "程序文件的 PE 头不完整或不一致，无法添加新节。";
        case RelocationRefusal::BadBaseRelocations: return "程序文件的基址重定位表无法读懂，不能确定哪些数值是地址。";
        case RelocationRefusal::NoRoomForHeader:
            return "程序文件的 PE 头中没有空间再添加一个节头（SizeOfHeaders 之内第一节数据之前）。";
        case RelocationRefusal::Overlay:
            return "程序文件的最后一节之后附有其他数据（例如安装程序的数据包），添加新节会破坏它们。";
        case RelocationRefusal::TooLarge: return "新节或新地址将超出 4 GB 的地址范围。";
        case RelocationRefusal::DisplacementOutOfRange: return "有 RIP 相对引用无法到达新节（偏移超出 ±2 GB）。";
    }
    return {};
}

RelocationRefusal relocationRefusalOf(SectionAppendRefusal reason) {
    switch (reason) {
        case SectionAppendRefusal::Malformed: return RelocationRefusal::Malformed;
        case SectionAppendRefusal::NoRoomForHeader: return RelocationRefusal::NoRoomForHeader;
        case SectionAppendRefusal::Overlay: return RelocationRefusal::Overlay;
        case SectionAppendRefusal::TooLarge: return RelocationRefusal::TooLarge;
    }
    return RelocationRefusal::Malformed;
}

std::string sectionAppendRefusalText(const SectionAppendFailure& failure) {
    return relocationRefusalText(relocationRefusalOf(failure.reason)) + failure.detail;
}

std::string relocationRefusalText(const RelocationOutcome& outcome) {
    std::string text = relocationRefusalText(outcome.refusal);
    if (!outcome.refusalDetail.empty()) text += outcome.refusalDetail;
    return text;
}

}  // namespace varnel
