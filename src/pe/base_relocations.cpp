#include "pe/base_relocations.hpp"

#include <algorithm>

#include "platform/little_endian.hpp"

namespace varnel {
namespace {

constexpr std::uint64_t blockHeaderBytes = 8;
constexpr unsigned typeAbsolute = 0;  // padding to keep blocks 4-byte aligned
constexpr unsigned typeHighLow = 3;
constexpr unsigned typeHighAdjust = 4;  // takes the next entry as its parameter
constexpr unsigned typeDir64 = 10;

void sortUnique(std::vector<std::uint32_t>& places) {
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
}

}  // namespace

std::variant<BaseRelocations, std::string> readBaseRelocations(std::string_view file, const PeHeaders& headers) {
    BaseRelocations relocations;
    if (headers.directories.size() <= baseRelocationDirectory) return relocations;
    const PeHeaders::Directory directory = headers.directories[baseRelocationDirectory];
    if (directory.size == 0) return relocations;
    relocations.present = true;
    const std::optional<std::uint64_t> start = fileOffsetOfAddress(headers, directory.address, directory.size);
    if (!start) return std::string("基址重定位表不在任何节的文件数据之内。");
    const std::string_view table = file.substr(*start, directory.size);

    std::uint64_t at = 0;
    for (std::size_t block = 1; at < table.size(); ++block) {
        const std::string where = "基址重定位表的第 " + std::to_string(block) + " 块";
        if (table.size() - at < blockHeaderBytes) return where + "的块头不完整。";
        const std::uint32_t page = *readLittleEndian<std::uint32_t>(table, at);
        const std::uint32_t blockSize = *readLittleEndian<std::uint32_t>(table, at + 4);
        if (blockSize < blockHeaderBytes || blockSize % 2 != 0 || blockSize > table.size() - at)
            return where + "的大小（" + std::to_string(blockSize) + " 字节）不对。";
        const std::uint64_t end = at + blockSize;
        for (std::uint64_t entry = at + blockHeaderBytes; entry < end; entry += 2) {
            const std::uint16_t value = *readLittleEndian<std::uint16_t>(table, entry);
            const unsigned type = value >> 12u;
            const std::uint64_t place = std::uint64_t{page} + (value & 0xFFFu);
            if (type == typeAbsolute) continue;
            if (type == typeHighAdjust) {
                if (entry + 2 >= end) return where + "的 HIGHADJ 项缺少其参数。";
                entry += 2;
                continue;
            }
            const std::uint64_t width = type == typeDir64 ? 8 : 4;
            if (type != typeHighLow && type != typeDir64) continue;  // not a whole address
            if (place + width > headers.sizeOfImage) return where + "调整的位置超出映像（SizeOfImage）。";
            (type == typeHighLow ? relocations.highLow : relocations.dir64)
                .push_back(static_cast<std::uint32_t>(place));
        }
        at = end;
    }
    sortUnique(relocations.highLow);
    sortUnique(relocations.dir64);
    return relocations;
}

}  // namespace varnel
