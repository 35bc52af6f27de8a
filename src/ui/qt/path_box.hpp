#pragma once

#include <QLineEdit>

namespace varnel::ui {

// A path box: a line edit that, once registered as a drop target, reports dropped files as one
// text of full paths separated by CR LF. A read-only drop target takes a path pasted with the
// keyboard (Ctrl+V) or its context menu as if the file had been dropped on it.
class PathBox : public QLineEdit {
    Q_OBJECT
public:
    explicit PathBox(bool editable, QWidget* parent = nullptr);

    void registerAsDropTarget() {
        dropTarget_ = true;
        setAcceptDrops(true);
    }

signals:
    void filesDropped(const QString& pathsText);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void pasteAsDrop();

    bool dropTarget_ = false;
};

}  // namespace varnel::ui
