/*
 * Runs the write-back command, which puts translations into a program file, and the restore
 * command, which brings the program back from its backup copy. Write-back takes its default method
 * from the comparison file's name, lets flags override it, and hands one filled WriteBackOptions
 * to runWriteBack. Restore needs nothing but the program path. In both, wrong arguments return
 * through usageError before the host is created and before the work on the program starts.
 */
#include <cstdio>

#include "cli/command_line.hpp"
#include "cli/console_run_host.hpp"
#include "platform/console.hpp"
#include "writeback/safety_copies.hpp"
#include "writeback/writeback_run.hpp"

namespace varnel::cli {
namespace {

constexpr std::string_view writeBackHelp =
    "Usage: varnel-assistant write-back PROGRAM COMPARISON [OPTIONS]\n"
    "\n"
    "Writes the translation lines of the comparison file COMPARISON back into PROGRAM. Every\n"
    "selected entry is checked against the program file first; the file is replaced only when all\n"
    "have passed, after its backup copy PROGRAM + \".BAK\" has been written. Translations that do\n"
    "not fit are listed in COMPARISON + \"_超长字串.txt\".\n"
    "\n"
    "Method (by default from COMPARISON's name: \".a.txt\" ASCII, \".u.txt\" UniCode, \".d.txt\"\n"
    "ASCII with length markers, other \".txt\" UniCode with length markers, anything else ASCII):\n"
    "  --ascii              write texts back as they stand in the comparison file (\"ASCII\")\n"
    "  --unicode            write texts back as UTF-16LE (\"UniCode\")\n"
    "  --length-marker      rewrite the Delphi (ASCII) or VB (UniCode) length marker in front of\n"
    "                       each string (\"智能修改字串长度标识\")\n"
    "  --no-length-marker   leave length markers alone\n"
    "Fitting:\n"
    "  --pad-spaces         pad a shorter translation with spaces, not zero bytes\n"
    "                       (\"翻译字串少于原字串用空格填充\"); length markers are then left alone\n"
    "  --no-borrow          never let a longer translation use the zero bytes after the original\n"
    "                       (\"借用原字串后的零字节\", on by default)\n"
    "  --whole-sentence     replace each original whatever the lengths, so the file grows or\n"
    "                       shrinks (\"全句替换（不适用于 PE 文件）\"); not for PE files\n"
    "  --relocate-overlong  move over-long translations of strings that the program refers to\n"
    "                       into a new section \".varnel\" of a PE32/PE32+ program and repoint\n"
    "                       those references (\"超长字串移入新节(&R)\"); removes a digital\n"
    "                       signature; not with --whole-sentence or length markers\n"
    "Selection and safety:\n"
    "  --range MIN MAX      only the entries from the one numbered MIN to the one numbered MAX\n"
    "                       (the numbers before the comparison lines' colons)\n"
    "  --no-backup          make no PROGRAM.BAK copy (\"备份原文件(&B)\" unchecked)\n"
    "  -h, --help           show this help\n"
    "\n"
    "A summary follows on standard error: entries checked, translations written, entries left\n"
    "unchanged, over-long translations.\n"
    "\n"
    "The completion message goes to standard output, a message that stopped the run to standard\n"
    "error. Exit status: 0 completed, 1 stopped with a message, 2 bad usage.\n";

constexpr std::string_view restoreHelp =
    "Usage: varnel-assistant restore PROGRAM\n"
    "\n"
    "Puts PROGRAM back from its backup copy PROGRAM + \".BAK\" (made by write-back) and deletes the\n"
    "backup copy. Says so when there is no backup copy.\n"
    "\n"
    "  -h, --help           show this help\n"
    "\n"
    "Exit status: 0 restored, 1 stopped with a message, 2 bad usage.\n";

// The number is how many values a flag takes. --range takes two, which is what lets the code below
// read its values 0 and 1 without a size check.
constexpr OptionSpec writeBackOptions[] = {
    {"--ascii", 0},     {"--unicode", 0},        {"--length-marker", 0}, {"--no-length-marker", 0}, {"--pad-spaces", 0},
    {"--no-borrow", 0}, {"--whole-sentence", 0}, {"--range", 2},         {"--no-backup", 0},        {"--help", 0},
    {"--relocate-overlong", 0},
};

constexpr OptionSpec restoreOptions[] = {{"--help", 0}};

}  // namespace

int runWriteBackCommand(std::span<const std::string_view> arguments) {
    constexpr std::string_view command = "write-back";
    std::string error;
    const std::optional<ParsedArguments> parsed = parseArguments(arguments, writeBackOptions, error);
    if (!parsed) return usageError(command, error);
    // Help wins over the path and conflict checks below, so it is shown even next to --ascii
    // --unicode. It does not win over a parse error, which has already returned.
    if (parsed->has("--help")) {
        writeToStream(stdout, writeBackHelp);
        return exitCompleted;
    }
    if (parsed->positionals.size() < 2) return usageError(command, "需要程序文件 PROGRAM 和Varnel对照文件 COMPARISON");
    if (parsed->positionals.size() > 2) return usageError(command, "参数过多");
    // Without this check --ascii would silently win, because the expression that sets
    // unicodeWriteBack tests it first.
    if (parsed->has("--ascii") && parsed->has("--unicode"))
        return usageError(command, "--ascii 和 --unicode 只能选一个");
    // The same holds for this pair, where --no-length-marker is tested first.
    if (parsed->has("--length-marker") && parsed->has("--no-length-marker"))
        return usageError(command, "--length-marker 和 --no-length-marker 只能选一个");

    WriteBackOptions options;
    options.programPath = parsed->positionals[0];
    options.comparisonPath = parsed->positionals[1];
    // These are only defaults, read from the name the user gave, so a renamed comparison file can
    // select a different method.
    const WriteBackSettings settings = writeBackSettingsForComparisonPath(options.comparisonPath);
    // An explicit flag beats the name. For prog.exe.u.txt, which the help maps to UniCode, --ascii
    // gives false and no flag gives true; for prog.exe.a.txt, --unicode gives true.
    options.unicodeWriteBack = parsed->has("--ascii") ? false : parsed->has("--unicode") || settings.unicodeWriteBack;
    // Decided separately from the encoding. With prog.exe.d.txt and --unicode, the encoding comes
    // from the flag while the length markers stay on, as the name asks.
    options.adjustLengthMarker =
        parsed->has("--no-length-marker") ? false : parsed->has("--length-marker") || settings.adjustLengthMarker;
    // This flag and the ones after it are copied over one by one; how they act together, such as
    // padding with spaces while length markers are on, is left to runWriteBack.
    options.padWithSpaces = parsed->has("--pad-spaces");
    options.wholeSentence = parsed->has("--whole-sentence");
    // Borrowing and the backup are on by default, so their flags are negative and are inverted
    // here.
    options.borrowZeroBytes = !parsed->has("--no-borrow");
    options.backupOriginal = !parsed->has("--no-backup");
    options.relocateOverlong = parsed->has("--relocate-overlong");
    // The two bounds are handed on as the text the user typed; this function neither converts them
    // nor compares MIN with MAX. Without the flag useRange is left as WriteBackOptions sets it.
    if (parsed->has("--range")) {
        options.useRange = true;
        options.rangeMin = parsed->values("--range")[0];
        options.rangeMax = parsed->values("--range")[1];
    }
    // The undo copy serves the window's restore button; the command line restores from ".BAK".
    options.makeUndoCopy = false;

    // The same host serves the whole run, and the options must be complete by now.
    ConsoleRunHost host;
    const RunOutcome outcome = runWriteBack(options, host);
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
