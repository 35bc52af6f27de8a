#include "iniconv/conversion_files.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/files.hpp"
#include "run/run_frame.hpp"

namespace varnel {

void StagedFileSink::open() {
    if (opened_) return;
    opened_ = true;
    file_ = StagedFile::create(target_);
}

void StagedFileSink::consume(std::string_view bytes) {
    open();
    if (file_) file_->write(bytes);
    if (!old_ || differs_) return;
    while (!bytes.empty() && !differs_) {
        const std::size_t piece = std::min(bytes.size(), oldBytesSize_);
        differs_ =
            old_->read(oldBytes_.get(), piece) != piece || std::memcmp(oldBytes_.get(), bytes.data(), piece) != 0;
        bytes.remove_prefix(piece);
    }
}

void StagedFileSink::compareWith(const std::filesystem::path& old) {
    old_ = InputFile::open(old);
    differs_ = !old_;
    if (!old_) return;
    oldBytesSize_ = std::size_t{1} << 16;
    oldBytes_ = std::make_unique<char[]>(oldBytesSize_);
}

bool StagedFileSink::finish() {
    flush();
    if (old_) {
        // The old file goes on past the output.
        char extra;
        if (!differs_) differs_ = old_->read(&extra, 1) != 0;
        // Closed before anything is put in its place: Windows renames nothing over an open file.
        old_.reset();
    }
    return file_ && file_->finish();
}

}  // namespace varnel
