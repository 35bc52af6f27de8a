// The pointer pass against a file cut short while it runs, which POSIX allows under an open handle.
#include <gtest/gtest.h>

#include <filesystem>

#include "extraction/pe_builder.hpp"
#include "extraction/scan_test_support.hpp"
#include "extraction/va_scanner.hpp"

namespace varnel {
namespace {

// Cuts the file to `cutTo` bytes at the first event: the pieces read after it come up short.
class CuttingHost final : public RunHost {
public:
    CuttingHost(std::filesystem::path path, std::uintmax_t cutTo) : path_(std::move(path)), cutTo_(cutTo) {}
    void showInfoMessage(std::string_view) override {}
    void setProgressMaximum(std::int64_t) override {}
    void setProgressPosition(std::int64_t position) override { lastPosition = position; }
    void processEvents() override {
        if (!cut_) std::filesystem::resize_file(path_, cutTo_);
        cut_ = true;
    }
    void setBusyCursor(bool) override {}
    std::uint64_t tickCount() override { return 0; }

    std::int64_t lastPosition = 0;

private:
    std::filesystem::path path_;
    std::uintmax_t cutTo_;
    bool cut_ = false;
};

TEST(PointerPass, APieceReadShortIsReportedOnOneThreadOrSeveral) {
    if constexpr (vaPlainWalk) GTEST_SKIP() << "the plain walk reads the whole file before the first event";
    const std::vector<SectionInfo> sections = {{0x6000, 0x1000, 0x4000, 1024}};
    testing::TempDir dir;
    for (const bool threads : {false, true}) {
        SCOPED_TRACE(threads);
        testing::writeBytes(dir / "program.exe", testing::Pe32Builder(0x400000, sections, 20000).bytes());
        const std::optional<InputFile> program = InputFile::open(dir / "program.exe");
        CuttingHost host(dir / "program.exe", 5000);
        // At most four pieces per thread are scanned ahead of the first one taken: the later ones
        // are read after the cut.
        const PointerTargets found = collectPointerTargets(*program, makePeLayout(0x400000, sections), host,
                                                           threads ? dir / "program.exe" : std::filesystem::path(), 7);
        EXPECT_FALSE(found.read);
        EXPECT_EQ(host.lastPosition, 5);  // the bar still ends full
    }
}

}  // namespace
}  // namespace varnel
