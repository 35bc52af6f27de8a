/*
 * Turns the arguments of the extract command into an ExtractionRequest, runs it and returns the
 * exit status. Arguments are checked step by step, and a bad one returns through usageError before
 * the host exists or the extraction starts. The search mode is settled early because the VA
 * setting and the default output name both follow from it. The encoding flags and the two minimum
 * lengths are then merged into one group of settings.
 */
#include <cstdio>

#include "cli/command_line.hpp"
#include "cli/console_run_host.hpp"
#include "extraction/extraction_run.hpp"
#include "platform/console.hpp"

namespace varnel::cli {
namespace {

constexpr std::string_view extractHelp =
    "Usage: varnel-assistant extract PROGRAM [COMPARISON] [OPTIONS]\n"
    "\n"
    "Finds the strings of PROGRAM and writes them to the comparison file COMPARISON (by default\n"
    "PROGRAM + \".a.txt\", \".u.txt\", \".d.txt\" or \".txt\", by search mode).\n"
    "\n"
    "Search mode:\n"
    "  --mode MODE          ascii-va (default), ascii-all, delphi, unicode-va, unicode-all, vb:\n"
    "                       \"ASCII[VA]\", \"ASCII[全部]\", \"Delphi字串\", \"UniCode[VA]\",\n"
    "                       \"UniCode[全部]\", \"VB字串\"\n"
    "Encoding classes (the four check boxes; none given means --english alone):\n"
    "  --english            \"纯英文和符号\": plain English and symbols\n"
    "  --gb2312             \"GB2312[扩展]\"\n"
    "  --gbk                \"GBK[全部]\"\n"
    "  --big5               \"BIG5[全部]\"\n"
    "                       At most one multi-byte class; a multi-byte class without --english\n"
    "                       drops strings of plain English.\n"
    "Minimum length in bytes:\n"
    "  --min-english N      \"纯英文:\" box, 1 to 2048 (default 2); in force with --english alone\n"
    "  --min-mixed N        \"中英混合:\" box, 1 to 2048 (default 2); in force with a multi-byte class\n"
    "Filters:\n"
    "  --no-overlap-filter  keep strings that start inside the previous one (VA modes)\n"
    "  --garbage-filter     drop strings made of digits and symbols only (not applied when a\n"
    "                       multi-byte class is given without --english)\n"
    "  --escape-quotes      write \" as \\\" (\"兼容Varnel将\"转为\\\"\")\n"
    "Safety:\n"
    "  --no-backup          when COMPARISON exists and holds translations, do not copy it to\n"
    "                       COMPARISON + \".BAK\" first (\"备份原文件(&B)\" unchecked)\n"
    "  -h, --help           show this help\n"
    "\n"
    "A flag that takes a value also takes it as --flag=value (--mode=unicode-all). A summary of\n"
    "the entries written follows on standard error.\n"
    "\n"
    "The completion message goes to standard output, a message that stopped the run to standard\n"
    "error. Exit status: 0 completed, 1 stopped with a message, 2 bad usage.\n";

// The number is how many values the flag takes. The code below reads values(flag)[0] without a
// size check, which relies on the 1 given here.
constexpr OptionSpec extractOptions[] = {
    {"--mode", 1},           {"--english", 0},       {"--gb2312", 0},    {"--gbk", 0},
    {"--big5", 0},           {"--min-english", 1},   {"--min-mixed", 1}, {"--no-overlap-filter", 0},
    {"--garbage-filter", 0}, {"--escape-quotes", 0}, {"--no-backup", 0}, {"--help", 0},
};

struct ModeName {
    std::string_view name;
    SearchMode mode;
};
// The help text lists these names by hand, so a new mode has to be added in both places.
constexpr ModeName modeNames[] = {
    {"ascii-va", SearchMode::AsciiVa},       {"ascii-all", SearchMode::AsciiAll},
    {"delphi", SearchMode::DelphiString},    {"unicode-va", SearchMode::UnicodeVa},
    {"unicode-all", SearchMode::UnicodeAll}, {"vb", SearchMode::VbString},
};

}  // namespace

int runExtractCommand(std::span<const std::string_view> arguments) {
    constexpr std::string_view command = "extract";
    std::string error;
    const std::optional<ParsedArguments> parsed = parseArguments(arguments, extractOptions, error);
    if (!parsed) return usageError(command, error);
    // Answered before the positionals are counted, so --help works without a PROGRAM. Arguments
    // that do not parse are still reported first.
    if (parsed->has("--help")) {
        writeToStream(stdout, extractHelp);
        return exitCompleted;
    }
    if (parsed->positionals.empty()) return usageError(command, "缺少程序文件 PROGRAM");
    if (parsed->positionals.size() > 2) return usageError(command, "参数过多");

    ExtractionRequest request;
    ExtractionOptions& options = request.options;
    // Without --mode the search mode stays the one that ExtractionOptions starts with.
    if (parsed->has("--mode")) {
        const std::string& name = parsed->values("--mode")[0];
        const ModeName* found = nullptr;
        for (const ModeName& candidate : modeNames)
            if (candidate.name == name) found = &candidate;
        if (!found) return usageError(command, "未知的查找方式 " + name);
        options.searchMode = found->mode;
    }
    // Derived from the mode, so it has to stay below the --mode block.
    options.nonVaMode = !isVaMode(options.searchMode);

    EncodingBoxes& boxes = request.boxes;
    boxes.gb2312Extended = parsed->has("--gb2312");
    boxes.gbk = parsed->has("--gbk");
    boxes.big5 = parsed->has("--big5");
    // The class flags are parsed independently, so two of them can arrive together; the settings
    // derived below hold a single multiByteClass.
    if (boxes.multiByteCount() > 1) return usageError(command, "--gb2312、--gbk 和 --big5 只能选一个");
    // No encoding flag gives English alone, --gbk alone gives GBK without English, and --gbk
    // --english gives both.
    boxes.pureEnglish = parsed->has("--english") || boxes.multiByteCount() == 0;

    // Index 0 is the English minimum and index 1 the mixed one, in step with lengthFlags. Both
    // flags are checked whichever one applies, so a bad --min-mixed stops even a run for English
    // alone.
    long long lengths[2] = {2, 2};
    const char* lengthFlags[2] = {"--min-english", "--min-mixed"};
    for (int k = 0; k < 2; ++k) {
        if (!parsed->has(lengthFlags[k])) continue;
        // The error message and the help spell the upper limit out as 2048, so a change to
        // minimumLengthLimit has to be made in those texts too.
        const auto value = parseInteger(parsed->values(lengthFlags[k])[0], 1, minimumLengthLimit);
        if (!value) return usageError(command, "选项 " + std::string(lengthFlags[k]) + " 需要 1 到 2048 之间的整数");
        lengths[k] = *value;
    }
    // The casts to int lose nothing, since each length is either 2 or has passed the range check.
    // Two minimums go in and one minLength comes out, chosen with the help of the boxes.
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
    // With prog.exe as the only positional, the output is prog.exe plus the suffix of the search
    // mode. The write-back command picks its default method from the comparison file's name, so
    // this suffix also carries the mode over to that step.
    options.comparisonPath = parsed->positionals.size() == 2
                                 ? parsed->positionals[1]
                                 : options.programPath + comparisonSuffix(options.searchMode);

    request.backupOriginal = !parsed->has("--no-backup");

    ConsoleRunHost host;
    const RunOutcome outcome = runExtraction(request, host);
    return reportOutcome(outcome, extractSummary(outcome.counts));
}

}  // namespace varnel::cli
