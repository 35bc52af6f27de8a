// POSIX implementation of StagedFile.
#include "platform/staged_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

namespace varnel {
namespace {

constexpr std::size_t bufferSize = 1 << 20;

bool writeAll(int handle, const char* data, std::size_t left) {
    while (left > 0) {
        const ssize_t written = ::write(handle, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

mode_t defaultFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::optional<StagedFile> StagedFile::create(const std::filesystem::path& target) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path candidate = target;
        candidate += ".tmp" + std::to_string(random() % 1000000000ULL);
        // O_EXCL: nothing planted under the temporary name is ever followed or reused.
        int handle;
        do {
            handle = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        } while (handle < 0 && errno == EINTR);
        if (handle >= 0) return StagedFile(handle, target, candidate);
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

StagedFile::StagedFile(int handle, std::filesystem::path target, std::filesystem::path temporary)
    : handle_(handle), target_(std::move(target)), temporary_(std::move(temporary)),
      buffer_(new char[bufferSize]) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : handle_(other.handle_), target_(std::move(other.target_)), temporary_(std::move(other.temporary_)),
      buffer_(std::move(other.buffer_)), buffered_(other.buffered_), failed_(other.failed_) {
    other.handle_ = -1;
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        discard();
        handle_ = other.handle_;
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        buffer_ = std::move(other.buffer_);
        buffered_ = other.buffered_;
        failed_ = other.failed_;
        other.handle_ = -1;
    }
    return *this;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
    if (handle_ < 0) return;
    ::close(handle_);
    ::unlink(temporary_.c_str());
    handle_ = -1;
}

bool StagedFile::flushBuffer() {
    if (buffered_ > 0 && !failed_) failed_ = !writeAll(handle_, buffer_.get(), buffered_);
    buffered_ = 0;
    return !failed_;
}

bool StagedFile::write(std::string_view bytes) {
    if (handle_ < 0 || failed_) return false;
    if (buffered_ + bytes.size() <= bufferSize) {
        std::memcpy(buffer_.get() + buffered_, bytes.data(), bytes.size());
        buffered_ += bytes.size();
        return true;
    }
    if (!flushBuffer()) return false;
    if (bytes.size() >= bufferSize / 2) {
        failed_ = !writeAll(handle_, bytes.data(), bytes.size());
        return !failed_;
    }
    std::memcpy(buffer_.get(), bytes.data(), bytes.size());
    buffered_ = bytes.size();
    return true;
}

bool StagedFile::commit() {
    if (handle_ < 0) return false;
    bool ok = flushBuffer();
    struct stat old {};
    const mode_t mode = ::stat(target_.c_str(), &old) == 0 ? old.st_mode & 07777 : defaultFileMode();
    ok = ok && ::fchmod(handle_, mode) == 0 && ::fsync(handle_) == 0;
    ok = ::close(handle_) == 0 && ok;
    handle_ = -1;
    if (ok) ok = ::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!ok) ::unlink(temporary_.c_str());
    return ok;
}

}  // namespace varnel
