#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "extraction/extraction_options.hpp"

namespace varnel::ui {

// The extraction options the encoding and minimum-length boxes leave behind: they follow the
// order of the clicks, not only the boxes' states. Read when a run starts and never saved; the
// defaults are the start-up values.
struct OptionValues {
    TextScope textScope = TextScope::EnglishOnly;
    int minLength = 2;
    bool rejectPureEnglish = false;
    EncodingClass multiByteClass = EncodingClass::PureEnglish;  // PureEnglish: none chosen yet
};

// The three multi-byte boxes in their order on the form.
inline constexpr std::array<EncodingClass, 3> multiByteClasses = {EncodingClass::Gb2312Extended, EncodingClass::Gbk,
                                                                  EncodingClass::Big5};

// What an encoding box handler reads from the form when it runs.
struct EncodingForm {
    bool pureEnglishChecked = true;
    std::array<bool, 3> multiByteChecked{};  // in the order of multiByteClasses
    int englishLengthValue = 2;              // value of the "纯英文:" box
    int mixedLengthValue = 2;                // value of the "中英混合:" box

    bool anyMultiByteChecked() const { return multiByteChecked[0] || multiByteChecked[1] || multiByteChecked[2]; }
};

// What the handler changes on the form; an empty optional leaves that control as it is.
struct EncodingFormChanges {
    std::array<std::optional<bool>, 3> multiByteEnabled{};
    std::optional<bool> garbageFilterEnabled;
};

// The box of `changedClass` (a multi-byte class) has just become checked or unchecked; `form`
// already shows the new state. Updates the values the way the form's rules say; multiByteClass
// keeps its value when its box is unchecked.
EncodingFormChanges onMultiByteBoxChanged(OptionValues& values, EncodingClass changedClass, const EncodingForm& form);
// The pure-English box has just changed; `form` already shows its new state.
EncodingFormChanges onPureEnglishBoxChanged(OptionValues& values, const EncodingForm& form);

// ---- minimum-length boxes ----

// The number a box's text stands for, truncated; empty or no number gives 0, and a number too
// large for an int gives a value above the limit.
int minimumLengthValue(std::string_view text);

// The text a box shows after a change to `text`: "0" empties it and anything above 2048 becomes
// "2048"; none when the text stays.
std::optional<std::string_view> correctedMinimumLengthText(std::string_view text);

// The box's number after `steps` clicks on its arrows: kept within 1 to 2048.
int steppedMinimumLength(std::string_view text, int steps);

}  // namespace varnel::ui
