#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pe/pe_layout.hpp"
#include "platform/files.hpp"
#include "run/run_host.hpp"

// The reference finder: where a program's bytes hold the address of something in the image.
//  - PE32: every 32-bit little-endian value that lies in [low, high] of the layout and maps to a
//    file offset, looked at where its top byte is a searched byte: the first zero byte of every
//    run of zeros when the image base is below 16 MiB, and the top bytes of the image's address
//    range.
//  - PE32+: every 64-bit little-endian value at any byte offset that lies in [low, high] and maps
//    to a file offset; and every RIP-relative lea (REX.W, 0x8D, ModRM with mod 00 and r/m 101,
//    disp32) in code: the code section, first in table order, whose raw range holds the lea's
//    first byte must hold all of its 7 bytes and has Characteristics with IMAGE_SCN_CNT_CODE or
//    IMAGE_SCN_MEM_EXECUTE; the lea's RVA comes from that section, and the target RVA (the RVA
//    after disp32 plus the signed disp32) maps to a file offset as an address would.
namespace varnel {

inline constexpr std::size_t ripLeaLength = 7;        // REX.W, 0x8D, ModRM, disp32
inline constexpr std::size_t ripLeaDisplacement = 3;  // where the disp32 starts

// How a reference holds its target's address.
enum class ReferenceKind : std::uint8_t {
    Absolute32,      // a 32-bit virtual address (PE32)
    Absolute64,      // a 64-bit virtual address (PE32+)
    RipRelativeLea,  // lea r64, [rip + disp32] (PE32+): the disp32 is 3 bytes after `position`
};

struct Reference {
    std::uint64_t position;  // file offset of the address value, or of the lea's first byte
    std::uint32_t target;    // file offset of what it refers to
    ReferenceKind kind;
    std::uint64_t targetRva;  // the target's address relative to the image base, as the reference gives it
};

// Where a finder hands the file offsets of the targets it found, a batch at a time, in no
// particular order and with duplicates.
class TargetSink {
public:
    virtual void take(const std::uint32_t* offsets, std::size_t count) = 0;

protected:
    ~TargetSink() = default;
};

// The finder over one buffer of the file at a time.
class ReferenceFinder {
public:
    virtual ~ReferenceFinder() = default;
    // Tests every window (a value, or a lea) that lies wholly in data[0, size); data[0] stands at
    // file offset `base`, and `atEnd` says that the buffer ends at the end of the file, where a
    // lea shorter than a 64-bit value still counts. A buffer must repeat the last reach() bytes of
    // the one before it, so that no window across their border is lost; the sink has every find
    // when scan() returns.
    virtual void scan(const unsigned char* data, std::size_t size, std::uint64_t base, bool atEnd) = 0;
    virtual std::size_t reach() const = 0;
};

// PE32: targets of every file offset the layout maps to.
std::unique_ptr<ReferenceFinder> makeTargetFinder(const PeLayout& layout, TargetSink& sink);
// PE32+: targets below `offsetLimit` only.
std::unique_ptr<ReferenceFinder> makeTargetFinder(const Pe64Layout& layout, std::uint64_t offsetLimit,
                                                  TargetSink& sink);

// One step of the progress bar per 4096 bytes of a pass over a file, each followed by event
// processing.
class BlockProgress {
public:
    static constexpr std::int64_t blockSize = 4096;

    BlockProgress(std::int64_t length, RunHost& host);
    // Every block that ends at or before `position` has been passed; the last ends with the file.
    void reach(std::int64_t position);
    void finish() { advance(blocks_); }

private:
    void advance(std::int64_t upTo);

    std::int64_t length_;
    std::int64_t blocks_;
    std::int64_t done_ = 0;
    RunHost& host_;
};

// Every reference of the image in `program` whose target is one of `wanted` (sorted ascending),
// in file order, the file read in chunks of `chunkSize` bytes on the calling thread with the
// progress of BlockProgress. The result is the same for every chunk size.
std::vector<Reference> findPointerReferences(const InputFile& program, const PeLayout& layout,
                                             const std::vector<std::uint32_t>& wanted, RunHost& host,
                                             std::size_t chunkSize = std::size_t{1} << 20);
std::vector<Reference> findPe64References(const InputFile& program, const Pe64Layout& layout,
                                          const std::vector<std::uint32_t>& wanted, RunHost& host,
                                          std::size_t chunkSize = std::size_t{1} << 20);

}  // namespace varnel
