/*
 * Runs the two conversions between a comparison file and an ini file, one command for each
 * direction. Both parse their arguments, answer --help, check the number of paths and then pass
 * the paths, the backup choice and a console host to the converter. The exit status comes from
 * reportOutcome, or from usageError when the arguments are wrong. Only the way back to the
 * comparison file adds a summary of counts.
 */
#include <cstdio>

#include "cli/command_line.hpp"
#include "cli/console_run_host.hpp"
#include "iniconv/ini_conversion.hpp"
#include "platform/console.hpp"

namespace varnel::cli {
namespace {

constexpr std::string_view toIniHelp =
    "Usage: varnel-assistant to-ini COMPARISON [INI] [--no-backup]\n"
    "\n"
    "Turns the comparison file COMPARISON into an ini file of offset=text lines (\"转为 ini 格式\"),\n"
    "one line per string, for localisation tools that read ini files. INI defaults to COMPARISON\n"
    "with its final \".txt\" replaced by \".ini\" (\".ini\" appended when it has no \".txt\"). An\n"
    "existing INI is replaced; INI may not be the comparison file itself.\n"
    "\n"
    "  --no-backup          when an existing INI differs from the new one (it holds translations),\n"
    "                       do not copy it to INI + \".BAK\" first (\"备份原文件(&B)\" unchecked)\n"
    "  -h, --help           show this help\n"
    "\n"
    "The completion message goes to standard output, a message that stopped the run to standard\n"
    "error. Exit status: 0 completed, 1 stopped with a message, 2 bad usage.\n";

constexpr std::string_view fromIniHelp =
    "Usage: varnel-assistant from-ini COMPARISON INI [--no-backup]\n"
    "\n"
    "Writes the values of the translated ini file INI back into the comparison file COMPARISON\n"
    "(\"写回Varnel文件\"): every entry whose offset is a key of INI gets that key's value as its\n"
    "translation, every other entry its original text. COMPARISON is rewritten in place; lines\n"
    "that are not entries are not kept. Both files should list their offsets in ascending order,\n"
    "as the extraction and to-ini write them.\n"
    "\n"
    "  --no-backup          do not copy COMPARISON to COMPARISON + \".BAK\" first\n"
    "                       (\"备份原文件(&B)\" unchecked)\n"
    "  -h, --help           show this help\n"
    "\n"
    "An INI saved in UTF-8 (with a byte order mark, or UTF-8 text that is not also GBK) has its\n"
    "values converted to GBK first. A summary follows on standard error: translations taken from\n"
    "INI, entries that got their own text back, INI keys never used.\n"
    "\n"
    "The completion message goes to standard output, a message that stopped the run to standard\n"
    "error. Exit status: 0 completed, 1 stopped with a message, 2 bad usage.\n";

// Each command has its own table, so an option added to one is not accepted by the other.
constexpr OptionSpec toIniOptions[] = {{"--no-backup", 0}, {"--help", 0}};
constexpr OptionSpec fromIniOptions[] = {{"--no-backup", 0}, {"--help", 0}};

}  // namespace

int runToIniCommand(std::span<const std::string_view> arguments) {
    constexpr std::string_view command = "to-ini";
    std::string error;
    const std::optional<ParsedArguments> parsed = parseArguments(arguments, toIniOptions, error);
    if (!parsed) return usageError(command, error);
    // Help comes before the path checks, so it needs no COMPARISON.
    if (parsed->has("--help")) {
        writeToStream(stdout, toIniHelp);
        return exitCompleted;
    }
    if (parsed->positionals.empty()) return usageError(command, "缺少Varnel对照文件 COMPARISON");
    if (parsed->positionals.size() > 2) return usageError(command, "参数过多");
    // Refers into parsed, which lives until the function returns, so the path stays valid during
    // the conversion.
    const std::string& comparisonPath = parsed->positionals[0];
    // An explicit INI is used as given. Otherwise the name is derived by the rule in the help
    // text: game.a.txt becomes game.a.ini, and game becomes game.ini.
    const std::string iniPath =
        parsed->positionals.size() == 2 ? parsed->positionals[1] : derivedIniPath(comparisonPath);

    ConsoleRunHost host;
    // The flag is negative and the parameter positive: without --no-backup the converter receives
    // true.
    return reportOutcome(comparisonToIni(comparisonPath, iniPath, !parsed->has("--no-backup"), host));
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
