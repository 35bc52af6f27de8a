#include "pe/program_image.hpp"

#include <cstring>

namespace varnel {

ProgramImage::ProgramImage(std::string_view original) : original_(original) {}

bool ProgramImage::matchesAt(std::uint64_t position, std::string_view bytes) const {
    if (position > size() || size() - position < bytes.size()) return false;
    std::size_t done = 0;
    auto compare = [&](std::string_view piece) {
        if (std::memcmp(piece.data(), bytes.data() + done, piece.size()) != 0) return false;
        done += piece.size();
        return true;
    };
    return visit(position, bytes.size(), compare);
}

bool ProgramImage::zeroesAt(std::uint64_t position, std::uint64_t count) const {
    if (position > size() || size() - position < count) return false;
    auto allZero = [](std::string_view piece) { return piece.find_first_not_of('\0') == std::string_view::npos; };
    return visit(position, count, allZero);
}

std::string ProgramImage::bytesAt(std::uint64_t position, std::size_t count) const {
    std::string bytes;
    auto append = [&](std::string_view piece) {
        bytes.append(piece);
        return true;
    };
    visit(position, count, append);
    return bytes;
}

void ProgramImage::replace(std::uint64_t position, std::uint64_t length, std::string_view bytes) {
    const std::uint64_t total = size();
    if (position > total) return;
    length = std::min(length, total - position);
    if (!changed_) {
        if (length == bytes.size() && matchesAt(position, bytes)) return;
        changed_ = true;
    }
    if (!materialized_ && position < frontier_) {
        if (length == bytes.size() && patchBetween(position, bytes)) return;
        materialize();
    }
    if (materialized_) {
        buffer_.replace(position, length, bytes);
        return;
    }
    patches_.push_back(Patch{position, position - static_cast<std::uint64_t>(growth_), arena_.size(), bytes.size()});
    arena_.append(bytes);
    growth_ += static_cast<std::int64_t>(bytes.size()) - static_cast<std::int64_t>(length);
    frontier_ = patches_.back().imageEnd();
}

bool ProgramImage::patchBetween(std::uint64_t position, std::string_view bytes) {
    // The first patch that ends after `position`: there is one, as `position` lies before the last end.
    const auto next = std::partition_point(patches_.begin(), patches_.end(),
                                           [position](const Patch& patch) { return patch.imageEnd() <= position; });
    if (next == patches_.end() || position + bytes.size() > next->imageStart) return false;
    // The original bytes there are moved by what the patches in front added or took, as in visit().
    const std::uint64_t imageMinusOriginal = next->imageStart - next->originalStart;
    patches_.insert(next, Patch{position, position - imageMinusOriginal, arena_.size(), bytes.size()});
    arena_.append(bytes);
    return true;
}

void ProgramImage::reserve(std::size_t changes, std::size_t bytes) {
    if (materialized_) return;
    patches_.reserve(changes);
    arena_.reserve(bytes);
}

void ProgramImage::materialize() {
    std::string whole;
    whole.reserve(size());
    auto append = [&whole](std::string_view piece) {
        whole.append(piece);
        return true;
    };
    visit(0, size(), append);
    buffer_ = std::move(whole);
    materialized_ = true;
    patches_.clear();
    patches_.shrink_to_fit();
    arena_.clear();
    arena_.shrink_to_fit();
}

}  // namespace varnel
