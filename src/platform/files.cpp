// The file services that need no system call of their own, shared by every system.
#include "platform/files.hpp"
#include "platform/staged_file.hpp"

namespace varnel {

// ---- LockedOutputFile ----

std::optional<LockedOutputFile> LockedOutputFile::createLocked(const std::filesystem::path& path,
                                                               LockFailure* failure) {
    LockFailure why = LockFailure::None;
    std::optional<FileLock> lock = FileLock::acquire(path, why, true);
    if (failure) *failure = why;
    if (!lock) return std::nullopt;
    // The comparison writer buffers its entries itself.
    std::optional<StagedFile> staged =
        StagedFile::create(lock->path(), StagedFile::Target::Named, StagedFile::Buffering::Unbuffered);
    if (!staged) {
        lock->removeIfCreated();
        if (failure) *failure = LockFailure::Unavailable;
        return std::nullopt;
    }
    return LockedOutputFile(std::move(*lock), std::move(*staged));
}

LockedOutputFile::~LockedOutputFile() {
    if (committed_) return;
    // The staged content goes first, while the lock still keeps other runs off the path. After a
    // move, the source's lock has its created flag cleared, so destroying the source deletes
    // nothing.
    staged_.reset();
    if (lock_) lock_->removeIfCreated();
}

bool LockedOutputFile::publish() {
    if (committed_) return false;
    // Stays false on failure, so the destructor still cleans up; its second removeIfCreated() then
    // does nothing.
    committed_ = staged_ && staged_->publish();
    if (!committed_) {
        if (lock_) lock_->removeIfCreated();
        return false;
    }
    // A lock by name (Windows) would otherwise refuse the next run on the new file as long as
    // this object lives.
    lock_.reset();
    return true;
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, StagedFile::Target kind) {
    std::optional<StagedFile> staged = StagedFile::create(path, kind);
    return staged && staged->write(bytes) && staged->commit();
}

std::filesystem::path finalPathOf(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status() looks at the link itself. A path that does not exist is no symlink and
    // comes back unchanged.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
    std::filesystem::path target = std::filesystem::canonical(path, error);
    return error ? path : target;
}

bool copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::optional<StagedFile> staged = StagedFile::create(to, StagedFile::Target::Named);
    return staged && staged->writeContentOf(from) && staged->commit();
}

// The char8_t string makes the path constructor read the bytes as UTF-8 on every system; plain
// char would mean the ANSI code page on Windows.
std::filesystem::path pathFromUtf8(std::string_view utf8) { return {std::u8string(utf8.begin(), utf8.end())}; }

std::string pathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// ---- MappedFile ----

MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
    // Size 0 marks the source as owning no mapping, so its destructor releases nothing.
    other.data_ = nullptr;
    other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // The test is on the size, not the pointer: an empty file's view points to a static byte
        // that was never mapped.
        if (size_ > 0) release(data_, size_);
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (size_ > 0) release(data_, size_);
}

}  // namespace varnel
