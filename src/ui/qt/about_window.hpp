#pragma once

#include <QDialog>

namespace varnel::ui {

// The About window: icon, name, credit, the contact link and "确定". Not modal.
class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* owner);

signals:
    // The contact link was clicked; emitted before the link is handed to the desktop.
    void contactLinkClicked();

private:
    void openContactLink(const QString& link);
};

}  // namespace varnel::ui
