// The part of StagedFile that every system shares: the buffer in front of the system's writes.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/staged_file.hpp"

namespace varnel {
namespace {

constexpr std::size_t bufferSize = 1 << 20;
// The buffer starts small and grows to bufferSize: a short ini or report never pays for a
// megabyte of fresh pages.
constexpr std::size_t firstBufferSize = 16 << 10;
// A large file is flushed to the disk while it is written, every so many bytes. The flush also
// starts the writeback of what was written, on its own thread, not the writer's. The first comes
// sooner: the disk is what a large write waits for in the end, and it idles until then.
constexpr std::uint64_t firstEarlyFlush = 1 << 20;
constexpr std::uint64_t earlyFlushStride = 4 << 20;

}  // namespace

StagedFile::StagedFile(FileHandle handle, std::filesystem::path target, std::filesystem::path temporary,
                       Buffering buffering, Target kind)
    : handle_(std::move(handle)),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      kind_(kind),
      buffering_(buffering == Buffering::Buffered) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : handle_(std::move(other.handle_)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      buffer_(std::move(other.buffer_)),
      capacity_(std::exchange(other.capacity_, 0)),
      buffered_(other.buffered_),
      written_(other.written_),
      flushedEarly_(other.flushedEarly_),
      earlyFlush_(std::move(other.earlyFlush_)),
      replaced_(std::exchange(other.replaced_, {})),
      modeForNewTarget_(other.modeForNewTarget_),
      kind_(other.kind_),
      buffering_(other.buffering_),
      failed_(other.failed_),
      finished_(other.finished_),
      preservedSource_(other.preservedSource_) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        discard();
        dropReplaced();
        handle_ = std::move(other.handle_);
        target_ = std::move(other.target_);
        temporary_ = std::exchange(other.temporary_, {});
        buffer_ = std::move(other.buffer_);
        capacity_ = std::exchange(other.capacity_, 0);
        buffered_ = other.buffered_;
        written_ = other.written_;
        flushedEarly_ = other.flushedEarly_;
        earlyFlush_ = std::move(other.earlyFlush_);
        replaced_ = std::exchange(other.replaced_, {});
        modeForNewTarget_ = other.modeForNewTarget_;
        kind_ = other.kind_;
        buffering_ = other.buffering_;
        failed_ = other.failed_;
        finished_ = other.finished_;
        preservedSource_ = other.preservedSource_;
    }
    return *this;
}

StagedFile::~StagedFile() {
    discard();
    dropReplaced();
}

bool StagedFile::publishRevertibly() {
    if (!finished_ || failed_) return false;
    if (!holdReplaced()) {
        failed_ = true;
        discard();
        return false;
    }
    if (publish()) return true;
    dropReplaced();
    return false;
}

bool StagedFile::flushBuffer() {
    if (buffered_ > 0 && !failed_) writeThrough(buffer_.get(), buffered_);
    buffered_ = 0;
    return !failed_;
}

bool StagedFile::finish() {
    if (finished_) return !failed_;
    if (!handle_.isOpen()) return false;
    finished_ = true;
    bool ok = flushBuffer();
    // Nothing more is written: the buffer goes now, not when the file is published.
    buffer_.reset();
    capacity_ = 0;
    // The final flush starts at once, beside an early one still under way: the disk gets the
    // rest of the file without waiting for that one to end.
    const bool flushed = ok && flushToDisk();
    ok = stopEarlyFlush() && flushed;
    if (!ok) {
        failed_ = true;
        discard();
    }
    return ok;
}

void StagedFile::flushEarly() {
    if (written_ - flushedEarly_ < (flushedEarly_ == 0 ? firstEarlyFlush : earlyFlushStride)) return;
    flushedEarly_ = written_;
    if (!earlyFlush_) earlyFlush_ = std::make_unique<EarlyFlush>(handle_.get(), &StagedFile::flushData);
    earlyFlush_->request();
}

bool StagedFile::stopEarlyFlush() {
    if (!earlyFlush_) return true;
    const bool ok = earlyFlush_->stop();
    earlyFlush_.reset();
    return ok;
}

bool StagedFile::writeThrough(const char* data, std::size_t size) {
    const std::string_view part(data, size);
    return writeThrough(std::span(&part, 1));
}

bool StagedFile::write(std::span<const std::string_view> parts) {
    if (!handle_.isOpen() || finished_ || failed_) return false;
    if (!buffering_) return writeBlocks(parts);
    for (const std::string_view part : parts)
        if (!write(part)) return false;
    return true;
}

bool StagedFile::writeBlocks(std::span<const std::string_view> parts) {
    std::size_t total = buffered_;
    for (const std::string_view part : parts) total += part.size();
    // What would pass the last block edge waits; the file may be off the edges after a copy.
    const auto waiting = static_cast<std::size_t>((written_ + total) % blockSize);
    if (waiting >= total) {
        if (!buffer_) buffer_.reset(new char[blockSize]);
        for (const std::string_view part : parts) {
            std::memcpy(buffer_.get() + buffered_, part.data(), part.size());
            buffered_ += part.size();
        }
        return true;
    }
    std::vector<std::string_view> now;
    now.reserve(parts.size() + 1);
    if (buffered_ > 0) now.emplace_back(buffer_.get(), buffered_);
    std::size_t left = total - waiting;
    std::size_t next = 0;
    for (left -= buffered_; left > 0; ++next) {
        const std::size_t size = std::min(left, parts[next].size());
        now.push_back(parts[next].substr(0, size));
        left -= size;
    }
    if (!writeThrough(now)) return false;
    buffered_ = 0;
    if (waiting == 0) return true;
    if (!buffer_) buffer_.reset(new char[blockSize]);
    // The rest of the part cut at the edge, and the parts after it.
    for (std::size_t k = next - 1; k < parts.size(); ++k) {
        const std::string_view rest = k + 1 == next ? parts[k].substr(now.back().size()) : parts[k];
        std::memcpy(buffer_.get() + buffered_, rest.data(), rest.size());
        buffered_ += rest.size();
    }
    return true;
}

bool StagedFile::write(std::string_view bytes) {
    if (!handle_.isOpen() || finished_ || failed_) return false;
    if (!buffering_) return writeBlocks(std::span(&bytes, 1));
    // A large block with nothing buffered before it goes out as it is, not through the buffer.
    if (buffered_ == 0 && bytes.size() >= bufferSize / 2) return writeThrough(bytes.data(), bytes.size());
    if (buffered_ + bytes.size() > capacity_ && capacity_ < bufferSize) {
        std::size_t capacity = std::max(capacity_, firstBufferSize);
        while (capacity < buffered_ + bytes.size() && capacity < bufferSize) capacity *= 2;
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (buffered_ > 0) std::memcpy(grown.get(), buffer_.get(), buffered_);
        buffer_ = std::move(grown);
        capacity_ = capacity;
    }
    if (buffered_ + bytes.size() <= capacity_) {
        std::memcpy(buffer_.get() + buffered_, bytes.data(), bytes.size());
        buffered_ += bytes.size();
        return true;
    }
    if (!flushBuffer()) return false;
    if (bytes.size() >= capacity_ / 2) return writeThrough(bytes.data(), bytes.size());
    std::memcpy(buffer_.get(), bytes.data(), bytes.size());
    buffered_ = bytes.size();
    return true;
}

}  // namespace varnel
