#include "resources/resource_tree.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "platform/little_endian.hpp"

namespace varnel {
namespace {

// IMAGE_RESOURCE_DIRECTORY and its entries.
constexpr std::uint64_t tableHeaderSize = 16;
constexpr std::uint64_t tableEntrySize = 8;
constexpr std::uint64_t dataEntrySize = 16;
constexpr std::uint64_t namedCountField = 12;
constexpr std::uint64_t idCountField = 14;
constexpr std::uint32_t highBit = 0x80000000;  // a name (first field) or a subdirectory (second)
constexpr int levels = 3;                      // type, name, language
constexpr std::uint64_t dataAlignment = 8;

const char* levelName(int level) {
    switch (level) {
        case 1: return "类型";
        case 2: return "名称";
        default: return "语言";
    }
}

// One pass over the tables, depth first, in the order the entries are stored.
class TreeReader {
public:
    TreeReader(std::string_view file, const PeHeaders& headers, std::string_view directory)
        : file_(file), headers_(headers), directory_(directory), entriesLeft_(directory.size() / tableEntrySize) {}

    std::optional<ResourceTree> read() {
        ResourceTree tree;
        if (directory_.size() < tableHeaderSize) {
            fail("根目录表不完整。");
            return std::nullopt;
        }
        tree.attributes.characteristics = *readLittleEndian<std::uint32_t>(directory_, 0);
        tree.attributes.timeDateStamp = *readLittleEndian<std::uint32_t>(directory_, 4);
        tree.attributes.majorVersion = *readLittleEndian<std::uint16_t>(directory_, 8);
        tree.attributes.minorVersion = *readLittleEndian<std::uint16_t>(directory_, 10);
        ResourceEntry path;
        if (!table(0, 1, path)) return std::nullopt;
        tree.entries = std::move(entries_);
        return tree;
    }

    const std::string& problem() const { return problem_; }

private:
    bool fail(std::string detail) {
        problem_ = "资源目录损坏：" + std::move(detail);
        return false;
    }

    std::optional<std::uint32_t> field(std::uint64_t at) const {
        return readLittleEndian<std::uint32_t>(directory_, at);
    }

    bool table(std::uint64_t at, int level, ResourceEntry& path) {
        if (at > directory_.size() || directory_.size() - at < tableHeaderSize)
            return fail(std::string(levelName(level)) + "目录表（偏移 " + hexNumber(at) + "）超出资源节。");
        const std::uint64_t count = std::uint64_t{*readLittleEndian<std::uint16_t>(directory_, at + namedCountField)} +
                                    *readLittleEndian<std::uint16_t>(directory_, at + idCountField);
        // Every entry of a sound tree has bytes of its own: more than the section holds means
        // tables that overlap or are shared, which could otherwise multiply the work.
        if (count > (directory_.size() - at - tableHeaderSize) / tableEntrySize || count > entriesLeft_)
            return fail(std::string(levelName(level)) + "目录表（偏移 " + hexNumber(at) + "）的 " +
                        std::to_string(count) + " 个项超出资源节。");
        entriesLeft_ -= count;
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint64_t entry = at + tableHeaderSize + k * tableEntrySize;
            const std::uint32_t nameField = *field(entry);
            const std::uint32_t offsetField = *field(entry + 4);
            ResourceKey key;
            if (!readKey(nameField, level, key)) return false;
            switch (level) {
                case 1: path.type = std::move(key); break;
                case 2: path.name = std::move(key); break;
                default: path.language = key.id; break;
            }
            const bool subdirectory = (offsetField & highBit) != 0;
            if (subdirectory != (level < levels))
                return fail(subdirectory ? "语言项（偏移 " + hexNumber(entry) + "）指向子目录，而非资源数据。"
                                         : std::string(levelName(level)) + "项（偏移 " + hexNumber(entry) +
                                               "）直接指向资源数据，缺少下一层目录。");
            if (subdirectory ? !table(offsetField & ~highBit, level + 1, path) : !data(offsetField, path)) return false;
        }
        return true;
    }

    bool readKey(std::uint32_t nameField, int level, ResourceKey& key) {
        if ((nameField & highBit) == 0) {
            if (nameField > 0xFFFF)
                return fail(std::string(levelName(level)) + "项的编号 " + hexNumber(nameField) + " 超过 0xFFFF。");
            key.id = static_cast<std::uint16_t>(nameField);
            return true;
        }
        if (level == levels) return fail("语言项是名称而非编号。");
        const std::uint64_t at = nameField & ~highBit;
        const std::optional<std::uint16_t> length = readLittleEndian<std::uint16_t>(directory_, at);
        if (!length || directory_.size() - at - 2 < std::uint64_t{*length} * 2)
            return fail(std::string(levelName(level)) + "项的名称字串（偏移 " + hexNumber(at) + "）超出资源节。");
        key.named = true;
        key.name.resize(*length);
        const char* units = directory_.data() + at + 2;
        for (std::size_t k = 0; k < *length; ++k)
            key.name[k] = static_cast<char16_t>(loadLittleEndian<std::uint16_t>(units + 2 * k));
        return true;
    }

    bool data(std::uint64_t at, ResourceEntry& path) {
        if (at > directory_.size() || directory_.size() - at < dataEntrySize)
            return fail("数据项（偏移 " + hexNumber(at) + "）超出资源节。");
        path.dataRva = *field(at);
        path.size = *field(at + 4);
        path.codePage = *field(at + 8);
        const std::optional<std::uint64_t> offset = fileOffsetOfAddress(headers_, path.dataRva, path.size);
        if (!offset || *offset > file_.size() || file_.size() - *offset < path.size)
            return fail("资源数据（RVA " + hexNumber(path.dataRva) + "，" + std::to_string(path.size) +
                        " 字节）不在文件之内。");
        path.fileOffset = *offset;
        entries_.push_back(path);
        return true;
    }

    std::string_view file_;
    const PeHeaders& headers_;
    std::string_view directory_;  // from the root table to the end of its section's data
    std::uint64_t entriesLeft_;
    std::vector<ResourceEntry> entries_;
    std::string problem_;
};

}  // namespace

ResourceTreeRead readResourceTree(std::string_view file, const PeHeaders& headers) {
    if (headers.directories.size() <= resourceDirectory) return NoResourceDirectory{};
    const PeHeaders::Directory& entry = headers.directories[resourceDirectory];
    if (entry.address == 0 || entry.size == 0) return NoResourceDirectory{};

    // The section whose data in the file holds the root table, by the loader's mapping.
    std::string_view directory;
    bool found = false;
    for (const PeHeaders::Section& section : headers.sections) {
        const std::uint64_t loaded = std::min<std::uint64_t>(loadedSize(section), section.sizeOfRawData);
        if (entry.address < section.virtualAddress || entry.address - section.virtualAddress >= loaded) continue;
        const std::uint64_t start = std::uint64_t{section.pointerToRawData} + (entry.address - section.virtualAddress);
        const std::uint64_t end =
            std::min<std::uint64_t>(std::uint64_t{section.pointerToRawData} + loaded, file.size());
        if (start < end) directory = file.substr(start, end - start);
        found = true;
        break;
    }
    if (!found)
        return ResourceTreeProblem{"资源目录损坏：资源目录的地址 " + hexNumber(entry.address) + " 不在任何节之内。"};

    TreeReader reader(file, headers, directory);
    if (std::optional<ResourceTree> tree = reader.read()) return std::move(*tree);
    return ResourceTreeProblem{reader.problem()};
}

std::vector<ResourceData> resourcesWithBytes(std::string_view file, const ResourceTree& tree) {
    std::vector<ResourceData> resources;
    resources.reserve(tree.entries.size());
    for (const ResourceEntry& entry : tree.entries)
        resources.push_back({entry, std::string(file.substr(entry.fileOffset, entry.size))});
    return resources;
}

bool resourceKeyBefore(const ResourceKey& a, const ResourceKey& b) {
    if (a.named != b.named) return a.named;
    return a.named ? a.name < b.name : a.id < b.id;
}

namespace {

std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Where everything of a new tree goes, worked out once for its size and for its bytes.
struct TreeLayout {
    std::vector<std::size_t> order;  // the resources in the tree's order
    // Runs of `order`: each type's resources, and each name's (across all types).
    std::vector<std::size_t> typeStarts;            // one more than there are types
    std::vector<std::size_t> nameStarts;            // one more than there are names
    std::vector<std::size_t> typeNames;             // each type's first name, one more than there are types
    std::map<std::u16string, std::uint64_t> names;  // each name string once, at its offset
    std::uint64_t typeTables = 0;
    std::uint64_t nameTables = 0;
    std::uint64_t dataEntries = 0;
    std::uint64_t size = 0;
};

TreeLayout layOut(const std::vector<ResourceData>& resources) {
    TreeLayout layout;
    layout.order.resize(resources.size());
    for (std::size_t k = 0; k < resources.size(); ++k) layout.order[k] = k;
    std::stable_sort(layout.order.begin(), layout.order.end(), [&](std::size_t a, std::size_t b) {
        const ResourceEntry& x = resources[a].entry;
        const ResourceEntry& y = resources[b].entry;
        if (resourceKeyBefore(x.type, y.type)) return true;
        if (resourceKeyBefore(y.type, x.type)) return false;
        if (resourceKeyBefore(x.name, y.name)) return true;
        if (resourceKeyBefore(y.name, x.name)) return false;
        return x.language < y.language;
    });
    for (std::size_t k = 0; k < layout.order.size(); ++k) {
        const ResourceEntry& entry = resources[layout.order[k]].entry;
        const ResourceEntry* previous = k == 0 ? nullptr : &resources[layout.order[k - 1]].entry;
        const bool newType = !previous || !(previous->type == entry.type);
        if (newType) {
            layout.typeStarts.push_back(k);
            layout.typeNames.push_back(layout.nameStarts.size());
        }
        if (newType || !(previous->name == entry.name)) layout.nameStarts.push_back(k);
    }
    layout.typeStarts.push_back(layout.order.size());
    layout.typeNames.push_back(layout.nameStarts.size());
    layout.nameStarts.push_back(layout.order.size());

    const std::uint64_t types = layout.typeStarts.size() - 1;
    const std::uint64_t names = layout.nameStarts.size() - 1;
    layout.typeTables = tableHeaderSize + tableEntrySize * types;
    layout.nameTables = layout.typeTables + tableHeaderSize * types + tableEntrySize * names;
    std::uint64_t at = layout.nameTables + tableHeaderSize * names + tableEntrySize * resources.size();
    const auto addName = [&](const ResourceKey& key) {
        if (key.named && layout.names.emplace(key.name, at).second) at += 2 + 2 * std::uint64_t{key.name.size()};
    };
    for (std::size_t t = 0; t < types; ++t) {
        addName(resources[layout.order[layout.typeStarts[t]]].entry.type);
        for (std::size_t n = layout.typeNames[t]; n < layout.typeNames[t + 1]; ++n)
            addName(resources[layout.order[layout.nameStarts[n]]].entry.name);
    }
    layout.dataEntries = alignUp(at, dataAlignment);
    at = layout.dataEntries + dataEntrySize * resources.size();
    for (const std::size_t k : layout.order) at = alignUp(at, dataAlignment) + resources[k].bytes.size();
    layout.size = at;
    return layout;
}

}  // namespace

std::uint64_t serializedResourceTreeSize(const std::vector<ResourceData>& resources) { return layOut(resources).size; }

std::string serializeResourceTree(const ResourceDirectoryAttributes& attributes,
                                  const std::vector<ResourceData>& resources, std::uint32_t sectionRva) {
    const TreeLayout layout = layOut(resources);
    std::string out(layout.size, '\0');
    const auto put32 = [&](std::uint64_t at, std::uint32_t value) { storeLittleEndian(out.data() + at, value); };
    const auto put16 = [&](std::uint64_t at, std::uint16_t value) { storeLittleEndian(out.data() + at, value); };
    const auto header = [&](std::uint64_t at, std::uint16_t named, std::uint16_t ids) {
        put32(at, attributes.characteristics);
        put32(at + 4, attributes.timeDateStamp);
        put16(at + 8, attributes.majorVersion);
        put16(at + 10, attributes.minorVersion);
        put16(at + namedCountField, named);
        put16(at + idCountField, ids);
    };
    const auto keyField = [&](const ResourceKey& key) {
        return key.named ? highBit | static_cast<std::uint32_t>(layout.names.at(key.name)) : std::uint32_t{key.id};
    };
    // A table over `count` children; `child(k)` gives each one's key and second field.
    const auto table = [&](std::uint64_t at, std::size_t count, auto child) {
        std::uint16_t named = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const auto [key, target] = child(k);
            named = static_cast<std::uint16_t>(named + (key->named ? 1 : 0));
            put32(at + tableHeaderSize + tableEntrySize * k, keyField(*key));
            put32(at + tableHeaderSize + tableEntrySize * k + 4, target);
        }
        header(at, named, static_cast<std::uint16_t>(count - named));
    };
    const auto entryOf = [&](std::size_t position) -> const ResourceEntry& {
        return resources[layout.order[position]].entry;
    };

    const std::size_t types = layout.typeStarts.size() - 1;
    std::uint64_t typeTable = layout.typeTables;
    std::uint64_t nameTable = layout.nameTables;
    std::vector<std::uint64_t> typeTableAt(types);
    std::vector<std::uint64_t> nameTableAt(layout.nameStarts.size() - 1);
    for (std::size_t t = 0; t < types; ++t) {
        typeTableAt[t] = typeTable;
        typeTable += tableHeaderSize + tableEntrySize * (layout.typeNames[t + 1] - layout.typeNames[t]);
    }
    for (std::size_t n = 0; n + 1 < layout.nameStarts.size(); ++n) {
        nameTableAt[n] = nameTable;
        nameTable += tableHeaderSize + tableEntrySize * (layout.nameStarts[n + 1] - layout.nameStarts[n]);
    }

    table(0, types, [&](std::size_t t) {
        return std::pair{&entryOf(layout.typeStarts[t]).type, highBit | static_cast<std::uint32_t>(typeTableAt[t])};
    });
    for (std::size_t t = 0; t < types; ++t) {
        const std::size_t first = layout.typeNames[t];
        table(typeTableAt[t], layout.typeNames[t + 1] - first, [&](std::size_t k) {
            return std::pair{&entryOf(layout.nameStarts[first + k]).name,
                             highBit | static_cast<std::uint32_t>(nameTableAt[first + k])};
        });
    }
    // Languages are IDs; ResourceKey stands in for them so that one table writer serves all.
    ResourceKey language;
    for (std::size_t n = 0; n + 1 < layout.nameStarts.size(); ++n) {
        const std::size_t first = layout.nameStarts[n];
        table(nameTableAt[n], layout.nameStarts[n + 1] - first, [&](std::size_t k) {
            language.id = entryOf(first + k).language;
            return std::pair{&language, static_cast<std::uint32_t>(layout.dataEntries + dataEntrySize * (first + k))};
        });
    }
    for (const auto& [name, at] : layout.names) {
        put16(at, static_cast<std::uint16_t>(name.size()));
        for (std::size_t k = 0; k < name.size(); ++k) put16(at + 2 + 2 * k, static_cast<std::uint16_t>(name[k]));
    }
    std::uint64_t at = layout.dataEntries + dataEntrySize * resources.size();
    for (std::size_t position = 0; position < layout.order.size(); ++position) {
        const ResourceData& resource = resources[layout.order[position]];
        at = alignUp(at, dataAlignment);
        const std::uint64_t entry = layout.dataEntries + dataEntrySize * position;
        put32(entry, static_cast<std::uint32_t>(sectionRva + at));
        put32(entry + 4, static_cast<std::uint32_t>(resource.bytes.size()));
        put32(entry + 8, resource.entry.codePage);
        out.replace(at, resource.bytes.size(), resource.bytes);
        at += resource.bytes.size();
    }
    return out;
}

void putUnderLanguage(std::vector<ResourceData>& resources, ResourceData resource, std::uint16_t language) {
    resource.entry.language = language;
    const ResourceEntry& key = resource.entry;
    for (ResourceData& existing : resources) {
        if (existing.entry.type == key.type && existing.entry.name == key.name && existing.entry.language == language) {
            existing = std::move(resource);
            return;
        }
    }
    // Among the resources that `matches` holds for: in front of the first that `after` holds for,
    // else behind the last of them; none when there are none.
    const auto placeAmong = [&](auto matches, auto after) -> std::optional<std::size_t> {
        std::optional<std::size_t> behindLast;
        for (std::size_t k = 0; k < resources.size(); ++k) {
            if (!matches(resources[k].entry)) continue;
            if (after(resources[k].entry)) return k;
            behindLast = k + 1;
        }
        return behindLast;
    };
    std::optional<std::size_t> at =
        placeAmong([&](const ResourceEntry& e) { return e.type == key.type && e.name == key.name; },
                   [&](const ResourceEntry& e) { return e.language > language; });
    if (!at)
        at = placeAmong([&](const ResourceEntry& e) { return e.type == key.type; },
                        [&](const ResourceEntry& e) { return resourceKeyBefore(key.name, e.name); });
    if (!at)
        at = placeAmong([](const ResourceEntry&) { return true; },
                        [&](const ResourceEntry& e) { return resourceKeyBefore(key.type, e.type); });
    resources.insert(resources.begin() + static_cast<std::ptrdiff_t>(at.value_or(0)), std::move(resource));
}

}  // namespace varnel
