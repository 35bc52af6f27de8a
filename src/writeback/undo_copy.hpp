#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace varnel {

// The program file as a write-back left it, recorded beside the undo copy made of it: a restore
// puts the copy back only onto that file, and only while nobody has changed it since.
struct UndoOrigin {
    std::string programPath;          // as the user gave it
    std::filesystem::path finalPath;  // the file itself: absolute, symlinks followed
    std::uintmax_t size = 0;
    std::int64_t modified = 0;  // modification time in the file clock's ticks

    // The same file in the same state; the spelling the user gave does not matter.
    bool sameFileAs(const UndoOrigin& other) const {
        return finalPath == other.finalPath && size == other.size && modified == other.modified;
    }
};

// An undo copy and where it came from.
struct UndoCopy {
    std::filesystem::path path;
    UndoOrigin origin;
};

inline constexpr std::string_view firstUndoCopyName = "wevo731.tmp";
// The first window's undo copy: "wevo731.tmp" in the private per-user folder; none when no such
// folder can be had.
std::optional<std::filesystem::path> undoCopyPath();
// The record kept beside the copy at `copyPath`.
std::filesystem::path undoOriginPath(const std::filesystem::path& copyPath);

// The program file at `programFile` (named `programPath` by the user) as it is now; none when it
// cannot be looked at.
std::optional<UndoOrigin> originOf(const std::string& programPath, const std::filesystem::path& programFile);
// Writes the copy's record, replacing an older one whole; false when it could not be written.
bool recordUndoCopy(const UndoCopy& copy);
// The copy at `copyPath` with its record; none when either is missing or the record is unreadable.
std::optional<UndoCopy> findUndoCopy(const std::filesystem::path& copyPath);
// Deletes the copy and its record; missing ones are no error.
void deleteUndoCopy(const std::filesystem::path& copyPath);

// One window's hold on an undo-copy name for as long as the window lives, so that two windows
// never overwrite or delete each other's copy: the first keeps "wevo731.tmp", later ones get
// "wevo731-2.tmp", "wevo731-3.tmp", ... The hold is an exclusive lock on a claim file beside the
// copy; the system drops it when the process dies, so a dead window's name is taken over, and
// whatever it left there with it. Released, the copy, its record and the claim file are deleted.
class UndoCopyClaim {
public:
    // The first free name in the private per-user folder; none when no such folder can be had or
    // every name is held.
    static std::optional<UndoCopyClaim> acquire();

    UndoCopyClaim(UndoCopyClaim&& other) noexcept;
    UndoCopyClaim& operator=(UndoCopyClaim&& other) noexcept;
    UndoCopyClaim(const UndoCopyClaim&) = delete;
    UndoCopyClaim& operator=(const UndoCopyClaim&) = delete;
    ~UndoCopyClaim() { release(); }

    const std::filesystem::path& copyPath() const { return copyPath_; }

private:
    UndoCopyClaim(FileLock lock, std::filesystem::path copyPath)
        : lock_(std::move(lock)), copyPath_(std::move(copyPath)) {}
    void release();

    std::optional<FileLock> lock_;
    std::filesystem::path copyPath_;
};

}  // namespace varnel
