#include <cstdio>

#include "carry/carry_run.hpp"
#include "cli/command_line.hpp"
#include "cli/console_run_host.hpp"
#include "platform/console.hpp"

namespace varnel::cli {
namespace {

constexpr std::string_view carryHelp =
    "用法：varnel-assistant carry OLD_COMPARISON NEW_COMPARISON [--no-backup] [--report FILE]\n"
    "\n"
    "把 OLD_COMPARISON（程序上一版本已翻译的Varnel对照文件）的译文移植到 NEW_COMPARISON\n"
    "（用同样的查找方式和选项从新版本刚提取的对照文件）（“移植翻译”）。NEW_COMPARISON\n"
    "中译文行仍等于原文的每个条目，取得 OLD_COMPARISON 中文本相同的条目的译文；这样的\n"
    "条目有几个且译文不同时，相邻文本一致的条目优先，其次是各偏移按无歧义匹配的偏移差\n"
    "中位数平移之后、偏移最近的条目；仍无法决定的条目保持未翻译，并作为有歧义的条目列出。\n"
    "NEW_COMPARISON 中已有的译文决不改动。\n"
    "\n"
    "NEW_COMPARISON 就地改写，且只在确有译文移植过来时改写；其余每个字节保持原样。\n"
    "OLD_COMPARISON 决不改动。\n"
    "\n"
    "  --no-backup          不先把 NEW_COMPARISON 复制为 NEW_COMPARISON + “.BAK”\n"
    "                       （即不勾选“备份原文件(&B)”）\n"
    "  --report FILE        把报告写入 FILE，而不是标准错误\n"
    "  -h, --help, /?       显示本帮助\n"
    "\n"
    "报告给出移植的译文数和未翻译的新字串数，并列出每个有歧义的条目及其候选译文，以及\n"
    "OLD_COMPARISON 中文本在 NEW_COMPARISON 里已不存在的每条译文（UTF-8；对照文件的\n"
    "文本按 GBK 读取）。\n"
    "\n"
    "完成信息输出到标准输出，使运行停止的信息输出到标准错误。退出状态：0 表示完成，\n"
    "1 表示运行停止并给出了信息，2 表示用法有误。\n";

// "-h" needs no row, because parseArguments turns it into "--help" before it searches this table.
constexpr OptionSpec carryOptions[] = {{"--no-backup", 0}, {"--report", 1}, {"--help", 0}};

}  // namespace

int runCarryCommand(std::span<const std::string_view> arguments) {
    constexpr std::string_view command = "carry";
    std::string error;
    const std::optional<ParsedArguments> parsed = parseArguments(arguments, carryOptions, error);
    if (!parsed) return usageError(command, error);
    // Tested before the positionals are counted, so help can be asked for without naming any
    // files.
    if (parsed->has("--help")) {
        writeToStream(stdout, carryHelp);
        return exitCompleted;
    }
    if (parsed->positionals.size() < 2)
        return usageError(command, "缺少旧版Varnel对照文件 OLD_COMPARISON 或新版Varnel对照文件 NEW_COMPARISON");
    if (parsed->positionals.size() > 2) return usageError(command, "参数过多");
    // "--report=" parses as an empty value, and an empty reportPath means that no report file is
    // wanted; it is refused here so that the option is not silently ignored. front() is valid
    // because the option takes exactly one value.
    if (parsed->has("--report") && parsed->values("--report").front().empty())
        return usageError(command, "选项 --report 需要一个文件名");

    CarryRequest request;
    // The order matters: OLD comes first and is only read, NEW comes second and is rewritten.
    request.oldPath = parsed->positionals[0];
    request.newPath = parsed->positionals[1];
    request.backupOriginal = !parsed->has("--no-backup");
    if (parsed->has("--report")) request.reportPath = parsed->values("--report").front();

    ConsoleRunHost host;
    const CarryOutcome carry = carryTranslations(request, host);
    // Without --report the report itself goes to standard error; the summary always does.
    if (carry.outcome.completed && request.reportPath.empty()) writeToStream(stderr, carry.report);
    // The summary is built after a stopped run too, but reportOutcome prints it only for a
    // completed one.
    return reportOutcome(carry.outcome, carrySummary(carry.outcome.counts));
}

}  // namespace varnel::cli
