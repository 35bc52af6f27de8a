/*
 * Tells whether two UTF-8 paths name one file, and words the messages for a failed read or write.
 */
#include "platform/file_messages.hpp"

#include <filesystem>
#include <system_error>

#include "platform/files.hpp"
#include "platform/run_frame.hpp"

namespace varnel {

bool namesSameFile(const std::string& first, const std::string& second) {
    const std::filesystem::path a = pathFromUtf8(first);
    const std::filesystem::path b = pathFromUtf8(second);
    std::error_code error;
    // Fails when either file is missing; the comparison then falls back to text. From /w,
    // "d/../a.txt" and "a.txt" both become /w/a.txt and match without touching the disk.
    if (std::filesystem::equivalent(a, b, error)) return true;
    const std::filesystem::path absoluteA = std::filesystem::absolute(a, error);
    if (error) return a.lexically_normal() == b.lexically_normal();
    const std::filesystem::path absoluteB = std::filesystem::absolute(b, error);
    if (error) return a.lexically_normal() == b.lexically_normal();
    return absoluteA.lexically_normal() == absoluteB.lexically_normal();
}

std::string readFailedMessage(const std::string& path) {
    return "读取“" + path + "”失败！请检查文件是否存在并且可以读取。" + pathProblemText(path);
}

std::string writeFailedMessage(const std::string& path) { return "写入“" + path + "”失败！请检查磁盘空间和写入权限。"; }

}  // namespace varnel
