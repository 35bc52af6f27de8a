// POSIX implementation of the file services; files_win32.cpp is the Windows one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/files.hpp"
#include "platform/posix_io.hpp"
#include "platform/staged_file.hpp"

namespace varnel {
namespace {

using posix::openRetrying;
using posix::readFully;

}  // namespace

// Closing an already closed handle succeeds without a system call, so the destructor and the move
// assignment may call this freely, and errno survives it.
bool FileHandle::close() {
    if (handle_ < 0) return true;
    const bool ok = ::close(handle_) == 0;
    // Cleared even after a failed close: Linux has freed the descriptor by then, and a second
    // close could hit a file that another thread has just opened under the same number.
    handle_ = -1;
    return ok;
}

// ---- InputFile ----

namespace {

// Opens a regular file for reading; none for anything else. O_NONBLOCK: opening a FIFO would
// otherwise wait for a writer forever. It is cleared again, as it means nothing for a file.
int openRegularForReading(const std::filesystem::path& path, struct stat& info) {
    const int handle = openRetrying(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (handle < 0) return -1;
    // The checks are made on the open descriptor, not the path, so they hold for the very file
    // that will be read. The callers that need the size take it from `info`.
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(handle);
        return -1;
    }
    return handle;
}

}  // namespace

std::optional<InputFile> InputFile::open(const std::filesystem::path& path) {
    struct stat info {};
    FileHandle handle(openRegularForReading(path, info));
    if (!handle.isOpen()) return std::nullopt;
    return InputFile(std::move(handle));
}

// Asks the system on each call, so growth shows. 0 stands for an empty file as well as for a
// closed handle or a failed query.
std::int64_t InputFile::length() const {
    struct stat info {};
    if (!handle_.isOpen() || ::fstat(handle_.get(), &info) != 0) return 0;
    return info.st_size;
}

std::size_t InputFile::read(char* destination, std::size_t count) {
    return handle_.isOpen() ? readFully(handle_.get(), destination, count, failed_) : 0;
}

std::size_t InputFile::readAt(std::int64_t position, char* destination, std::size_t count) const {
    if (!handle_.isOpen() || position < 0) return 0;
    std::size_t total = 0;
    // pread() may return less than asked, so the loop goes on until the count is met, the file
    // ends or an error occurs. With 60 bytes left and a count of 100, it gets 60, then 0, and
    // returns 60 with failed_ untouched. Bytes read before an error are still counted.
    while (total < count) {
        const ssize_t got = ::pread(handle_.get(), destination + total, count - total,
                                    static_cast<off_t>(position + static_cast<std::int64_t>(total)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed_ = true;
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

bool InputFile::seek(std::int64_t position) {
    // lseek() accepts a position beyond the end, so true does not mean that there is anything to
    // read there.
    return handle_.isOpen() && position >= 0 && ::lseek(handle_.get(), position, SEEK_SET) >= 0;
}

bool InputFile::seekBy(std::int64_t delta) { return handle_.isOpen() && ::lseek(handle_.get(), delta, SEEK_CUR) >= 0; }

// ---- FileLock ----

std::optional<FileLock> FileLock::acquire(const std::filesystem::path& path, LockFailure& failure, bool createMissing) {
    const std::filesystem::path finalPath = finalPathOf(path);
    // A file replaced between the open and the lock is locked anew, as it is now.
    for (int attempt = 0; attempt < 8; ++attempt) {
        bool created = false;
        FileHandle handle(openRetrying(finalPath.c_str(), O_RDONLY | O_NONBLOCK));
        if (!handle.isOpen() && errno == ENOENT && createMissing) {
            // O_EXCL makes success proof that this call made the file, which removeIfCreated()
            // relies on. If another process made it first, EEXIST leads to a new attempt that
            // opens that file.
            handle = FileHandle(openRetrying(finalPath.c_str(), O_RDONLY | O_NONBLOCK | O_CREAT | O_EXCL, 0666));
            created = handle.isOpen();
            if (!created && errno == EEXIST) continue;
        }
        if (!handle.isOpen()) {
            // errno still comes from the last open: moving and destroying handles that are not
            // open makes no system call.
            failure = errno == ENOENT ? LockFailure::Missing : LockFailure::Unavailable;
            return std::nullopt;
        }
        struct stat opened {};
        if (::fstat(handle.get(), &opened) != 0) {
            failure = LockFailure::Unavailable;
            return std::nullopt;
        }
        if (!S_ISREG(opened.st_mode)) {
            failure = LockFailure::NotRegular;
            return std::nullopt;
        }
        // The lock belongs to the open file, not to its name, and the system drops it when the
        // descriptor closes, even if the process is killed. LOCK_NB refuses at once instead of
        // waiting.
        if (::flock(handle.get(), LOCK_EX | LOCK_NB) != 0) {
            failure = errno == EWOULDBLOCK ? LockFailure::Busy : LockFailure::Unavailable;
            return std::nullopt;
        }
        struct stat now {};
        // publish() renames a new file over the path. A run that opened the old file before that
        // and locked it after would hold a file no longer reachable by this name, so device and
        // inode must match. Trying again closes the handle and with it the useless lock.
        if (::stat(finalPath.c_str(), &now) != 0 || now.st_dev != opened.st_dev || now.st_ino != opened.st_ino)
            continue;
        // Without any write bit the file is read-only, even for a user whom the system would let
        // write it anyway.
        if ((now.st_mode & 0222) == 0 || ::access(finalPath.c_str(), W_OK) != 0) {
            failure = LockFailure::ReadOnly;
            return std::nullopt;
        }
        failure = LockFailure::None;
        return FileLock(std::move(handle), finalPath, created);
    }
    // The file was replaced or came and went on every attempt, so others are evidently working on
    // it.
    failure = LockFailure::Busy;
    return std::nullopt;
}

void FileLock::removeIfCreated() {
    if (!created_ || !handle_.isOpen()) return;
    // Cleared before the checks, so the removal is tried once at most.
    created_ = false;
    struct stat opened {};
    struct stat now {};
    // A file that has gained content, or another file now standing at the path, is not the one
    // made here and must stay.
    if (::fstat(handle_.get(), &opened) == 0 && opened.st_size == 0 && ::stat(path_.c_str(), &now) == 0 &&
        now.st_dev == opened.st_dev && now.st_ino == opened.st_ino)
        ::unlink(path_.c_str());
}

bool FileLock::replaceableNow() const { return true; }

// ---- MappedFile ----

void MappedFile::release(const char* data, std::size_t size) { ::munmap(const_cast<char*>(data), size); }

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    struct stat info {};
    const int handle = openRegularForReading(path, info);
    if (handle < 0) return std::nullopt;
    // mmap() refuses a length of 0. The static byte gives the view a valid address instead, and
    // size 0 keeps it from ever reaching munmap().
    if (info.st_size == 0) {
        ::close(handle);
        static constexpr char nothing[1] = {};
        return MappedFile(nothing, 0);
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // Not populated at once: that would hold the process's memory map locked until every page
    // is in, stopping the other threads' allocations meanwhile.
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, handle, 0);
    ::close(handle);
    // Failure is MAP_FAILED, not null. The descriptor is already closed either way, as a mapping
    // does not need it.
    if (data == MAP_FAILED) return std::nullopt;
    ::madvise(data, size, MADV_SEQUENTIAL);
    return MappedFile(static_cast<const char*>(data), size);
}

// ---- LoadedFile ----

namespace {

constexpr std::size_t hugePageSize = std::size_t{2} << 20;

// Room for `size` bytes that a read is about to fill, on huge pages where the system gives them:
// every byte is touched, and a fault per 2 MiB costs far less than one per 4 KiB page.
std::shared_ptr<void> memoryForRead(std::size_t size) {
    const std::size_t usable = (size + hugePageSize - 1) / hugePageSize * hugePageSize;
    const std::size_t mappedSize = usable + hugePageSize;  // room to start on a huge page's edge
    void* const mapped = ::mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(mapped) % hugePageSize;
    void* const data = static_cast<char*>(mapped) + (misalignment == 0 ? 0 : hugePageSize - misalignment);
#ifdef MADV_HUGEPAGE
    ::madvise(data, usable, MADV_HUGEPAGE);  // a hint: small pages are used where it is refused
#endif
    return {data, [mapped, mappedSize](void*) { ::munmap(mapped, mappedSize); }};
}

}  // namespace

std::optional<LoadedFile> LoadedFile::open(const std::filesystem::path& path) {
    struct stat info {};
    FileHandle handle(openRegularForReading(path, info));
    if (!handle.isOpen()) return std::nullopt;
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size == 0) return LoadedFile(nullptr, {});
    std::shared_ptr<void> memory = memoryForRead(size);
    char* const data = static_cast<char*>(memory.get());
    bool failed = false;
    // Fewer bytes than the file had when it was opened: it has been shortened meanwhile.
    if (readFully(handle.get(), data, size, failed) != size || failed) return std::nullopt;
    return LoadedFile(std::move(memory), std::string_view(data, size));
}

// ---- whole files ----

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    struct stat info {};
    const int handle = openRegularForReading(path, info);
    if (handle < 0) return std::nullopt;
    std::string content;
    content.resize(static_cast<std::size_t>(info.st_size));
    bool failed = false;
    // Cut to what was really read, so a file that shrank since fstat() leaves no tail of zero
    // bytes.
    content.resize(readFully(handle, content.data(), content.size(), failed));
    // A file that grew meanwhile is read to its end.
    char more[65536];
    // If fstat() said 10 bytes and the file now has 14, the first read takes 10, this loop appends
    // 4, and the next read returns 0 and ends it. Files that report size 0 yet have content, as
    // under /proc, are read here entirely.
    for (std::size_t got; !failed && (got = readFully(handle, more, sizeof more, failed)) > 0;)
        content.append(more, got);
    ::close(handle);
    if (failed) return std::nullopt;
    return content;
}

bool fileExists(const std::filesystem::path& path) {
    struct stat info {};
    // stat() follows symlinks, so a dangling link does not exist here, while a FIFO or a device
    // does.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

PathProblem pathProblemOf(const std::filesystem::path& path) {
    struct stat info {};
    if (path.empty()) return PathProblem::Missing;
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathProblem::Missing : PathProblem::None;
    if (S_ISDIR(info.st_mode)) return PathProblem::Folder;
    return S_ISREG(info.st_mode) ? PathProblem::None : PathProblem::NotRegular;
}

// unlink() removes a symlink itself, not its target, and fails on a folder.
bool deleteFile(const std::filesystem::path& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

std::optional<std::filesystem::path> privateUserFolder() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; the user id in the name keeps users of a shared folder
    // apart.
    std::filesystem::path folder = (base && *base) ? base : "/tmp";
    folder /= "varnel-assistant-" + std::to_string(::getuid());
    // An existing entry is accepted for now, usually the folder of an earlier run; the checks
    // below decide whether it will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info {};
    // lstat: a symlink planted under our name is refused, not followed.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return std::nullopt;
    // An existing folder may be too open: 0755 & 077 is 055, so it is narrowed to 0700. With 0700
    // the result is 0 and nothing changes.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::nullopt;
    return folder;
}

}  // namespace varnel
