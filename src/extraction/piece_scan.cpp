/*
 * Finds places after runs of zero bytes where a piece may start, recycles the buffers that hold a
 * piece's entries, and picks the number of threads. A piece draws buffers from the pool as they
 * fill; moveTo then writes them in order and gives them back. Threads share the pool's free list,
 * which its mutex guards. usePool must come before the first entry.
 */
#include "extraction/piece_scan.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace varnel {

std::optional<std::uint64_t> positionAfterZeroRun(const InputFile& file, std::uint64_t from, std::size_t zeroRun) {
    if (from == 0) return 0;
    // The zero bytes that count end at from - 1 or later.
    std::uint64_t position = from > zeroRun ? from - zeroRun : 0;
    // Kept across blocks, so a run split between two reads still counts. With from 100 and zeroRun
    // 2, reading starts at 98, and zeros at 98 and 99 return 100.
    std::size_t zeros = 0;
    std::array<char, std::size_t{1} << 14> block;
    for (;;) {
        const std::size_t got = file.readAt(static_cast<std::int64_t>(position), block.data(), block.size());
        if (got == 0) return file.failed() ? std::nullopt : std::optional<std::uint64_t>(endOfFile);
        for (std::size_t i = 0; i < got; ++i) {
            if (zeros == 0) {  // most of a program's bytes are not zero: jump to the next zero
                const void* zero = std::memchr(block.data() + i, 0, got - i);
                if (!zero) break;
                i = static_cast<std::size_t>(static_cast<const char*>(zero) - block.data());
            }
            zeros = block[i] == 0 ? zeros + 1 : 0;
            if (zeros >= zeroRun && position + i + 1 >= from) return position + i + 1;
        }
        position += got;
    }
}

EntryBufferPool::EntryBufferPool(std::size_t prepared) {
    if (prepared == 0) return;
    try {
        prepared_.emplace(prepared * bufferSize);
    } catch (const std::bad_alloc&) {
        return;  // the buffers come from the heap as they are needed
    }
    auto* const memory = static_cast<char*>(prepared_->data());
    free_.reserve(prepared);
    for (std::size_t k = 0; k < prepared; ++k) free_.emplace_back(memory + k * bufferSize, bufferSize);
}

EntryBuffer EntryBufferPool::take() {
    const std::lock_guard lock(mutex_);
    // An empty pool yields a default buffer; nextBuffer reserves its space after the lock is
    // released.
    if (free_.empty()) return {};
    EntryBuffer buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
}

void EntryBufferPool::giveBack(EntryBuffer buffer) {
    buffer.clear();
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(buffer));
}

void PieceEntries::nextBuffer() {
    // An empty current buffer stays in use instead of joining full_.
    if (current_ && !current_->bytes().empty()) {
        full_.push_back(std::move(*current_));
        current_.reset();
    }
    if (!current_) current_ = pool_->take();
    current_->reserve(bufferSize);
}

void PieceEntries::moveTo(ComparisonWriter& writer) {
    if (current_) {
        full_.push_back(std::move(*current_));
        current_.reset();
    }
    // The piece's buffers in one write: fewer and larger writes cost the system less.
    writer.appendEntries(full_);
    for (EntryBuffer& buffer : full_) pool_->giveBack(std::move(buffer));
    full_.clear();
}

std::size_t pieceThreadCount(std::uint64_t pieceCount) {
    if (pieceCount <= 1) return 1;
    // hardware_concurrency may return 0 when the count is unknown, which the clamp raises to 2. On
    // 16 cores, 3 pieces get min(3, 4) = 3 threads.
    const std::uint64_t threads = std::clamp<std::uint64_t>(std::thread::hardware_concurrency(), 2, 4);
    return static_cast<std::size_t>(std::min(pieceCount, threads));
}

}  // namespace varnel
