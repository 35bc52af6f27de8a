#include "writeback/whole_sentence.hpp"

namespace varnel {

std::int64_t replaceWholeSentence(ProgramImage& image, std::uint64_t place, std::string_view originalForm,
                                  std::string_view translationForm, std::int64_t shift) {
    // The first occurrence from the place on is the one at the place: it was just verified.
    if (place > image.size() || image.size() - place < originalForm.size()) return shift;
    image.replace(place, originalForm.size(), translationForm);
    return shift + static_cast<std::int64_t>(translationForm.size()) - static_cast<std::int64_t>(originalForm.size());
}

}  // namespace varnel
