// Win32 implementation of the file services. Paths are wide here: std::filesystem::path holds
// UTF-16 on Windows, and every call is the W form, so no name passes through the ANSI code page.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <cstdlib>
#include <cwchar>
#include <vector>

#include "platform/files.hpp"
#include "platform/staged_file.hpp"
#include "platform/win32_io.hpp"

namespace varnel {

bool FileHandle::close() {
    if (!isOpen()) return true;
    const bool ok = CloseHandle(handle_) != 0;
    handle_ = closedNativeHandle();
    return ok;
}

// ---- InputFile ----

namespace {

// Opens a regular file for reading; none for anything else.
FileHandle openRegularForReading(const std::filesystem::path& path) {
    FileHandle handle(win32::openForReading(path));
    if (handle.isOpen() && !win32::isRegularFile(handle.get())) handle.close();
    return handle;
}

bool moveFilePointer(HANDLE handle, std::int64_t distance, DWORD method, std::int64_t* position = nullptr) {
    LARGE_INTEGER move{};
    move.QuadPart = distance;
    LARGE_INTEGER now{};
    if (!SetFilePointerEx(handle, move, &now, method)) return false;
    if (position) *position = now.QuadPart;
    return true;
}

}  // namespace

std::optional<InputFile> InputFile::open(const std::filesystem::path& path) {
    FileHandle handle = openRegularForReading(path);
    if (!handle.isOpen()) return std::nullopt;
    return InputFile(std::move(handle));
}

std::int64_t InputFile::length() const {
    if (!handle_.isOpen()) return 0;
    const std::int64_t size = win32::fileSize(handle_.get());
    return size < 0 ? 0 : size;
}

std::size_t InputFile::read(char* destination, std::size_t count) {
    return handle_.isOpen() ? win32::readFully(handle_.get(), destination, count, failed_) : 0;
}

std::size_t InputFile::readAt(std::int64_t position, char* destination, std::size_t count) const {
    if (!handle_.isOpen() || position < 0) return 0;
    // A positioned read moves the file pointer of a synchronous handle: it is put back after.
    std::int64_t current = 0;
    if (!moveFilePointer(handle_.get(), 0, FILE_CURRENT, &current) ||
        !moveFilePointer(handle_.get(), position, FILE_BEGIN)) {
        failed_ = true;
        return 0;
    }
    const std::size_t total = win32::readFully(handle_.get(), destination, count, failed_);
    if (!moveFilePointer(handle_.get(), current, FILE_BEGIN)) failed_ = true;
    return total;
}

bool InputFile::seek(std::int64_t position) {
    return handle_.isOpen() && position >= 0 && moveFilePointer(handle_.get(), position, FILE_BEGIN);
}

bool InputFile::seekBy(std::int64_t delta) {
    return handle_.isOpen() && moveFilePointer(handle_.get(), delta, FILE_CURRENT);
}

// ---- FileLock ----

namespace {

// Windows refuses to rename over a file that any handle holds open, so the hold is not on the
// file itself but on a named object derived from its full path: a second run finds the name
// taken, and the object goes with the last handle, even when a run is killed.
std::wstring lockNameOf(const std::filesystem::path& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return {};
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    // File names compare without case; the hash keeps the name within a kernel object's limits.
    CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
    std::uint64_t hash = 14695981039346656037ULL;
    for (const wchar_t unit : full) {
        hash ^= static_cast<std::uint16_t>(unit);
        hash *= 1099511628211ULL;
    }
    wchar_t digits[17] = {};
    for (int k = 15; k >= 0; --k, hash >>= 4) digits[k] = L"0123456789abcdef"[hash & 0xF];
    return std::wstring(L"Local\\varnel-assistant-lock-") + digits;
}

HANDLE openToCheck(const std::filesystem::path& path, DWORD disposition) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::optional<FileLock> FileLock::acquire(const std::filesystem::path& path, LockFailure& failure, bool createMissing) {
    const std::filesystem::path finalPath = finalPathOf(path);
    const DWORD attributes = GetFileAttributesW(finalPath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        failure = LockFailure::NotRegular;
        return std::nullopt;
    }
    const std::wstring lockName = lockNameOf(finalPath);
    if (lockName.empty()) {
        failure = LockFailure::Unavailable;
        return std::nullopt;
    }
    FileHandle hold(CreateMutexW(nullptr, FALSE, lockName.c_str()));
    if (!hold.isOpen() || GetLastError() == ERROR_ALREADY_EXISTS) {
        failure = hold.isOpen() ? LockFailure::Busy : LockFailure::Unavailable;
        return std::nullopt;
    }
    bool created = false;
    FileHandle file(openToCheck(finalPath, OPEN_EXISTING));
    DWORD error = file.isOpen() ? ERROR_SUCCESS : GetLastError();
    if (!file.isOpen() && error == ERROR_FILE_NOT_FOUND && createMissing) {
        file = FileHandle(openToCheck(finalPath, CREATE_NEW));
        created = file.isOpen();
        // Made by someone else meanwhile: that file is the one to lock.
        if (!created && GetLastError() == ERROR_FILE_EXISTS) file = FileHandle(openToCheck(finalPath, OPEN_EXISTING));
        error = file.isOpen() ? ERROR_SUCCESS : GetLastError();
    }
    if (!file.isOpen()) {
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            failure = LockFailure::Missing;
        else if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            failure = LockFailure::Busy;  // another program holds it without sharing
        else
            failure = LockFailure::Unavailable;
        return std::nullopt;
    }
    if (!win32::isRegularFile(file.get())) {
        failure = LockFailure::NotRegular;
        return std::nullopt;
    }
    if (!created && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        failure = LockFailure::ReadOnly;
        return std::nullopt;
    }
    failure = LockFailure::None;
    return FileLock(std::move(hold), finalPath, created);
}

void FileLock::removeIfCreated() {
    if (!created_ || !handle_.isOpen()) return;
    created_ = false;
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &info) && info.nFileSizeHigh == 0 &&
        info.nFileSizeLow == 0)
        DeleteFileW(path_.c_str());
}

bool FileLock::replaceableNow() const {
    // The lock holds no handle of the file itself, so this open meets only other processes: a
    // running program's image, or a program that has the file open.
    const FileHandle exclusive(
        CreateFileW(path_.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (exclusive.isOpen()) return true;
    const DWORD error = GetLastError();
    return error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION;
}

// ---- MappedFile ----

void MappedFile::release(const char* data, std::size_t) { UnmapViewOfFile(data); }

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    FileHandle handle = openRegularForReading(path);
    if (!handle.isOpen()) return std::nullopt;
    const std::int64_t size = win32::fileSize(handle.get());
    if (size < 0) return std::nullopt;
    // An empty file cannot be mapped.
    if (size == 0) {
        static constexpr char nothing[1] = {};
        return MappedFile(nothing, 0);
    }
    // The view keeps the file open; the handles can go at once.
    const FileHandle mapping(CreateFileMappingW(handle.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.isOpen()) return std::nullopt;
    const void* data = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
    if (!data) return std::nullopt;
    return MappedFile(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// ---- LoadedFile ----

// Windows refuses to shorten a file while a view of it is open, so the mapping is safe to keep.
std::optional<LoadedFile> LoadedFile::open(const std::filesystem::path& path) {
    std::optional<MappedFile> mapped = MappedFile::open(path);
    if (!mapped) return std::nullopt;
    auto held = std::make_shared<const MappedFile>(std::move(*mapped));
    const std::string_view bytes = held->bytes();
    return LoadedFile(std::move(held), bytes);
}

// ---- whole files ----

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    FileHandle handle = openRegularForReading(path);
    if (!handle.isOpen()) return std::nullopt;
    const std::int64_t size = win32::fileSize(handle.get());
    if (size < 0) return std::nullopt;
    std::string content;
    content.resize(static_cast<std::size_t>(size));
    bool failed = false;
    content.resize(win32::readFully(handle.get(), content.data(), content.size(), failed));
    // A file that grew meanwhile is read to its end.
    char more[65536];
    for (std::size_t got; !failed && (got = win32::readFully(handle.get(), more, sizeof more, failed)) > 0;)
        content.append(more, got);
    if (failed) return std::nullopt;
    return content;
}

bool fileExists(const std::filesystem::path& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

PathProblem pathProblemOf(const std::filesystem::path& path) {
    if (path.empty()) return PathProblem::Missing;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathProblem::Missing
                                                                              : PathProblem::None;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathProblem::Folder;
    return PathProblem::None;
}

bool deleteFile(const std::filesystem::path& path) { return !path.empty() && DeleteFileW(path.c_str()) != 0; }

namespace {

// The current user's SID, copied out of the process token; empty when it cannot be had.
std::vector<DWORD> currentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<DWORD> user(size / sizeof(DWORD) + 1);
    const bool ok = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    if (!ok) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const DWORD length = GetLengthSid(sid);
    std::vector<DWORD> copy(length / sizeof(DWORD) + 1);
    if (!CopySid(length, copy.data(), sid)) return {};
    return copy;
}

// Owned by `user`, and open to `user` alone: one inherited full-control entry, nothing inherited
// from the folder above.
bool makePrivate(HANDLE folder, PSID user) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    const bool owned = owner && EqualSid(owner, user);
    LocalFree(descriptor);
    if (!owned) return false;
    const DWORD aclSize = static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE)) + GetLengthSid(user);
    std::vector<DWORD> aclBuffer(aclSize / sizeof(DWORD) + 1);
    const auto acl = reinterpret_cast<PACL>(aclBuffer.data());
    return InitializeAcl(acl, aclSize, ACL_REVISION) &&
           AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                                 user) &&
           SetSecurityInfo(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                           nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
}

}  // namespace

std::optional<std::filesystem::path> privateUserFolder() {
    std::vector<DWORD> user = currentUserSid();
    if (user.empty()) return std::nullopt;
    std::filesystem::path folder;
    if (const wchar_t* base = _wgetenv(L"LOCALAPPDATA"); base && *base) {
        folder = base;
    } else {
        wchar_t temporary[MAX_PATH + 1] = {};
        const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
        if (length == 0 || length > MAX_PATH) return std::nullopt;
        folder = temporary;
    }
    folder /= L"varnel-assistant";
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
    // The folder itself, never what a reparse point planted under our name leads to.
    const FileHandle handle(CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.isOpen() || !GetFileInformationByHandle(handle.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !makePrivate(handle.get(), user.data()))
        return std::nullopt;
    return folder;
}

}  // namespace varnel
