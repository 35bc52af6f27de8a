#include "iniconv/line_runs.hpp"

#include <algorithm>
#include <cstring>
#include <ios>
#include <system_error>

namespace varnel {

bool TextLineRuns::next(std::string_view& run) {
    if (given_ || text_.empty()) return false;
    given_ = true;
    run = text_;
    return true;
}

namespace {

// A buffer of `capacity` bytes followed by FileLineRuns::readablePadding more that are never
// filled; all set at first, so that what is read past a run is never indeterminate.
std::unique_ptr<char[]> paddedBuffer(std::size_t capacity) {
    return std::unique_ptr<char[]>(new char[capacity + FileLineRuns::readablePadding]());
}

}  // namespace

FileLineRuns::FileLineRuns(std::size_t chunkSize) : capacity_(chunkSize > 0 ? chunkSize : 1) {}

bool FileLineRuns::open(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    // Room for the whole file and one byte more, so that the first read already meets its end.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size < capacity_)
        capacity_ = std::max<std::size_t>(std::min(capacity_, smallestChunkSize), static_cast<std::size_t>(size) + 1);
    file_.pubsetbuf(nullptr, 0);  // reads go straight into our buffer
    return file_.open(path, std::ios::in | std::ios::binary) != nullptr;
}

bool FileLineRuns::rewind() {
    begin_ = fresh_ = end_ = 0;
    textEnded_ = failed_ = false;
    if (file_.pubseekpos(0, std::ios::in) == std::streampos(std::streamoff(-1))) failed_ = textEnded_ = true;
    return !failed_;
}

std::string FileLineRuns::head(std::size_t count) {
    std::string bytes(count, '\0');
    std::streamsize got = 0;
    if (file_.pubseekpos(0, std::ios::in) != std::streampos(std::streamoff(-1)))
        got = file_.sgetn(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    rewind();
    return bytes;
}

bool FileLineRuns::next(std::string_view& run) {
    for (;;) {
        if (failed_) return false;
        if (begin_ < end_) {
            const char* data = buffer_.get();
            if (textEnded_) {
                run = {data + begin_, end_ - begin_};
                begin_ = end_;
                return true;
            }
            std::size_t feed = end_;
            while (feed > fresh_ && data[feed - 1] != '\n') --feed;
            if (feed > fresh_) {
                run = {data + begin_, feed - begin_};
                begin_ = fresh_ = feed;
                return true;
            }
        }
        if (textEnded_) return false;
        fill();
    }
}

void FileLineRuns::fill() {
    if (!buffer_) buffer_ = paddedBuffer(capacity_);
    // The unfinished line moves to the front; a buffer it fills more than half is doubled, so
    // that every read still brings a good share of a chunk.
    const std::size_t kept = end_ - begin_;
    if (kept > capacity_ / 2) {
        std::unique_ptr<char[]> larger = paddedBuffer(capacity_ * 2);
        std::memcpy(larger.get(), buffer_.get() + begin_, kept);
        buffer_ = std::move(larger);
        capacity_ *= 2;
    } else if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, kept);
    }
    begin_ = 0;
    fresh_ = end_ = kept;

    std::streamsize got = 0;
    const auto wanted = static_cast<std::streamsize>(capacity_ - end_);
    try {
        got = file_.sgetn(buffer_.get() + end_, wanted);
    } catch (const std::ios_base::failure&) {
        failed_ = textEnded_ = true;
        return;
    }
    if (got < wanted) textEnded_ = true;
    const auto count = static_cast<std::size_t>(got);
    if (const void* zero = std::memchr(buffer_.get() + end_, 0, count)) {
        end_ = static_cast<std::size_t>(static_cast<const char*>(zero) - buffer_.get());
        textEnded_ = true;
    } else {
        end_ += count;
    }
}

}  // namespace varnel
