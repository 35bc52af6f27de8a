#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/file_choosing.hpp"
#include "ui/model/resource_languages.hpp"

class QWidget;

namespace varnel::ui {

// What the window asks of the desktop: the modal message box and the file dialog; and of the
// engines, a program's resource languages. Tests put recording versions in their place.
struct WindowServices {
    std::function<void(QWidget* parent, const QString& text)> showMessage;
    std::function<std::optional<QString>(QWidget* parent, const FileDialogSpec& spec)> chooseFile;
    ResourceLanguageLister resourceLanguages;  // empty: the language list has its fixed entries alone
};

// The "description|pattern" pairs as Qt name filters, "description (pattern pattern)": the
// patterns of a pair are separated by ";" and Qt wants blanks, and a description that already
// shows its patterns in parentheses has them replaced.
std::vector<std::string> qtNameFilters(std::string_view pipeSeparatedFilter);

// The information box titled "提示:" with one OK button; returns when it is closed.
void showMessageBox(QWidget* parent, const QString& text);
// The file dialog of `spec`; the chosen full path, or none when cancelled.
std::optional<QString> chooseFileWithDialog(QWidget* parent, const FileDialogSpec& spec);

WindowServices desktopWindowServices();

}  // namespace varnel::ui
