// The text readers and the rebuild of one resource on arbitrary bytes. The first byte chooses the
// type (string table, menu, dialog, version, message table, or another), the second how many
// units each text grows by, the next two the name's ID; the rest is the resource.
//
// Invariants: no read outside the resource; every listed text lies inside it; an accepted
// resource rebuilt without replacements is the input byte for byte; rebuilt with every text
// longer, it is read again with the same items and exactly those texts.

#include <cstdint>
#include <map>
#include <string>

#include "fuzz_support.hpp"
#include "resources/resource_texts.hpp"

namespace {

using namespace varnel;

constexpr std::uint16_t types[] = {resource_type::stringTable, resource_type::menu,         resource_type::dialog,
                                   resource_type::version,     resource_type::messageTable, 24};

// Below this size no length field can overflow when every text grows by a few units.
constexpr std::size_t roomForGrowth = 16384;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const ResourceKey type{false, types[input.byte() % std::size(types)], {}};
    const std::size_t growth = 1 + input.byte() % 4;
    const ResourceKey name{false, input.uint16(), {}};
    // A copy of its own, so that the sanitizer sees any read past the resource.
    const std::string resource(input.rest());

    const auto texts = resourceTexts(type, name, resource);
    if (!texts) return 0;
    for (const ResourceText& t : *texts) {
        FUZZ_CHECK(t.byteLength > 0 && t.offset <= resource.size() && t.byteLength <= resource.size() - t.offset);
        FUZZ_CHECK(!t.utf16 || t.byteLength % 2 == 0);
    }
    const auto same = rebuildResource(type, name, resource, {});
    FUZZ_CHECK(same && *same == resource);

    std::map<std::uint32_t, std::string> replacements;
    for (const ResourceText& t : *texts) {
        std::string longer = resource.substr(t.offset, t.byteLength);
        for (std::size_t k = 0; k < growth; ++k) longer += t.utf16 ? std::string("\x11\x8B", 2) : std::string("x");
        replacements[t.offset] = longer;
    }
    const auto rebuilt = rebuildResource(type, name, resource, replacements);
    if (resource.size() >= roomForGrowth && !rebuilt) return 0;
    FUZZ_CHECK(rebuilt.has_value());
    const auto again = resourceTexts(type, name, *rebuilt);
    FUZZ_CHECK(again && again->size() == texts->size());
    for (std::size_t k = 0; k < texts->size(); ++k) {
        const ResourceText& t = (*again)[k];
        FUZZ_CHECK(t.item == (*texts)[k].item && t.utf16 == (*texts)[k].utf16);
        FUZZ_CHECK(rebuilt->substr(t.offset, t.byteLength) == replacements.at((*texts)[k].offset));
    }
    return 0;
}
