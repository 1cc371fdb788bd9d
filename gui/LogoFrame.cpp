/*
 * Builds the top bar as a grey frame with a two-column grid: the logo sits on the left in the wide
 * column, and a flat, borderless lock button sits on the right. Clicking the button opens the
 * credentials dialog, which hands the entered level and key to the main window's actions.
 */
#include "gui/LogoFrame.hpp"

#include <QGridLayout>
#include <QPixmap>

#include "gui/ColourPalette.hpp"
#include "gui/CredentialsDialog.hpp"
#include "gui/MainGuiActions.hpp"
#include "gui/images.hpp"

namespace gui {

LogoFrame::LogoFrame(MainGuiActions& top)
    : QFrame(top.parent()), top_(top), image_label_(new QLabel(this)), login_icon_button_(new QPushButton(this)) {
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, ColourPalette::VALTRONE_GREY);
    setPalette(colours);

    image_label_->setPixmap(QPixmap(QString::fromLatin1(VALTRONE_LOGO)));
    const QPixmap lock(QString::fromLatin1(LOGIN_ICON));
    login_icon_button_->setIcon(lock);
    login_icon_button_->setIconSize(lock.size());
    login_icon_button_->setFlat(true);
    login_icon_button_->setCursor(Qt::PointingHandCursor);
    // The stylesheet repeats the frame's grey, so the flat button shows no box against it.
    login_icon_button_->setStyleSheet(QStringLiteral("QPushButton { border: 0px; background-color: %1; }")
                                          .arg(ColourPalette::VALTRONE_GREY.name()));
    connect(login_icon_button_, &QPushButton::clicked, this, [this] { show_login(); });

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 10, 20, 10);
    // With stretches of 10 to 1, spare width goes mostly to the logo's column, which keeps the
    // lock at the right edge.
    grid->setColumnStretch(0, 10);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);
    grid->addWidget(login_icon_button_, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(image_label_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
}

void LogoFrame::show_login() {
    // The callback captures the actions reference itself, not this frame.
    MainGuiActions& top = top_;
    CredentialsDialog::ask(
        top.parent(),
        [&top](const std::string& level, const std::string& key) { return top.set_login_active_key(level, key); },
        {}, QStringLiteral("Key Manager"));
}

}  // namespace gui
