#include "pe/checksum.hpp"

#include <string>

#include "pe/program_image.hpp"
#include "platform/little_endian.hpp"

namespace varnel {
namespace {

// The sum of the little-endian 16-bit words of `bytes`, which starts at an even file offset;
// an odd last byte counts as a word of its own. Exact: no carries are folded yet.
std::uint64_t wordSum(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::uint64_t total = 0;
    std::size_t k = 0;
    for (; k + 1 < bytes.size(); k += 2) total += loadLittleEndian<std::uint16_t>(data + k);
    if (k < bytes.size()) total += data[k];
    return total;
}

std::uint32_t foldToWord(std::uint64_t sum) {
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum);
}

}  // namespace

std::uint32_t peChecksum(const ProgramImage& image, std::uint64_t checksumField) {
    std::uint64_t sum = 0;
    std::uint64_t position = 0;
    image.forEachPiece([&](std::string_view piece) {
        if (piece.empty()) return true;
        if (position % 2 == 1) {
            // The high byte of a word that began in the previous piece.
            sum += std::uint64_t{static_cast<unsigned char>(piece[0])} << 8;
            piece.remove_prefix(1);
            ++position;
        }
        sum += wordSum(piece);
        position += piece.size();
        return true;
    });
    // The CheckSum field counts as zero: take its bytes out again (the sum is still exact).
    const std::string field = image.bytesAt(checksumField, sizeof(std::uint32_t));
    for (std::size_t k = 0; k < field.size(); ++k)
        sum -= std::uint64_t{static_cast<unsigned char>(field[k])} << (8 * ((checksumField + k) % 2));
    // The end-around-carry sum of the words, folded to 16 bits, plus the file's length.
    return foldToWord(sum) + static_cast<std::uint32_t>(image.size());
}

void updatePeChecksum(ProgramImage& image, const PeHeaders& headers) {
    if (headers.checksum == 0) return;
    image.replace(headers.checksumField, sizeof(std::uint32_t),
                  littleEndianBytes(peChecksum(image, headers.checksumField)));
}

}  // namespace varnel
