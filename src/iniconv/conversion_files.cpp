#include "iniconv/conversion_files.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/files.hpp"
#include "platform/run_frame.hpp"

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

std::string readFailedMessage(const std::string& path) {
    return "读取“" + path + "”失败！请检查文件是否存在并且可以读取。" + pathProblemText(path);
}

std::string writeFailedMessage(const std::string& path) { return "写入“" + path + "”失败！请检查磁盘空间和写入权限。"; }

void StagedFileSink::open() {
    if (opened_) return;
    opened_ = true;
    file_ = StagedFile::create(target_);
}

void StagedFileSink::consume(std::string_view bytes) {
    open();
    if (file_) file_->write(bytes);
    if (!old_ || differs_) return;
    while (!bytes.empty() && !differs_) {
        const std::size_t piece = std::min(bytes.size(), oldBytesSize_);
        differs_ =
            old_->read(oldBytes_.get(), piece) != piece || std::memcmp(oldBytes_.get(), bytes.data(), piece) != 0;
        bytes.remove_prefix(piece);
    }
}

void StagedFileSink::compareWith(const std::filesystem::path& old) {
    old_ = InputFile::open(old);
    differs_ = !old_;
    if (!old_) return;
    oldBytesSize_ = std::size_t{1} << 16;
    oldBytes_ = std::make_unique<char[]>(oldBytesSize_);
}

bool StagedFileSink::finish() {
    flush();
    if (old_) {
        // The old file goes on past the output.
        char extra;
        if (!differs_) differs_ = old_->read(&extra, 1) != 0;
        // Closed before anything is put in its place: Windows renames nothing over an open file.
        old_.reset();
    }
    return file_ && file_->finish();
}

}  // namespace varnel
