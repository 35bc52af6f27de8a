#include "dotnet/user_strings.hpp"

#include <algorithm>

#include "platform/little_endian.hpp"

namespace varnel {
namespace {

constexpr std::string_view userStringStream("#US\0", 4);

struct CompressedLength {
    std::uint32_t value = 0;
    std::uint32_t size = 0;
};

// ECMA-335's compressed unsigned integer at `at`, all of it before `end`: 1, 2 or 4 bytes,
// the first byte's high bits saying which, the value big-endian.
std::optional<CompressedLength> readCompressedLength(std::string_view bytes, std::uint64_t at, std::uint64_t end) {
    const auto byte = [&](std::uint64_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k]));
    };
    if (at >= end) return std::nullopt;
    const std::uint32_t first = byte(0);
    if ((first & 0x80) == 0) return CompressedLength{first, 1};
    if ((first & 0xC0) == 0x80) {
        if (end - at < 2) return std::nullopt;
        return CompressedLength{(first & 0x3F) << 8 | byte(1), 2};
    }
    if ((first & 0xE0) == 0xC0) {
        if (end - at < 4) return std::nullopt;
        return CompressedLength{(first & 0x1F) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3), 4};
    }
    return std::nullopt;
}

void appendCompressedLength(std::string& out, std::uint32_t value) {
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x4000) {
        out.push_back(static_cast<char>(0x80 | value >> 8));
        out.push_back(static_cast<char>(value & 0xFF));
    } else {
        out.push_back(static_cast<char>(0xC0 | value >> 24));
        out.push_back(static_cast<char>(value >> 16 & 0xFF));
        out.push_back(static_cast<char>(value >> 8 & 0xFF));
        out.push_back(static_cast<char>(value & 0xFF));
    }
}

constexpr std::uint64_t largestCompressed = 0x1FFFFFFF;

std::uint64_t compressedSize(std::uint64_t value) { return value < 0x80 ? 1 : value < 0x4000 ? 2 : 4; }

UserStringProblem problem(std::string_view what) { return {".NET 元数据有误：" + std::string(what)}; }

UserStringProblem heapProblem(std::uint64_t fileOffset, std::string_view what) {
    return problem("#US 堆中偏移 " + std::to_string(fileOffset) + " 处" + std::string(what));
}

// The blobs of a #US heap; a blob of no bytes (the heap's first, and the padding at its end)
// or of the final byte alone holds no character and is passed over.
std::variant<UserStringProblem, std::vector<UserStringBlob>> walkHeap(std::string_view file, std::uint64_t heap,
                                                                      std::uint64_t heapSize) {
    std::vector<UserStringBlob> blobs;
    const std::uint64_t end = heap + heapSize;
    for (std::uint64_t at = heap; at < end;) {
        const std::optional<CompressedLength> length = readCompressedLength(file, at, end);
        if (!length) return heapProblem(at, "的长度前缀不对");
        const std::uint64_t text = at + length->size;
        if (length->value > end - text) return heapProblem(at, "的字串超出堆尾");
        if (length->value != 0 && length->value % 2 == 0) return heapProblem(at, "的字串字节数为偶数");
        if (length->value >= 3) {
            UserStringBlob blob;
            blob.blobOffset = at;
            blob.prefixSize = length->size;
            blob.textOffset = text;
            blob.characterCount = length->value / 2;
            blob.blobSize = length->size + length->value;
            blob.finalByte = static_cast<std::uint8_t>(file[text + length->value - 1]);
            blobs.push_back(blob);
        }
        at = text + length->value;
    }
    return blobs;
}

}  // namespace

UserStringReading readUserStrings(std::string_view file, const PeHeaders& headers) {
    if (headers.directories.size() <= cliHeaderDirectory || headers.directories[cliHeaderDirectory].address == 0)
        return NotAnAssembly{};
    const PeHeaders::Directory cli = headers.directories[cliHeaderDirectory];
    if (cli.size < cli_header::minimumSize) return problem("CLI 头的长度不对");
    const std::optional<std::uint64_t> cliOffset = fileOffsetOfAddress(headers, cli.address, cli_header::minimumSize);
    if (!cliOffset || *cliOffset > file.size() || file.size() - *cliOffset < cli_header::minimumSize)
        return problem("CLI 头不在文件之内");
    const auto cliField = [&](std::uint64_t field) {
        return *readLittleEndian<std::uint32_t>(file, *cliOffset + field);
    };

    UserStringHeap heap;
    heap.flagsField = *cliOffset + cli_header::flags;
    heap.flags = cliField(cli_header::flags);
    heap.strongNameSigned = (heap.flags & cli_header::strongNameSignedFlag) != 0;

    const std::uint32_t metadataSize = cliField(cli_header::metadataSize);
    const std::optional<std::uint64_t> metadataOffset =
        fileOffsetOfAddress(headers, cliField(cli_header::metadataAddress), metadataSize);
    if (metadataSize == 0 || !metadataOffset || *metadataOffset > file.size() ||
        file.size() - *metadataOffset < metadataSize)
        return problem("元数据不在文件之内");
    const std::string_view metadata = file.substr(*metadataOffset, metadataSize);
    if (readLittleEndian<std::uint32_t>(metadata, 0) != metadata_root::signature) return problem("元数据签名不对");
    const std::optional<std::uint32_t> versionLength =
        readLittleEndian<std::uint32_t>(metadata, metadata_root::versionLength);
    // The version string is padded to four bytes, so its field may hold one more than the text.
    if (!versionLength || *versionLength > metadata_root::longestVersion + 1) return problem("元数据版本字串超出范围");
    const std::uint64_t streamCountField = metadata_root::version + *versionLength + 2;
    const std::optional<std::uint16_t> streamCount = readLittleEndian<std::uint16_t>(metadata, streamCountField);
    if (!streamCount) return problem("元数据版本字串超出范围");

    std::optional<std::pair<std::uint32_t, std::uint32_t>> userStrings;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> otherStreams;
    std::uint64_t at = streamCountField + 2;
    for (std::uint32_t k = 0; k < *streamCount; ++k) {
        const auto offset = readLittleEndian<std::uint32_t>(metadata, at);
        const auto size = readLittleEndian<std::uint32_t>(metadata, at + 4);
        if (!offset || !size) return problem("元数据流头超出元数据范围");
        const std::string_view nameArea = metadata.substr(at + 8, metadata_root::longestStreamName);
        const std::size_t nameLength = nameArea.find('\0');
        if (nameLength == std::string_view::npos) return problem("元数据流名称没有结尾");
        const std::uint64_t nameBytes = (nameLength + 4) / 4 * 4;  // the terminator, padded to four bytes
        if (*offset > metadataSize || metadataSize - *offset < *size)
            return problem("第 " + std::to_string(k + 1) + " 个元数据流超出元数据范围");
        if (nameArea.substr(0, nameLength + 1) == userStringStream) {
            if (userStrings) return problem("元数据中有两个 #US 流");
            userStrings.emplace(*offset, *size);
        } else {
            otherStreams.emplace_back(*offset, *size);
        }
        at += 8 + nameBytes;
    }
    if (!userStrings) return heap;

    heap.heapOffset = *metadataOffset + userStrings->first;
    heap.heapSize = userStrings->second;
    // A write in the heap must change no header: not the PE headers, the CLI header, nor the
    // metadata root with its stream headers.
    const auto overlaps = [&](std::uint64_t start, std::uint64_t end) {
        return heap.heapOffset < end && start < heap.heapOffset + heap.heapSize;
    };
    if (overlaps(0, headers.sectionTable + sectionHeaderSize * headers.sections.size()) ||
        overlaps(*cliOffset, *cliOffset + cli_header::minimumSize) || overlaps(*metadataOffset, *metadataOffset + at))
        return problem("#US 流与文件头重叠");
    for (const auto& [offset, size] : otherStreams)
        if (overlaps(*metadataOffset + offset, *metadataOffset + offset + size))
            return problem("#US 流与其他元数据流重叠");
    auto blobs = walkHeap(file, heap.heapOffset, heap.heapSize);
    if (auto* failure = std::get_if<UserStringProblem>(&blobs)) return std::move(*failure);
    heap.blobs = std::move(std::get<std::vector<UserStringBlob>>(blobs));
    return heap;
}

std::u16string userStringText(std::string_view file, const UserStringBlob& blob) {
    std::u16string text(blob.characterCount, u'\0');
    for (std::size_t k = 0; k < blob.characterCount; ++k)
        text[k] = static_cast<char16_t>(loadLittleEndian<std::uint16_t>(file.data() + blob.textOffset + 2 * k));
    return text;
}

std::uint8_t userStringFinalByte(std::u16string_view text) {
    for (const char16_t unit : text) {
        const unsigned low = unit & 0xFFu;
        if (unit > 0xFF || (low >= 0x01 && low <= 0x08) || (low >= 0x0E && low <= 0x1F) || low == 0x27 || low == 0x2D ||
            low == 0x7F)
            return 1;
    }
    return 0;
}

std::optional<std::string> userStringBlobInPlace(std::u16string_view text, std::uint32_t oldBlobSize) {
    const std::uint64_t length = 2 * std::uint64_t{text.size()} + 1;
    if (length > largestCompressed || compressedSize(length) + length > oldBlobSize) return std::nullopt;
    std::string blob;
    blob.reserve(oldBlobSize);
    appendCompressedLength(blob, static_cast<std::uint32_t>(length));
    for (const char16_t unit : text) appendLittleEndian<std::uint16_t>(blob, unit);
    blob.push_back(static_cast<char>(userStringFinalByte(text)));
    blob.resize(oldBlobSize, '\0');
    return blob;
}

std::uint64_t userStringRoom(std::uint32_t oldBlobSize) {
    // For each prefix size, the most characters its values can count that fit behind it.
    std::uint64_t room = 0;
    for (const auto& [prefix, mostCharacters] :
         {std::pair<std::uint64_t, std::uint64_t>{1, 0x7F / 2}, {2, 0x3FFF / 2}, {4, largestCompressed / 2}}) {
        if (oldBlobSize < prefix + 1) break;
        room = std::max(room, 2 * std::min((oldBlobSize - prefix - 1) / 2, mostCharacters));
    }
    return room;
}

const UserStringBlob* userStringBlobAt(const UserStringHeap& heap, std::uint64_t textOffset) {
    const auto found =
        std::lower_bound(heap.blobs.begin(), heap.blobs.end(), textOffset,
                         [](const UserStringBlob& blob, std::uint64_t at) { return blob.textOffset < at; });
    return found != heap.blobs.end() && found->textOffset == textOffset ? &*found : nullptr;
}

std::optional<UserStringBlob> verifyUserStringAt(std::string_view file, std::uint64_t textOffset,
                                                 std::u16string_view original) {
    const std::uint64_t length = 2 * std::uint64_t{original.size()} + 1;
    if (original.empty() || length > largestCompressed || textOffset > file.size() || file.size() - textOffset < length)
        return std::nullopt;
    for (std::uint64_t k = 0; k < original.size(); ++k)
        if (loadLittleEndian<std::uint16_t>(file.data() + textOffset + 2 * k) != original[k]) return std::nullopt;
    // The shortest prefix that ends at the text and gives its length: in a heap the byte in front
    // of a prefix is a final byte (0 or 1), so a longer reading cannot also fit.
    for (const std::uint64_t prefix : {1u, 2u, 4u}) {
        if (textOffset < prefix) break;
        const std::optional<CompressedLength> read = readCompressedLength(file, textOffset - prefix, textOffset);
        if (!read || read->size != prefix || read->value != length) continue;
        UserStringBlob blob;
        blob.blobOffset = textOffset - prefix;
        blob.prefixSize = read->size;
        blob.textOffset = textOffset;
        blob.characterCount = static_cast<std::uint32_t>(original.size());
        blob.blobSize = static_cast<std::uint32_t>(prefix + length);
        blob.finalByte = static_cast<std::uint8_t>(file[textOffset + length - 1]);
        return blob;
    }
    return std::nullopt;
}

std::string flagsWithoutStrongName(const UserStringHeap& heap) {
    return littleEndianBytes<std::uint32_t>(heap.flags & ~cli_header::strongNameSignedFlag);
}

}  // namespace varnel
