#include "resources/resource_description.hpp"

#include "format/text_encoding.hpp"
#include "platform/little_endian.hpp"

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

std::string resourceDescription(const ResourceEntry& entry) {
    return typeText(entry.type) + " " + resourceKeyText(entry.name) + "，语言 " + std::to_string(entry.language);
}

}  // namespace varnel
