#include "ui/qt/path_box.hpp"

#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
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

QStringList localFiles(const QMimeData* data) {
    QStringList paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

// The path in the clipboard: files copied in a file manager, or one line of text holding a
// full path (a file URL, or a path in quotes as some tools copy it); none for anything else.
QString pastedPath(const QMimeData* data) {
    if (!data) return {};
    if (carriesLocalFiles(data)) return localFiles(data).join(QStringLiteral("\r\n"));
    QString text = data->text().trimmed();
    if (text.isEmpty() || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) return {};
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    if (text.startsWith(QStringLiteral("file://"))) {
        const QUrl url(text);
        text = url.isLocalFile() ? url.toLocalFile() : QString();
    }
    // A relative path would be read against a folder the user never sees.
    return QDir::isAbsolutePath(text) ? text : QString();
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
