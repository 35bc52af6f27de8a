#include "ui/qt/path_box.hpp"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <memory>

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

void PathBox::pasteAsDrop() {
    const QString path = pastedPath(QGuiApplication::clipboard()->mimeData());
    if (!path.isEmpty()) emit filesDropped(path);
}

void PathBox::keyPressEvent(QKeyEvent* event) {
    // The box stays read-only: a paste goes through the same checks as a drop, never into the
    // text directly.
    if (dropTarget_ && isReadOnly() && event->matches(QKeySequence::Paste)) {
        event->accept();
        pasteAsDrop();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PathBox::contextMenuEvent(QContextMenuEvent* event) {
    if (!dropTarget_ || !isReadOnly()) {
        QLineEdit::contextMenuEvent(event);
        return;
    }
    // A read-only line edit's menu has no paste item; this box's pastes as Ctrl+V does, under
    // the line edit's own caption of it.
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    QAction* paste = new QAction(QCoreApplication::translate("QLineEdit", "&Paste") + QLatin1Char('\t') +
                                     QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText),
                                 menu.get());
    paste->setObjectName(QStringLiteral("edit-paste"));
    paste->setEnabled(!pastedPath(QGuiApplication::clipboard()->mimeData()).isEmpty());
    connect(paste, &QAction::triggered, this, &PathBox::pasteAsDrop);
    const QList<QAction*> items = menu->actions();
    // After "copy", where the line edit puts it in a box that takes typing.
    menu->insertAction(items.size() > 1 ? items[1] : nullptr, paste);
    menu->exec(event->globalPos());
}

}  // namespace varnel::ui
