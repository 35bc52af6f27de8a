#include <cstdio>

#include "cli/command_line.hpp"
#include "cli/console_run_host.hpp"
#include "cli/write_back_flags.hpp"
#include "writeback/check_run.hpp"

namespace varnel::cli {
namespace {

constexpr std::string_view checkHelp =
    "用法：varnel-assistant check PROGRAM COMPARISON [write-back 的选项]\n"
    "\n"
    "像 write-back 一样对照程序文件 PROGRAM 检查Varnel对照文件 COMPARISON 中选中的每个条目，\n"
    "并在内存中放入译文，但不写程序文件：只写出报告 COMPARISON + “_检查报告.txt”\n"
    "（UTF-8，带字节顺序标记）。报告对每个已翻译的条目给出：\n"
    "  可用的字节数（原文，以及允许借用时其后可借用的零字节）、译文的字节数、超出多少；\n"
    "  超长时 --relocate-overlong 能否把它移入新节（程序中有没有对它的引用）；\n"
    "  错误（程序可能崩溃）：printf 格式符（%d %s %ls %I64d…）的个数、顺序或类型与原文\n"
    "  不同，格式项（{0} {1:N2}…）与原文不同；\n"
    "  警告：“&”快捷键个数不同，译文中有原文没有的 \\t \\n \\r（如 C:\\temp\\new），首尾的\n"
    "  空格或换行不同，回写方式无法表示的字符（写成“?”），像是 UTF-8 的译文。\n"
    "\n"
    "选项与 write-back 相同（见“varnel-assistant write-back --help”）；--no-backup 和 --strict\n"
    "在此无作用。\n"
    "  -h, --help, /?       显示本帮助\n"
    "\n"
    "随后在标准错误上显示摘要。退出状态：0 表示检查完毕且没有错误，1 表示发现错误或运行\n"
    "停止并给出了信息，2 表示用法有误。\n";

}  // namespace

int runCheckCommand(std::span<const std::string_view> arguments) {
    const WriteBackArguments parsed = parseWriteBackArguments("check", arguments, checkHelp);
    if (!parsed.options) return parsed.status;
    ConsoleRunHost host;
    const RunOutcome outcome = runCheck(*parsed.options, host);
    const int status = reportOutcome(outcome, checkSummary(outcome.counts));
    // Scripts gate a write-back on this.
    return status == exitCompleted && outcome.counts.entriesWithErrors > 0 ? exitStopped : status;
}

}  // namespace varnel::cli
