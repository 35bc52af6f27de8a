#include "resources/resource_languages.hpp"

#include <algorithm>
#include <variant>

#include "pe/pe_headers.hpp"
#include "resources/resource_tree.hpp"

namespace varnel {
namespace {

constexpr std::uint16_t englishUnitedStates = 0x0409;
constexpr std::uint16_t primaryEnglish = 0x09;
constexpr std::uint16_t primaryNeutral = 0x00;

constexpr std::uint16_t primaryLanguage(std::uint16_t language) { return language & 0x3FF; }

// Lower is preferred.
int preference(std::uint16_t language) {
    if (language == englishUnitedStates) return 0;
    if (primaryLanguage(language) == primaryEnglish) return 1;
    if (primaryLanguage(language) == primaryNeutral) return 2;
    return 3;
}

bool sameResource(const ResourceEntry& a, const ResourceEntry& b) { return a.type == b.type && a.name == b.name; }

}  // namespace

std::vector<std::uint16_t> resourceLanguages(std::span<const ResourceEntry> entries) {
    std::vector<std::uint16_t> languages;
    for (const ResourceEntry& entry : entries)
        if (std::find(languages.begin(), languages.end(), entry.language) == languages.end())
            languages.push_back(entry.language);
    return languages;
}

std::vector<std::uint16_t> programResourceLanguages(std::string_view file) {
    const std::optional<PeHeaders> headers = readPeHeaders(file);
    if (!headers) return {};
    const ResourceTreeRead read = readResourceTree(file, *headers);
    const auto* tree = std::get_if<ResourceTree>(&read);
    return tree ? resourceLanguages(tree->entries) : std::vector<std::uint16_t>();
}

std::vector<std::size_t> chosenResources(std::span<const ResourceEntry> entries, const LanguageChoice& choice) {
    std::vector<std::size_t> chosen;
    if (choice.allLanguages || choice.language) {
        for (std::size_t k = 0; k < entries.size(); ++k)
            if (choice.allLanguages || entries[k].language == *choice.language) chosen.push_back(k);
        return chosen;
    }
    // The tree keeps the languages of one resource together, under its type and name.
    for (std::size_t first = 0; first < entries.size();) {
        std::size_t end = first + 1;
        while (end < entries.size() && sameResource(entries[end], entries[first])) ++end;
        std::size_t best = first;
        for (std::size_t k = first + 1; k < end; ++k)
            if (preference(entries[k].language) < preference(entries[best].language)) best = k;
        chosen.push_back(best);
        first = end;
    }
    return chosen;
}

}  // namespace varnel
