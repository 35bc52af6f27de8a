#include "pe/references.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "extraction/pe_builder.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

// One section from file offset 1024 on at RVA 0x1000: the RVA of an offset is 0x1000 + offset - 1024.
constexpr std::size_t fileSize = 12000;
constexpr std::uint32_t rawStart = 1024;
constexpr std::uint32_t rvaOf(std::size_t offset) { return static_cast<std::uint32_t>(0x1000 + offset - rawStart); }
const SectionInfo wholeFile = {0x4000, 0x1000, static_cast<std::uint32_t>(fileSize - rawStart), rawStart};

using Found = std::tuple<std::uint64_t, std::uint32_t, ReferenceKind, std::uint64_t>;

// The references found in `file` for each chunk size, the same for all, with the progress steps.
template <typename Find>
std::vector<Found> foundFor(const std::string& file, Find find) {
    testing::TempDir dir;
    testing::writeBytes(dir / "program.exe", file);
    const std::optional<InputFile> program = InputFile::open(dir / "program.exe");
    std::optional<std::vector<Found>> first;
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
        RecordingRunHost host;
        std::vector<Found> found;
        for (const Reference& r : find(*program, host, chunk))
            found.emplace_back(r.position, r.target, r.kind, r.targetRva);
        EXPECT_EQ(host.progressMaximums, std::vector<std::int64_t>{3}) << chunk;
        EXPECT_EQ(host.progressPosition, 3) << chunk;
        EXPECT_EQ(host.eventsProcessed, 3) << chunk;
        if (first)
            EXPECT_EQ(found, *first) << chunk;
        else
            first = found;
    }
    return *first;
}

TEST(References, Pe32AddressesOfTheWantedTargetsInFileOrder) {
    constexpr std::uint32_t base = 0x400000;
    testing::Pe32Builder pe(base, {wholeFile}, fileSize);
    pe.putUint32(9000, base + rvaOf(2000));
    pe.putUint32(5001, base + rvaOf(2000));  // at an odd offset
    pe.putUint32(7000, base + rvaOf(3000));  // not wanted
    pe.putUint32(4095, base + rvaOf(2004));  // across the first progress block's end
    const std::vector<std::uint32_t> wanted = {2000, 2004};
    const auto found = foundFor(pe.bytes(), [&](const InputFile& program, RunHost& host, std::size_t chunk) {
        return findPointerReferences(program, makePeLayout(base, {wholeFile}), wanted, host, chunk);
    });
    EXPECT_EQ(found, (std::vector<Found>{{4095, 2004, ReferenceKind::Absolute32, rvaOf(2004)},
                                         {5001, 2000, ReferenceKind::Absolute32, rvaOf(2000)},
                                         {9000, 2000, ReferenceKind::Absolute32, rvaOf(2000)}}));
}

TEST(References, Pe64AddressesAndLeasOfTheWantedTargetsInFileOrder) {
    constexpr std::uint64_t base = 0x140000000;
    const std::vector<Pe64Section> sections = {{wholeFile, testing::codeCharacteristics}};
    testing::Pe64Builder pe(base, sections, fileSize);
    const auto lea = [&](std::size_t at, std::size_t target) {
        pe.put(at, testing::bytes({0x48, 0x8D, 0x05}))
            .putUint32(at + ripLeaDisplacement, rvaOf(target) - (rvaOf(at) + static_cast<std::uint32_t>(ripLeaLength)));
    };
    lea(6000, 3000);
    pe.putUint64(8000, base + rvaOf(3000));
    pe.putUint64(4000, base + rvaOf(2000));  // not wanted
    lea(fileSize - ripLeaLength, 3000);      // the last 7 bytes of the file
    const std::vector<std::uint32_t> wanted = {3000};
    const auto found = foundFor(pe.bytes(), [&](const InputFile& program, RunHost& host, std::size_t chunk) {
        return findPe64References(program, makePe64Layout(base, sections), wanted, host, chunk);
    });
    EXPECT_EQ(found, (std::vector<Found>{{6000, 3000, ReferenceKind::RipRelativeLea, rvaOf(3000)},
                                         {8000, 3000, ReferenceKind::Absolute64, rvaOf(3000)},
                                         {fileSize - ripLeaLength, 3000, ReferenceKind::RipRelativeLea, rvaOf(3000)}}));
}

}  // namespace
}  // namespace varnel
