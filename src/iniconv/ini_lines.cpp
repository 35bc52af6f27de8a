/*
 * Scans text in 64-byte blocks, turning each into bit masks from which lines, and lines headed by
 * digits and a separator, are read off. Finding a zero byte shortens the caller's view, so the
 * loops' own size checks then end the scan. Blocks have to be taken in order from the start, since
 * line starts and digit runs carry over from one block to the next.
 */
#include "iniconv/ini_lines.hpp"

#include <bit>
#include <cstring>

#include "iniconv/ini_kernels.hpp"
#include "platform/bit_count.hpp"

namespace varnel {
namespace {

using ini_kernels::FeedsAndZeros;

// Bit k of each mask stands for bytes[k]: an LF, a zero byte.
FeedsAndZeros findFeedsAndZeros(const char* bytes, std::size_t count) {
    if (count == 64) return ini_kernels::feedsAndZeros64(bytes);
    FeedsAndZeros masks;
    for (std::size_t k = 0; k < count; ++k) {
        masks.feeds |= static_cast<std::uint64_t>(bytes[k] == '\n') << k;
        masks.zeros |= static_cast<std::uint64_t>(bytes[k] == '\0') << k;
    }
    return masks;
}

}  // namespace

// Overwrites feeds_, so next() calls it only after passing the block's last LF.
void LfLineReader::loadBlock(std::size_t start) {
    blockStart_ = start;
    const std::size_t left = start < text_.size() ? text_.size() - start : 0;
    const FeedsAndZeros masks = findFeedsAndZeros(text_.data() + start, left < blockSize ? left : blockSize);
    feeds_ = masks.feeds;
    if (masks.zeros != 0) {  // the text ends here: no LF behind the zero byte counts
        const auto zero = static_cast<unsigned>(std::countr_zero(masks.zeros));
        text_ = text_.substr(0, start + zero);
        // A zero byte at bit 5 gives the mask 0b11111, keeping bits 0 to 4; at bit 0 nothing
        // stays.
        feeds_ &= (std::uint64_t{1} << zero) - 1;
    }
}

namespace {

// The classes of the 64 bytes at `start`, nothing from the text's end or its first zero byte on;
// `text` is cut at that zero byte.
template <char separator>
inline ByteClasses classifyBlock(std::string_view& text, std::size_t start) {
    const bool whole = text.size() - start >= 64;
    char padded[64];
    if (!whole) {
        // Spaces set no bit in any of the masks, and the copy keeps the 64-byte read inside valid
        // memory.
        std::memset(padded, ' ', sizeof padded);
        std::memcpy(padded, text.data() + start, text.size() - start);
    }
    ByteClasses classes = ini_kernels::byteClasses64<separator>(whole ? text.data() + start : padded);
    if (classes.zeros != 0) {
        const auto zero = static_cast<unsigned>(std::countr_zero(classes.zeros));
        const std::uint64_t before = (std::uint64_t{1} << zero) - 1;
        classes.feeds &= before;
        classes.digits &= before;
        classes.separators &= before;
        text = text.substr(0, start + zero);
    }
    return classes;
}

}  // namespace

template <char separator>
void HeadedLineFinder<separator>::classifyAhead() {
    // Past the end the masks are empty, so next() sees no LF there.
    ahead_ = aheadStart_ < text_.size() ? classifyBlock<separator>(text_, aheadStart_) : ByteClasses{};
}

template <char separator>
bool HeadedLineFinder<separator>::loadBlock() {
    if (aheadStart_ >= text_.size()) return false;
    // Needs the old feeds_ and blockStart_: with the last LF at bit 10, 64 - 53 gives 11, the byte
    // behind it. Without an LF the line runs on and its start stays.
    if (feeds_ != 0) lineStart_ = blockStart_ + blockSize - static_cast<std::size_t>(std::countl_zero(feeds_));
    blockStart_ = aheadStart_;
    feeds_ = ahead_.feeds;
    // Must come before classifyAhead() replaces ahead_, and once per block, as the carries
    // advance.
    heads_ = headSeparators_.next(ahead_);
    aheadStart_ += blockSize;
    classifyAhead();
    return true;
}

template <char separator>
std::size_t HeadedLineFinder<separator>::lineEndFrom(std::size_t position) {
    for (std::size_t at = position; at < text_.size(); at += blockSize) {
        const std::size_t count = text_.size() - at < blockSize ? text_.size() - at : blockSize;
        const FeedsAndZeros masks = findFeedsAndZeros(text_.data() + at, count);
        const std::uint64_t stops = masks.feeds | masks.zeros;
        if (stops == 0) continue;
        const auto first = static_cast<unsigned>(std::countr_zero(stops));
        // With the cut, the returned position equals the text's size, which tells next() that the
        // line has no break.
        if ((masks.zeros >> first & 1) != 0) text_ = text_.substr(0, at + first);
        return at + first;
    }
    return text_.size();
}

template class HeadedLineFinder<':'>;
template class HeadedLineFinder<'='>;

std::size_t countComparisonLines(std::string_view bytes) {
    std::size_t count = 0;
    HeadSeparators headSeparators;
    for (std::size_t at = 0; at < bytes.size(); at += 64) {
        // May shorten `bytes`, which ends the loop.
        const ByteClasses classes = classifyBlock<':'>(bytes, at);
        count += countBits(headSeparators.next(classes));
    }
    return count;
}

std::size_t countComparisonLines(LineRuns& runs) {
    std::size_t count = 0;
    // Carries start afresh for each run, so a run must begin at a line start.
    for (std::string_view run; runs.next(run);) count += countComparisonLines(run);
    return count;
}

}  // namespace varnel
