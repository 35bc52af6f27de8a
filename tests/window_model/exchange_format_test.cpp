// The format lists of the two ini tabs: the second path's name, its dialog and the drops it
// takes follow the format, and the run buttons start the format's runs.
#include <gtest/gtest.h>

#include <string>

#include "support/file_bytes.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"
#include "ui/model/window_model.hpp"

using namespace varnel;
using namespace varnel::ui;
using enum ControlId;

TEST(ExchangeFormat, TheSecondPathItsDialogAndItsDropsFollowTheFormat) {
    struct Case {
        int index;
        const char* derived;
        const char* toTitle;
        const char* fromTitle;
        const char* accepted;
        const char* refused;
    };
    const Case cases[] = {
        {0, "/d/demo.exe.a.ini", "请选择转换后的 ini 文件:", "请选择已本地化的 ini 文件:", "/d/x.INI", "/d/x.po"},
        {1, "/d/demo.exe.a.xlf", "请选择转换后的 XLIFF 文件:", "请选择已翻译的 XLIFF 文件:", "/d/x.xliff", "/d/x.ini"},
        {2, "/d/demo.exe.a.po", "请选择转换后的 PO 文件:", "请选择已翻译的 PO 文件:", "/d/x.PO", "/d/x.xlf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.derived);
        WindowModel model;
        model.dropped(ToIniComparisonBox, "/d/demo.exe.a.txt");
        model.dropped(MergeComparisonBox, "/d/demo.exe.a.txt");
        model.select(ToIniFormatList, c.index);
        model.select(MergeFormatList, c.index);
        EXPECT_EQ(model.text(ToIniIniBox), c.derived);
        EXPECT_EQ(model.text(MergeIniBox), c.derived);
        EXPECT_EQ(model.fileDialogFor(ToIniIniBrowse).title, c.toTitle);
        EXPECT_EQ(model.fileDialogFor(MergeIniBrowse).title, c.fromTitle);
        EXPECT_TRUE(model.fileDialogFor(ToIniIniBrowse).namesNewFile);
        EXPECT_FALSE(model.dropped(MergeIniBox, c.accepted).empty());
        EXPECT_EQ(model.text(MergeIniBox), c.accepted);
        EXPECT_TRUE(model.dropped(MergeIniBox, c.refused).empty());
    }
    // A format chosen before any comparison file names nothing.
    WindowModel model;
    model.select(ToIniFormatList, 1);
    EXPECT_EQ(model.text(ToIniIniBox), "");
}

TEST(ExchangeFormat, TheRunButtonsExportAndImportInTheChosenFormat) {
    varnel::testing::TempDir dir;
    const std::string comparison = (dir / "demo.exe.a.txt").string();
    varnel::testing::writeBytes(comparison, "\r\n4:Open\r\nOpen\r\n");
    WindowModel model;
    model.dropped(ToIniComparisonBox, comparison);
    model.select(ToIniFormatList, 1);
    RecordingRunHost host;
    WindowJob exported = model.job(ToIniButton);
    ASSERT_TRUE(exported);
    ASSERT_TRUE(exported.run(host).completed) << host.messages.back();
    model.jobFinished(ToIniButton, {true, "", {}, StopReason::None});
    std::string xliff = varnel::testing::readBytes(dir / "demo.exe.a.xlf");
    const std::string from = "needs-translation\">Open<";
    xliff.replace(xliff.find(from), from.size(), "needs-translation\">打开<");
    varnel::testing::writeBytes(dir / "demo.exe.a.xlf", xliff);

    model.dropped(MergeComparisonBox, comparison);
    model.select(MergeFormatList, 1);
    WindowJob imported = model.job(MergeButton);
    ASSERT_TRUE(imported.run(host).completed) << host.messages.back();
    model.jobFinished(MergeButton, {true, "", {}, StopReason::None});
    EXPECT_EQ(varnel::testing::readBytes(comparison), "\r\n4:Open\r\n\xB4\xF2\xBF\xAA\r\n");
    EXPECT_NE(host.messages.back().find("取用译文 1 条"), std::string::npos) << host.messages.back();
}
