#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pe/pe_headers.hpp"

// The string literals of a .NET assembly: the blobs of its metadata's #US heap, reached through
// the CLI header (data directory 14), the metadata root and its stream headers. Each blob is a
// compressed length, the UTF-16LE characters and one final byte; code refers to a blob by its
// place in the heap, so a rewrite keeps every blob where it starts.
namespace varnel {

// Offsets in the CLI header.
namespace cli_header {
inline constexpr std::uint64_t metadataAddress = 8;
inline constexpr std::uint64_t metadataSize = 12;
inline constexpr std::uint64_t flags = 16;
inline constexpr std::uint32_t minimumSize = 72;
inline constexpr std::uint32_t strongNameSignedFlag = 0x8;  // COMIMAGE_FLAGS_STRONGNAMESIGNED
}  // namespace cli_header

// Offsets in the metadata root, up to its version string; the stream headers follow it.
namespace metadata_root {
inline constexpr std::uint32_t signature = 0x424A5342;  // "BSJB"
inline constexpr std::uint64_t versionLength = 12;
inline constexpr std::uint64_t version = 16;
inline constexpr std::uint32_t longestVersion = 255;
inline constexpr std::size_t longestStreamName = 32;  // with its terminator
}  // namespace metadata_root

struct UserStringBlob {
    std::uint64_t blobOffset = 0;  // file offset of the length prefix
    std::uint32_t prefixSize = 0;  // 1, 2 or 4
    std::uint64_t textOffset = 0;  // file offset of the first character
    std::uint32_t characterCount = 0;
    std::uint32_t blobSize = 0;  // prefix, characters and final byte
    std::uint8_t finalByte = 0;
};

struct UserStringHeap {
    std::uint64_t heapOffset = 0;  // file offset of the #US stream; 0 with `heapSize` 0 when there is none
    std::uint32_t heapSize = 0;
    std::uint64_t flagsField = 0;  // file offset of the CLI header's Flags
    std::uint32_t flags = 0;
    bool strongNameSigned = false;
    std::vector<UserStringBlob> blobs;  // every blob with at least one character, in heap order
};

// No CLI header: a native program.
struct NotAnAssembly {};
// What is malformed, for the user (UTF-8).
struct UserStringProblem {
    std::string message;
};

using UserStringReading = std::variant<NotAnAssembly, UserStringProblem, UserStringHeap>;

// Every length, offset and count comes from the file and is checked against the bytes it claims.
UserStringReading readUserStrings(std::string_view file, const PeHeaders& headers);

// The characters of a blob as UTF-16 (the file's bytes read little-endian).
std::u16string userStringText(std::string_view file, const UserStringBlob& blob);

// The final byte ECMA-335 gives a string: 1 when a character needs more than the low byte or
// is a control character, apostrophe or hyphen, which ordinal comparisons treat specially.
std::uint8_t userStringFinalByte(std::u16string_view text);

// The bytes that replace a blob of `oldBlobSize` bytes from its length prefix on: the new
// length (which may take fewer bytes than the old), the characters, the final byte, then zeros
// up to the old blob's end. None when the text does not fit.
std::optional<std::string> userStringBlobInPlace(std::u16string_view text, std::uint32_t oldBlobSize);

// The bytes of UTF-16 a blob of `oldBlobSize` bytes can take in place: the most 2n for which the
// prefix of 2n + 1, the characters and the final byte fit. A text fits when its 2 * size() is
// at most this.
std::uint64_t userStringRoom(std::uint32_t oldBlobSize);

// The blob whose first character is at `textOffset`, or none.
const UserStringBlob* userStringBlobAt(const UserStringHeap& heap, std::uint64_t textOffset);

// Whether `original` stands at `textOffset` as a whole blob: its UTF-16 there, a length prefix in
// front that gives exactly its count, and the final byte inside the file. The blob, for the write.
std::optional<UserStringBlob> verifyUserStringAt(std::string_view file, std::uint64_t textOffset,
                                                 std::u16string_view original);

// The CLI header's Flags without the strong-name flag, as the four bytes to write at `flagsField`:
// a changed assembly no longer matches its signature.
std::string flagsWithoutStrongName(const UserStringHeap& heap);

}  // namespace varnel
