// POSIX implementation of StagedFile.
#include "platform/staged_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "platform/posix_io.hpp"

namespace varnel {
namespace {

constexpr std::size_t bufferSize = 1 << 20;
// Writeback of what is written is started every so many bytes, so that the final flush to the
// disk has little left to wait for.
constexpr std::uint64_t writebackStride = 8 << 20;

}  // namespace

std::optional<StagedFile> StagedFile::create(const std::filesystem::path& target) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path candidate = target;
        candidate += ".tmp" + std::to_string(random() % 1000000000ULL);
        // O_EXCL: nothing planted under the temporary name is ever followed or reused.
        const int handle = posix::openRetrying(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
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
      buffer_(std::move(other.buffer_)), buffered_(other.buffered_), written_(other.written_),
      writtenBack_(other.writtenBack_), modeForNewTarget_(other.modeForNewTarget_), failed_(other.failed_) {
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
        written_ = other.written_;
        writtenBack_ = other.writtenBack_;
        modeForNewTarget_ = other.modeForNewTarget_;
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

void StagedFile::startWriteback() {
#if defined(__linux__)
    if (written_ - writtenBack_ < writebackStride) return;
    ::sync_file_range(handle_, static_cast<off_t>(writtenBack_), static_cast<off_t>(written_ - writtenBack_),
                      SYNC_FILE_RANGE_WRITE);
    writtenBack_ = written_;
#endif
}

bool StagedFile::writeThrough(const char* data, std::size_t size) {
    if (!posix::writeAll(handle_, data, size)) failed_ = true;
    written_ += size;
    startWriteback();
    return !failed_;
}

bool StagedFile::flushBuffer() {
    if (buffered_ > 0 && !failed_) writeThrough(buffer_.get(), buffered_);
    buffered_ = 0;
    return !failed_;
}

bool StagedFile::write(std::string_view bytes) {
    if (handle_ < 0 || failed_) return false;
    // A large block with nothing buffered before it goes out as it is, not through the buffer.
    if (buffered_ == 0 && bytes.size() >= bufferSize / 2) return writeThrough(bytes.data(), bytes.size());
    if (buffered_ + bytes.size() <= bufferSize) {
        std::memcpy(buffer_.get() + buffered_, bytes.data(), bytes.size());
        buffered_ += bytes.size();
        return true;
    }
    if (!flushBuffer()) return false;
    if (bytes.size() >= bufferSize / 2) return writeThrough(bytes.data(), bytes.size());
    std::memcpy(buffer_.get(), bytes.data(), bytes.size());
    buffered_ = bytes.size();
    return true;
}

bool StagedFile::writeContentOf(const std::filesystem::path& source) {
    if (handle_ < 0 || failed_ || !flushBuffer()) return false;
    const int input = posix::openRetrying(source.c_str(), O_RDONLY);
    struct stat info {};
    if (input < 0 || ::fstat(input, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (input >= 0) ::close(input);
        failed_ = true;
        return false;
    }
    modeForNewTarget_ = static_cast<int>(info.st_mode & 07777);
    // In-kernel copy first; some file systems refuse it, then the bytes go through the buffer.
    off_t left = info.st_size;
    while (left > 0) {
        const ssize_t copied = ::copy_file_range(input, nullptr, handle_, nullptr, static_cast<std::size_t>(left), 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied <= 0) break;
        left -= copied;
        written_ += static_cast<std::uint64_t>(copied);
    }
    if (left > 0) {
        for (std::size_t got; !failed_ && (got = posix::readFully(input, buffer_.get(), bufferSize)) > 0;)
            writeThrough(buffer_.get(), got);
    }
    ::close(input);
    return !failed_;
}

bool StagedFile::commit() {
    if (handle_ < 0) return false;
    bool ok = flushBuffer();
    struct stat old {};
    mode_t mode = modeForNewTarget_ >= 0 ? static_cast<mode_t>(modeForNewTarget_) : posix::defaultFileMode();
    if (::stat(target_.c_str(), &old) == 0) mode = old.st_mode & 07777;
    ok = ok && ::fchmod(handle_, mode) == 0 && ::fsync(handle_) == 0;
    ok = ::close(handle_) == 0 && ok;
    handle_ = -1;
    if (ok) ok = ::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!ok) ::unlink(temporary_.c_str());
    return ok;
}

}  // namespace varnel
