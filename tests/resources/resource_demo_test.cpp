// The resource fixtures read by both outside readers: the demo printing its own resources under
// Wine, and pefile. The rewrite tests trust both; here they are held to the texts of the script.

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "support/resource_demo.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing::kChineseSimplified;
using testing::kEnglishUs;

// resource_demo.rc's texts of one language, as both readers print them.
const std::vector<std::string>& scriptTexts(unsigned language) {
    static const std::vector<std::string> english{
        R"(menu 100: &File)",
        R"(menu 100: &Open...\tCtrl+O)",
        R"(menu 100: &Recent)",
        R"(menu 100: First file)",
        R"(menu 100: Second file)",
        R"(menu 100: E&xit)",
        R"(menu 100: &Help)",
        R"(menu 100: &About)",
        R"(menu 200: &Edit)",
        R"(menu 200: &Undo\tCtrl+Z)",
        R"(menu 200: &Insert)",
        R"(menu 200: &Date)",
        R"(menu 200: &Time)",
        R"(menu 200: &Go)",
        R"(dialog 300: About the demo)",
        R"(dialog 300: A program that prints its own resources.)",
        R"(dialog 300: initial text)",
        R"(dialog 300: OK)",
        R"(dialog 400: Settings)",
        R"(dialog 400: Options)",
        R"(dialog 400: &Keep a backup)",
        R"(dialog 400: A panel of the program's own class)",
        R"(dialog 400: &Cancel)",
        R"(string 1: Hello from the string table)",
        R"(string 2: Two lines:\nfirst\tand second)",
        R"(string 3: Saved %s files to %d folders)",
        R"(string 101: Second block)",
        R"(string 102: Path C:\\temp\\out.txt)",
        R"(string 103: Last string)",
        R"(message 1: File %1 could not be opened.\r\n)",
        R"(message 2: The disk is full.\r\nFree some space.\r\n)",
        R"(message 3: Done.\r\n)",
        R"(message 256: A message of the second block\r\n)",
        R"(message 257: The last message\r\n)",
        R"(version CompanyName: Varnel Demo Company)",
        R"(version FileDescription: Resource demo)",
        R"(version FileVersion: 1.2.3.4)",
        R"(version ProductName: Varnel resource demo)",
    };
    static const std::vector<std::string> chinese{
        R"(menu 100: 文件(&F))",
        R"(menu 100: 打开(&O)...\tCtrl+O)",
        R"(menu 100: 最近的文件(&R))",
        R"(menu 100: 第一个文件)",
        R"(menu 100: 第二个文件)",
        R"(menu 100: 退出(&X))",
        R"(menu 100: 帮助(&H))",
        R"(menu 100: 关于(&A))",
        R"(menu 200: 编辑(&E))",
        R"(menu 200: 撤销(&U)\tCtrl+Z)",
        R"(menu 200: 插入(&I))",
        R"(menu 200: 日期(&D))",
        R"(menu 200: 时间(&T))",
        R"(menu 200: 转到(&G))",
        R"(dialog 300: 关于演示程序)",
        R"(dialog 300: 一个显示自身资源的程序。)",
        R"(dialog 300: 初始文字)",
        R"(dialog 300: 确定)",
        R"(dialog 400: 设置)",
        R"(dialog 400: 选项)",
        R"(dialog 400: 保留备份(&K))",
        R"(dialog 400: 程序自己的类的面板)",
        R"(dialog 400: 取消(&C))",
        R"(string 1: 来自字符串表的问候)",
        R"(string 2: 两行：\n第一行\t和第二行)",
        R"(string 3: 已将 %s 个文件保存到 %d 个文件夹)",
        R"(string 101: 第二块)",
        R"(string 102: 路径 C:\\temp\\输出.txt)",
        R"(string 103: 最后一个字符串)",
        R"(message 1: 无法打开文件 %1。\r\n)",
        R"(message 2: 磁盘已满。\r\n请释放空间。\r\n)",
        R"(message 3: Done.\r\n)",
        R"(message 256: 第二块的消息\r\n)",
        R"(message 257: 最后的消息\r\n)",
        R"(version CompanyName: 瓦内尔演示公司)",
        R"(version FileDescription: 资源演示程序)",
        R"(version FileVersion: 1.2.3.4)",
        R"(version ProductName: 瓦内尔资源演示)",
    };
    return language == kChineseSimplified ? chinese : english;
}

const std::vector<fs::path>& builds() {
    static const std::vector<fs::path> all{testing::resourceDemo64(), testing::resourceDemo32(),
                                           testing::resourceDemo32Symbols()};
    return all;
}

TEST(ResourceDemo, PrintsTheScriptsTextsOfTheLanguageAskedForOrOfTheUsersLocale) {
    struct Case {
        std::optional<unsigned> language;
        const char* locale;
        unsigned printed;
    };
    // Without a language Windows picks by the user's; Wine takes it from the locale.
    const Case cases[] = {{kEnglishUs, "zh_CN.UTF-8", kEnglishUs},
                          {kChineseSimplified, "en_US.UTF-8", kChineseSimplified},
                          {std::nullopt, "en_US.UTF-8", kEnglishUs},
                          {std::nullopt, "zh_CN.UTF-8", kChineseSimplified}};
    int ran = 0;
    for (const fs::path& program : builds()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(program.filename().string() + " " + (c.language ? std::to_string(*c.language) : "-") + " " +
                         c.locale);
            const std::optional<testing::ToolRun> run = testing::runResourceDemo(program, c.language, c.locale);
            if (!run) {
                std::cout << "Wine cannot run " << program.filename() << ": not run\n";
                break;
            }
            ++ran;
            ASSERT_TRUE(run->ok()) << run->err;
            EXPECT_EQ(run->lines, scriptTexts(c.printed));
        }
    }
    if (ran == 0) GTEST_SKIP() << "no Wine to run the demo";
}

TEST(ResourceDemo, ARunOfABrokenCopyFailsRatherThanSkipping) {
    // The PE signature gone: what a rewrite that spoilt the headers leaves.
    std::string broken = testing::readBytes(testing::resourceDemo64());
    broken.replace(broken.find(std::string("PE\0\0", 4)), 2, "XX");
    const testing::TempDir dir;
    testing::writeBytes(dir / "broken.exe", broken);
    const std::optional<testing::ToolRun> run = testing::runResourceDemo(dir / "broken.exe", kEnglishUs);
    if (!run) GTEST_SKIP() << "Wine cannot run PE32+ programs";
    EXPECT_FALSE(run->ok());
    EXPECT_TRUE(run->lines.empty());
}

TEST(ResourceDemo, PefileReadsTheScriptsTextsOfEachLanguage) {
    if (!testing::pefileAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no pefile";
    for (const fs::path& program : builds()) {
        for (const unsigned language : {kEnglishUs, kChineseSimplified}) {
            SCOPED_TRACE(program.filename().string() + " " + std::to_string(language));
            const testing::ToolRun texts = testing::pefileResourceTexts(program, language);
            ASSERT_TRUE(texts.ok()) << texts.err;
            EXPECT_EQ(texts.lines, scriptTexts(language));
        }
    }
    EXPECT_TRUE(testing::pefileResourceTexts(testing::resourceDemo64(), 1041).lines.empty());
}

TEST(ResourceDemo, PefileListsEveryResourceWithItsBytesAlikeInEveryBuild) {
    if (!testing::pefileAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no pefile";
    const testing::ToolRun wide = testing::pefileResourceList(testing::resourceDemo64());
    ASSERT_TRUE(wide.ok()) << wide.err;
    // Icon, menus, dialogs, string blocks, named and numbered raw data, message tables, icon
    // group, versions: the script's resources, byte for byte the same whatever the linker did.
    for (const fs::path& program : builds()) {
        const testing::ToolRun listed = testing::pefileResourceList(program);
        ASSERT_TRUE(listed.ok()) << listed.err;
        EXPECT_EQ(listed.lines, wide.lines) << program.filename();
    }
    ASSERT_EQ(wide.lines.size(), 20u);
    EXPECT_EQ(wide.lines[13], "10 BLOB 0 16 e3fd6a0a483c5b121ce5f2ca94a5a3b5115f6a02a4605cd7c903f9b76f3ec7db");
    EXPECT_EQ(wide.lines[14], "10 500 0 8 1043ddf0096a1d9085884b68d887382b2bf4b507e9f55ea2027e317157d9bc78");
}

TEST(ResourceDemo, PefileReaderRefusesACutResourceWithAMessage) {
    if (!testing::pefileAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no pefile";
    // The English MENUEX's size in its data entry (size 210, code page 0, reserved 0) cut to 16
    // bytes: an item then runs past the resource's end.
    std::string cut = testing::readBytes(testing::resourceDemo32());
    const std::string entryTail{'\xD2', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::size_t at = cut.find(entryTail);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(cut.find(entryTail, at + 1), std::string::npos);
    cut[at] = '\x10';
    const testing::TempDir dir;
    testing::writeBytes(dir / "cut.exe", cut);
    const testing::ToolRun texts = testing::pefileResourceTexts(dir / "cut.exe", kEnglishUs);
    EXPECT_EQ(texts.exitStatus, 1);
    EXPECT_NE(texts.err.find("read past the end of the resource"), std::string::npos) << texts.err;
}

}  // namespace
}  // namespace varnel
