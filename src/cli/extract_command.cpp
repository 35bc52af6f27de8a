#include <cstdio>

#include "cli/command_line.hpp"
#include "cli/console_run_host.hpp"
#include "extraction/extraction_run.hpp"
#include "platform/console.hpp"

namespace varnel::cli {
namespace {

constexpr std::string_view extractHelp =
    "用法：varnel-assistant extract PROGRAM [COMPARISON] [选项]\n"
    "\n"
    "查找程序文件 PROGRAM 中的字串，写入Varnel对照文件 COMPARISON（默认按查找方式取\n"
    "PROGRAM + “.a.txt”、“.u.txt”、“.d.txt”、“.txt”、“.r.txt”或“.n.txt”）。\n"
    "\n"
    "查找方式：\n"
    "  --mode MODE          ascii-va（默认）、ascii-all、delphi、unicode-va、unicode-all、\n"
    "                       vb、resources、dotnet，依次即“ASCII[VA]”“ASCII[全部]”\n"
    "                       “Delphi字串”“UniCode[VA]”“UniCode[全部]”“VB字串”\n"
    "                       “资源字串”（字串表、菜单、对话框、版本信息、消息表）\n"
    "                       “.NET字串”（.NET 程序集的用户字串）\n"
    "  --language ID        资源字串：只读语言 ID（如 1033、2052）的资源；all 读全部语言；\n"
    "                       默认取 Windows 给美国英语用户显示的语言（1033，其次任一\n"
    "                       英语，其次中性语言，其次资源树中的第一种）\n"
    "编码类型（即四个复选框；一个也不给时只用 --english）：\n"
    "  --english            “纯英文和符号”\n"
    "  --gb2312             “GB2312[扩展]”\n"
    "  --gbk                “GBK[全部]”\n"
    "  --big5               “BIG5[全部]”\n"
    "                       多字节类型最多选一个；给了多字节类型而没有 --english 时，\n"
    "                       纯英文的字串不保留。\n"
    "最小长度（字节）：\n"
    "  --min-english N      “纯英文:”框，1 到 2048（默认 2）；只给 --english 时起作用\n"
    "  --min-mixed N        “中英混合:”框，1 到 2048（默认 2）；给了多字节类型时起作用\n"
    "过滤：\n"
    "  --no-overlap-filter  保留从前一个字串内部开始的字串（VA 方式；即不勾选\n"
    "                       “过滤掉重叠项”）\n"
    "  --garbage-filter     去掉只由数字和符号组成的字串（“过滤掉由数字和符号组合成的\n"
    "                       垃圾字符串”；给了多字节类型而没有 --english 时不起作用）\n"
    "  --escape-quotes      把 \" 写成 \\\"（“兼容Varnel将\"转为\\\"”）\n"
    "安全：\n"
    "  --no-backup          COMPARISON 已存在且含有译文时，不先把它复制为\n"
    "                       COMPARISON + “.BAK”（即不勾选“备份原文件(&B)”）\n"
    "  -h, --help, /?       显示本帮助\n"
    "\n"
    "带一个值的选项也可以写成“选项=值”（--mode=unicode-all）。随后在标准错误上显示\n"
    "写入的条目数。\n"
    "\n"
    "完成信息输出到标准输出，使运行停止的信息输出到标准错误。退出状态：0 表示完成，\n"
    "1 表示运行停止并给出了信息，2 表示用法有误。\n";

constexpr OptionSpec extractOptions[] = {
    {"--mode", 1},           {"--english", 0},       {"--gb2312", 0},    {"--gbk", 0},
    {"--big5", 0},           {"--min-english", 1},   {"--min-mixed", 1}, {"--no-overlap-filter", 0},
    {"--garbage-filter", 0}, {"--escape-quotes", 0}, {"--no-backup", 0}, {"--help", 0},
    {"--language", 1},
};

struct ModeName {
    std::string_view name;
    SearchMode mode;
};
constexpr ModeName modeNames[] = {
    {"ascii-va", SearchMode::AsciiVa},       {"ascii-all", SearchMode::AsciiAll},
    {"delphi", SearchMode::DelphiString},    {"unicode-va", SearchMode::UnicodeVa},
    {"unicode-all", SearchMode::UnicodeAll}, {"vb", SearchMode::VbString},
    {"resources", SearchMode::Resources},    {"dotnet", SearchMode::DotNet},
};

}  // namespace

int runExtractCommand(std::span<const std::string_view> arguments) {
    constexpr std::string_view command = "extract";
    std::string error;
    const std::optional<ParsedArguments> parsed = parseArguments(arguments, extractOptions, error);
    if (!parsed) return usageError(command, error);
    if (parsed->has("--help")) {
        writeToStream(stdout, extractHelp);
        return exitCompleted;
    }
    if (parsed->positionals.empty()) return usageError(command, "缺少程序文件 PROGRAM");
    if (parsed->positionals.size() > 2) return usageError(command, "参数过多");

    ExtractionRequest request;
    ExtractionOptions& options = request.options;
    if (parsed->has("--mode")) {
        const std::string& name = parsed->values("--mode")[0];
        const ModeName* found = nullptr;
        for (const ModeName& candidate : modeNames)
            if (candidate.name == name) found = &candidate;
        if (!found) return usageError(command, "未知的查找方式 " + name);
        options.searchMode = found->mode;
    }
    options.nonVaMode = !isVaMode(options.searchMode);
    if (parsed->has("--language")) {
        const std::string& language = parsed->values("--language")[0];
        if (options.searchMode != SearchMode::Resources)
            return usageError(command, "--language 只用于资源字串（--mode resources）");
        if (language == "all") {
            options.allLanguages = true;
        } else if (const std::optional<std::uint16_t> id = languageId(language)) {
            options.language = id;
        } else {
            return usageError(command, "--language 需要 0 到 65535 之间的语言编号或 all");
        }
    }

    EncodingBoxes& boxes = request.boxes;
    boxes.gb2312Extended = parsed->has("--gb2312");
    boxes.gbk = parsed->has("--gbk");
    boxes.big5 = parsed->has("--big5");
    if (boxes.multiByteCount() > 1) return usageError(command, "--gb2312、--gbk 和 --big5 只能选一个");
    boxes.pureEnglish = parsed->has("--english") || boxes.multiByteCount() == 0;

    long long lengths[2] = {2, 2};
    const char* lengthFlags[2] = {"--min-english", "--min-mixed"};
    for (int k = 0; k < 2; ++k) {
        if (!parsed->has(lengthFlags[k])) continue;
        const auto value = parseInteger(parsed->values(lengthFlags[k])[0], 1, minimumLengthLimit);
        if (!value) return usageError(command, "选项 " + std::string(lengthFlags[k]) + " 需要 1 到 2048 之间的整数");
        lengths[k] = *value;
    }
    const EncodingSettings settings =
        deriveEncodingSettings(boxes, static_cast<int>(lengths[0]), static_cast<int>(lengths[1]));
    options.textScope = settings.textScope;
    options.multiByteClass = settings.multiByteClass;
    options.rejectPureEnglish = settings.rejectPureEnglish;
    options.minLength = settings.minLength;

    options.filterOverlaps = !parsed->has("--no-overlap-filter");
    options.filterGarbage = parsed->has("--garbage-filter");
    options.escapeQuotes = parsed->has("--escape-quotes");
    options.programPath = parsed->positionals[0];
    options.comparisonPath = parsed->positionals.size() == 2
                                 ? parsed->positionals[1]
                                 : options.programPath + comparisonSuffix(options.searchMode);

    request.backupOriginal = !parsed->has("--no-backup");

    ConsoleRunHost host;
    const RunOutcome outcome = runExtraction(request, host);
    return reportOutcome(outcome, extractSummary(outcome.counts));
}

}  // namespace varnel::cli
