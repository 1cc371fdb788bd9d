/*
 * Keeps a column of five slots, each holding at most one command button in the grid. A node type's
 * show call empties every slot, then places that type's buttons. The update button is added to or
 * taken from slot 3 on its own. Each button is a flat image that runs a command through the main
 * window's actions. The download button opens a dialog instead, and update writes the parameters
 * frame's current edits.
 */
#include "gui/MenuFrame.hpp"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>
#include <QPushButton>

#include "gui/ColourPalette.hpp"
#include "gui/MainGuiActions.hpp"
#include "gui/SampleDownloadDialog.hpp"
#include "gui/images.hpp"

namespace gui {

namespace {

// Adding 2px of top padding while pressed shifts the icon down as click feedback.
const QString kButtonSheet =
    QStringLiteral("QPushButton, QLabel { border: 0px; background-color: white; }"
                   "QPushButton:pressed { padding-top: 2px; }");

}  // namespace

// Buttons start hidden and outside the grid; only _set_button places them. Each one calls its own
// member function through the pointer.
QWidget* MenuFrame::make_button(const char* image, void (MenuFrame::*action)()) {
    const QPixmap pixmap{QString::fromLatin1(image)};
    auto* button = new QPushButton(this);
    button->setIcon(pixmap);
    button->setIconSize(pixmap.size());
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(kButtonSheet);
    button->hide();
    connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    return button;
}

MenuFrame::MenuFrame(QWidget* top, MainGuiActions& app_gui)
    : QFrame(top), app_gui_(app_gui), grid_(new QGridLayout) {
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, ColourPalette::WHITE);
    setPalette(colours);
    // The rows shown stay together at the top of the band, as a grid without row weights keeps them.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 5, 20, 0);
    column->addLayout(grid_);
    column->addStretch(1);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(0);
    grid_->setVerticalSpacing(10);
    // Column 0 takes all the width, so centred buttons sit in the middle of the band.
    grid_->setColumnStretch(0, 1);

    auto* dummy = new QLabel(this);
    dummy->setPixmap(QPixmap(QString::fromLatin1(DUMMY_BUTTON)));
    dummy->setStyleSheet(kButtonSheet);
    dummy->hide();
    // The dummy is a label, so clicking it does nothing; it sits in slot 0 until a node type is
    // shown.
    buttons_["dummy"] = {dummy, 0};
    // Entries can share a position: the dummy and request sample both use 0, and wake and download
    // both use 1. The show calls hide every slot first, so only one of them is placed.
    buttons_["sample_req_btn"] = {make_button(REQ_SAMPLE_BTN, &MenuFrame::_sample_req_cmd), 0};
    buttons_["node_wake_btn"] = {make_button(NODE_WAKE_BTN, &MenuFrame::_stock_mode_off_cmd), 1};
    buttons_["node_sleep_btn"] = {make_button(NODE_SLEEP_BTN, &MenuFrame::_stock_mode_on_cmd), 2};
    buttons_["sample_download_btn"] = {make_button(SAMPLE_DOWNLOADER_BTN, &MenuFrame::_sample_download_cmd), 1};
    buttons_["update_paramters_btn"] = {make_button(UPDATE_PARAMS_BTN, &MenuFrame::_update_parameters_cmd), 3};
    buttons_["network_reset_btn"] = {make_button(NETWORK_RESET_BTN, &MenuFrame::_network_reset_cmd), 4};
    // Each slot starts with a blank that is never placed, so hiding an empty slot shows nothing.
    for (QWidget*& slot : menu_) {
        auto* blank = new QPushButton(this);
        blank->hide();
        slot = blank;
    }
    _set_button("dummy");
}

void MenuFrame::_set_button(const std::string& key) {
    const Entry& entry = buttons_.at(key);
    // The slot remembers its widget so that hiding can remove whatever is there.
    menu_[size_t(entry.position)] = entry.button;
    grid_->addWidget(entry.button, entry.position, 0, Qt::AlignHCenter);
    entry.button->show();
}

void MenuFrame::_hide_button(const std::string& key) {
    // Hides whatever occupies the key's slot, even when that is another entry with the same
    // position.
    QWidget* widget = menu_[size_t(buttons_.at(key).position)];
    grid_->removeWidget(widget);
    widget->hide();
}

void MenuFrame::_hide_all_buttons() {
    // Runs over all five slots, so buttons of the other node type and unused blanks are hidden
    // alike.
    for (QWidget* widget : menu_) {
        grid_->removeWidget(widget);
        widget->hide();
    }
}

std::vector<std::string> MenuFrame::shown_buttons() const {
    std::vector<std::pair<int, std::string>> shown;
    for (const auto& [key, entry] : buttons_) {
        // indexOf is negative for widgets not in the grid, so only placed entries count.
        if (grid_->indexOf(entry.button) >= 0) shown.emplace_back(entry.position, key);
    }
    // Sorting by position lists from the top: Korrivan gives sample_req_btn, node_wake_btn,
    // node_sleep_btn, network_reset_btn.
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> keys;
    for (auto& [position, key] : shown) keys.push_back(key);
    return keys;
}

void MenuFrame::show_korrivan() {
    _hide_all_buttons();
    _set_button("sample_req_btn");
    _set_button("node_sleep_btn");
    // Call order does not matter, since each entry's position picks its grid row.
    _set_button("node_wake_btn");
    _set_button("network_reset_btn");
}

void MenuFrame::show_tesqua() {
    _hide_all_buttons();
    _set_button("sample_req_btn");
    _set_button("sample_download_btn");
}

void MenuFrame::show_update_parameters_button() { _set_button("update_paramters_btn"); }
// Slot 3 holds only this entry, so this removes just the update button.
void MenuFrame::hide_update_parameters_button() { _hide_button("update_paramters_btn"); }

// Every command here runs with persistent set to false.
void MenuFrame::_sample_req_cmd() { app_gui_.run_command("req_sample", false); }
void MenuFrame::_stock_mode_on_cmd() { app_gui_.run_command("stock_mode_on", false); }
void MenuFrame::_stock_mode_off_cmd() { app_gui_.run_command("stock_mode_off", false); }
void MenuFrame::_network_reset_cmd() { app_gui_.run_command("network_reset", false); }

void MenuFrame::_sample_download_cmd() {
    // The dialog belongs to the central frame, which gets the focus back when it closes.
    SampleDownloadDialog::open(parentWidget(), app_gui_.sample_download_manager(), QStringLiteral("Sample Downloader"));
}

// The edits are read at the moment of the click and written in one call.
void MenuFrame::_update_parameters_cmd() { app_gui_.write_parameters(app_gui_.get_updated_parameters()); }

}  // namespace gui
