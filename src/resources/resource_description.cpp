#include "resources/resource_description.hpp"

#include <optional>
#include <variant>
#include <vector>

#include "format/text_encoding.hpp"
#include "pe/pe_headers.hpp"
#include "platform/little_endian.hpp"
#include "resources/resource_texts.hpp"
#include "resources/resource_tree.hpp"

namespace varnel {
namespace {

std::string utf8Of(const std::u16string& units) {
    std::string bytes;
    for (const char16_t unit : units) appendLittleEndian(bytes, static_cast<std::uint16_t>(unit));
    return utf16ToUtf8(bytes, Utf16Form::LittleEndian);
}

std::string typeText(const ResourceKey& type) {
    if (!type.named) {
        switch (type.id) {
            case resource_type::menu: return "菜单";
            case resource_type::dialog: return "对话框";
            case resource_type::stringTable: return "字串表";
            case resource_type::messageTable: return "消息表";
            case resource_type::version: return "版本信息";
            default: break;
        }
    }
    return "类型 " + resourceKeyText(type);
}

}  // namespace

std::string resourceKeyText(const ResourceKey& key) {
    return key.named ? "“" + utf8Of(key.name) + "”" : std::to_string(key.id);
}

std::map<std::uint64_t, std::string> resourceTextDescriptions(std::string_view file) {
    std::map<std::uint64_t, std::string> descriptions;
    const std::optional<PeHeaders> headers = readPeHeaders(file);
    if (!headers) return descriptions;
    const ResourceTreeRead read = readResourceTree(file, *headers);
    const auto* tree = std::get_if<ResourceTree>(&read);
    if (!tree) return descriptions;
    for (const ResourceEntry& entry : tree->entries) {
        const std::optional<std::vector<ResourceText>> texts =
            resourceTexts(entry.type, entry.name, file.substr(entry.fileOffset, entry.size));
        if (!texts) continue;
        const std::string resource = resourceDescription(entry);
        for (const ResourceText& text : *texts)
            descriptions.emplace(entry.fileOffset + text.offset, resource + "，项 " + text.item);
    }
    return descriptions;
}

std::string resourceDescription(const ResourceEntry& entry) {
    return typeText(entry.type) + " " + resourceKeyText(entry.name) + "，语言 " + std::to_string(entry.language);
}

}  // namespace varnel
