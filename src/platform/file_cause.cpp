#include "platform/file_cause.hpp"

#include <filesystem>
#include <system_error>

namespace varnel {

bool namesSameFile(const std::string& first, const std::string& second) {
    const std::filesystem::path a = pathFromUtf8(first);
    const std::filesystem::path b = pathFromUtf8(second);
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) return true;
    const std::filesystem::path absoluteA = std::filesystem::absolute(a, error);
    if (error) return a.lexically_normal() == b.lexically_normal();
    const std::filesystem::path absoluteB = std::filesystem::absolute(b, error);
    if (error) return a.lexically_normal() == b.lexically_normal();
    return absoluteA.lexically_normal() == absoluteB.lexically_normal();
}

}  // namespace varnel
