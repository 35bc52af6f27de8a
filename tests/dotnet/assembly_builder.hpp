#pragma once

// A small .NET assembly, byte by byte: a PE32 file with one section that holds the CLI header,
// the metadata root (version "v4.0.30319"), two stream headers ("#~", empty, and "#US") and the
// #US heap the test gives. The offsets of each part are kept for tests that spoil them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dotnet/user_strings.hpp"
#include "extraction/pe_builder.hpp"

namespace varnel::testing {

struct BuiltAssembly {
    std::string bytes;
    std::size_t cliHeader = 0;  // file offsets
    std::size_t metadata = 0;
    std::size_t streamHeaders = 0;  // the first stream header ("#~")
    std::size_t userStringHeader = 0;
    std::size_t heap = 0;
};

// One blob: the length prefix in its shortest form, the UTF-16LE characters, the final byte.
inline std::string userStringBlob(std::u16string_view text) {
    std::string blob;
    const std::uint32_t length = static_cast<std::uint32_t>(2 * text.size() + 1);
    if (length < 0x80) {
        blob.push_back(static_cast<char>(length));
    } else if (length < 0x4000) {
        blob.push_back(static_cast<char>(0x80 | length >> 8));
        blob.push_back(static_cast<char>(length & 0xFF));
    } else {
        for (int shift : {24, 16, 8, 0})
            blob.push_back(static_cast<char>((shift == 24 ? 0xC0 : 0) | (length >> shift & 0xFF)));
    }
    for (char16_t unit : text) blob += littleEndianBytes<std::uint16_t>(unit);
    blob.push_back(static_cast<char>(userStringFinalByte(text)));
    return blob;
}

// A heap as a compiler writes it: the empty blob first, the strings, zeros up to four bytes.
inline std::string userStringHeap(const std::vector<std::u16string>& texts) {
    std::string heap(1, '\0');
    for (const std::u16string& text : texts) heap += userStringBlob(text);
    heap.resize((heap.size() + 3) / 4 * 4, '\0');
    return heap;
}

inline BuiltAssembly buildAssembly(std::string_view heap, std::uint32_t cliFlags = 0) {
    constexpr std::uint32_t sectionAddress = 0x2000;
    constexpr std::size_t sectionStart = 0x200;
    const std::string version("v4.0.30319\0\0", 12);

    BuiltAssembly built;
    built.cliHeader = sectionStart;
    built.metadata = built.cliHeader + cli_header::minimumSize;
    built.streamHeaders = built.metadata + metadata_root::version + version.size() + 4;
    built.userStringHeader = built.streamHeaders + 12;
    const std::size_t tables = built.userStringHeader + 12;  // the "#~" stream: four zero bytes
    built.heap = tables + 4;
    const std::size_t metadataSize = built.heap + heap.size() - built.metadata;
    const auto size = static_cast<std::uint32_t>(built.heap + heap.size() - sectionStart);

    Pe32Builder pe(0x400000, {{size, sectionAddress, size, static_cast<std::uint32_t>(sectionStart)}},
                   built.heap + heap.size());
    constexpr std::size_t optional = peHeaderOffset + file_header::optionalHeader;
    pe.putUint32(optional + optional_header::numberOfRvaAndSizes32, data_directory::limit);
    const std::size_t cliEntry =
        optional + optional_header::dataDirectories32 + data_directory::entrySize * cliHeaderDirectory;
    pe.putUint32(cliEntry, sectionAddress).putUint32(cliEntry + data_directory::size, cli_header::minimumSize);

    const auto relative = [&](std::size_t offset) { return static_cast<std::uint32_t>(offset - built.metadata); };
    pe.putUint32(built.cliHeader, cli_header::minimumSize)
        .putUint32(built.cliHeader + cli_header::metadataAddress, sectionAddress + cli_header::minimumSize)
        .putUint32(built.cliHeader + cli_header::metadataSize, static_cast<std::uint32_t>(metadataSize))
        .putUint32(built.cliHeader + cli_header::flags, cliFlags)
        .putUint32(built.metadata, metadata_root::signature)
        .putUint16(built.metadata + 4, 1)
        .putUint16(built.metadata + 6, 1)
        .putUint32(built.metadata + metadata_root::versionLength, static_cast<std::uint32_t>(version.size()))
        .put(built.metadata + metadata_root::version, version)
        .putUint16(built.streamHeaders - 2, 2)
        .putUint32(built.streamHeaders, relative(tables))
        .putUint32(built.streamHeaders + 4, 4)
        .put(built.streamHeaders + 8, std::string_view("#~\0\0", 4))
        .putUint32(built.userStringHeader, relative(built.heap))
        .putUint32(built.userStringHeader + 4, static_cast<std::uint32_t>(heap.size()))
        .put(built.userStringHeader + 8, std::string_view("#US\0", 4))
        .put(built.heap, heap);
    built.bytes = pe.bytes();
    return built;
}

}  // namespace varnel::testing
