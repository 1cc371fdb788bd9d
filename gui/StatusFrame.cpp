/*
 * Builds a grey band holding two status pairs, reader and node, each a white caption next to a
 * value label that starts as red "Inactive". The value labels are kept as members so that
 * refresh() can rewrite both from two booleans. Every label gets its look from status_sheet, so
 * colour changes always keep the band's grey behind the text.
 */
#include "gui/StatusFrame.hpp"

#include <QGridLayout>
#include <QHBoxLayout>

#include "gui/ColourPalette.hpp"
#include "gui/MainGuiActions.hpp"

namespace gui {

namespace {

// The grey background is repeated in each label's sheet, so a label never shows a backdrop
// different from the band's palette.
QString status_sheet(const QColor& colour) {
    return QStringLiteral("QLabel { color: %1; background-color: %2; }")
        .arg(colour.name(), ColourPalette::VALTRONE_GREY.name());
}

QLabel* status_label(const QString& text, QWidget* parent, const QColor& colour) {
    auto* label = new QLabel(text, parent);
    label->setFont(default_font(12, true));
    label->setStyleSheet(status_sheet(colour));
    return label;
}

// The whole sheet is replaced, not just the text colour, because colour and background live in one
// sheet.
void set_status(QLabel* label, bool active) {
    label->setStyleSheet(status_sheet(active ? ColourPalette::VALTRONE_GREEN : ColourPalette::RED));
    label->setText(active ? QStringLiteral("Active") : QStringLiteral("Inactive"));
}

}  // namespace

// The frame is parented to top.parent(), the window that the actions object builds on.
StatusFrame::StatusFrame(MainGuiActions& top) : QFrame(top.parent()) {
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, ColourPalette::VALTRONE_GREY);
    setPalette(colours);

    auto* reader_frame = new QWidget(this);
    auto* node_frame = new QWidget(this);
    reader_status_label_ = status_label(QStringLiteral("Reader Status:"), reader_frame, ColourPalette::WHITE);
    node_status_label_ = status_label(QStringLiteral("Node Status:"), node_frame, ColourPalette::WHITE);
    reader_status_value_label_ = status_label(QStringLiteral("Inactive"), reader_frame, ColourPalette::RED);
    node_status_value_label_ = status_label(QStringLiteral("Inactive"), node_frame, ColourPalette::RED);
    node_status_value_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* reader_grid = new QGridLayout(reader_frame);
    reader_grid->setContentsMargins(20, 20, 0, 20);
    reader_grid->setHorizontalSpacing(20);
    reader_grid->addWidget(reader_status_label_, 0, 0);
    reader_grid->addWidget(reader_status_value_label_, 0, 1);
    auto* node_grid = new QGridLayout(node_frame);
    node_grid->setContentsMargins(20, 20, 0, 20);
    node_grid->setHorizontalSpacing(20);
    node_grid->addWidget(node_status_label_, 0, 3);
    node_grid->addWidget(node_status_value_label_, 0, 4);

    // The stretch between the two frames pins the reader pair to the left and the node pair to the
    // right, 50 px from the edge.
    auto* band = new QHBoxLayout(this);
    band->setContentsMargins(20, 0, 50, 0);
    band->addWidget(reader_frame, 0, Qt::AlignVCenter);
    band->addStretch(1);
    band->addWidget(node_frame, 0, Qt::AlignVCenter);
}

void StatusFrame::refresh(bool reader_connected, bool node_connected) {
    set_status(reader_status_value_label_, reader_connected);
    set_status(node_status_value_label_, node_connected);
}

}  // namespace gui
