#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace varnel {

// A whole-file replacement written piece by piece: the pieces go to a fresh temporary file beside
// the target (through a reused buffer), and only commit() flushes it to the disk and renames it
// over the target, keeping the old target's permission bits. Destroyed uncommitted, the temporary
// is removed and the target stays as it was. Every whole-file write of the program goes through
// this one class.
class StagedFile {
public:
    static std::optional<StagedFile> create(const std::filesystem::path& target);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    // False once any write has failed; later writes are then ignored.
    bool write(std::string_view bytes);
    // Appends the whole content of the file at `source`; when the target does not exist yet, it
    // will get the source's permission bits.
    bool writeContentOf(const std::filesystem::path& source);
    // Writes what is buffered, flushes, renames over the target; false leaves the target alone.
    bool commit();

private:
    StagedFile(int handle, std::filesystem::path target, std::filesystem::path temporary);
    bool flushBuffer();
    bool writeThrough(const char* data, std::size_t size);
    void startWriteback();
    void discard();

    int handle_ = -1;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::unique_ptr<char[]> buffer_;
    std::size_t buffered_ = 0;
    std::uint64_t written_ = 0;      // bytes handed to the system
    std::uint64_t writtenBack_ = 0;  // of those, bytes whose writeback has been started
    int modeForNewTarget_ = -1;      // -1: the umask's default
    bool failed_ = false;
};

}  // namespace varnel
