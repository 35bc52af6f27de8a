#include "run/file_transaction.hpp"

#include "run/messages.hpp"

namespace varnel {

FileTransaction::~FileTransaction() {
    if (lock_ && !targetPublished_) lock_->removeIfCreated();
}

Result<void> FileTransaction::lockTarget(const std::string& path, StopReason otherwise, std::string_view untouched,
                                         bool createMissing) {
    LockFailure failure = LockFailure::None;
    lock_ = FileLock::acquire(pathFromUtf8(path), failure, createMissing);
    if (!lock_) return lockStop(path, failure, otherwise, untouched);
    return {};
}

Result<void> FileTransaction::stageCopy(const std::filesystem::path& source, const std::filesystem::path& copy,
                                        RunStop failed, Companion companion) {
    std::optional<StagedFile> file = StagedFile::preserve(source, copy, StagedFile::Target::Derived);
    if (!file) return failed;
    copies_.push_back({std::move(*file), std::move(failed), std::move(companion)});
    return {};
}

void FileTransaction::addCopy(StagedFile copy, RunStop failed) {
    copies_.push_back({std::move(copy), std::move(failed), {}});
}

Result<void> FileTransaction::publishCopies() {
    for (Copy& copy : copies_) {
        if (copy.published) continue;
        copy.prepared = true;
        if (copy.companion.beforePublish) copy.companion.beforePublish();
        if (!copy.file.publishRevertibly()) {
            RunStop stop = copy.failed;
            revert();
            return stop;
        }
        copy.published = true;
    }
    return {};
}

Result<void> FileTransaction::publishTarget(const std::function<bool()>& publish, RunStop failed,
                                            std::string_view notRestored) {
    if (publish()) {
        targetPublished_ = true;
        return {};
    }
    if (!revert()) failed.message += notRestored;
    return failed;
}

Result<void> FileTransaction::publish(const std::function<bool()>& publishTarget, RunStop failed) {
    if (Result<void> copies = publishCopies(); !copies) return copies;
    return this->publishTarget(publishTarget, std::move(failed));
}

bool FileTransaction::revert() {
    // In the reverse order of publishing. What went with a copy is undone only once the old copy
    // is back: a new copy without its record is one that nothing takes for the old.
    bool ok = true;
    for (std::size_t k = copies_.size(); k-- > 0;) {
        Copy& copy = copies_[k];
        bool back = !copy.published || copy.file.revert();
        if (back && copy.prepared && copy.companion.afterRevert) back = copy.companion.afterRevert();
        if (!back) ok = false;
        copy.prepared = copy.published = false;
    }
    return ok;
}

}  // namespace varnel
