#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "pe/pe_layout.hpp"
#include "platform/files.hpp"
#include "run/run_host.hpp"
#include "platform/zeroed_pages.hpp"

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

// Lets the pointer pass below share its work with a second thread: a file of at least
// `minimumLength` bytes is split in two halves, the second read by the thread through a handle
// of its own on `path` (the same file). The result and the progress steps stay those of one
// thread; the calling thread alone talks to the host. `failed` is set when the second half could
// not be read to its end (the first half's reads fail on the caller's file as usual). When the
// file cannot be opened again, the calling thread reads it all.
struct SecondReader {
    std::filesystem::path path;
    std::int64_t minimumLength = 0;
    bool failed = false;
};

// The pointer pass of the VA modes: the file offsets of every 32-bit little-endian value in the
// file that lies in [low, high] of the layout and maps to a file offset. A value is looked at
// where its top byte is a searched byte: the first zero byte of every run of zeros when the
// image base is below 16 MiB, and the top bytes of the image's address range. The file is read
// in chunks of `chunkSize` bytes; the result is the same for every chunk size, and the same as
// a walk over 4099-byte blocks that overlap by 3. Offsets at or beyond the end of the file are
// left out: sorted after every other one, they could only ever give no string. The progress
// bar gets one step per 4096 bytes, each followed by event processing.
FileOffsetSet collectPointerTargets(const InputFile& program, const PeLayout& layout, RunHost& host,
                                    std::size_t chunkSize = std::size_t{1} << 20, SecondReader* second = nullptr);

// The references of a 64-bit image (PE32+), in one pass over the file: the file offsets of
//  - every 64-bit little-endian value at any byte offset that lies in [low, high] of the layout
//    and maps to a file offset;
//  - every RIP-relative lea (REX.W, 0x8D, ModRM with mod 00 and r/m 101, disp32) in code: the
//    code section, first in table order, whose raw range holds the lea's first byte must hold
//    all of its 7 bytes and has Characteristics with IMAGE_SCN_CNT_CODE or IMAGE_SCN_MEM_EXECUTE;
//    the lea's RVA comes from that section, and the target RVA (the RVA after disp32 plus the
//    signed disp32) maps to a file offset as an address would.
// Offsets at or beyond the end of the file are left out. Same chunking, result and progress
// steps as collectPointerTargets.
FileOffsetSet collectPe64References(const InputFile& program, const Pe64Layout& layout, RunHost& host,
                                    std::size_t chunkSize = std::size_t{1} << 20, SecondReader* second = nullptr);

// How a reference found by the collectors above holds its target's address.
enum class ReferenceKind : std::uint8_t {
    Absolute32,      // a 32-bit virtual address (PE32)
    Absolute64,      // a 64-bit virtual address (PE32+)
    RipRelativeLea,  // lea r64, [rip + disp32] (PE32+): the disp32 is 3 bytes after `position`
};

struct Reference {
    std::uint64_t position;   // file offset of the address value, or of the lea's first byte
    std::uint32_t target;     // file offset of what it refers to
    ReferenceKind kind;
    std::uint64_t targetRva;  // the target's address relative to the image base, as the reference gives it
};

// The same passes, by the same code, reporting every reference whose target is one of `wanted`
// (sorted ascending) instead of the set of targets; in file order. Same progress steps.
std::vector<Reference> findPointerReferences(const InputFile& program, const PeLayout& layout,
                                             const std::vector<std::uint32_t>& wanted, RunHost& host,
                                             std::size_t chunkSize = std::size_t{1} << 20);
std::vector<Reference> findPe64References(const InputFile& program, const Pe64Layout& layout,
                                          const std::vector<std::uint32_t>& wanted, RunHost& host,
                                          std::size_t chunkSize = std::size_t{1} << 20);

}  // namespace varnel
