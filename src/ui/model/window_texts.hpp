#pragma once

#include <string_view>

namespace varnel::ui {

inline constexpr std::string_view mainWindowTitle = "Varnel助手 v1.20 beta2";
inline constexpr std::string_view creditText = "Varnel助手 · varnel-assistant 项目组 制作 · 2007.01.07";

// The About window.
inline constexpr std::string_view aboutTitle = "关于...";
inline constexpr std::string_view aboutAuthor = "作者: 项目组";
inline constexpr std::string_view contactAddress = "varnel@example.org";
inline constexpr std::string_view aboutNote = "软件在不断更新完善中，欢迎测试并提出建议。";

// The help text of the "Varnel=>ini" tab: one paragraph that wraps in its box.
inline constexpr std::string_view iniHelpText =
    "功能: 将Varnel对照文件转换为 ini 格式，以便利用 PASSOLO 等本地化工具的 ini "
    "格式文本解析器进行解析。在本地化工具中翻译完毕后，可利用本工具的下一功能回写至Varnel对照文件。";

// The help text of the "ini=>Varnel" tab: seven lines separated by CR LF.
inline constexpr std::string_view mergeHelpText =
    "功能: 将已本地化后的 ini 文件回写至Varnel对照文件。\r\n"
    "辅助功能: 借助Varnel以“VA非控制符”方式生成的已汉化程序的对照文件来翻译英文对照文件。\r\n"
    "使用方法如下:\r\n"
    "    1.使用Varnel，选择英文版程序，以“VA英文和符号”或“英文和符号”方式，提取并生成对照文件；\r\n"
    "    2.使用Varnel，选择汉化版程序，以“VA非控制符”或“VA非限制查找”方式，提取并生成对照文件；\r\n"
    "    3.使用本工具“Varnel=>ini”功能，将汉化版程序生成的对照文件转换为 ini 格式；\r\n"
    "    4.使用本工具“ini=>Varnel”功能，在两个编辑框中分别选择英文版程序生成的对照文件和汉化版程序对照文件转换后的 ini "
    "文件，进行回写。";

// The help text of the "旧译=>新版" tab: one paragraph that wraps in its box.
inline constexpr std::string_view carryHelpText =
    "功能: 将旧版程序已翻译的Varnel对照文件中的译文移植到新版程序的Varnel对照文件中。新版中尚未翻译、"
    "文字与旧版相同的字串取用旧版的译文，已有的译文不作改动；移植报告保存在新版对照文件旁的“_移植报告.txt”中。";

}  // namespace varnel::ui
