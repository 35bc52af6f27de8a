#include <cstdio>

#include "cli/command_line.hpp"
#include "cli/console_run_host.hpp"
#include "iniconv/ini_conversion.hpp"
#include "platform/console.hpp"

namespace varnel::cli {
namespace {

constexpr std::string_view toIniHelp =
    "用法：varnel-assistant to-ini COMPARISON [INI] [--no-backup]\n"
    "\n"
    "把Varnel对照文件 COMPARISON 转为由“偏移=文本”行组成的 ini 文件（“转为 ini 格式”），\n"
    "每个字串一行，供读取 ini 文件的本地化工具使用。INI 默认为 COMPARISON 末尾的“.txt”\n"
    "换成“.ini”（没有“.txt”时加上“.ini”）。已有的 INI 会被替换；INI 不能是对照文件本身。\n"
    "\n"
    "  --no-backup          已有的 INI 与新文件不同（含有译文）时，不先把它复制为\n"
    "                       INI + “.BAK”（即不勾选“备份原文件(&B)”）\n"
    "  -h, --help, /?       显示本帮助\n"
    "\n"
    "完成信息输出到标准输出，使运行停止的信息输出到标准错误。退出状态：0 表示完成，\n"
    "1 表示运行停止并给出了信息，2 表示用法有误。\n";

constexpr std::string_view fromIniHelp =
    "用法：varnel-assistant from-ini COMPARISON INI [--no-backup]\n"
    "\n"
    "把已翻译的 ini 文件 INI 中的值写回Varnel对照文件 COMPARISON（“写回Varnel文件”）：\n"
    "偏移是 INI 中某个键的条目以该键的值为译文，其他条目以各自的原文为译文。COMPARISON\n"
    "就地改写，不是条目的行不保留。两个文件都应按偏移升序排列，提取和 to-ini 写出的\n"
    "文件正是如此。\n"
    "\n"
    "  --no-backup          不先把 COMPARISON 复制为 COMPARISON + “.BAK”\n"
    "                       （即不勾选“备份原文件(&B)”）\n"
    "  -h, --help, /?       显示本帮助\n"
    "\n"
    "以 UTF-8 保存的 INI（带字节顺序标记，或其文本是 UTF-8 而不同时是 GBK）和以 UTF-16\n"
    "保存的 INI（带字节顺序标记，即记事本的“Unicode”），其中的值先转换为 GBK；空的 INI\n"
    "使运行停止。INI 中的值与原文相同、而 COMPARISON 已有译文的条目保留其译文。随后在\n"
    "标准错误上显示摘要：取自 INI 的译文数、保留的已有译文数、恢复原文的条目数、从未\n"
    "用到的 INI 键数。\n"
    "\n"
    "完成信息输出到标准输出，使运行停止的信息输出到标准错误。退出状态：0 表示完成，\n"
    "1 表示运行停止并给出了信息，2 表示用法有误。\n";

// Each command has its own table, so an option added to one is not accepted by the other.
constexpr OptionSpec toIniOptions[] = {{"--no-backup", 0}, {"--help", 0}};
constexpr OptionSpec fromIniOptions[] = {{"--no-backup", 0}, {"--help", 0}};

}  // namespace

int runToIniCommand(std::span<const std::string_view> arguments) {
    constexpr std::string_view command = "to-ini";
    std::string error;
    const std::optional<ParsedArguments> parsed = parseArguments(arguments, toIniOptions, error);
    if (!parsed) return usageError(command, error);
    if (parsed->has("--help")) {
        writeToStream(stdout, toIniHelp);
        return exitCompleted;
    }
    if (parsed->positionals.empty()) return usageError(command, "缺少Varnel对照文件 COMPARISON");
    if (parsed->positionals.size() > 2) return usageError(command, "参数过多");
    const std::string& comparisonPath = parsed->positionals[0];
    const std::string iniPath =
        parsed->positionals.size() == 2 ? parsed->positionals[1] : derivedIniPath(comparisonPath);

    ConsoleRunHost host;
    const RunOutcome outcome = comparisonToIni(comparisonPath, iniPath, !parsed->has("--no-backup"), host);
    return reportOutcome(outcome, toIniSummary(outcome.counts));
}

int runFromIniCommand(std::span<const std::string_view> arguments) {
    constexpr std::string_view command = "from-ini";
    std::string error;
    const std::optional<ParsedArguments> parsed = parseArguments(arguments, fromIniOptions, error);
    if (!parsed) return usageError(command, error);
    if (parsed->has("--help")) {
        writeToStream(stdout, fromIniHelp);
        return exitCompleted;
    }
    // Both paths are required here. Unlike to-ini, no INI name is derived from COMPARISON, so a
    // single path ends as a usage error.
    if (parsed->positionals.size() < 2) return usageError(command, "缺少Varnel对照文件 COMPARISON 或 ini 文件 INI");
    if (parsed->positionals.size() > 2) return usageError(command, "参数过多");

    ConsoleRunHost host;
    // The order matters: the comparison file, which is rewritten, comes first and the ini file
    // second. Both are strings, so the compiler would not notice a swap.
    const RunOutcome outcome =
        iniToComparison(parsed->positionals[0], parsed->positionals[1], !parsed->has("--no-backup"), host);
    // The counts come from the outcome itself, so the summary can only be built after the
    // conversion has returned.
    return reportOutcome(outcome, fromIniSummary(outcome.counts));
}

}  // namespace varnel::cli
