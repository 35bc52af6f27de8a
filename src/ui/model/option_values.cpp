/*
 * Turns clicks on the encoding boxes into extraction options, and the text of the minimum-length
 * boxes into numbers. Both click handlers write into the caller's OptionValues and return just the
 * enable states the form must take over. With pure English and the multi-byte boxes all unchecked,
 * they leave the values as earlier clicks set them. Correcting and stepping a length both build on
 * minimumLengthValue, so they read a text alike.
 */
#include "ui/model/option_values.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace varnel::ui {
namespace {

// A class that is not in multiByteClasses, PureEnglish included, gives 0 as well, so callers must
// pass a multi-byte class.
std::size_t indexOf(EncodingClass multiByteClass) {
    for (std::size_t index = 0; index < multiByteClasses.size(); ++index)
        if (multiByteClasses[index] == multiByteClass) return index;
    return 0;
}

void useEnglishOnly(OptionValues& values, const EncodingForm& form) {
    values.textScope = TextScope::EnglishOnly;
    values.minLength = form.englishLengthValue;
}

void useMixed(OptionValues& values, const EncodingForm& form) {
    values.textScope = TextScope::Mixed;
    values.minLength = form.mixedLengthValue;
}

}  // namespace

EncodingFormChanges onMultiByteBoxChanged(OptionValues& values, EncodingClass changedClass, const EncodingForm& form) {
    EncodingFormChanges changes;
    const std::size_t changed = indexOf(changedClass);
    const bool nowChecked = form.multiByteChecked[changed];
    // The multi-byte classes exclude each other: while one is checked the other two are locked.
    for (std::size_t other = 0; other < multiByteClasses.size(); ++other)
        if (other != changed) changes.multiByteEnabled[other] = !nowChecked;

    // A checked box gives the same values here as in onPureEnglishBoxChanged: GBK and then pure
    // English ends like the reverse order, with Mixed, no rejection and the garbage filter
    // enabled.
    if (nowChecked) {
        values.multiByteClass = changedClass;
        useMixed(values, form);
        values.rejectPureEnglish = !form.pureEnglishChecked;
        changes.garbageFilterEnabled = form.pureEnglishChecked;
    } else if (form.pureEnglishChecked) {
        useEnglishOnly(values, form);
        values.rejectPureEnglish = false;
        changes.garbageFilterEnabled = true;
    }
    return changes;
}

EncodingFormChanges onPureEnglishBoxChanged(OptionValues& values, const EncodingForm& form) {
    EncodingFormChanges changes;
    if (form.pureEnglishChecked) {
        changes.garbageFilterEnabled = true;
        values.rejectPureEnglish = false;
        if (form.anyMultiByteChecked())
            useMixed(values, form);
        else
            useEnglishOnly(values, form);
    } else if (form.anyMultiByteChecked()) {
        useMixed(values, form);
        values.rejectPureEnglish = true;
        changes.garbageFilterEnabled = false;
    }
    return changes;
}

int minimumLengthValue(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0) return 0;
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + digits, value);
    // On overflow from_chars leaves value at 0, which would pass for an empty box; one above the
    // limit makes correctedMinimumLengthText cut the text down.
    if (result.ec == std::errc::result_out_of_range) return minimumLengthLimit + 1;
    return value;
}

std::optional<std::string_view> correctedMinimumLengthText(std::string_view text) {
    if (text == "0") return std::string_view{};
    if (minimumLengthValue(text) > minimumLengthLimit) return std::string_view{"2048"};
    return std::nullopt;
}

int steppedMinimumLength(std::string_view text, int steps) {
    return std::clamp(minimumLengthValue(text) + steps, 1, minimumLengthLimit);
}

}  // namespace varnel::ui
