#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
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
// Whether a symlink at the target is followed is the caller's choice (Target). A target without
// write permission is not replaced at all.
class StagedFile {
public:
    // Named: a file the user chose; a symlink there is followed, the file it leads to is replaced
    // and the link stays. Derived: a name this program makes up (a backup, a report, an undo
    // copy); a symlink there is never followed but replaced itself, and the new file gets the
    // permission bits of a new file, so that a link planted under such a name cannot aim the
    // write at another file.
    enum class Target { Named, Derived };

    // Buffered: small writes are gathered in a buffer of up to 1 MiB. Unbuffered: writes go to
    // the system as they come, but for a tail short of a whole block of the file (64 KiB), which
    // waits for the next write; writes along block edges fill the system's cache in large pieces,
    // which are cheaper to write, flush and free.
    enum class Buffering { Buffered, Unbuffered };
    static constexpr std::size_t blockSize = std::size_t{64} << 10;

    static std::optional<StagedFile> create(const std::filesystem::path& target, Target kind,
                                            Buffering buffering = Buffering::Buffered);
    // A file the user chose (Target::Named).
    static std::optional<StagedFile> create(const std::filesystem::path& target,
                                            Buffering buffering = Buffering::Buffered) {
        return create(target, Target::Named, buffering);
    }
    // A finished replacement of `target` holding what `source` holds now. Files this program
    // replaces are only ever replaced by a rename, never rewritten in place, so a second name for
    // the source is as good as a copy and costs nothing: the source is held open and gets its
    // second name only at publish(), so that a killed run leaves no copy behind. Where the system
    // refuses the link (another file system, no links there) the bytes are copied. A run that
    // replaces the source publishes this first.
    static std::optional<StagedFile> preserve(const std::filesystem::path& source, const std::filesystem::path& target,
                                              Target kind);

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
    // publish(), keeping hold of what it replaced for as long as this object lives, so that
    // revert() can put it back: a run that replaces several files undoes the ones already in
    // place when a later one fails.
    bool publishRevertibly();
    // Puts back the file (or the absence of a file) that publishRevertibly() replaced; false when
    // that could not be done.
    bool revert();

    // The file that publish() replaces: for a Named target, the target with its symlinks followed.
    const std::filesystem::path& target() const { return target_; }

private:
    StagedFile(FileHandle handle, std::filesystem::path target, std::filesystem::path temporary, Buffering buffering,
               Target kind);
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

    // What publishRevertibly() replaced, held until this object goes.
    struct Replaced {
        bool held = false;
        bool existed = false;
        FileHandle handle;            // POSIX: the old file, open for reading
        std::string linkText;         // POSIX: the old symlink's text, when it was one
        std::filesystem::path aside;  // Windows: the old file's second name
        int mode = 0;
    };
    bool holdReplaced();
    void dropReplaced();

    FileHandle handle_;  // for a preserved source, the source
    std::filesystem::path target_;
    std::filesystem::path temporary_;  // empty while the file has no name
    std::unique_ptr<char[]> buffer_;   // unbuffered: the tail short of a block
    std::size_t capacity_ = 0;
    std::size_t buffered_ = 0;
    std::uint64_t written_ = 0;       // bytes handed to the system
    std::uint64_t flushedEarly_ = 0;  // of those, bytes whose early flush has been asked for
    std::unique_ptr<EarlyFlush> earlyFlush_;
    Replaced replaced_;
    int modeForNewTarget_ = -1;  // -1: the umask's default
    Target kind_ = Target::Named;
    bool buffering_ = true;
    bool failed_ = false;
    bool finished_ = false;
    bool preservedSource_ = false;  // handle_ is the source of preserve(), not a written file
};

}  // namespace varnel
