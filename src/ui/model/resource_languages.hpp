#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::ui {

// The languages a program's resources carry (Windows language IDs), for the "资源字串" list;
// none when the program cannot be read.
using ResourceLanguageLister = std::function<std::vector<std::uint16_t>(const std::string& programPathUtf8)>;

// The language list's first entries, there for every program: the engine's own choice (the
// language Windows shows an English-US user), and every language at once.
inline constexpr std::array<std::string_view, 2> fixedLanguageItems = {"默认语言", "全部语言"};
inline constexpr int allLanguagesIndex = 1;
inline constexpr int firstFoundLanguageIndex = 2;

// A found language as the list shows it: "2052 中文(简体)"; an ID the table does not name as its
// number alone.
std::string languageItem(std::uint16_t language);

// The lister both windows use: the program file read whole, its resource tree's languages.
std::vector<std::uint16_t> resourceLanguagesOfFile(const std::string& programPathUtf8);

}  // namespace varnel::ui
