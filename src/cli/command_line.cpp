#include "cli/command_line.hpp"

#include <charconv>
#include <cstdio>

namespace varnel::cli {
namespace {

struct Subcommand {
    std::string_view name;
    std::string_view summary;
    int (*run)(std::span<const std::string_view>);
};

constexpr Subcommand subcommands[] = {
    {"extract", "find the strings of a program file and write a comparison file", runExtractCommand},
    {"write-back", "write the translations of a comparison file back into the program file", runWriteBackCommand},
    {"restore", "put a program file back from its .BAK copy", runRestoreCommand},
    {"to-ini", "turn a comparison file into an ini file of offset=text lines", runToIniCommand},
    {"from-ini", "write the values of a translated ini file back into a comparison file", runFromIniCommand},
};

}  // namespace

void printGeneralHelp(std::FILE* stream) {
    std::fputs("Usage: varnel-assistant [SUBCOMMAND [ARGUMENTS...]]\n"
               "\n"
               "Without arguments the window opens. With a subcommand one job runs headless:\n\n",
               stream);
    for (const Subcommand& subcommand : subcommands)
        std::fprintf(stream, "  %-12.*s %.*s\n", static_cast<int>(subcommand.name.size()), subcommand.name.data(),
                     static_cast<int>(subcommand.summary.size()), subcommand.summary.data());
    std::fputs("\n'varnel-assistant SUBCOMMAND --help' documents each subcommand.\n"
               "Exit status: 0 completed, 1 stopped with a message, 2 bad usage.\n",
               stream);
}

int runCommandLine(std::span<const std::string_view> arguments) {
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
        printGeneralHelp(stdout);
        return exitCompleted;
    }
    for (const Subcommand& subcommand : subcommands)
        if (subcommand.name == arguments[0]) return subcommand.run(arguments.subspan(1));
    std::fprintf(stderr, "varnel-assistant: unknown subcommand '%.*s'\nTry 'varnel-assistant --help'.\n",
                 static_cast<int>(arguments[0].size()), arguments[0].data());
    return exitUsage;
}

const std::vector<std::string>& ParsedArguments::values(std::string_view flag) const {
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
        if (flagsEnded || argument.size() < 2 || argument[0] != '-') {
            parsed.positionals.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            flagsEnded = true;
            continue;
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& candidate : specs)
            if (candidate.name == argument) spec = &candidate;
        if (!spec) {
            error = "unknown option '" + std::string(argument) + "'";
            return std::nullopt;
        }
        if (parsed.has(argument)) {
            error = "option '" + std::string(argument) + "' given twice";
            return std::nullopt;
        }
        std::vector<std::string>& values = parsed.options[std::string(argument)];
        for (int k = 0; k < spec->valueCount; ++k) {
            if (++i >= arguments.size()) {
                error = "option '" + std::string(argument) + "' needs " + std::to_string(spec->valueCount) +
                        (spec->valueCount == 1 ? " value" : " values");
                return std::nullopt;
            }
            values.emplace_back(arguments[i]);
        }
    }
    return parsed;
}

int usageError(std::string_view command, std::string_view reason) {
    std::fprintf(stderr, "varnel-assistant %.*s: %.*s\nTry 'varnel-assistant %.*s --help'.\n",
                 static_cast<int>(command.size()), command.data(), static_cast<int>(reason.size()), reason.data(),
                 static_cast<int>(command.size()), command.data());
    return exitUsage;
}

int reportOutcome(const RunOutcome& outcome) {
    std::FILE* stream = outcome.completed ? stdout : stderr;
    std::fprintf(stream, "%s\n", outcome.message.c_str());
    std::fflush(stream);
    return outcome.completed ? exitCompleted : exitStopped;
}

std::optional<long long> parseInteger(std::string_view text, long long minimum, long long maximum) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

}  // namespace varnel::cli
