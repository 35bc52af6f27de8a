#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_handle.hpp"
#include "platform/staged_file.hpp"

namespace varnel {

// A program file open for reading. Other processes may read it; on Windows the share mode
// also keeps writers out, POSIX has no such mode and the file is simply opened read-only.
// Only regular files open: a FIFO or a device would block or never end.
class InputFile {
public:
    static std::optional<InputFile> open(const std::filesystem::path& path);

    std::int64_t length() const;
    // Reads up to `count` bytes at the current position; returns how many were read.
    std::size_t read(char* destination, std::size_t count);
    // Reads up to `count` bytes at `position` without moving the current position.
    std::size_t readAt(std::int64_t position, char* destination, std::size_t count) const;
    // Whether a read has met an error: the reads above then return short counts exactly as at the
    // end of the file, and a scan that ended there has not seen the whole file.
    bool failed() const { return failed_; }
    bool seek(std::int64_t position);
    bool seekBy(std::int64_t delta);
    void close() { handle_.close(); }
    bool isOpen() const { return handle_.isOpen(); }

private:
    explicit InputFile(FileHandle handle) : handle_(std::move(handle)) {}
    FileHandle handle_;
    mutable bool failed_ = false;
};

// Why a file could not be locked.
enum class LockFailure { None, Missing, NotRegular, Busy, ReadOnly, Unavailable };

// An exclusive hold on a file that a run is about to replace, kept for the whole run, so that a
// second run on the same file is refused at once instead of racing it and losing one run's work.
// The hold follows the file's symlinks to the file itself. Released when destroyed.
class FileLock {
public:
    // Fails with Missing (unless `createMissing`), NotRegular (a folder, a FIFO, a device: never
    // waited on), Busy (another run holds it), ReadOnly (no write permission: the file must not be
    // replaced, even where its folder would allow it) or Unavailable.
    static std::optional<FileLock> acquire(const std::filesystem::path& path, LockFailure& failure,
                                           bool createMissing = false);

    FileLock(FileLock&& other) noexcept
        : handle_(std::move(other.handle_)),
          path_(std::move(other.path_)),
          created_(std::exchange(other.created_, false)) {}
    FileLock& operator=(FileLock&& other) noexcept {
        if (this != &other) {
            handle_ = std::move(other.handle_);
            path_ = std::move(other.path_);
            created_ = std::exchange(other.created_, false);
        }
        return *this;
    }

    // The locked file: the path with its symlinks followed.
    const std::filesystem::path& path() const { return path_; }
    // Removes the file when this lock created it and it is still the empty file it made.
    void removeIfCreated();
    // Whether the system would let the file be replaced now. Windows refuses while the program
    // runs or another program has it open (it opens for writing and deletion without sharing);
    // POSIX replaces a file whoever holds it.
    bool replaceableNow() const;

private:
    FileLock(FileHandle handle, std::filesystem::path path, bool created)
        : handle_(std::move(handle)), path_(std::move(path)), created_(created) {}
    FileHandle handle_;
    std::filesystem::path path_;
    bool created_ = false;
};

// The comparison file while an extraction writes it: the file is locked (never truncated) and the
// new content staged beside it; commit() puts it in place. Destroyed without a commit, the old
// file stays as it was, and a file that the lock had to create is removed again.
class LockedOutputFile {
public:
    static std::optional<LockedOutputFile> createLocked(const std::filesystem::path& path,
                                                        LockFailure* failure = nullptr);

    LockedOutputFile(LockedOutputFile&&) noexcept = default;
    LockedOutputFile& operator=(LockedOutputFile&&) noexcept = default;
    ~LockedOutputFile();

    bool write(std::string_view bytes) { return staged_ && staged_->write(bytes); }
    bool write(std::span<const std::string_view> parts) { return staged_ && staged_->write(parts); }
    // Flushes the new content to the disk; the old file is not touched yet.
    bool finish() { return staged_ && staged_->finish(); }
    // Renames the finished content over the file and releases the lock; false leaves the old
    // file alone.
    bool publish();
    bool commit() { return finish() && publish(); }

private:
    LockedOutputFile(FileLock lock, StagedFile staged) : lock_(std::move(lock)), staged_(std::move(staged)) {}
    std::optional<FileLock> lock_;  // none once published
    std::optional<StagedFile> staged_;
    bool committed_ = false;
};

// A whole file mapped read-only: the scanners' in-memory image without copying it.
class MappedFile {
public:
    static std::optional<MappedFile> open(const std::filesystem::path& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    // An empty file gives an empty view over valid memory.
    std::string_view bytes() const { return {data_, size_}; }

private:
    MappedFile(const char* data, std::size_t size) : data_(data), size_(size) {}
    // Unmaps a view of `size` bytes; the one system call the moves and the destructor need.
    static void release(const char* data, std::size_t size);
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// A whole file's bytes held for a run while other programs may change the file. A mapping of a
// file that shrinks faults on the next touch of a page past its new end (SIGBUS on POSIX), so on
// POSIX the bytes are read into memory of the run's own, where a file that shrinks while it is
// read is a failed read. Windows refuses to shorten a mapped file, and there it is a mapping.
class LoadedFile {
public:
    // None when the file cannot be opened or read to the end it had when it was opened. Throws
    // std::bad_alloc when there is no memory for it.
    static std::optional<LoadedFile> open(const std::filesystem::path& path);

    // An empty file gives an empty view.
    std::string_view bytes() const { return bytes_; }

private:
    LoadedFile(std::shared_ptr<const void> storage, std::string_view bytes)
        : storage_(std::move(storage)), bytes_(bytes) {}
    std::shared_ptr<const void> storage_;  // the memory or the mapping that `bytes_` lies in
    std::string_view bytes_;
};

// A regular file's whole content; none when it cannot be opened or a read fails.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Writes through a temporary file in the same folder, flushed and renamed over the target;
// an existing target keeps its permission bits. On failure the target is unchanged. `kind` says
// whether a symlink at `path` is followed (StagedFile::Target).
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         StagedFile::Target kind = StagedFile::Target::Named);

bool fileExists(const std::filesystem::path& path);
// Why a path cannot be read as a file, when the file system says so: nothing there, a folder, or
// something other than a regular file (a FIFO, a device). None when it is a regular file or the
// reason lies elsewhere (permissions, a lock). Symlinks are followed.
enum class PathProblem { None, Missing, Folder, NotRegular };
PathProblem pathProblemOf(const std::filesystem::path& path);
// The file that `path` leads to: a symlink's final target; the path itself otherwise (a file
// that does not exist yet, a dangling link).
std::filesystem::path finalPathOf(const std::filesystem::path& path);
// Copies `from` over `to` (replacing it) through a temporary file and a rename.
bool copyFile(const std::filesystem::path& from, const std::filesystem::path& to);
bool deleteFile(const std::filesystem::path& path);

// A folder only this user can use (mode 0700 on POSIX, an access list of this user alone on
// Windows; owned by the user, not a symlink or reparse point), created on demand; none when no
// such folder can be had.
std::optional<std::filesystem::path> privateUserFolder();

// Paths inside the program are UTF-8 text; these convert at the boundary.
std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string pathToUtf8(const std::filesystem::path& path);

}  // namespace varnel
