// Win32 implementation of StagedFile: a named temporary beside the target, flushed, then moved
// over the target in one step. Windows has no nameless files and no second names worth the
// trouble here, so temporaries always have names and preserve() copies.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "platform/files.hpp"
#include "platform/staged_file.hpp"
#include "platform/win32_io.hpp"

namespace varnel {
namespace {

// Copies go through chunks of this size.
constexpr std::size_t bufferSize = 1 << 20;

constexpr std::wstring_view temporaryInfix = L".varnel-";
constexpr std::wstring_view temporarySuffix = L".tmp";

// TARGET.varnel-PID-RANDOM.tmp: recognisable as ours, and whose it was.
std::filesystem::path namedTemporaryFor(const std::filesystem::path& target) {
    static thread_local std::mt19937_64 random(std::random_device{}());
    std::filesystem::path temporary = target;
    temporary += std::wstring(temporaryInfix) + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(random() % 1000000000ULL) + std::wstring(temporarySuffix);
    return temporary;
}

bool processIsGone(DWORD process) {
    const HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, process);
    if (!handle) return GetLastError() == ERROR_INVALID_PARAMETER;
    const bool gone = WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
    CloseHandle(handle);
    return gone;
}

// Named temporaries of `target` left by runs that were killed: their process is gone.
void removeOrphanedTemporaries(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : L".";
    const std::wstring prefix = target.filename().wstring() + std::wstring(temporaryInfix);
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::wstring name = entry->path().filename().wstring();
        if (!name.starts_with(prefix) || !name.ends_with(temporarySuffix)) continue;
        const std::wstring_view rest = std::wstring_view(name).substr(prefix.size());
        DWORD owner = 0;
        std::size_t digits = 0;
        for (; digits < rest.size() && rest[digits] >= L'0' && rest[digits] <= L'9' && owner < 100000000; ++digits)
            owner = owner * 10 + static_cast<DWORD>(rest[digits] - L'0');
        if (digits == 0 || owner == 0 || digits == rest.size() || rest[digits] != L'-') continue;
        if (processIsGone(owner)) DeleteFileW(entry->path().c_str());
    }
}

// A read-only file is never replaced, though its folder would allow it: the user made it
// read-only. A folder is never a target. A symlink at a derived name is replaced itself,
// whatever it leads to (its own attributes are what GetFileAttributesW reports).
bool mayReplace(const std::filesystem::path& target, StagedFile::Target kind) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
    if (kind == StagedFile::Target::Derived && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// What a replacement writes to: a named target with its symlinks followed, a derived one as it is.
std::filesystem::path replacedPathOf(const std::filesystem::path& target, StagedFile::Target kind) {
    return kind == StagedFile::Target::Named ? finalPathOf(target) : target;
}

// Opens a new named temporary beside `target`; none on failure.
FileHandle openNamed(const std::filesystem::path& target, std::filesystem::path& temporary) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = namedTemporaryFor(target);
        // CREATE_NEW: nothing planted under the temporary name is ever reused.
        FileHandle handle(
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (handle.isOpen() || GetLastError() != ERROR_FILE_EXISTS) return handle;
    }
    temporary.clear();
    return {};
}

}  // namespace

std::optional<StagedFile> StagedFile::create(const std::filesystem::path& target, Target kind, Buffering buffering) {
    const std::filesystem::path finalTarget = replacedPathOf(target, kind);
    if (!mayReplace(finalTarget, kind)) return std::nullopt;
    removeOrphanedTemporaries(finalTarget);
    std::filesystem::path temporary;
    FileHandle handle = openNamed(finalTarget, temporary);
    if (!handle.isOpen()) return std::nullopt;
    return StagedFile(std::move(handle), finalTarget, std::move(temporary), buffering, kind);
}

std::optional<StagedFile> StagedFile::preserve(const std::filesystem::path& source, const std::filesystem::path& target,
                                               Target kind) {
    std::optional<StagedFile> copy = create(target, kind, Buffering::Unbuffered);
    if (!copy || !copy->writeContentOf(source) || !copy->finish()) return std::nullopt;
    return copy;
}

bool StagedFile::flushData(NativeHandle handle) { return FlushFileBuffers(handle) != 0; }

void StagedFile::discard() {
    earlyFlush_.reset();  // it flushes through the handle
    handle_.close();
    if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
    temporary_.clear();
}

bool StagedFile::writeThrough(std::span<const std::string_view> parts) {
    for (const std::string_view part : parts) {
        if (!failed_ && !win32::writeAll(handle_.get(), part.data(), part.size())) failed_ = true;
        written_ += part.size();
    }
    flushEarly();
    return !failed_;
}

bool StagedFile::writeContentOf(const std::filesystem::path& source) {
    if (!handle_.isOpen() || finished_ || failed_ || !flushBuffer()) return false;
    const FileHandle input(win32::openForReading(source));
    if (!input.isOpen() || !win32::isRegularFile(input.get())) {
        failed_ = true;
        return false;
    }
    const std::unique_ptr<char[]> chunk(new char[bufferSize]);
    bool readFailed = false;
    for (std::size_t got; !failed_ && (got = win32::readFully(input.get(), chunk.get(), bufferSize, readFailed)) > 0;)
        writeThrough(chunk.get(), got);
    // A copy cut short by a read error is no copy.
    if (readFailed) failed_ = true;
    return !failed_;
}

bool StagedFile::flushToDisk() { return FlushFileBuffers(handle_.get()) != 0; }

bool StagedFile::publish() {
    if (!finished_ || failed_ || temporary_.empty()) return false;
    bool ok = handle_.close();
    ok =
        ok && MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (ok) temporary_.clear();
    failed_ = !ok;
    discard();
    return ok;
}

// Windows renames over no file that a handle holds open, so the old file is held by a second
// name (a hard link, or the file itself moved aside where there are no links), removed when this
// object goes and by the next replacement after a killed run.
bool StagedFile::holdReplaced() {
    dropReplaced();
    replaced_.held = true;
    const DWORD attributes = GetFileAttributesW(target_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
    replaced_.existed = true;
    for (int attempt = 0; attempt < 16; ++attempt) {
        replaced_.aside = namedTemporaryFor(target_);
        const bool linked = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                            CreateHardLinkW(replaced_.aside.c_str(), target_.c_str(), nullptr) != 0;
        if (linked || MoveFileExW(target_.c_str(), replaced_.aside.c_str(), MOVEFILE_WRITE_THROUGH) != 0) return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    replaced_.aside.clear();
    return false;
}

void StagedFile::dropReplaced() {
    if (!replaced_.aside.empty()) {
        // Moved aside and not replaced after all: put back, not deleted.
        if (GetFileAttributesW(target_.c_str()) == INVALID_FILE_ATTRIBUTES)
            MoveFileExW(replaced_.aside.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH);
        else
            DeleteFileW(replaced_.aside.c_str());
    }
    replaced_ = {};
}

bool StagedFile::revert() {
    if (!replaced_.held) return false;
    const bool ok = replaced_.existed ? MoveFileExW(replaced_.aside.c_str(), target_.c_str(),
                                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0
                                      : DeleteFileW(target_.c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
    if (ok) {
        replaced_.aside.clear();
        dropReplaced();
    }
    return ok;
}

}  // namespace varnel
