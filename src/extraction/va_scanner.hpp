#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "extraction/piece_scan.hpp"
#include "pe/pe_layout.hpp"
#include "platform/files.hpp"
#include "platform/zeroed_pages.hpp"
#include "run/run_host.hpp"

namespace varnel {

// File offsets below a limit, each held once, visited in ascending order: what the sorted
// candidate list of the VA modes comes to once its duplicates are dropped, kept as one bit per
// file byte instead of four bytes per pointer and a sort.
class FileOffsetSet {
public:
    explicit FileOffsetSet(std::uint64_t limit);

    void insert(std::uint32_t offset) {
        if (offset < limit_) {
            words_[offset >> 6] |= std::uint64_t{1} << (offset & 63);
            touched_[offset >> pageShift] = 1;
        }
    }
    // Inserts a batch, fetching all the words it touches first: the set is large and the
    // offsets scattered, so overlapping the cache misses is most of the speed.
    void insert(const std::uint32_t* offsets, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k)
            if (offsets[k] < limit_) __builtin_prefetch(&words_[offsets[k] >> 6], 1);
        for (std::size_t k = 0; k < count; ++k) insert(offsets[k]);
    }

    // The same from several threads at once: each word is changed by one atomic operation.
    void insertConcurrently(const std::uint32_t* offsets, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k)
            if (offsets[k] < limit_) __builtin_prefetch(&words_[offsets[k] >> 6], 1);
        for (std::size_t k = 0; k < count; ++k) {
            if (offsets[k] >= limit_) continue;
            const std::atomic_ref<std::uint64_t> word(words_[offsets[k] >> 6]);
            const std::uint64_t bit = std::uint64_t{1} << (offsets[k] & 63);
            // Most offsets come again and again: a plain load spares them the locked write.
            if ((word.load(std::memory_order_relaxed) & bit) == 0) {
                word.fetch_or(bit, std::memory_order_relaxed);
                std::atomic_ref<std::uint8_t>(touched_[offsets[k] >> pageShift]).store(1, std::memory_order_relaxed);
            }
        }
    }

    template <typename Visit>
    void forEach(Visit visit) const {
        for (std::size_t page = 0; page < pageCount(); ++page) {
            if (!touched_[page]) continue;
            const std::size_t end = std::min(wordCount_, (page + 1) * pageWords);
            for (std::size_t word = page * pageWords; word < end; ++word) {
                for (std::uint64_t bits = words_[word]; bits != 0; bits &= bits - 1)
                    visit(static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))));
            }
        }
    }

    std::vector<std::uint32_t> toVector() const;

private:
    struct FreeBytes {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };

    // The words are looked at a page (4 KiB) at a time: a page no offset went into is never
    // touched, not even read, so that the system need not map it.
    static constexpr unsigned pageShift = 15;  // offsets per page of words: 2^15
    static constexpr std::size_t pageWords = std::size_t{1} << (pageShift - 6);
    std::size_t pageCount() const { return (wordCount_ + pageWords - 1) / pageWords; }

    std::uint64_t limit_;
    std::size_t wordCount_;
    // Fresh zero pages from the system instead of megabytes cleared by hand, mapped at once:
    // the offsets land all over them.
    std::unique_ptr<ZeroedPages> wordPages_;
    std::uint64_t* words_;
    std::unique_ptr<std::uint8_t[], FreeBytes> touched_;  // per page of words, 1 once written
};

// The plain twin of the pointer pass (extraction/reference/va_walk) stands in for it in a build
// without the vector kernels, so that the plain build runs it on whole files.
#if defined(VARNEL_SIMD) && !VARNEL_SIMD
inline constexpr bool vaPlainWalk = true;
#else
inline constexpr bool vaPlainWalk = false;
#endif

// The targets of a pointer pass, and whether every byte of the file was read.
struct PointerTargets {
    FileOffsetSet targets;
    bool read = true;
};

// The pointer pass of the VA modes: the file offsets of the targets of every reference the
// reference finder (pe/references) finds in the file, as the plain walk over 4099-byte blocks
// that overlap by 3 (extraction/reference/va_walk) gives them. Offsets at or beyond the end of
// the file are left out: sorted after every other one, they could only ever give no string. The
// file is cut into pieces of `pieceSize` bytes, scanned on the threads of piece_scan, each
// helper reading through a handle of its own on `path` (the same file); without a path the
// calling thread reads them all. The result is the same for every piece size and thread count.
// The progress bar gets one step per 4096 bytes, each followed by event processing.
PointerTargets collectPointerTargets(const InputFile& program, const PeLayout& layout, RunHost& host,
                                     const std::filesystem::path& path = {},
                                     std::uint64_t pieceSize = defaultPieceSize);

// The same for a 64-bit image (PE32+): its 64-bit addresses and RIP-relative leas in code.
PointerTargets collectPe64References(const InputFile& program, const Pe64Layout& layout, RunHost& host,
                                     const std::filesystem::path& path = {},
                                     std::uint64_t pieceSize = defaultPieceSize);

}  // namespace varnel
