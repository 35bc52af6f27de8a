#include "ui/qt/window_services.hpp"

#include <QFileDialog>
#include <QMessageBox>

#include "ui/model/resource_languages.hpp"

namespace varnel::ui {
namespace {

QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Keeps empty parts: "a||b" gives three, and an empty text gives one empty part. The parts are
// views into the text, which must outlive them.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

std::vector<std::string> qtNameFilters(std::string_view pipeSeparatedFilter) {
    const std::vector<std::string_view> parts = splitAt(pipeSeparatedFilter, '|');
    std::vector<std::string> filters;
    // Steps over description and pattern together; a last description without a pattern is
    // dropped.
    for (std::size_t index = 0; index + 1 < parts.size(); index += 2) {
        std::string_view description = parts[index];
        // For "Text (*.txt;*.ini)|*.txt;*.ini" the description is cut to "Text " and then trimmed,
        // the patterns are joined with a blank, and the result is "Text (*.txt *.ini)".
        // Parentheses that do not end the description stay.
        if (!description.empty() && description.back() == ')') {
            const std::size_t open = description.rfind('(');
            if (open != std::string_view::npos) description = description.substr(0, open);
        }
        while (!description.empty() && description.back() == ' ') description.remove_suffix(1);

        std::string patterns;
        for (std::string_view pattern : splitAt(parts[index + 1], ';')) {
            if (pattern.empty()) continue;
            if (!patterns.empty()) patterns += ' ';
            patterns += pattern;
        }
        filters.push_back(std::string(description) + " (" + patterns + ")");
    }
    return filters;
}

void showMessageBox(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示:"), message, QMessageBox::Ok, parent);
    box.exec();
}

std::optional<QString> chooseFileWithDialog(QWidget* parent, const FileDialogSpec& spec) {
    QFileDialog dialog(parent, text(spec.title));
    QStringList filters;
    for (const std::string& filter : qtNameFilters(spec.filter)) filters << QString::fromStdString(filter);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty()) dialog.selectNameFilter(filters.first());
    if (!spec.defaultExtension.empty()) dialog.setDefaultSuffix(text(spec.defaultExtension));
    dialog.setAcceptMode(spec.namesNewFile ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile accepts a name that does not exist yet, as a new file needs; ExistingFile insists on
    // a file that is there.
    dialog.setFileMode(spec.namesNewFile ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first();
}

WindowServices desktopWindowServices() { return {showMessageBox, chooseFileWithDialog, resourceLanguagesOfFile}; }

}  // namespace varnel::ui
