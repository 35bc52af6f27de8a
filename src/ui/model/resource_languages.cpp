#include "ui/model/resource_languages.hpp"

#include <algorithm>
#include <iterator>
#include <new>
#include <optional>
#include <utility>

#include "platform/files.hpp"
#include "resources/resource_languages.hpp"

namespace varnel::ui {
namespace {

// The languages programs are commonly translated into, by ID, in ascending order.
constexpr std::pair<std::uint16_t, std::string_view> languageNames[] = {
    {0, "中性"},
    {1025, "阿拉伯语(沙特阿拉伯)"},
    {1026, "保加利亚语"},
    {1027, "加泰罗尼亚语"},
    {1028, "中文(繁体)"},
    {1029, "捷克语"},
    {1030, "丹麦语"},
    {1031, "德语(德国)"},
    {1032, "希腊语"},
    {1033, "英语(美国)"},
    {1034, "西班牙语(传统)"},
    {1035, "芬兰语"},
    {1036, "法语(法国)"},
    {1037, "希伯来语"},
    {1038, "匈牙利语"},
    {1039, "冰岛语"},
    {1040, "意大利语(意大利)"},
    {1041, "日语"},
    {1042, "韩语"},
    {1043, "荷兰语(荷兰)"},
    {1044, "挪威语(博克马尔)"},
    {1045, "波兰语"},
    {1046, "葡萄牙语(巴西)"},
    {1047, "罗曼什语"},
    {1048, "罗马尼亚语"},
    {1049, "俄语"},
    {1050, "克罗地亚语"},
    {1051, "斯洛伐克语"},
    {1052, "阿尔巴尼亚语"},
    {1053, "瑞典语"},
    {1054, "泰语"},
    {1055, "土耳其语"},
    {1056, "乌尔都语"},
    {1057, "印度尼西亚语"},
    {1058, "乌克兰语"},
    {1059, "白俄罗斯语"},
    {1060, "斯洛文尼亚语"},
    {1061, "爱沙尼亚语"},
    {1062, "拉脱维亚语"},
    {1063, "立陶宛语"},
    {1065, "波斯语"},
    {1066, "越南语"},
    {1067, "亚美尼亚语"},
    {1069, "巴斯克语"},
    {1071, "马其顿语"},
    {1079, "格鲁吉亚语"},
    {1080, "法罗语"},
    {1081, "印地语"},
    {1082, "马耳他语"},
    {1086, "马来语"},
    {1087, "哈萨克语"},
    {1088, "吉尔吉斯语"},
    {1089, "斯瓦希里语"},
    {1093, "孟加拉语"},
    {1097, "泰米尔语"},
    {1098, "泰卢固语"},
    {1104, "蒙古语"},
    {1106, "威尔士语"},
    {1110, "加利西亚语"},
    {1115, "僧伽罗语"},
    {1150, "布列塔尼语"},
    {1154, "奥克语"},
    {1167, "世界语"},
    {1168, "瓦隆语"},
    {2049, "阿拉伯语(伊拉克)"},
    {2052, "中文(简体)"},
    {2055, "德语(瑞士)"},
    {2057, "英语(英国)"},
    {2058, "西班牙语(墨西哥)"},
    {2060, "法语(比利时)"},
    {2064, "意大利语(瑞士)"},
    {2067, "荷兰语(比利时)"},
    {2068, "挪威语(尼诺斯克)"},
    {2070, "葡萄牙语(葡萄牙)"},
    {2074, "塞尔维亚语(拉丁)"},
    {2108, "爱尔兰语"},
    {3076, "中文(香港)"},
    {3079, "德语(奥地利)"},
    {3081, "英语(澳大利亚)"},
    {3082, "西班牙语(西班牙)"},
    {3084, "法语(加拿大)"},
    {3098, "塞尔维亚语(西里尔)"},
    {4100, "中文(新加坡)"},
    {4105, "英语(加拿大)"},
    {4108, "法语(瑞士)"},
    {5124, "中文(澳门)"},
    {5129, "英语(新西兰)"},
    {6153, "英语(爱尔兰)"},
};

static_assert(std::is_sorted(std::begin(languageNames), std::end(languageNames),
                             [](const auto& a, const auto& b) { return a.first < b.first; }),
              "looked up by binary search");

}  // namespace

std::string languageItem(std::uint16_t language) {
    std::string item = std::to_string(language);
    const auto named = std::lower_bound(std::begin(languageNames), std::end(languageNames), language,
                                        [](const auto& entry, std::uint16_t id) { return entry.first < id; });
    if (named != std::end(languageNames) && named->first == language) item.append(" ").append(named->second);
    return item;
}

std::vector<std::uint16_t> resourceLanguagesOfFile(const std::string& programPathUtf8) {
    try {
        const std::optional<LoadedFile> file = LoadedFile::open(pathFromUtf8(programPathUtf8));
        return file ? programResourceLanguages(file->bytes()) : std::vector<std::uint16_t>();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace varnel::ui
