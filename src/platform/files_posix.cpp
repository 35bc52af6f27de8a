// POSIX implementation of the file services; a Windows one would sit beside it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "platform/files.hpp"

namespace varnel {
namespace {

int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int handle;
    do {
        handle = ::open(path, flags | O_CLOEXEC, mode);
    } while (handle < 0 && errno == EINTR);
    return handle;
}

bool writeAll(int handle, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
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

std::size_t readFully(int handle, char* destination, std::size_t count) {
    std::size_t total = 0;
    while (total < count) {
        const ssize_t got = ::read(handle, destination + total, count - total);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

// A fresh file beside `target`, created exclusively so nothing else can be there.
int createSiblingTemporary(const std::filesystem::path& target, std::filesystem::path& created) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path candidate = target;
        candidate += ".tmp" + std::to_string(random() % 1000000000ULL);
        const int handle = openRetrying(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (handle >= 0) {
            created = candidate;
            return handle;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Finishes a temporary written in full: permission bits of the old target, flush, rename.
bool commitTemporary(int handle, const std::filesystem::path& temporary,
                     const std::filesystem::path& target, mode_t defaultMode) {
    struct stat old {};
    mode_t mode = defaultMode;
    if (::stat(target.c_str(), &old) == 0) mode = old.st_mode & 07777;
    bool ok = ::fchmod(handle, mode) == 0 && ::fsync(handle) == 0;
    ok = (::close(handle) == 0) && ok;
    if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

mode_t defaultFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

// ---- InputFile ----

std::optional<InputFile> InputFile::open(const std::filesystem::path& path) {
    const int handle = openRetrying(path.c_str(), O_RDONLY);
    if (handle < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(handle, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(handle);
        return std::nullopt;
    }
    return InputFile(handle);
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

InputFile::~InputFile() { close(); }

std::int64_t InputFile::length() const {
    struct stat info {};
    if (handle_ < 0 || ::fstat(handle_, &info) != 0) return 0;
    return info.st_size;
}

std::size_t InputFile::read(char* destination, std::size_t count) {
    return handle_ < 0 ? 0 : readFully(handle_, destination, count);
}

std::size_t InputFile::readAt(std::int64_t position, char* destination, std::size_t count) const {
    if (handle_ < 0 || position < 0) return 0;
    std::size_t total = 0;
    while (total < count) {
        const ssize_t got = ::pread(handle_, destination + total, count - total,
                                    static_cast<off_t>(position + static_cast<std::int64_t>(total)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

bool InputFile::seek(std::int64_t position) {
    return handle_ >= 0 && position >= 0 && ::lseek(handle_, position, SEEK_SET) >= 0;
}

bool InputFile::seekBy(std::int64_t delta) {
    return handle_ >= 0 && ::lseek(handle_, delta, SEEK_CUR) >= 0;
}

void InputFile::close() {
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
}

// ---- LockedOutputFile ----

std::optional<LockedOutputFile> LockedOutputFile::createLocked(const std::filesystem::path& path) {
    // No O_TRUNC: the file may belong to a run that still holds the lock.
    const int handle = openRetrying(path.c_str(), O_WRONLY | O_CREAT, 0666);
    if (handle < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::flock(handle, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(handle, 0) != 0) {
        ::close(handle);
        return std::nullopt;
    }
    return LockedOutputFile(handle);
}

LockedOutputFile::LockedOutputFile(LockedOutputFile&& other) noexcept : handle_(other.handle_) {
    other.handle_ = -1;
}

LockedOutputFile& LockedOutputFile::operator=(LockedOutputFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

LockedOutputFile::~LockedOutputFile() { close(); }

bool LockedOutputFile::write(std::string_view bytes) {
    return handle_ >= 0 && writeAll(handle_, bytes);
}

bool LockedOutputFile::close() {
    if (handle_ < 0) return true;
    const bool ok = ::close(handle_) == 0;
    handle_ = -1;
    return ok;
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
    std::filesystem::path temporary;
    const int handle = createSiblingTemporary(path, temporary);
    if (handle < 0) return false;
    if (!writeAll(handle, bytes)) {
        ::close(handle);
        ::unlink(temporary.c_str());
        return false;
    }
    return commitTemporary(handle, temporary, path, defaultFileMode());
}

bool fileExists(const std::filesystem::path& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int source = openRetrying(from.c_str(), O_RDONLY);
    if (source < 0) return false;
    struct stat info {};
    if (::fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(source);
        return false;
    }
    std::filesystem::path temporary;
    const int target = createSiblingTemporary(to, temporary);
    if (target < 0) {
        ::close(source);
        return false;
    }
    bool ok = true;
    for (off_t left = info.st_size; ok && left > 0;) {
        const ssize_t copied = ::copy_file_range(source, nullptr, target, nullptr,
                                                 static_cast<std::size_t>(left), 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied <= 0) {
            ok = false;
            break;
        }
        left -= copied;
    }
    if (!ok) {  // copy_file_range may be refused across file systems; copy by hand then.
        ok = ::ftruncate(target, 0) == 0 && ::lseek(source, 0, SEEK_SET) == 0 &&
             ::lseek(target, 0, SEEK_SET) == 0;
        static constexpr std::size_t chunk = 1 << 20;
        std::string buffer(chunk, '\0');
        for (std::size_t got; ok && (got = readFully(source, buffer.data(), chunk)) > 0;)
            ok = writeAll(target, {buffer.data(), got});
    }
    ::close(source);
    if (!ok) {
        ::close(target);
        ::unlink(temporary.c_str());
        return false;
    }
    return commitTemporary(target, temporary, to, info.st_mode & 07777);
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
