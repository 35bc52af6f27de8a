#include "cli/command_line.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/console.hpp"

namespace varnel::cli {
namespace {

// One row of the table; run receives the arguments that follow the subcommand's name and returns
// the exit status.
struct Subcommand {
    std::string_view name;
    std::string_view summary;
    int (*run)(std::span<const std::string_view>);
};

constexpr Subcommand subcommands[] = {
    {"extract", "查找程序文件中的字串，写入Varnel对照文件", runExtractCommand},
    {"write-back", "把Varnel对照文件中的译文写回程序文件", runWriteBackCommand},
    {"restore", "用 .BAK 备份恢复程序文件", runRestoreCommand},
    {"check", "回写之前检查Varnel对照文件中的译文（只写报告）", runCheckCommand},
    {"to-ini", "把Varnel对照文件转为由“偏移=文本”行组成的 ini 文件", runToIniCommand},
    {"from-ini", "把已翻译的 ini 文件中的值写回Varnel对照文件", runFromIniCommand},
    {"carry", "把上一版本Varnel对照文件的译文移植到新版本的对照文件", runCarryCommand},
    {"to-xliff", "把Varnel对照文件转为 XLIFF 1.2 文件，供翻译工具（CAT）使用", runToXliffCommand},
    {"from-xliff", "把已翻译的 XLIFF 文件中的译文写回Varnel对照文件", runFromXliffCommand},
    {"to-po", "把Varnel对照文件转为 gettext PO 文件", runToPoCommand},
    {"from-po", "把已翻译的 PO 文件中的译文写回Varnel对照文件", runFromPoCommand},
    {"to-tmx", "把Varnel对照文件中已有的译文转为 TMX 1.4 翻译记忆库", runToTmxCommand},
};

bool isHelpFlag(std::string_view argument) { return argument == "--help" || argument == "-h" || argument == "/?"; }

// Digits with an optional sign and fraction: what a bound or a length is typed as.
bool isDecimalNumber(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return !(whole.empty() && fraction.empty()) && digits(whole) && digits(fraction);
}

// Whether `argument` reads as a flag (or ends the flags): a mistyped one is no value either.
bool looksLikeFlag(std::string_view argument) { return argument.starts_with("--") || isHelpFlag(argument); }

}  // namespace

void printGeneralHelp(std::FILE* stream) {
    std::string help =
        "用法：varnel-assistant [子命令 [参数...]]\n"
        "\n"
        "不带参数时打开窗口。带子命令时不打开窗口，只运行一项任务：\n\n";
    for (const Subcommand& subcommand : subcommands) {
        std::string name(subcommand.name);
        name.resize(std::max<std::size_t>(name.size(), 12), ' ');
        help += "  " + name + " " + std::string(subcommand.summary) + "\n";
    }
    help +=
        "\n“varnel-assistant 子命令 --help”（或 -h、/?）说明各子命令的用法；\n"
        "“varnel-assistant --version”显示版本。\n"
        "退出状态：0 表示完成，1 表示运行停止并给出了信息，2 表示用法有误。\n";
    writeToStream(stream, help);
}

int runCommandLine(std::span<const std::string_view> arguments) {
    if (arguments.empty() || isHelpFlag(arguments[0]) || arguments[0] == "help") {
        printGeneralHelp(stdout);
        return exitCompleted;
    }
    if (arguments[0] == "--version") {
        writeToStream(stdout, "varnel-assistant " VARNEL_VERSION "\n");
        return exitCompleted;
    }
    for (const Subcommand& subcommand : subcommands) {
        if (subcommand.name != arguments[0]) continue;
        int status = exitStopped;
        if (runWithinMemory([&] { status = subcommand.run(arguments.subspan(1)); })) return status;
        writeToStream(stderr, std::string(outOfMemoryMessage) + "\n");
        return exitStopped;
    }
    writeToStream(stderr, "varnel-assistant：未知的子命令 " + std::string(arguments[0]) +
                              "\n请运行“varnel-assistant --help”查看用法。\n");
    return exitUsage;
}

const std::vector<std::string>& ParsedArguments::values(std::string_view flag) const {
    // Static, so that the reference returned for an absent flag stays valid after the call. A flag
    // given without values also yields an empty list, so has() is what tells the two apart.
    static const std::vector<std::string> none;
    const auto found = options.find(flag);
    return found == options.end() ? none : found->second;
}

std::optional<ParsedArguments> parseArguments(std::span<const std::string_view> arguments,
                                              std::span<const OptionSpec> specs, std::string& error) {
    ParsedArguments parsed;
    bool flagsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // "/?" asks for the help as on Windows, on every system; after "--" it is a path like any other.
        if (flagsEnded || ((argument.size() < 2 || argument[0] != '-') && argument != "/?")) {
            parsed.positionals.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            flagsEnded = true;
            continue;
        }
        // "--mode=vb" is "--mode vb"; "-h" and "/?" are "--help".
        std::string_view name = isHelpFlag(argument) ? std::string_view("--help") : argument;
        std::optional<std::string_view> attached;
        if (const std::size_t equals = name.find('='); name.starts_with("--") && equals != std::string_view::npos) {
            attached = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& candidate : specs)
            if (candidate.name == name) spec = &candidate;
        if (!spec) {
            error = "未知选项 " + std::string(name);
            return std::nullopt;
        }
        if (parsed.has(name)) {
            error = "选项 " + std::string(name) + " 只能给出一次";
            return std::nullopt;
        }
        if (attached && spec->valueCount != 1) {
            error = spec->valueCount == 0
                        ? "选项 " + std::string(name) + " 不接受值"
                        : "选项 " + std::string(name) + " 的 " + std::to_string(spec->valueCount) + " 个值须分开给出";
            return std::nullopt;
        }
        std::vector<std::string>& values = parsed.options[std::string(name)];
        if (attached) {
            values.emplace_back(*attached);
        } else {
            for (int k = 0; k < spec->valueCount; ++k) {
                if (i + 1 >= arguments.size() || looksLikeFlag(arguments[i + 1])) {
                    error = spec->valueCount == 1
                                ? "选项 " + std::string(name) + " 需要一个值"
                                : "选项 " + std::string(name) + " 需要 " + std::to_string(spec->valueCount) + " 个值";
                    if (i + 1 < arguments.size()) error += "（" + std::string(arguments[i + 1]) + " 是选项，不是值）";
                    return std::nullopt;
                }
                values.emplace_back(arguments[++i]);
            }
        }
        if (spec->numeric)
            for (const std::string& value : values)
                if (!isDecimalNumber(value)) {
                    error = "选项 " + std::string(name) + " 的值 " + value + " 不是数字";
                    return std::nullopt;
                }
    }
    return parsed;
}

int usageError(std::string_view command, std::string_view reason) {
    const std::string name(command);
    writeToStream(stderr, "varnel-assistant " + name + "：" + std::string(reason) + "\n请运行“varnel-assistant " +
                              name + " --help”查看用法。\n");
    return exitUsage;
}

// The completed flag decides the stream, the summary and the exit status together, so a stopped
// run prints nothing on standard output here.
int reportOutcome(const RunOutcome& outcome, std::string_view summary) {
    std::FILE* stream = outcome.completed ? stdout : stderr;
    writeToStream(stream, outcome.message + "\n");
    // The summary goes beside the message, never into it: scripts read standard output.
    if (outcome.completed && !summary.empty()) writeToStream(stderr, std::string(summary) + "\n");
    return outcome.completed ? exitCompleted : exitStopped;
}

// The comparison of end with the text's end rejects trailing characters such as "12x". from_chars
// itself fails on an empty text, a leading space or plus sign, and a number too large for long
// long. A minus sign is accepted if the minimum allows the value.
std::optional<long long> parseInteger(std::string_view text, long long minimum, long long maximum) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

std::optional<std::uint16_t> languageId(std::string_view text) {
    const std::optional<long long> value = parseInteger(text, 0, 0xFFFF);
    if (!value) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

}  // namespace varnel::cli
