#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "platform/staged_file.hpp"
#include "run/result.hpp"

namespace varnel {

// How a run replaces files. The file it replaces is locked for the whole run; every new file is
// written in full and flushed before anything is put in place; then the copies of the old files
// (a backup, an undo copy) go in place, in the order they were staged, and the target last. A
// publish that fails puts back what the run had already put in place, so that a run that stops
// leaves every old file as it was.
class FileTransaction {
public:
    // What goes with a copy, such as the record that vouches for it: done just before the copy is
    // put in place, and undone once it has been put back (false when that could not be done).
    struct Companion {
        std::function<void()> beforePublish;
        std::function<bool()> afterRevert;
    };

    FileTransaction() = default;
    FileTransaction(const FileTransaction&) = delete;
    FileTransaction& operator=(const FileTransaction&) = delete;
    // A target that the lock had to create goes again unless the run put the new file in its place.
    ~FileTransaction();

    // Locks `path`, the file to be replaced, until the transaction ends. The stop names the cause
    // and ends with `untouched`; see lockStop for its reason.
    Result<void> lockTarget(const std::string& path, StopReason otherwise, std::string_view untouched,
                            bool createMissing = false);
    // After lockTarget: the locked file, the path with its symlinks followed.
    const std::filesystem::path& target() const { return lock_->path(); }

    // A finished copy of `source` as it is now, to go in place at `copy` before the target; the
    // run stops with `failed` when it cannot be made now or put in place later.
    Result<void> stageCopy(const std::filesystem::path& source, const std::filesystem::path& copy, RunStop failed,
                           Companion companion = {});
    // A copy the caller staged.
    void addCopy(StagedFile copy, RunStop failed);

    // Puts the copies in place; when one fails, those already in place are put back.
    Result<void> publishCopies();
    // Puts the target in place by `publish`, after the copies; when that fails, the copies are put
    // back and the run stops with `failed`, followed by `notRestored` when one could not be.
    Result<void> publishTarget(const std::function<bool()>& publish, RunStop failed, std::string_view notRestored = {});
    // The copies, then the target.
    Result<void> publish(const std::function<bool()>& publishTarget, RunStop failed);
    // Puts back every copy put in place, and undoes what went with it; false when one could not be.
    bool revert();

private:
    struct Copy {
        StagedFile file;
        RunStop failed;
        Companion companion;
        bool prepared = false;   // its companion's beforePublish has been done
        bool published = false;  // it is in place
    };
    std::optional<FileLock> lock_;
    std::vector<Copy> copies_;
    bool targetPublished_ = false;
};

}  // namespace varnel
