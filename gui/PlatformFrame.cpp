/*
 * Shows one of three logo pixmaps in a left-aligned label on a grey frame. The pixmaps are loaded
 * once when the frame is made, and the blank one is shown first. The two show methods swap the
 * pixmap and record which one is shown in shown_.
 */
#include "gui/PlatformFrame.hpp"

#include <QGridLayout>

#include "gui/ColourPalette.hpp"
#include "gui/images.hpp"

namespace gui {

PlatformFrame::PlatformFrame(QWidget* top)
    : QFrame(top),
      korrivan_logo_(QString::fromLatin1(KORRIVAN_LOGO)),
      tesqua_logo_(QString::fromLatin1(TESQUA_LOGO)),
      blank_logo_(QString::fromLatin1(BLANK_PLATFORM)),
      image_label_(new QLabel(this)) {
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, ColourPalette::VALTRONE_GREY);
    setPalette(colours);
    image_label_->setPixmap(blank_logo_);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 10, 20, 10);
    // With the single column taking all spare width, AlignLeft keeps the logo at the frame's left
    // edge.
    grid->setColumnStretch(0, 1);
    grid->addWidget(image_label_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
}

void PlatformFrame::show_korrivan() {
    image_label_->setPixmap(korrivan_logo_);
    shown_ = "korrivan";
}

void PlatformFrame::show_tesqua() {
    image_label_->setPixmap(tesqua_logo_);
    shown_ = "tesqua";
}

}  // namespace gui
