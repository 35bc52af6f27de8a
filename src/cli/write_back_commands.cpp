#include <cstdio>

#include "cli/command_line.hpp"
#include "cli/console_run_host.hpp"
#include "cli/write_back_flags.hpp"
#include "platform/console.hpp"
#include "writeback/safety_copies.hpp"
#include "writeback/writeback_run.hpp"

namespace varnel::cli {
namespace {

constexpr std::string_view writeBackHelp =
    "用法：varnel-assistant write-back PROGRAM COMPARISON [选项]\n"
    "\n"
    "把Varnel对照文件 COMPARISON 的译文行写回程序文件 PROGRAM。先对照程序文件逐一检查\n"
    "选中的每个条目；全部通过，并写好备份 PROGRAM + “.BAK”之后，才替换程序文件。放不下\n"
    "的译文列在 COMPARISON + “_超长字串.txt”中。\n"
    "\n"
    "回写方式（默认由 COMPARISON 的文件名决定：“.a.txt”为 ASCII，“.u.txt”为 UniCode，\n"
    "“.r.txt”为资源，“.n.txt”为 .NET，“.d.txt”为带长度标识的 ASCII，其他“.txt”为带\n"
    "长度标识的 UniCode，其余为 ASCII）：\n"
    "  --ascii              按对照文件中的原样写回文本（“ASCII”）\n"
    "  --unicode            以 UTF-16LE 写回文本（“UniCode”）\n"
    "  --resources          重建资源节，译文长度不限（“资源”；对照文件由“资源字串”生成）\n"
    "  --as-language ID     与 --resources 同用：译好的资源存为语言 ID（如 2052），\n"
    "                       原语言的资源保持不变\n"
    "  --dotnet             在原处改写 .NET 用户字串（“.NET”；对照文件由“.NET字串”生成）\n"
    "  --length-marker      改写每个字串前面的 Delphi（ASCII）或 VB（UniCode）长度标识\n"
    "                       （“智能修改字串长度标识”）\n"
    "  --no-length-marker   不改动长度标识\n"
    "长度适配：\n"
    "  --pad-spaces         译文比原文短时用空格而不是零字节填充\n"
    "                       （“翻译字串少于原字串用空格填充”）；此时不改动长度标识\n"
    "  --no-borrow          较长的译文决不占用原文后面的零字节\n"
    "                       （“借用原字串后的零字节”，默认开启）\n"
    "  --whole-sentence     不论长短都替换每个原文，文件因此变长或变短\n"
    "                       （“全句替换（不适用于 PE 文件）”）；不用于 PE 文件\n"
    "  --relocate-overlong  把程序引用的字串的超长译文移入 PE32/PE32+ 程序的新节\n"
    "                       “.varnel”，并改写这些引用（“超长字串移入新节(&R)”）；\n"
    "                       会去掉数字签名；不能与 --whole-sentence 或长度标识同用\n"
    "选择与安全：\n"
    "  --range MIN MAX      只处理从编号为 MIN 的条目到编号为 MAX 的条目\n"
    "                       （编号即对照行冒号前的数字）\n"
    "  --no-backup          不生成 PROGRAM.BAK 备份（即不勾选“备份原文件(&B)”）\n"
    "  --from-original      原文取自备份 PROGRAM.BAK（其中须有每个选中条目的原文），\n"
    "                       结果写到 PROGRAM，备份保持不变（“从原文件回写(&O)”）；\n"
    "                       用于已回写过译文的程序文件\n"
    "  --strict             有译文可能使程序崩溃（如格式符与原文不一致）时什么也不写\n"
    "                       （“严格检查(&C)”）\n"
    "  -h, --help, /?       显示本帮助\n"
    "\n"
    "随后在标准错误上显示摘要：检查的条目数、回写的译文数、未改动的条目数、超长的\n"
    "译文数。\n"
    "\n"
    "完成信息输出到标准输出，使运行停止的信息输出到标准错误。退出状态：0 表示完成，\n"
    "1 表示运行停止并给出了信息，2 表示用法有误。\n";

constexpr std::string_view restoreHelp =
    "用法：varnel-assistant restore PROGRAM\n"
    "\n"
    "用备份 PROGRAM + “.BAK”（由 write-back 生成）恢复程序文件 PROGRAM，并删除该备份。\n"
    "没有备份时给出提示。\n"
    "\n"
    "  -h, --help, /?       显示本帮助\n"
    "\n"
    "退出状态：0 表示已恢复，1 表示运行停止并给出了信息，2 表示用法有误。\n";

constexpr OptionSpec writeBackOptions[] = {
    {"--ascii", 0},
    {"--unicode", 0},
    {"--length-marker", 0},
    {"--no-length-marker", 0},
    {"--pad-spaces", 0},
    {"--no-borrow", 0},
    {"--whole-sentence", 0},
    {"--range", 2, true},
    {"--no-backup", 0},
    {"--help", 0},
    {"--relocate-overlong", 0},
    {"--strict", 0},
    {"--from-original", 0},
    {"--resources", 0},
    {"--dotnet", 0},
    {"--as-language", 1, true},
};

constexpr OptionSpec restoreOptions[] = {{"--help", 0}};

}  // namespace

WriteBackArguments parseWriteBackArguments(std::string_view command, std::span<const std::string_view> arguments,
                                           std::string_view help) {
    std::string error;
    const std::optional<ParsedArguments> parsed = parseArguments(arguments, writeBackOptions, error);
    if (!parsed) return {std::nullopt, usageError(command, error)};
    if (parsed->has("--help")) {
        writeToStream(stdout, help);
        return {std::nullopt, exitCompleted};
    }
    if (parsed->positionals.size() < 2)
        return {std::nullopt, usageError(command, "需要程序文件 PROGRAM 和Varnel对照文件 COMPARISON")};
    if (parsed->positionals.size() > 2) return {std::nullopt, usageError(command, "参数过多")};
    const int methodsNamed = int(parsed->has("--ascii")) + int(parsed->has("--unicode")) +
                             int(parsed->has("--resources")) + int(parsed->has("--dotnet"));
    if (methodsNamed > 1)
        return {std::nullopt, usageError(command, "--ascii、--unicode、--resources 和 --dotnet 只能选一个")};
    if (parsed->has("--length-marker") && parsed->has("--no-length-marker"))
        return {std::nullopt, usageError(command, "--length-marker 和 --no-length-marker 只能选一个")};

    WriteBackOptions options;
    options.programPath = parsed->positionals[0];
    options.comparisonPath = parsed->positionals[1];
    const WriteBackSettings settings = writeBackSettingsForComparisonPath(options.comparisonPath);
    options.method = parsed->has("--ascii")       ? WriteMethod::Ascii
                     : parsed->has("--unicode")   ? WriteMethod::Unicode
                     : parsed->has("--resources") ? WriteMethod::Resources
                     : parsed->has("--dotnet")    ? WriteMethod::DotNet
                                                  : settings.method;
    if (parsed->has("--as-language")) {
        const std::optional<std::uint16_t> language = languageId(parsed->values("--as-language")[0]);
        if (!language) return {std::nullopt, usageError(command, "--as-language 需要 0 到 65535 之间的语言编号")};
        if (options.method != WriteMethod::Resources)
            return {std::nullopt, usageError(command, "--as-language 只用于资源回写（--resources）")};
        options.asLanguage = language;
    }
    options.adjustLengthMarker =
        parsed->has("--no-length-marker") ? false : parsed->has("--length-marker") || settings.adjustLengthMarker;
    options.padWithSpaces = parsed->has("--pad-spaces");
    options.wholeSentence = parsed->has("--whole-sentence");
    options.borrowZeroBytes = !parsed->has("--no-borrow");
    options.backupOriginal = !parsed->has("--no-backup");
    options.relocateOverlong = parsed->has("--relocate-overlong");
    options.strict = parsed->has("--strict");
    options.fromOriginal = parsed->has("--from-original");
    if (parsed->has("--range")) {
        options.useRange = true;
        options.rangeMin = parsed->values("--range")[0];
        options.rangeMax = parsed->values("--range")[1];
    }
    // The undo copy serves the window's restore button; the command line restores from ".BAK".
    options.makeUndoCopy = false;
    return {std::move(options), exitCompleted};
}

int runWriteBackCommand(std::span<const std::string_view> arguments) {
    const WriteBackArguments parsed = parseWriteBackArguments("write-back", arguments, writeBackHelp);
    if (!parsed.options) return parsed.status;
    ConsoleRunHost host;
    const RunOutcome outcome = runWriteBack(*parsed.options, host);
    return reportOutcome(outcome, writeBackSummary(outcome.counts));
}

int runRestoreCommand(std::span<const std::string_view> arguments) {
    constexpr std::string_view command = "restore";
    std::string error;
    const std::optional<ParsedArguments> parsed = parseArguments(arguments, restoreOptions, error);
    if (!parsed) return usageError(command, error);
    if (parsed->has("--help")) {
        writeToStream(stdout, restoreHelp);
        return exitCompleted;
    }
    // Exactly one path is accepted: none and two or more each get their own message.
    if (parsed->positionals.empty()) return usageError(command, "缺少程序文件 PROGRAM");
    if (parsed->positionals.size() > 1) return usageError(command, "参数过多");

    ConsoleRunHost host;
    // The argument is the program, not its backup: prog.exe is restored from prog.exe.BAK. As the
    // help says, the backup copy is deleted afterwards, so a second restore finds none. No counts
    // exist here, so reportOutcome gets no summary.
    return reportOutcome(restoreFromBackupCopy(parsed->positionals[0], host));
}

}  // namespace varnel::cli
