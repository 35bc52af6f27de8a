#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/early_flush.hpp"
#include "platform/file_handle.hpp"

namespace varnel {

// A whole-file replacement written piece by piece: the pieces go to a temporary file in the
// target's folder, finish() flushes it to the disk, and only publish() renames it over the target,
// keeping the old target's permission bits. A run that replaces several files finishes all of them
// before it publishes any, so that a failure leaves every old file as it was. Destroyed
// unpublished, the temporary is removed and the target stays as it was. Every whole-file write of
// the program goes through this one class.
//
// Temporaries have no name until they are published where the system allows it, so that a killed
// run leaves nothing behind; elsewhere they are named after the target and the writer's process,
// and the next replacement of the same target removes those whose process is gone.
//
// A target that is a symlink is followed: the file it leads to is replaced, the link stays. A
// target without write permission is not replaced at all.
class StagedFile {
public:
    // Buffered: small writes are gathered in a buffer of up to 1 MiB. Unbuffered: writes go to
    // the system as they come, but for a tail short of a whole block of the file (64 KiB), which
    // waits for the next write; writes along block edges fill the system's cache in large pieces,
    // which are cheaper to write, flush and free.
    enum class Buffering { Buffered, Unbuffered };
    static constexpr std::size_t blockSize = std::size_t{64} << 10;

    static std::optional<StagedFile> create(const std::filesystem::path& target,
                                            Buffering buffering = Buffering::Buffered);
    // A finished replacement of `target` holding what `source` holds now. Files this program
    // replaces are only ever replaced by a rename, never rewritten in place, so a second name for
    // the source is as good as a copy and costs nothing; where the system refuses the link (another
    // file system, no links there) the bytes are copied.
    static std::optional<StagedFile> preserve(const std::filesystem::path& source, const std::filesystem::path& target);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    // False once any write has failed; later writes are then ignored.
    bool write(std::string_view bytes);
    // Writes `parts` one after another; unbuffered, in one system call where the system has one.
    bool write(std::span<const std::string_view> parts);
    // Appends the whole content of the file at `source`; when the target does not exist yet, it
    // will get the source's permission bits.
    bool writeContentOf(const std::filesystem::path& source);
    // Writes what is buffered and flushes it to the disk; the target is not touched.
    bool finish();
    // Renames the finished file over the target; false leaves the target alone.
    bool publish();
    bool commit() { return finish() && publish(); }

    // The file that publish() replaces: the target with its symlinks followed.
    const std::filesystem::path& target() const { return target_; }

private:
    StagedFile(FileHandle handle, std::filesystem::path target, std::filesystem::path temporary, Buffering buffering);
    bool flushBuffer();
    // The system's part of finish(): the written file flushed to the disk.
    bool flushToDisk();
    bool writeThrough(const char* data, std::size_t size);
    // Hands `parts` to the system in order; the system's part of the unbuffered writes.
    bool writeThrough(std::span<const std::string_view> parts);
    bool writeBlocks(std::span<const std::string_view> parts);
    // Every so many bytes written, a flush of them to the disk starts on a thread of its own.
    void flushEarly();
    bool stopEarlyFlush();
    static bool flushData(NativeHandle handle);
    void discard();

    FileHandle handle_;  // closed for a preserved second name
    std::filesystem::path target_;
    std::filesystem::path temporary_;  // empty while the file has no name
    std::unique_ptr<char[]> buffer_;  // unbuffered: the tail short of a block
    std::size_t capacity_ = 0;
    std::size_t buffered_ = 0;
    std::uint64_t written_ = 0;       // bytes handed to the system
    std::uint64_t flushedEarly_ = 0;  // of those, bytes whose early flush has been asked for
    std::unique_ptr<EarlyFlush> earlyFlush_;
    int modeForNewTarget_ = -1;  // -1: the umask's default
    bool buffering_ = true;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace varnel
