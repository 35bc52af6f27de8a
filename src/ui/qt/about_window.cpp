#include "ui/qt/about_window.hpp"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "ui/model/window_texts.hpp"
#include "ui/qt/application_icon.hpp"
#include "ui/qt/reference_layout.hpp"

namespace varnel::ui {
namespace {

QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

}  // namespace

AboutWindow::AboutWindow(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("关于窗口"));
    setWindowTitle(text(aboutTitle));
    setModal(false);

    ReferenceLayout layout;
    auto add = [&](QWidget* widget, const char* name, QRect reference) {
        widget->setObjectName(QString::fromUtf8(name));
        layout.place(widget, reference);
    };

    auto* picture = new QLabel(this);
    picture->setPixmap(applicationIcon().pixmap(48, 48));
    picture->setAlignment(Qt::AlignCenter);
    add(picture, "图片框1", {24, 16, 50, 50});
    add(new QLabel(text(mainWindowTitle), this), "标签1", {96, 16, 170, 14});
    add(new QLabel(text(aboutAuthor), this), "标签3", {96, 39, 100, 14});
    add(new QLabel(QStringLiteral("Email: "), this), "标签4", {96, 56, 35, 14});

    const QString address = text(contactAddress);
    auto* link = new QLabel(QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(address.toHtmlEscaped()), this);
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setOpenExternalLinks(false);  // opened below, after the main window has left the top
    link->setToolTip(address);
    connect(link, &QLabel::linkActivated, this, &AboutWindow::openContactLink);
    add(link, "超级链接框1", {135, 56, 96, 14});

    add(new QLabel(text(aboutNote), this), "标签2", {48, 85, 256, 16});
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::close);
    add(ok, "按钮1", {143, 112, 60, 20});

    const double scale = layout.requiredScale();
    layout.apply(scale);
    setFixedSize(scaled(QSize(350, 170), scale));
}

void AboutWindow::openContactLink(const QString& link) {
    emit contactLinkClicked();
    // The desktop's URL handler, never a shell command line.
    QDesktopServices::openUrl(QUrl(link));
}

}  // namespace varnel::ui
