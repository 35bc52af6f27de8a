#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_host.hpp"
#include "run/summaries.hpp"

namespace varnel::cli {

enum ExitStatus : int { exitCompleted = 0, exitStopped = 1, exitUsage = 2 };

// Runs `varnel-assistant SUBCOMMAND ...`; returns the exit status.
int runCommandLine(std::span<const std::string_view> arguments);
// The general help: every subcommand with its one-line summary.
void printGeneralHelp(std::FILE* stream);

// ---- shared by the subcommands ----

struct OptionSpec {
    std::string_view name;  // "--mode"
    int valueCount = 0;     // values that follow the flag
    bool numeric = false;   // each value must be a decimal number
};

struct ParsedArguments {
    std::vector<std::string> positionals;
    std::map<std::string, std::vector<std::string>, std::less<>> options;  // flag -> its values

    bool has(std::string_view flag) const { return options.find(flag) != options.end(); }
    const std::vector<std::string>& values(std::string_view flag) const;
};

// Splits flags (with their values) from positionals; "--" ends the flags. A flag of one value
// also takes it as "--flag=value"; "-h" and "/?" stand for "--help". A value that reads as a flag
// (it starts with "--", or is "-h" or "/?") is a mistake, not a value: "--range 5 --no-backup"
// lacks its maximum; such a value can still be given as "--flag=value". On a mistake returns none and sets `error` to a
// one-line reason that names the flag.
std::optional<ParsedArguments> parseArguments(std::span<const std::string_view> arguments,
                                              std::span<const OptionSpec> specs, std::string& error);

// Prints "varnel-assistant COMMAND：REASON" and the hint to --help on stderr; returns 2.
int usageError(std::string_view command, std::string_view reason);

// Prints the outcome's message to stdout (completed) or stderr (stopped), and after a completed
// run the summary on stderr; returns 0 or 1.
int reportOutcome(const RunOutcome& outcome, std::string_view summary = {});

// The summaries of the jobs' counts.

// Parses a whole decimal number in [minimum, maximum].
std::optional<long long> parseInteger(std::string_view text, long long minimum, long long maximum);
// A Windows language ID in decimal (1033, 2052).
std::optional<std::uint16_t> languageId(std::string_view text);

// The subcommands.
int runExtractCommand(std::span<const std::string_view> arguments);
int runWriteBackCommand(std::span<const std::string_view> arguments);
int runRestoreCommand(std::span<const std::string_view> arguments);
int runCheckCommand(std::span<const std::string_view> arguments);
int runToIniCommand(std::span<const std::string_view> arguments);
int runFromIniCommand(std::span<const std::string_view> arguments);
int runCarryCommand(std::span<const std::string_view> arguments);
int runToXliffCommand(std::span<const std::string_view> arguments);
int runFromXliffCommand(std::span<const std::string_view> arguments);
int runToPoCommand(std::span<const std::string_view> arguments);
int runFromPoCommand(std::span<const std::string_view> arguments);
int runToTmxCommand(std::span<const std::string_view> arguments);

}  // namespace varnel::cli
