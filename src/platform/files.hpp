#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace varnel {

// An open file descriptor that closes itself; move-only.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int descriptor) : descriptor_(descriptor) {}
    FileHandle(FileHandle&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            close();
            descriptor_ = std::exchange(other.descriptor_, -1);
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }

    int get() const { return descriptor_; }
    bool isOpen() const { return descriptor_ >= 0; }
    // False when the system reports that data may not have reached the file.
    bool close();

private:
    int descriptor_ = -1;
};

// A program file open for reading. Other processes may read it; on Windows the share mode
// also keeps writers out, POSIX has no such mode and the file is simply opened read-only.
class InputFile {
public:
    static std::optional<InputFile> open(const std::filesystem::path& path);

    std::int64_t length() const;
    // Reads up to `count` bytes at the current position; returns how many were read.
    std::size_t read(char* destination, std::size_t count);
    // Reads up to `count` bytes at `position` without moving the current position.
    std::size_t readAt(std::int64_t position, char* destination, std::size_t count) const;
    bool seek(std::int64_t position);
    bool seekBy(std::int64_t delta);
    void close() { handle_.close(); }
    bool isOpen() const { return handle_.isOpen(); }

private:
    explicit InputFile(FileHandle handle) : handle_(std::move(handle)) {}
    FileHandle handle_;
};

// The comparison file while an extraction writes it: opened without truncating, locked
// exclusively without waiting, and only then truncated, so that a second run that fails to
// get the lock leaves the first run's file alone.
class LockedOutputFile {
public:
    static std::optional<LockedOutputFile> createLocked(const std::filesystem::path& path);

    bool write(std::string_view bytes);
    // Closes the file (releasing the lock); false when the data may not have reached the disk.
    bool close() { return handle_.close(); }

private:
    explicit LockedOutputFile(FileHandle handle) : handle_(std::move(handle)) {}
    FileHandle handle_;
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

    std::string_view bytes() const { return {data_, size_}; }

private:
    MappedFile(const char* data, std::size_t size) : data_(data), size_(size) {}
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Writes through a temporary file in the same folder, flushed and renamed over the target;
// an existing target keeps its permission bits. On failure the target is unchanged.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

bool fileExists(const std::filesystem::path& path);
// Copies `from` over `to` (replacing it) through a temporary file and a rename.
bool copyFile(const std::filesystem::path& from, const std::filesystem::path& to);
bool deleteFile(const std::filesystem::path& path);

// A folder only this user can use (mode 0700, owned by the user, not a symlink), created on
// demand; none when no such folder can be had.
std::optional<std::filesystem::path> privateUserFolder();

// Paths inside the program are UTF-8 text; these convert at the boundary.
std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string pathToUtf8(const std::filesystem::path& path);

}  // namespace varnel
