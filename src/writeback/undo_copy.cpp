#include "writeback/undo_copy.hpp"

#include <charconv>
#include <string_view>
#include <system_error>
#include <utility>

namespace varnel {
namespace {

// Later windows' names: "wevo731-2.tmp", ...
constexpr std::string_view undoCopyStem = "wevo731";
// Used from the second name on; the first comes whole from firstUndoCopyName, so a change of stem
// or extension has to be made there too.
constexpr std::string_view undoCopyExtension = ".tmp";
// More windows than anyone keeps open; past it a window makes no undo copy.
constexpr int mostUndoCopyNames = 100;

// parseRecord wants this line exactly, so changing it makes records already on disk count as
// unreadable.
constexpr std::string_view recordHeading = "varnel-assistant undo copy 1";

// The suffix is added to the whole file name: "wevo731.tmp" gives "wevo731.tmp.claim" in the same
// folder.
std::filesystem::path claimPathOf(const std::filesystem::path& copyPath) {
    std::filesystem::path claim = copyPath;
    claim += ".claim";
    return claim;
}

// The record, one field a line: a line break inside a path cannot be told from the next field.
std::optional<std::string> recordText(const UndoCopy& copy) {
    const std::string finalPath = pathToUtf8(copy.origin.finalPath);
    if (copy.origin.programPath.find_first_of("\r\n") != std::string::npos ||
        finalPath.find_first_of("\r\n") != std::string::npos)
        return std::nullopt;
    return std::string(recordHeading) + "\nprogram " + copy.origin.programPath + "\nfinal " + finalPath + "\nsize " +
           std::to_string(copy.origin.size) + "\nmodified " + std::to_string(copy.origin.modified) + "\n";
}

// Takes the line "<key> <value>\n" off the front of `text`; none when the next line is another.
std::optional<std::string_view> takeField(std::string_view& text, std::string_view key) {
    // A last line without its line break is refused, so a record cut short there does not pass as
    // complete.
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, end);
    // The length test comes first and keeps line[key.size()] in range. With the key "size", the
    // line "size 42" gives "42"; "size" alone gives none.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ') return std::nullopt;
    text.remove_prefix(end + 1);
    return line.substr(key.size() + 1);
}

// The whole field must be the number: "12x" stops at the x and fails, as do an empty field and a
// value too large for the type.
template <typename Number>
bool parseNumber(std::optional<std::string_view> field, Number& number) {
    if (!field) return false;
    const auto [end, error] = std::from_chars(field->data(), field->data() + field->size(), number);
    return error == std::errc() && end == field->data() + field->size();
}

std::optional<UndoOrigin> parseRecord(std::string_view text) {
    // The line break is compared as well, so a heading ending in "copy 12" is not taken for "copy
    // 1".
    if (text.substr(0, recordHeading.size() + 1) != std::string(recordHeading) + "\n") return std::nullopt;
    text.remove_prefix(recordHeading.size() + 1);
    UndoOrigin origin;
    const std::optional<std::string_view> program = takeField(text, "program");
    const std::optional<std::string_view> finalPath = takeField(text, "final");
    // takeField works only at the front of the text, so these calls must stay in the order in
    // which recordText writes the fields. The test for left-over text comes last, once all four
    // are gone.
    if (!program || !finalPath || !parseNumber(takeField(text, "size"), origin.size) ||
        !parseNumber(takeField(text, "modified"), origin.modified) || !text.empty())
        return std::nullopt;
    origin.programPath = std::string(*program);
    origin.finalPath = pathFromUtf8(*finalPath);
    return origin;
}

}  // namespace

std::optional<std::filesystem::path> undoCopyPath() {
    // Never a shared temporary folder: another user could plant the file there or read it.
    std::optional<std::filesystem::path> folder = privateUserFolder();
    if (!folder) return std::nullopt;
    return *folder / firstUndoCopyName;
}

std::filesystem::path undoOriginPath(const std::filesystem::path& copyPath) {
    std::filesystem::path record = copyPath;
    record += ".origin";
    return record;
}

// The path is resolved first, and size and time are then read from the resolved file, so a symlink
// and its target give origins that sameFileAs finds equal.
std::optional<UndoOrigin> originOf(const std::string& programPath, const std::filesystem::path& programFile) {
    std::error_code error;
    UndoOrigin origin;
    origin.programPath = programPath;
    origin.finalPath = std::filesystem::canonical(programFile, error);
    if (error) return std::nullopt;
    origin.size = std::filesystem::file_size(origin.finalPath, error);
    if (error) return std::nullopt;
    const std::filesystem::file_time_type modified = std::filesystem::last_write_time(origin.finalPath, error);
    if (error) return std::nullopt;
    origin.modified = static_cast<std::int64_t>(modified.time_since_epoch().count());
    return origin;
}

bool recordUndoCopy(const UndoCopy& copy) {
    const std::optional<std::string> text = recordText(copy);
    return text && writeFileAtomically(undoOriginPath(copy.path), *text, StagedFile::Target::Derived);
}

// This does not check that the program file is still in the recorded state; a caller compares the
// origin with a fresh originOf.
std::optional<UndoCopy> findUndoCopy(const std::filesystem::path& copyPath) {
    if (copyPath.empty() || !fileExists(copyPath)) return std::nullopt;
    const std::optional<std::string> text = readWholeFile(undoOriginPath(copyPath));
    if (!text) return std::nullopt;
    std::optional<UndoOrigin> origin = parseRecord(*text);
    if (!origin) return std::nullopt;
    return UndoCopy{copyPath, std::move(*origin)};
}

void deleteUndoCopy(const std::filesystem::path& copyPath) {
    deleteFile(copyPath);
    deleteFile(undoOriginPath(copyPath));
}

std::optional<UndoCopyClaim> UndoCopyClaim::acquire() {
    const std::optional<std::filesystem::path> first = undoCopyPath();
    if (!first) return std::nullopt;
    for (int number = 1; number <= mostUndoCopyNames; ++number) {
        std::filesystem::path copy =
            number == 1 ? *first
                        : first->parent_path() / (std::string(undoCopyStem) + "-" + std::to_string(number) +
                                                  std::string(undoCopyExtension));
        LockFailure failure = LockFailure::None;
        std::optional<FileLock> lock = FileLock::acquire(claimPathOf(copy), failure, true);
        // The reason in `failure` is not looked at: whatever kept the lock from being had, the
        // next name is tried.
        if (!lock) continue;
        // What lies under a name that nobody holds was left by a window that is gone.
        deleteUndoCopy(copy);
        return UndoCopyClaim(std::move(*lock), std::move(copy));
    }
    return std::nullopt;
}

// Moving an optional leaves the source engaged, and its destructor would then go through
// release(). The exchange empties it, so only the new owner deletes the files.
UndoCopyClaim::UndoCopyClaim(UndoCopyClaim&& other) noexcept
    : lock_(std::exchange(other.lock_, std::nullopt)), copyPath_(std::exchange(other.copyPath_, {})) {}

UndoCopyClaim& UndoCopyClaim::operator=(UndoCopyClaim&& other) noexcept {
    if (this != &other) {
        // The name held so far is given up with its files before the other is taken over; without
        // the self test, assigning a claim to itself would delete its own copy.
        release();
        lock_ = std::exchange(other.lock_, std::nullopt);
        copyPath_ = std::exchange(other.copyPath_, {});
    }
    return *this;
}

void UndoCopyClaim::release() {
    // A claim that was moved from or already released holds no lock and must not touch any files.
    if (!lock_) return;
    // The claim file goes last and while still held: a window claiming the name anew then never
    // sees this window's copy.
    deleteUndoCopy(copyPath_);
    deleteFile(claimPathOf(copyPath_));
    lock_.reset();
    copyPath_.clear();
}

}  // namespace varnel
