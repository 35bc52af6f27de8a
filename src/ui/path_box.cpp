/*
 * A line edit for file paths that reports edits and accepts dropped files. As a drop target it
 * claims drags that carry a local file and passes the paths on in one signal, leaving its own text
 * alone. Other drags reach the plain line edit only if the box is editable.
 */
#include "ui/path_box.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace varnel::ui {
namespace {

bool carriesLocalFiles(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return true;
    return false;
}

}  // namespace

PathBox::PathBox(bool editable, QWidget* parent) : QLineEdit(parent) {
    setReadOnly(!editable);
    setAcceptDrops(false);  // until the window registers it
    // textEdited fires for typing but not for setText, so setPath has to emit pathChanged itself.
    connect(this, &QLineEdit::textEdited, this, &PathBox::pathChanged);
}

void PathBox::setPath(const QString& path) {
    setText(path);
    emit pathChanged();
}

void PathBox::dragEnterEvent(QDragEnterEvent* event) {
    if (dropTarget_ && carriesLocalFiles(event->mimeData())) event->acceptProposedAction();
    else if (!isReadOnly()) QLineEdit::dragEnterEvent(event);
    else event->ignore();
}

void PathBox::dragMoveEvent(QDragMoveEvent* event) {
    if (dropTarget_ && carriesLocalFiles(event->mimeData())) event->acceptProposedAction();
    else if (!isReadOnly()) QLineEdit::dragMoveEvent(event);
    else event->ignore();
}

void PathBox::dropEvent(QDropEvent* event) {
    if (!dropTarget_ || !carriesLocalFiles(event->mimeData())) {
        if (!isReadOnly()) QLineEdit::dropEvent(event);
        return;
    }
    // Non-local URLs in a mixed drop are skipped; two local files arrive as one string parted by
    // CR LF.
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    event->acceptProposedAction();
    emit filesDropped(paths.join(QStringLiteral("\r\n")));
}

}  // namespace varnel::ui
