#include "ui/qt/path_box.hpp"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include "ui/model/file_choosing.hpp"

namespace varnel::ui {
namespace {

bool carriesLocalFiles(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return true;
    return false;
}

QStringList localFiles(const QMimeData* data) {
    QStringList paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

// The path in the clipboard: files copied in a file manager, or text holding one full path;
// none for anything else.
QString pastedPath(const QMimeData* data) {
    if (!data) return {};
    if (carriesLocalFiles(data)) return localFiles(data).join(QStringLiteral("\r\n"));
    const std::optional<std::string> path = ui::pastedPath(data->text().toStdString());
    return path ? QString::fromStdString(*path) : QString();
}

}  // namespace

PathBox::PathBox(bool editable, QWidget* parent) : QLineEdit(parent) {
    setReadOnly(!editable);
    setAcceptDrops(false);  // until the window registers it
}

void PathBox::dragEnterEvent(QDragEnterEvent* event) {
    if (dropTarget_ && carriesLocalFiles(event->mimeData()))
        event->acceptProposedAction();
    else if (!isReadOnly())
        QLineEdit::dragEnterEvent(event);
    else
        event->ignore();
}

void PathBox::dragMoveEvent(QDragMoveEvent* event) {
    if (dropTarget_ && carriesLocalFiles(event->mimeData()))
        event->acceptProposedAction();
    else if (!isReadOnly())
        QLineEdit::dragMoveEvent(event);
    else
        event->ignore();
}

void PathBox::dropEvent(QDropEvent* event) {
    if (!dropTarget_ || !carriesLocalFiles(event->mimeData())) {
        if (!isReadOnly()) QLineEdit::dropEvent(event);
        return;
    }
    const QStringList paths = localFiles(event->mimeData());
    event->acceptProposedAction();
    emit filesDropped(paths.join(QStringLiteral("\r\n")));
}

void PathBox::keyPressEvent(QKeyEvent* event) {
    // The box stays read-only: a paste goes through the same checks as a drop, never into the
    // text directly.
    if (dropTarget_ && isReadOnly() && event->matches(QKeySequence::Paste)) {
        event->accept();
        const QString path = pastedPath(QGuiApplication::clipboard()->mimeData());
        if (!path.isEmpty()) emit filesDropped(path);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace varnel::ui
