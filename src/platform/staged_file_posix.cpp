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
// even for a user whom the system would let write it. A symlink at a derived name is replaced
// itself, whatever it leads to; a folder never is.
bool mayReplace(const std::filesystem::path& target, StagedFile::Target kind) {
    struct stat info {};
    if (kind == StagedFile::Target::Derived) {
        if (::lstat(target.c_str(), &info) != 0) return errno == ENOENT;
        if (S_ISLNK(info.st_mode)) return true;
        if (S_ISDIR(info.st_mode)) return false;
    }
    if (::stat(target.c_str(), &info) != 0) return errno == ENOENT;
    return (info.st_mode & 0222) != 0 && ::access(target.c_str(), W_OK) == 0;
}

// What a replacement writes to: a named target with its symlinks followed, a derived one as it is.
std::filesystem::path replacedPathOf(const std::filesystem::path& target, StagedFile::Target kind) {
    return kind == StagedFile::Target::Named ? finalPathOf(target) : target;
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

std::optional<StagedFile> StagedFile::create(const std::filesystem::path& target, Target kind, Buffering buffering) {
    const std::filesystem::path finalTarget = replacedPathOf(target, kind);
    if (!mayReplace(finalTarget, kind)) return std::nullopt;
    removeOrphanedTemporaries(finalTarget);
    const std::filesystem::path folder = finalTarget.has_parent_path() ? finalTarget.parent_path() : ".";
    std::filesystem::path temporary;
    FileHandle handle = openUnnamed(folder);
    if (!handle.isOpen()) handle = openNamed(finalTarget, temporary);
    if (!handle.isOpen()) return std::nullopt;
    return StagedFile(std::move(handle), finalTarget, std::move(temporary), buffering, kind);
}

std::optional<StagedFile> StagedFile::preserve(const std::filesystem::path& source, const std::filesystem::path& target,
                                               Target kind) {
    const std::filesystem::path finalTarget = replacedPathOf(target, kind);
    if (!mayReplace(finalTarget, kind)) return std::nullopt;
    removeOrphanedTemporaries(finalTarget);
    // O_NOFOLLOW: link(2) would name a symlink itself, not the file it leads to. The source is
    // held open and gets its second name at publish(); on the same file system only, as a link
    // reaches no other.
    FileHandle held(posix::openRetrying(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    struct stat folder {};
    const std::filesystem::path targetFolder = finalTarget.has_parent_path() ? finalTarget.parent_path() : ".";
    if (held.isOpen() && ::fstat(held.get(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::stat(targetFolder.c_str(), &folder) == 0 && folder.st_dev == info.st_dev &&
        ::access(procPathOf(held.get()).c_str(), F_OK) == 0) {
        StagedFile staged(std::move(held), finalTarget, {}, Buffering::Unbuffered, kind);
        staged.finished_ = true;
        staged.preservedSource_ = true;
        return staged;
    }
    std::optional<StagedFile> copy = create(finalTarget, kind, Buffering::Unbuffered);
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
        if (!part.empty())
            pieces.push_back(
                {const_cast<char*>(part.data()), part.size()});  // NOLINT(cppcoreguidelines-pro-type-const-cast)
        written_ += part.size();
    }
    if (!posix::writeAllGathered(handle_.get(), pieces)) failed_ = true;
    flushEarly();
    return !failed_;
}

namespace {

// Copies what is left of `input` (`left` bytes by its size) to the end of `output`; `written`
// counts the bytes handed over. In-kernel first; some file systems refuse it, then the bytes go
// through a buffer, written by `writeThrough`.
template <typename WriteThrough>
bool copyContent(int input, int output, off_t left, std::uint64_t& written, WriteThrough writeThrough) {
    bool refused = false;
    while (left > 0) {
        const ssize_t copied = ::copy_file_range(input, nullptr, output, nullptr, static_cast<std::size_t>(left), 0);
        if (copied < 0 && errno == EINTR) continue;
        // A full disk, say: copying through a buffer would fail the same way.
        if (copied < 0 && errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return false;
        if (copied <= 0) {
            refused = copied < 0;
            break;
        }
        left -= copied;
        written += static_cast<std::uint64_t>(copied);
    }
    if (!refused && left <= 0) return true;
    const std::size_t chunkSize = static_cast<std::size_t>(std::clamp<off_t>(left, 1, bufferSize));
    const std::unique_ptr<char[]> chunk(new char[chunkSize]);
    bool readFailed = false;
    for (std::size_t got; (got = posix::readFully(input, chunk.get(), chunkSize, readFailed)) > 0;)
        if (!writeThrough(chunk.get(), got)) return false;
    // A copy cut short by a read error is no copy.
    return !readFailed;
}

}  // namespace

bool StagedFile::writeContentOf(const std::filesystem::path& source) {
    if (!handle_.isOpen() || finished_ || failed_ || !flushBuffer()) return false;
    const FileHandle input(posix::openRetrying(source.c_str(), O_RDONLY | O_NONBLOCK));
    struct stat info {};
    if (!input.isOpen() || ::fstat(input.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        failed_ = true;
        return false;
    }
    modeForNewTarget_ = static_cast<int>(info.st_mode & 07777);
    if (!copyContent(input.get(), handle_.get(), info.st_size, written_,
                     [this](const char* data, std::size_t size) { return writeThrough(data, size); }))
        failed_ = true;
    return !failed_;
}

// The old target's permission bits (or a new file's), then the flush.
bool StagedFile::flushToDisk() {
    struct stat old {};
    mode_t mode = modeForNewTarget_ >= 0 ? static_cast<mode_t>(modeForNewTarget_) : posix::defaultFileMode();
    // A derived name keeps the bits of the file there, never those of what a link there leads to.
    const int found = kind_ == Target::Named ? ::stat(target_.c_str(), &old) : ::lstat(target_.c_str(), &old);
    if (found == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
    return ::fchmod(handle_.get(), mode) == 0 && ::fsync(handle_.get()) == 0;
}

bool StagedFile::publish() {
    if (!finished_ || failed_) return false;
    // An unnamed file gets its name only now, just before the rename.
    bool ok = !temporary_.empty() || linkAsTemporary(handle_.get(), {}, target_, temporary_);
    if (!ok && preservedSource_) {
        // The system refuses the source a second name (no links here, an append-only file,
        // someone else's file, or the source has lost its own name meanwhile): its bytes, still
        // held open, are copied after all.
        std::optional<StagedFile> copy = create(target_, kind_, Buffering::Unbuffered);
        struct stat info {};
        ok = copy && ::fstat(handle_.get(), &info) == 0 &&
             copyContent(handle_.get(), copy->handle_.get(), info.st_size, copy->written_,
                         [&copy](const char* data, std::size_t size) { return copy->writeThrough(data, size); });
        if (ok) {
            copy->modeForNewTarget_ = static_cast<int>(info.st_mode & 07777);
            ok = copy->finish();
        }
        if (ok) {
            Replaced kept = std::exchange(replaced_, {});
            *this = std::move(*copy);
            replaced_ = std::move(kept);
            ok = !temporary_.empty() || linkAsTemporary(handle_.get(), {}, target_, temporary_);
        }
    }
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

// The old file is held open for reading: once replaced it has no name, and a file without a name
// cannot be linked back, so a revert copies it. That costs a copy only when a run fails.
bool StagedFile::holdReplaced() {
    dropReplaced();
    replaced_.held = true;
    struct stat info {};
    if (::lstat(target_.c_str(), &info) != 0) return errno == ENOENT;
    replaced_.existed = true;
    replaced_.mode = static_cast<int>(info.st_mode & 07777);
    if (S_ISLNK(info.st_mode)) {
        std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t length = ::readlink(target_.c_str(), text.data(), text.size());
        if (length < 0 || static_cast<std::size_t>(length) >= text.size()) return false;
        text.resize(static_cast<std::size_t>(length));
        replaced_.linkText = std::move(text);
        return true;
    }
    replaced_.handle = FileHandle(posix::openRetrying(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat opened {};
    return replaced_.handle.isOpen() && ::fstat(replaced_.handle.get(), &opened) == 0 && opened.st_ino == info.st_ino &&
           opened.st_dev == info.st_dev;
}

void StagedFile::dropReplaced() { replaced_ = {}; }

bool StagedFile::revert() {
    if (!replaced_.held) return false;
    bool ok = false;
    if (!replaced_.existed) {
        ok = ::unlink(target_.c_str()) == 0 || errno == ENOENT;
    } else if (replaced_.handle.isOpen()) {
        std::optional<StagedFile> back = create(target_, Target::Derived, Buffering::Unbuffered);
        struct stat info {};
        ok = back && ::fstat(replaced_.handle.get(), &info) == 0 && ::lseek(replaced_.handle.get(), 0, SEEK_SET) == 0 &&
             copyContent(replaced_.handle.get(), back->handle_.get(), info.st_size, back->written_,
                         [&back](const char* data, std::size_t size) { return back->writeThrough(data, size); });
        // The old file's own bits, not those of the file now there (after a preserve, the source).
        ok = ok && back->finish() && ::fchmod(back->handle_.get(), static_cast<mode_t>(replaced_.mode)) == 0 &&
             back->publish();
    } else {
        std::filesystem::path temporary;
        for (int attempt = 0; attempt < 16 && !ok; ++attempt) {
            temporary = namedTemporaryFor(target_);
            ok = ::symlink(replaced_.linkText.c_str(), temporary.c_str()) == 0;
            if (!ok && errno != EEXIST) break;
        }
        if (ok && ::rename(temporary.c_str(), target_.c_str()) != 0) {
            ::unlink(temporary.c_str());
            ok = false;
        }
        if (ok) syncFolderOf(target_);
    }
    if (ok) dropReplaced();
    return ok;
}

}  // namespace varnel
