#include "writeback/structured_places.hpp"

namespace varnel {

struct StructuredPlaces::Structures {};

StructuredPlaces::StructuredPlaces() = default;
StructuredPlaces::StructuredPlaces(StructuredPlaces&&) noexcept = default;
StructuredPlaces& StructuredPlaces::operator=(StructuredPlaces&&) noexcept = default;
StructuredPlaces::~StructuredPlaces() = default;

Result<StructuredPlaces> StructuredPlaces::read(WriteMethod, std::string_view, const std::string&) {
    return RunStop{StopReason::UnsupportedFile, "此回写方式尚不可用。"};
}

const StructuredPlace* StructuredPlaces::at(std::uint64_t offset) const {
    const auto found = places_.find(offset);
    return found == places_.end() ? nullptr : &found->second;
}

std::optional<StructuredPlaces::InPlace> StructuredPlaces::inPlace(std::uint64_t, std::string_view,
                                                                   std::uint64_t&) const {
    return std::nullopt;
}

Result<StructuredPlaces::Finish> StructuredPlaces::finish(ProgramImage&, std::string_view,
                                                          const std::map<std::uint64_t, std::string>&,
                                                          const WriteBackOptions&) const {
    return Finish{};
}

}  // namespace varnel
