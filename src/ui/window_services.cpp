/*
 * Shows the message box and the file dialog with Qt widgets, each blocking in exec until the user
 * answers, and hands them out as one pair of services.
 */
#include "ui/window_services.hpp"

#include <QFileDialog>
#include <QMessageBox>

namespace varnel::ui {
namespace {

// The size is passed along because a string_view need not end in a NUL.
QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

}  // namespace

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
    // Qt adds the suffix only to a name typed without one.
    if (!spec.defaultExtension.empty()) dialog.setDefaultSuffix(text(spec.defaultExtension));
    dialog.setAcceptMode(spec.namesNewFile ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile admits a name that does not exist yet, as saving needs; ExistingFile limits opening
    // to a file that is there.
    dialog.setFileMode(spec.namesNewFile ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first();
}

WindowServices desktopWindowServices() { return {showMessageBox, chooseFileWithDialog}; }

}  // namespace varnel::ui
