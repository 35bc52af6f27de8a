#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "format/comparison_file.hpp"
#include "platform/files.hpp"
#include "platform/zeroed_pages.hpp"

// The whole-file scans cut the file into pieces that start where no string can be under way,
// scan the pieces on several threads and hand them over in file order: the entries are those of
// one scan from the start, whatever the number of pieces or threads.
namespace varnel {

// The piece size of the whole-file scans: large enough that a piece costs little to set up,
// small enough that the pieces waiting to be written take little memory.
inline constexpr std::uint64_t defaultPieceSize = std::uint64_t{1} << 20;

// Buffers of entries, given back once written and handed out again: the threads reuse the same
// memory instead of growing fresh buffers, whose every new page is a page fault.
class EntryBufferPool {
public:
    static constexpr std::size_t bufferSize = std::size_t{1} << 16;

    EntryBufferPool() = default;
    // Starts with `prepared` buffers in memory mapped at once (as many as the pieces waiting to
    // be written usually fill), rather than one page fault at a time as they are first filled.
    explicit EntryBufferPool(std::size_t prepared);
    EntryBuffer take();
    void giveBack(EntryBuffer buffer);

private:
    std::optional<ZeroedPages> prepared_;
    std::mutex mutex_;
    std::vector<EntryBuffer> free_;
};

// The entries of one piece, as a row of buffers of 64 KiB drawn from a pool. The buffers never
// grow (but for a text longer than one holds): small blocks that stay in the process are cheap
// to reuse, where large ones would be mapped and unmapped.
class PieceEntries {
public:
    static constexpr std::size_t bufferSize = EntryBufferPool::bufferSize;

    void usePool(EntryBufferPool& pool) { pool_ = &pool; }

    void appendEntry(std::uint64_t offset, std::string_view text, bool escapeQuotes) {
        if (!current_ || current_->spare() < EntryBuffer::worstEntrySize(text.size())) nextBuffer();
        current_->appendEntry(offset, text, escapeQuotes);
    }
    // Appends the entries to the writer in order and gives the buffers back to the pool.
    void moveTo(ComparisonWriter& writer);

private:
    void nextBuffer();

    EntryBufferPool* pool_ = nullptr;
    std::vector<EntryBuffer> full_;
    std::optional<EntryBuffer> current_;
};

// Where a piece ends that no piece can start in: past the end of any file.
inline constexpr std::uint64_t endOfFile = ~std::uint64_t{0};

// The first position at or after `from` that follows `zeroRun` zero bytes (at least 1), read
// from `file`; endOfFile when the file has no such place from there on, or nullopt when a read
// failed. Position 0 counts as such a place.
std::optional<std::uint64_t> positionAfterZeroRun(const InputFile& file, std::uint64_t from, std::size_t zeroRun);

// How many threads scan `pieceCount` pieces: one for a single piece, otherwise at least two and
// at most four.
std::size_t pieceThreadCount(std::uint64_t pieceCount);

// Scans pieces 0 .. pieceCount - 1 on `threadCount` threads, the calling thread among them, and
// calls `take(k, piece)` for each on the calling thread, in order. `makeScanner()` is called once
// on each thread; `scanner(k, piece)` fills the Piece (a result reused from piece to piece;
// take() must leave it ready for another). At most four pieces per thread wait to be taken, so
// memory stays bounded however fast the scanners are, while the other threads can run ahead
// when the calling thread is busy writing. Stops at the first take() that returns
// false, and then returns false. An exception thrown on any thread reaches the caller.
template <typename Piece, typename MakeScanner, typename Take>
bool scanPiecesInOrder(std::uint64_t pieceCount, std::size_t threadCount, MakeScanner makeScanner, Take take) {
    if (threadCount <= 1) {
        auto scanner = makeScanner();
        Piece piece{};
        for (std::uint64_t k = 0; k < pieceCount; ++k) {
            scanner(k, piece);
            if (!take(k, piece)) return false;
        }
        return true;
    }
    const std::uint64_t window = 4 * threadCount;
    std::vector<Piece> slots(window);
    std::vector<char> done(window, 0);
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t nextToScan = 0;
    std::uint64_t nextToTake = 0;
    bool stop = false;
    std::exception_ptr failure;

    const auto mayClaim = [&] { return !stop && nextToScan < pieceCount && nextToScan < nextToTake + window; };
    // In a handler, with the lock held: the first exception reaches the caller, and all stop.
    const auto stopOnException = [&] {
        if (!failure) failure = std::current_exception();
        stop = true;
        changed.notify_all();
    };
    // Scans one claimed piece with the lock released.
    const auto scanClaimed = [&](auto& scanner, std::uint64_t k, std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        try {
            scanner(k, slots[k % window]);
        } catch (...) {
            lock.lock();
            stopOnException();
            return;
        }
        lock.lock();
        done[k % window] = 1;
        changed.notify_all();
    };

    std::vector<std::thread> helpers;
    helpers.reserve(threadCount - 1);
    const auto help = [&] {
        std::unique_lock lock(mutex);
        std::optional<decltype(makeScanner())> scanner;
        try {
            lock.unlock();
            scanner.emplace(makeScanner());
            lock.lock();
        } catch (...) {
            lock.lock();
            stopOnException();
            return;
        }
        for (;;) {
            changed.wait(lock, [&] { return stop || nextToScan >= pieceCount || mayClaim(); });
            if (!mayClaim()) return;
            scanClaimed(*scanner, nextToScan++, lock);
        }
    };
    for (std::size_t t = 1; t < threadCount; ++t) {
        try {
            helpers.emplace_back(help);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the calling thread scans what others do not
        }
    }

    bool completed = true;
    try {
        auto scanner = makeScanner();
        std::unique_lock lock(mutex);
        while (nextToTake < pieceCount && !stop) {
            const std::uint64_t slot = nextToTake % window;
            if (done[slot]) {
                lock.unlock();
                const bool goOn = take(nextToTake, slots[slot]);
                lock.lock();
                done[slot] = 0;
                ++nextToTake;
                if (!goOn) {
                    completed = false;
                    stop = true;
                }
                changed.notify_all();
            } else if (mayClaim()) {
                scanClaimed(scanner, nextToScan++, lock);
            } else {
                changed.wait(lock);
            }
        }
        stop = true;
        changed.notify_all();
    } catch (...) {
        const std::lock_guard lock(mutex);
        stopOnException();
    }
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
    return completed;
}

}  // namespace varnel
