// POSIX implementation of the file services; a Windows one would sit beside it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.hpp"
#include "platform/posix_io.hpp"
#include "platform/staged_file.hpp"

namespace varnel {

using posix::openRetrying;
using posix::readFully;

bool FileHandle::close() {
    if (descriptor_ < 0) return true;
    const bool ok = ::close(descriptor_) == 0;
    descriptor_ = -1;
    return ok;
}

// ---- InputFile ----

std::optional<InputFile> InputFile::open(const std::filesystem::path& path) {
    FileHandle handle(openRetrying(path.c_str(), O_RDONLY));
    struct stat info {};
    if (!handle.isOpen() || ::fstat(handle.get(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
    return InputFile(std::move(handle));
}

std::int64_t InputFile::length() const {
    struct stat info {};
    if (!handle_.isOpen() || ::fstat(handle_.get(), &info) != 0) return 0;
    return info.st_size;
}

std::size_t InputFile::read(char* destination, std::size_t count) {
    return handle_.isOpen() ? readFully(handle_.get(), destination, count) : 0;
}

std::size_t InputFile::readAt(std::int64_t position, char* destination, std::size_t count) const {
    if (!handle_.isOpen() || position < 0) return 0;
    std::size_t total = 0;
    while (total < count) {
        const ssize_t got = ::pread(handle_.get(), destination + total, count - total,
                                    static_cast<off_t>(position + static_cast<std::int64_t>(total)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

bool InputFile::seek(std::int64_t position) {
    return handle_.isOpen() && position >= 0 && ::lseek(handle_.get(), position, SEEK_SET) >= 0;
}

bool InputFile::seekBy(std::int64_t delta) {
    return handle_.isOpen() && ::lseek(handle_.get(), delta, SEEK_CUR) >= 0;
}

// ---- LockedOutputFile ----

std::optional<LockedOutputFile> LockedOutputFile::createLocked(const std::filesystem::path& path) {
    // No O_TRUNC: the file may belong to a run that still holds the lock.
    FileHandle handle(openRetrying(path.c_str(), O_WRONLY | O_CREAT, 0666));
    struct stat info {};
    if (!handle.isOpen() || ::fstat(handle.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::flock(handle.get(), LOCK_EX | LOCK_NB) != 0 || ::ftruncate(handle.get(), 0) != 0)
        return std::nullopt;
    return LockedOutputFile(std::move(handle));
}

bool LockedOutputFile::write(std::string_view bytes) {
    return handle_.isOpen() && posix::writeAll(handle_.get(), bytes.data(), bytes.size());
}

// ---- MappedFile ----

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    const int handle = openRetrying(path.c_str(), O_RDONLY);
    if (handle < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(handle);
        return std::nullopt;
    }
    if (info.st_size == 0) {
        ::close(handle);
        return MappedFile(nullptr, 0);
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, handle, 0);
    ::close(handle);
    if (data == MAP_FAILED) return std::nullopt;
    ::madvise(data, size, MADV_SEQUENTIAL);
    return MappedFile(static_cast<const char*>(data), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_) ::munmap(const_cast<char*>(data_), size_);
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
}

// ---- whole files ----

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    const int handle = openRetrying(path.c_str(), O_RDONLY);
    if (handle < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(handle, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(handle);
        return std::nullopt;
    }
    std::string content;
    content.resize(static_cast<std::size_t>(info.st_size));
    content.resize(readFully(handle, content.data(), content.size()));
    // A file that grew meanwhile (or a pipe) is read to its end.
    char more[65536];
    for (std::size_t got; (got = readFully(handle, more, sizeof more)) > 0;) content.append(more, got);
    ::close(handle);
    return content;
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    std::optional<StagedFile> staged = StagedFile::create(path);
    return staged && staged->write(bytes) && staged->commit();
}

bool fileExists(const std::filesystem::path& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::optional<StagedFile> staged = StagedFile::create(to);
    return staged && staged->writeContentOf(from) && staged->commit();
}

bool deleteFile(const std::filesystem::path& path) {
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

std::optional<std::filesystem::path> privateUserFolder() {
    const char* base = std::getenv("TMPDIR");
    std::filesystem::path folder = (base && *base) ? base : "/tmp";
    folder /= "varnel-assistant-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info {};
    // lstat: a symlink planted under our name is refused, not followed.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return std::nullopt;
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::nullopt;
    return folder;
}

std::filesystem::path pathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string pathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace varnel
