#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// The program file as the write-back changes it. The original bytes are borrowed (usually a
// read-only mapping), never copied while the changes come in file order: each change is kept
// as a patch, and the result is handed out as original pieces and patches. A change in front
// of an earlier one turns the image into one plain buffer once, and it goes on from there.
class ProgramImage {
public:
    // `original` must outlive the image.
    explicit ProgramImage(std::string_view original = {});

    std::uint64_t size() const {
        return materialized_ ? buffer_.size() : original_.size() + static_cast<std::uint64_t>(growth_);
    }

    // Whether the image holds exactly `bytes` from `position` on (false when it ends first).
    bool matchesAt(std::uint64_t position, std::string_view bytes) const;
    // Whether the `count` bytes from `position` on are all zero and all inside the image.
    bool zeroesAt(std::uint64_t position, std::uint64_t count) const;
    // Up to `count` bytes from `position` on; fewer where the image ends.
    std::string bytesAt(std::uint64_t position, std::size_t count) const;

    // Replaces the `length` bytes from `position` on by `bytes`; the image grows or shrinks by
    // the difference. The range is clipped to the image.
    void replace(std::uint64_t position, std::uint64_t length, std::string_view bytes);

    // Whether any replace has changed a byte: one that puts back the bytes already there does not.
    bool changed() const { return changed_; }

    // Room for about this many changes holding this many bytes in all, so that the bookkeeping
    // is not moved while it grows.
    void reserve(std::size_t changes, std::size_t bytes);

    // Hands the whole image to `sink` in order, piece by piece; stops at the first false.
    template <typename Sink>
    bool forEachPiece(Sink&& sink) const {
        return visit(0, size(), sink);
    }

private:
    // The bytes of every patch live in one arena: no allocation per change.
    struct Patch {
        std::uint64_t imageStart;
        std::uint64_t originalStart;
        std::uint64_t arenaStart;
        std::uint64_t length;
        std::uint64_t imageEnd() const { return imageStart + length; }
    };
    std::string_view bytesOf(const Patch& patch) const {
        return std::string_view(arena_).substr(patch.arenaStart, patch.length);
    }

    // Calls `sink(piece)` for the pieces that make up [position, position + count) of the image.
    template <typename Sink>
    bool visit(std::uint64_t position, std::uint64_t count, Sink& sink) const;
    void materialize();
    // Keeps a same-length change in front of the last patch as a patch of its own when it lies
    // wholly between two, such as a header field rewritten last; false when it does not.
    bool patchBetween(std::uint64_t position, std::string_view bytes);

    std::string_view original_;
    std::vector<Patch> patches_;  // in image order, none overlapping
    std::string arena_;
    std::int64_t growth_ = 0;     // image size minus original size
    std::uint64_t frontier_ = 0;  // image end of the last patch
    bool materialized_ = false;
    bool changed_ = false;
    std::string buffer_;
};

template <typename Sink>
bool ProgramImage::visit(std::uint64_t position, std::uint64_t count, Sink& sink) const {
    const std::uint64_t total = size();
    if (position >= total) return true;
    const std::uint64_t end = position + std::min(count, total - position);
    if (materialized_) return sink(std::string_view(buffer_).substr(position, end - position));

    // The first patch that ends after `position`; the ones before it lie wholly in front.
    auto k = static_cast<std::size_t>(
        std::partition_point(patches_.begin(), patches_.end(),
                             [position](const Patch& patch) { return patch.imageEnd() <= position; }) -
        patches_.begin());
    while (position < end) {
        if (k < patches_.size() && position >= patches_[k].imageStart) {
            const Patch& patch = patches_[k++];
            const std::uint64_t pieceEnd = std::min(end, patch.imageEnd());
            if (pieceEnd > position && !sink(bytesOf(patch).substr(position - patch.imageStart, pieceEnd - position)))
                return false;
            position = std::max(position, pieceEnd);
            continue;
        }
        // Original bytes up to the next patch, moved by what the patches in front added or took.
        // (Unsigned arithmetic wraps, so a shrunken image maps back correctly too.)
        const std::uint64_t gapEnd = k < patches_.size() ? std::min(end, patches_[k].imageStart) : end;
        const std::uint64_t imageMinusOriginal = k < patches_.size()
                                                     ? patches_[k].imageStart - patches_[k].originalStart
                                                     : static_cast<std::uint64_t>(growth_);
        if (!sink(original_.substr(position - imageMinusOriginal, gapEnd - position))) return false;
        position = gapEnd;
    }
    return true;
}

}  // namespace varnel
