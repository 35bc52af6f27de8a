// The pointer pass split in halves against a read error in the second half, which only POSIX can
// make on demand.
#include <gtest/gtest.h>

#include "extraction/pe_builder.hpp"
#include "extraction/scan_test_support.hpp"
#include "extraction/va_scanner.hpp"

namespace varnel {
namespace {

TEST(PointerPass, AReadErrorInTheSecondHalfIsReported) {
    const std::vector<SectionInfo> sections = {{0x6000, 0x1000, 0x4000, 1024}};
    testing::TempDir dir;
    testing::writeBytes(dir / "program.exe", testing::Pe32Builder(0x400000, sections, 20000).bytes());
    const std::optional<InputFile> program = InputFile::open(dir / "program.exe");
    testing::ProgressLog host;
    // /proc/self/mem gives EIO where the process maps nothing, as at the half's offset 10000.
    SecondReader second{"/proc/self/mem", 0};
    collectPointerTargets(*program, makePeLayout(0x400000, sections), host, 4096, &second);
    EXPECT_TRUE(second.failed);
    EXPECT_FALSE(program->failed());
    EXPECT_EQ(host.positions, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace varnel
