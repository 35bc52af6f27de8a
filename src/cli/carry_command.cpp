/*
 * Runs the carry job from the command line. runCarryCommand parses the arguments, turns them into
 * a CarryRequest, lets carryTranslations do the work with a console host, and maps the outcome to
 * an exit status. Bad usage is answered before the job starts, so no file has been touched by
 * then.
 */
#include <cstdio>

#include "carry/carry_run.hpp"
#include "cli/command_line.hpp"
#include "cli/console_run_host.hpp"
#include "platform/console.hpp"

namespace varnel::cli {
namespace {

constexpr std::string_view carryHelp =
    "Usage: varnel-assistant carry OLD_COMPARISON NEW_COMPARISON [--no-backup] [--report FILE]\n"
    "\n"
    "Carries the translations of OLD_COMPARISON, the translated comparison file of a program's\n"
    "previous version, over to NEW_COMPARISON, the comparison file just extracted from the new\n"
    "version with the same search mode and options (\"移植翻译\"). Every entry of NEW_COMPARISON\n"
    "whose translation line still equals its text gets the translation of the OLD_COMPARISON entry\n"
    "with the same text; when several such entries carry different translations, the one whose\n"
    "neighbouring texts agree wins, then the one whose offset is nearest once the offsets are moved\n"
    "by the median shift of the plain matches; an entry still undecided stays untranslated and is\n"
    "listed as ambiguous. Translations already in NEW_COMPARISON are never touched.\n"
    "\n"
    "NEW_COMPARISON is rewritten in place, and only when a translation was carried; every other byte\n"
    "of it stays as it was. OLD_COMPARISON is never changed.\n"
    "\n"
    "  --no-backup          do not copy NEW_COMPARISON to NEW_COMPARISON + \".BAK\" first\n"
    "                       (\"备份原文件(&B)\" unchecked)\n"
    "  --report FILE        write the report to FILE instead of standard error\n"
    "  -h, --help           show this help\n"
    "\n"
    "The report counts the translations carried and the new texts left untranslated, and lists each\n"
    "ambiguous entry with its candidates' translations and each translation of OLD_COMPARISON whose\n"
    "text NEW_COMPARISON no longer has (UTF-8; the comparison texts read as GBK).\n"
    "\n"
    "The completion message goes to standard output, a message that stopped the run to standard\n"
    "error. Exit status: 0 completed, 1 stopped with a message, 2 bad usage.\n";

// "-h" needs no row, because parseArguments turns it into "--help" before it searches this table.
constexpr OptionSpec carryOptions[] = {{"--no-backup", 0}, {"--report", 1}, {"--help", 0}};

}  // namespace

// Uses the counts that carryTranslations stores in the outcome after a completed run.
std::string carrySummary(const RunCounts& counts) {
    return "移植译文 " + std::to_string(counts.translationsCarried) + " 条，有歧义 " +
           std::to_string(counts.entriesAmbiguous) + " 条，未翻译的新字串 " + std::to_string(counts.newTextsLeft) +
           " 条，旧版中找不到位置的译文 " + std::to_string(counts.unplacedTexts) + " 条。";
}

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
