// POSIX implementation of StagedFile.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill() and sigaction() are POSIX, not <csignal>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.hpp"
#include "platform/posix_io.hpp"
#include "platform/staged_file.hpp"

namespace varnel {
namespace {

// Copies go through chunks of this size.
constexpr std::size_t bufferSize = 1 << 20;

constexpr std::string_view temporaryInfix = ".varnel-";
constexpr std::string_view temporarySuffix = ".tmp";

// TARGET.varnel-PID-RANDOM.tmp: recognisable as ours, and whose it was.
std::filesystem::path namedTemporaryFor(const std::filesystem::path& target) {
    static thread_local std::mt19937_64 random(std::random_device{}());
    std::filesystem::path temporary = target;
    temporary += std::string(temporaryInfix) + std::to_string(::getpid()) + "-" +
                 std::to_string(random() % 1000000000ULL) + std::string(temporarySuffix);
    return temporary;
}

// Named temporaries of `target` left by runs that were killed: their process is gone.
void removeOrphanedTemporaries(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string prefix = target.filename().string() + std::string(temporaryInfix);
    DIR* entries = ::opendir(folder.c_str());
    if (!entries) return;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || !name.ends_with(temporarySuffix)) continue;
        const std::string_view rest = name.substr(prefix.size());
        pid_t owner = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), owner);
        if (error != std::errc() || owner <= 0 || end == rest.data() + rest.size() || *end != '-') continue;
        if (::kill(owner, 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(entries), entry->d_name, 0);
    }
    ::closedir(entries);
}

// A file without write permission is never replaced, though its folder would allow it: the
// user made it read-only, and Windows refuses it too. No write bit at all counts as read-only
// even for a user whom the system would let write it.
bool mayReplace(const std::filesystem::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) return errno == ENOENT;
    return (info.st_mode & 0222) != 0 && ::access(target.c_str(), W_OK) == 0;
}

std::string procPathOf(int handle) { return "/proc/self/fd/" + std::to_string(handle); }

// A file without a name in `folder`, or none where the system has none (or no /proc to name it
// by later).
FileHandle openUnnamed(const std::filesystem::path& folder) {
#if defined(O_TMPFILE)
    FileHandle handle(posix::openRetrying(folder.c_str(), O_TMPFILE | O_WRONLY, 0600));
    if (handle.isOpen() && ::access(procPathOf(handle.get()).c_str(), F_OK) == 0) return handle;
#else
    (void)folder;
#endif
    return {};
}

// Opens a new named temporary beside `target`; none on failure.
FileHandle openNamed(const std::filesystem::path& target, std::filesystem::path& temporary) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = namedTemporaryFor(target);
        // O_EXCL: nothing planted under the temporary name is ever followed or reused.
        FileHandle handle(posix::openRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
        if (handle.isOpen() || errno != EEXIST) return handle;
    }
    return {};
}

// Gives a second name to `source` (or to the open file `handle` when `source` is empty) under a
// fresh temporary name beside `target`.
bool linkAsTemporary(int handle, const std::filesystem::path& source, const std::filesystem::path& target,
                     std::filesystem::path& temporary) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = namedTemporaryFor(target);
        const int result = source.empty() ? ::linkat(AT_FDCWD, procPathOf(handle).c_str(), AT_FDCWD, temporary.c_str(),
                                                     AT_SYMLINK_FOLLOW)
                                          : ::link(source.c_str(), temporary.c_str());
        if (result == 0) return true;
        if (errno != EEXIST) break;
    }
    temporary.clear();
    return false;
}

// After a rename the folder's entry is only durable once the folder itself is flushed.
void syncFolderOf(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const FileHandle handle(posix::openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (handle.isOpen()) ::fsync(handle.get());
}

}  // namespace

std::optional<StagedFile> StagedFile::create(const std::filesystem::path& target, Buffering buffering) {
    const std::filesystem::path finalTarget = finalPathOf(target);
    if (!mayReplace(finalTarget)) return std::nullopt;
    removeOrphanedTemporaries(finalTarget);
    const std::filesystem::path folder = finalTarget.has_parent_path() ? finalTarget.parent_path() : ".";
    std::filesystem::path temporary;
    FileHandle handle = openUnnamed(folder);
    if (!handle.isOpen()) handle = openNamed(finalTarget, temporary);
    if (!handle.isOpen()) return std::nullopt;
    return StagedFile(std::move(handle), finalTarget, std::move(temporary), buffering);
}

std::optional<StagedFile> StagedFile::preserve(const std::filesystem::path& source,
                                               const std::filesystem::path& target) {
    const std::filesystem::path finalTarget = finalPathOf(target);
    if (!mayReplace(finalTarget)) return std::nullopt;
    struct stat info {};
    // lstat: link(2) would name a symlink itself, not the file it leads to.
    if (::lstat(source.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        removeOrphanedTemporaries(finalTarget);
        std::filesystem::path temporary;
        if (linkAsTemporary(-1, source, finalTarget, temporary)) {
            StagedFile staged(FileHandle(), finalTarget, std::move(temporary), Buffering::Unbuffered);
            staged.finished_ = true;
            return staged;
        }
    }
    std::optional<StagedFile> copy = create(finalTarget, Buffering::Unbuffered);
    if (!copy || !copy->writeContentOf(source) || !copy->finish()) return std::nullopt;
    return copy;
}

bool StagedFile::flushData(NativeHandle handle) { return ::fdatasync(handle) == 0; }

void StagedFile::discard() {
    earlyFlush_.reset();  // it flushes through the handle
    handle_.close();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool StagedFile::writeThrough(std::span<const std::string_view> parts) {
    std::vector<iovec> pieces;
    pieces.reserve(parts.size());
    for (const std::string_view part : parts) {
        // writev() takes no const memory; it only reads it.
        if (!part.empty()) pieces.push_back({const_cast<char*>(part.data()), part.size()});  // NOLINT(cppcoreguidelines-pro-type-const-cast)
        written_ += part.size();
    }
    if (!posix::writeAllGathered(handle_.get(), pieces)) failed_ = true;
    flushEarly();
    return !failed_;
}

bool StagedFile::writeContentOf(const std::filesystem::path& source) {
    if (!handle_.isOpen() || finished_ || failed_ || !flushBuffer()) return false;
    const int input = posix::openRetrying(source.c_str(), O_RDONLY | O_NONBLOCK);
    struct stat info {};
    if (input < 0 || ::fstat(input, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (input >= 0) ::close(input);
        failed_ = true;
        return false;
    }
    modeForNewTarget_ = static_cast<int>(info.st_mode & 07777);
    // In-kernel copy first; some file systems refuse it, then the bytes go through a buffer.
    off_t left = info.st_size;
    bool refused = false;
    while (left > 0) {
        const ssize_t copied =
            ::copy_file_range(input, nullptr, handle_.get(), nullptr, static_cast<std::size_t>(left), 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied < 0 && errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) {
            failed_ = true;  // a full disk, say: copying through a buffer would fail the same way
            break;
        }
        if (copied <= 0) {
            refused = copied < 0;
            break;
        }
        left -= copied;
        written_ += static_cast<std::uint64_t>(copied);
    }
    if (!failed_ && (refused || left > 0)) {
        const std::size_t chunkSize = static_cast<std::size_t>(std::clamp<off_t>(left, 1, bufferSize));
        const std::unique_ptr<char[]> chunk(new char[chunkSize]);
        bool readFailed = false;
        for (std::size_t got; !failed_ && (got = posix::readFully(input, chunk.get(), chunkSize, readFailed)) > 0;)
            writeThrough(chunk.get(), got);
        // A copy cut short by a read error is no copy.
        if (readFailed) failed_ = true;
    }
    ::close(input);
    return !failed_;
}

// The old target's permission bits (or a new file's), then the flush.
bool StagedFile::flushToDisk() {
    struct stat old {};
    mode_t mode = modeForNewTarget_ >= 0 ? static_cast<mode_t>(modeForNewTarget_) : posix::defaultFileMode();
    if (::stat(target_.c_str(), &old) == 0) mode = old.st_mode & 07777;
    return ::fchmod(handle_.get(), mode) == 0 && ::fsync(handle_.get()) == 0;
}

bool StagedFile::publish() {
    if (!finished_ || failed_) return false;
    // An unnamed file gets its name only now, just before the rename.
    bool ok = !temporary_.empty() || linkAsTemporary(handle_.get(), {}, target_, temporary_);
    ok = handle_.close() && ok;
    ok = ok && ::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (ok) {
        // A rename onto another name of the same file does nothing: the temporary would stay.
        ::unlink(temporary_.c_str());
        temporary_.clear();
        syncFolderOf(target_);
    }
    failed_ = !ok;
    discard();
    return ok;
}

}  // namespace varnel
