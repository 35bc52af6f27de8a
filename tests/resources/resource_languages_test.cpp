#include <gtest/gtest.h>

#include <vector>

#include "resources/resource_languages.hpp"

namespace varnel {
namespace {

ResourceEntry resource(std::uint16_t type, std::uint16_t name, std::uint16_t language) {
    ResourceEntry entry;
    entry.type.id = type;
    entry.name.id = name;
    entry.language = language;
    return entry;
}

TEST(ResourceLanguages, EachResourceGivesTheLanguageAnEnglishUsUserSees) {
    const std::vector<ResourceEntry> entries = {
        resource(4, 1, 0x0407), resource(4, 1, 0x0409), resource(4, 1, 0x0804),  // US English
        resource(4, 2, 0x0804), resource(4, 2, 0x0809), resource(4, 2, 0x0000),  // British English
        resource(5, 1, 0x0804), resource(5, 1, 0x0000),                          // neutral
        resource(6, 1, 0x0804), resource(6, 1, 0x0407),                          // the first
    };
    EXPECT_EQ(chosenResources(entries, {}), (std::vector<std::size_t>{1, 4, 7, 8}));
    EXPECT_EQ(chosenResources(entries, {.language = 0x0804, .allLanguages = false}),
              (std::vector<std::size_t>{2, 3, 6, 8}));
    EXPECT_EQ(chosenResources(entries, {.language = 0x0411, .allLanguages = false}), std::vector<std::size_t>{});
    EXPECT_EQ(chosenResources(entries, {.language = std::nullopt, .allLanguages = true}).size(), entries.size());
    EXPECT_EQ(resourceLanguages(entries), (std::vector<std::uint16_t>{0x0407, 0x0409, 0x0804, 0x0809, 0x0000}));
}

}  // namespace
}  // namespace varnel
