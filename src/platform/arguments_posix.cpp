/*
 * Copies argv without its first entry; with argc 0 that range would run backwards.
 */
#include "platform/arguments.hpp"

namespace varnel {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    if (argc < 1) return {};
    return {argv + 1, argv + argc};
}

}  // namespace varnel
