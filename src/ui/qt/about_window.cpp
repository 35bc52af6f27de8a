/*
 * Builds the About dialog from the control table and opens its contact link on request. The
 * constructor makes one widget per table entry, places them all in a reference layout, then scales
 * widgets and dialog by the same factor. A click on the link first emits contactLinkClicked and
 * then goes to the desktop.
 */
#include "ui/qt/about_window.hpp"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "ui/model/form.hpp"
#include "ui/model/window_texts.hpp"
#include "ui/qt/application_icon.hpp"
#include "ui/qt/reference_layout.hpp"

namespace varnel::ui {
namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

}  // namespace

AboutWindow::AboutWindow(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("关于窗口"));
    setWindowTitle(text(aboutTitle));
    setModal(false);

    ReferenceLayout layout;
    for (const AboutControlSpec& spec : aboutWindowForm()) {
        QWidget* widget = nullptr;
        switch (spec.kind) {
            case ControlKind::Picture: {
                auto* picture = new QLabel(this);
                picture->setPixmap(applicationIcon().pixmap(48, 48));
                picture->setAlignment(Qt::AlignCenter);
                widget = picture;
                break;
            }
            case ControlKind::Link: {
                const QString address = text(spec.caption);
                auto* link =
                    new QLabel(QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(address.toHtmlEscaped()), this);
                link->setTextFormat(Qt::RichText);
                link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
                link->setOpenExternalLinks(false);  // opened below, after the main window has left the top
                link->setToolTip(address);
                connect(link, &QLabel::linkActivated, this, &AboutWindow::openContactLink);
                widget = link;
                break;
            }
            case ControlKind::Button: {
                auto* ok = new QPushButton(text(spec.caption), this);
                ok->setDefault(true);
                connect(ok, &QPushButton::clicked, this, &QDialog::close);
                widget = ok;
                break;
            }
            default: widget = new QLabel(text(spec.caption), this); break;
        }
        widget->setObjectName(text(spec.name));
        layout.place(widget, {spec.geometry.x, spec.geometry.y, spec.geometry.width, spec.geometry.height});
    }

    // The scale is asked for after the loop, when the layout knows all the widgets, and it also
    // sizes the dialog so that the two stay in proportion.
    const double scale = layout.requiredScale();
    layout.apply(scale);
    setFixedSize(scaled(QSize(aboutWindowClientArea.width, aboutWindowClientArea.height), scale));
}

void AboutWindow::openContactLink(const QString& link) {
    // The main window's slot runs before emit returns and unchecks always-on-top, so the window
    // has already given up the top when the link opens.
    emit contactLinkClicked();
    // The desktop's URL handler, never a shell command line.
    QDesktopServices::openUrl(QUrl(link));
}

}  // namespace varnel::ui
