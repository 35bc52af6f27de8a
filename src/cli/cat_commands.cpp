#include <cstdio>
#include <string>

#include "cat/cat_run.hpp"
#include "cli/command_line.hpp"
#include "cli/console_run_host.hpp"
#include "platform/console.hpp"

namespace varnel::cli {
namespace {

std::string exportHelp(CatFormat format) {
    const std::string name(catFormatName(format));
    const std::string command = format == CatFormat::Xliff ? "to-xliff" : format == CatFormat::Po ? "to-po" : "to-tmx";
    const std::string suffix = format == CatFormat::Xliff ? ".xlf" : format == CatFormat::Po ? ".po" : ".tmx";
    std::string help = "用法：varnel-assistant " + command + " COMPARISON [" + name + "]" +
                       (format == CatFormat::Tmx ? "" : " [--program PROGRAM]") +
                       " [--source-language en] [--target-language zh-CN] [--big5] [--no-backup]\n\n";
    switch (format) {
        case CatFormat::Xliff:
            help +=
                "把Varnel对照文件 COMPARISON 转为 XLIFF 1.2 文件，供 OmegaT、Trados、memoQ、Weblate 等翻译工具\n"
                "使用：每个条目一个 trans-unit（id 为偏移），原文的转义还原并转为 UTF-8；已有译文的条目的\n"
                "target 为其译文（state=\"translated\"），其他条目的 target 为原文的副本\n"
                "（state=\"needs-translation\"）。XML 不能容纳的控制字节作为内联代码 <ph> 保留。\n";
            break;
        case CatFormat::Po:
            help +=
                "把Varnel对照文件 COMPARISON 转为 gettext PO 文件，供 Poedit、Weblate 等使用：msgctxt 为偏移，\n"
                "msgid 为原文，msgstr 为已有的译文或空串；控制字节写成 C 转义。原文为空的条目不写入。\n";
            break;
        case CatFormat::Tmx:
            help +=
                "把Varnel对照文件 COMPARISON 中已有译文的条目写成 TMX 1.4 翻译记忆库，供翻译工具复用\n"
                "（例如放进 OmegaT 项目的 tm/auto/ 文件夹）。\n";
            break;
    }
    help +=
        "\n" + name + " 默认为 COMPARISON 末尾的“.txt”换成“" + suffix + "”（没有“.txt”时加上“" + suffix + "”）。\n\n";
    if (format != CatFormat::Tmx)
        help +=
            "  --program PROGRAM    每个条目注明回写时可用的字节数（与 check 的数字相同：原文的字节\n"
            "                       加上其后可借用的零字节；回写方式由 COMPARISON 的文件名决定，\n"
            "                       “.u.txt”为 UniCode，其他为 ASCII）和一定放得下的字符数" +
            std::string(format == CatFormat::Xliff ? "\n                       （maxbytes、maxwidth 和 note）\n"
                                                   : "\n                       （#. 注释和 #, max-length:N）\n");
    help +=
        "  --source-language L  原文的语言，默认 en\n"
        "  --target-language L  译文的语言，默认 zh-CN\n"
        "  --big5               COMPARISON 的文本是 BIG5 而不是 GBK\n"
        "  --no-backup          已有的输出文件与新文件不同时，不先把它复制为输出文件 + “.BAK”\n"
        "  -h, --help, /?       显示本帮助\n"
        "\n"
        "完成信息输出到标准输出，使运行停止的信息输出到标准错误。退出状态：0 表示完成，\n"
        "1 表示运行停止并给出了信息，2 表示用法有误。\n";
    return help;
}

std::string importHelp(CatFormat format) {
    const std::string name(catFormatName(format));
    const std::string command = format == CatFormat::Xliff ? "from-xliff" : "from-po";
    return "用法：varnel-assistant " + command + " COMPARISON " + name +
           " [--big5] [--no-backup]\n"
           "\n"
           "把已翻译的 " +
           name +
           " 文件中的译文写回Varnel对照文件 COMPARISON 的翻译行：译文从 UTF-8 转为\n"
           "GBK（--big5 时为 BIG5），并按提取时的方式转义。与原文相同的译文、空的译文" +
           (format == CatFormat::Po ? "和标为 fuzzy 的条目" : "") +
           "使条目保持原样；其他译文不论其状态如何都被采用。\n"
           "原文与条目的文本不同、或其 id 不是 COMPARISON 中任何条目的单元，以及含有 GBK/BIG5 中\n"
           "没有的字符的译文，使运行停止并指出这些单元，不写入任何文件。没有改动时 COMPARISON\n"
           "逐字节保持原样。\n"
           "\n"
           "  --big5               译文转为 BIG5（COMPARISON 的文本是 BIG5）\n"
           "  --no-backup          不先把 COMPARISON 复制为 COMPARISON + “.BAK”\n"
           "  -h, --help, /?       显示本帮助\n"
           "\n"
           "完成信息输出到标准输出，使运行停止的信息输出到标准错误，随后在标准错误上显示摘要。\n"
           "退出状态：0 表示完成，1 表示运行停止并给出了信息，2 表示用法有误。\n";
}

constexpr OptionSpec exportOptions[] = {{"--program", 1}, {"--source-language", 1}, {"--target-language", 1},
                                        {"--big5", 0},    {"--no-backup", 0},       {"--help", 0}};
constexpr OptionSpec tmxOptions[] = {
    {"--source-language", 1}, {"--target-language", 1}, {"--big5", 0}, {"--no-backup", 0}, {"--help", 0}};
constexpr OptionSpec importOptions[] = {{"--big5", 0}, {"--no-backup", 0}, {"--help", 0}};

int runExport(CatFormat format, std::string_view command, std::span<const std::string_view> arguments) {
    std::string error;
    const std::optional<ParsedArguments> parsed = format == CatFormat::Tmx
                                                      ? parseArguments(arguments, tmxOptions, error)
                                                      : parseArguments(arguments, exportOptions, error);
    if (!parsed) return usageError(command, error);
    if (parsed->has("--help")) {
        writeToStream(stdout, exportHelp(format));
        return exitCompleted;
    }
    if (parsed->positionals.empty()) return usageError(command, "缺少Varnel对照文件 COMPARISON");
    if (parsed->positionals.size() > 2) return usageError(command, "参数过多");
    CatExportRequest request;
    request.comparisonPath = parsed->positionals[0];
    request.outputPath =
        parsed->positionals.size() == 2 ? parsed->positionals[1] : derivedCatPath(request.comparisonPath, format);
    if (parsed->has("--program")) request.programPath = parsed->values("--program").front();
    if (parsed->has("--source-language")) request.sourceLanguage = parsed->values("--source-language").front();
    if (parsed->has("--target-language")) request.targetLanguage = parsed->values("--target-language").front();
    if (request.sourceLanguage.empty() || request.targetLanguage.empty()) return usageError(command, "语言不能为空");
    request.big5 = parsed->has("--big5");
    request.backupOriginal = !parsed->has("--no-backup");
    ConsoleRunHost host;
    const RunOutcome outcome = comparisonToCat(format, request, host);
    return reportOutcome(outcome, catExportSummary(outcome.counts));
}

int runImport(CatFormat format, std::string_view command, std::span<const std::string_view> arguments) {
    std::string error;
    const std::optional<ParsedArguments> parsed = parseArguments(arguments, importOptions, error);
    if (!parsed) return usageError(command, error);
    if (parsed->has("--help")) {
        writeToStream(stdout, importHelp(format));
        return exitCompleted;
    }
    if (parsed->positionals.size() < 2)
        return usageError(command, "缺少Varnel对照文件 COMPARISON 或 " + std::string(catFormatName(format)) + " 文件");
    if (parsed->positionals.size() > 2) return usageError(command, "参数过多");
    CatImportRequest request{parsed->positionals[0], parsed->positionals[1], parsed->has("--big5"),
                             !parsed->has("--no-backup")};
    ConsoleRunHost host;
    const RunOutcome outcome = catToComparison(format, request, host);
    return reportOutcome(outcome, catImportSummary(outcome.counts));
}

}  // namespace

int runToXliffCommand(std::span<const std::string_view> arguments) {
    return runExport(CatFormat::Xliff, "to-xliff", arguments);
}
int runFromXliffCommand(std::span<const std::string_view> arguments) {
    return runImport(CatFormat::Xliff, "from-xliff", arguments);
}
int runToPoCommand(std::span<const std::string_view> arguments) { return runExport(CatFormat::Po, "to-po", arguments); }
int runFromPoCommand(std::span<const std::string_view> arguments) {
    return runImport(CatFormat::Po, "from-po", arguments);
}
int runToTmxCommand(std::span<const std::string_view> arguments) {
    return runExport(CatFormat::Tmx, "to-tmx", arguments);
}

}  // namespace varnel::cli
