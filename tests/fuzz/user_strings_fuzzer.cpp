// The .NET metadata reader on arbitrary bytes: the PE headers, the CLI header, the metadata
// root, its stream headers and the #US heap, all taken from the file.
//
// Invariants: an accepted heap lies inside the file and its blobs inside the heap, in order and
// apart, each its prefix, 2n + 1 bytes and nothing else; each verifies at its first character;
// its own text written in place fits, gives the same bytes where the prefix is the shortest and
// the final byte the rule's, and the rewritten heap reads as the same texts at the same places.

#include <cstdint>
#include <string>
#include <variant>

#include "dotnet/user_strings.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace varnel;

constexpr std::uint32_t shortestPrefix(std::uint32_t length) { return length < 0x80 ? 1 : length < 0x4000 ? 2 : 4; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    const std::optional<PeHeaders> headers = readPeHeaders(file);
    if (!headers) return 0;
    const UserStringReading reading = readUserStrings(file, *headers);
    if (const auto* problem = std::get_if<UserStringProblem>(&reading)) {
        FUZZ_CHECK(!problem->message.empty());
        return 0;
    }
    const auto* heap = std::get_if<UserStringHeap>(&reading);
    if (heap == nullptr) return 0;
    FUZZ_CHECK(heap->flagsField + 4 <= file.size());
    FUZZ_CHECK(heap->heapOffset + heap->heapSize <= file.size());

    std::string rewritten = file;
    std::uint64_t previousEnd = heap->heapOffset;
    for (const UserStringBlob& blob : heap->blobs) {
        const std::uint32_t length = 2 * blob.characterCount + 1;
        FUZZ_CHECK(blob.blobOffset >= previousEnd);
        FUZZ_CHECK(blob.prefixSize == 1 || blob.prefixSize == 2 || blob.prefixSize == 4);
        FUZZ_CHECK(blob.textOffset == blob.blobOffset + blob.prefixSize);
        FUZZ_CHECK(blob.characterCount > 0 && blob.blobSize == blob.prefixSize + length);
        FUZZ_CHECK(blob.blobOffset + blob.blobSize <= heap->heapOffset + heap->heapSize);
        FUZZ_CHECK(static_cast<unsigned char>(file[blob.textOffset + length - 1]) == blob.finalByte);
        previousEnd = blob.blobOffset + blob.blobSize;

        const std::u16string text = userStringText(file, blob);
        const std::optional<UserStringBlob> verified = verifyUserStringAt(file, blob.textOffset, text);
        FUZZ_CHECK(verified && verified->blobOffset + verified->blobSize == previousEnd);
        FUZZ_CHECK(userStringBlobAt(*heap, blob.textOffset) == &blob);

        const std::optional<std::string> again = userStringBlobInPlace(text, blob.blobSize);
        FUZZ_CHECK(again && again->size() == blob.blobSize);
        FUZZ_CHECK(2 * std::uint64_t{text.size()} <= userStringRoom(blob.blobSize));
        if (blob.prefixSize == shortestPrefix(length) && blob.finalByte == userStringFinalByte(text))
            FUZZ_CHECK(*again == file.substr(blob.blobOffset, blob.blobSize));
        rewritten.replace(blob.blobOffset, again->size(), *again);
    }

    const std::optional<PeHeaders> headersAfter = readPeHeaders(rewritten);
    FUZZ_CHECK(headersAfter);
    const UserStringReading after = readUserStrings(rewritten, *headersAfter);
    const auto* heapAfter = std::get_if<UserStringHeap>(&after);
    FUZZ_CHECK(heapAfter && heapAfter->blobs.size() == heap->blobs.size());
    for (std::size_t k = 0; k < heap->blobs.size(); ++k) {
        FUZZ_CHECK(heapAfter->blobs[k].blobOffset == heap->blobs[k].blobOffset);
        FUZZ_CHECK(userStringText(rewritten, heapAfter->blobs[k]) == userStringText(file, heap->blobs[k]));
    }
    return 0;
}
