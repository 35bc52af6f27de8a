#include "platform/arguments.hpp"

#include <system_error>

namespace varnel {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    if (argc < 1) return {};
    return {argv + 1, argv + argc};
}

std::filesystem::path thisProgramFile() {
    std::error_code error;
    std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : file;
}

}  // namespace varnel
