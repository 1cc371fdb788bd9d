// The main window's frames offscreen: the window's title and place, the
// status band, the command column and its buttons, the lock button.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

#include "gui/ColourPalette.hpp"
#include "gui/CredentialsDialog.hpp"
#include "gui/LogoFrame.hpp"
#include "gui/MainGuiActions.hpp"
#include "gui/MenuFrame.hpp"
#include "gui/NFCAppGui.hpp"
#include "gui/StatusFrame.hpp"

namespace gui {
namespace {

using Strings = std::vector<std::string>;

TEST(MainWindow, TitleKeepsItsLeadingBlank) {
    EXPECT_EQ(NFCAppGui::window_title(), QStringLiteral(" Valtrone - NFC App Ver.1.0.0"));
}

TEST(MainWindow, PlacedByHalvesCutTowardZero) {
    const std::vector<std::tuple<int, int, std::string>> cases = {
        {1920, 1080, "1050x750+435+165"}, {1365, 767, "1050x750+157+8"},  {1280, 720, "1050x750+115+-15"},
        {1024, 768, "1050x750+-13+9"},    {1049, 751, "1050x750+0+0"},
    };
    for (const auto& [w, h, text] : cases) EXPECT_EQ(NFCAppGui::geometry(w, h), text) << w << "x" << h;
}

// The main window as its frames see it, recording what they ask.
struct FakeMainGui : MainGuiActions {
    QWidget* parent() const override { return root; }
    bool run_command(const std::string& command, bool persistent) override {
        commands.push_back(command + (persistent ? "+" : ""));
        return true;
    }
    void write_parameters(std::vector<app::ParameterChange> parameters) override { written.push_back(parameters); }
    bool set_login_active_key(const std::string& level, const std::string& key) override {
        keys.push_back(level + ":" + key);
        return true;
    }
    std::vector<app::ParameterChange> get_updated_parameters() override { return edits; }
    app::SampleDownloadControl& sample_download_manager() override { throw std::logic_error("not in this test"); }
    void show_update_parameters_button() override {}
    void hide_update_parameters_button() override {}

    QWidget* root = nullptr;
    Strings commands;
    std::vector<std::vector<app::ParameterChange>> written;
    Strings keys;
    std::vector<app::ParameterChange> edits;
};

TEST(StatusFrameWidget, InactiveUntilRefreshedThenEachLineOnItsOwn) {
    QWidget root;
    FakeMainGui gui;
    gui.root = &root;
    StatusFrame frame(gui);
    auto colour_of = [](QLabel* label) { return label->styleSheet().contains(QStringLiteral("color: ")); };
    EXPECT_EQ(frame.reader_status_value_label()->text(), QStringLiteral("Inactive"));
    EXPECT_EQ(frame.node_status_value_label()->text(), QStringLiteral("Inactive"));
    EXPECT_TRUE(frame.reader_status_value_label()->styleSheet().contains(ColourPalette::RED.name()));
    EXPECT_EQ(frame.parentWidget(), &root);

    frame.refresh(false, true);
    EXPECT_EQ(frame.reader_status_value_label()->text(), QStringLiteral("Inactive"));
    EXPECT_EQ(frame.node_status_value_label()->text(), QStringLiteral("Active"));
    EXPECT_TRUE(frame.node_status_value_label()->styleSheet().contains(ColourPalette::VALTRONE_GREEN.name()));
    frame.refresh(true, false);
    frame.refresh(true, false);
    EXPECT_EQ(frame.reader_status_value_label()->text(), QStringLiteral("Active"));
    EXPECT_EQ(frame.node_status_value_label()->text(), QStringLiteral("Inactive"));
    EXPECT_TRUE(frame.node_status_value_label()->styleSheet().contains(ColourPalette::RED.name()));
    EXPECT_TRUE(colour_of(frame.reader_status_value_label()));
}

TEST(MenuFrameWidget, LayoutsFromTheTopAndTheUpdateButton) {
    QWidget root;
    FakeMainGui gui;
    gui.root = &root;
    MenuFrame menu(&root, gui);
    EXPECT_EQ(menu.shown_buttons(), Strings{"dummy"});
    menu.hide_update_parameters_button();  // nothing to hide: no change
    EXPECT_EQ(menu.shown_buttons(), Strings{"dummy"});

    menu.show_korrivan();
    EXPECT_EQ(menu.shown_buttons(), (Strings{"sample_req_btn", "node_wake_btn", "node_sleep_btn", "network_reset_btn"}));
    menu.show_update_parameters_button();
    menu.show_update_parameters_button();
    EXPECT_EQ(menu.shown_buttons(), (Strings{"sample_req_btn", "node_wake_btn", "node_sleep_btn",
                                             "update_paramters_btn", "network_reset_btn"}));
    // A platform switch hides the update button and never brings the blank back.
    menu.show_tesqua();
    EXPECT_EQ(menu.shown_buttons(), (Strings{"sample_req_btn", "sample_download_btn"}));
    menu.show_update_parameters_button();
    EXPECT_EQ(menu.shown_buttons(), (Strings{"sample_req_btn", "sample_download_btn", "update_paramters_btn"}));
    menu.hide_update_parameters_button();
    menu.show_korrivan();
    EXPECT_EQ(menu.shown_buttons(), (Strings{"sample_req_btn", "node_wake_btn", "node_sleep_btn", "network_reset_btn"}));
}

TEST(MenuFrameWidget, ButtonsSendTheirCommandsAndTheEdits) {
    QWidget root;
    FakeMainGui gui;
    gui.root = &root;
    MenuFrame menu(&root, gui);
    menu.show_korrivan();
    for (const char* key : {"sample_req_btn", "node_sleep_btn", "node_wake_btn", "network_reset_btn"}) {
        static_cast<QPushButton*>(menu.button(key))->click();
    }
    EXPECT_EQ(gui.commands, (Strings{"req_sample", "stock_mode_on", "stock_mode_off", "network_reset"}));

    gui.edits = {{nfc::DiagParameter::NET_KEY, std::string("00")}};
    menu.show_update_parameters_button();
    static_cast<QPushButton*>(menu.button("update_paramters_btn"))->click();
    ASSERT_EQ(gui.written.size(), 1u);
    EXPECT_EQ(gui.written[0], gui.edits);
    // Pressing it does not hide it.
    EXPECT_TRUE(menu.button("update_paramters_btn")->isVisibleTo(&menu));
}

TEST(LogoFrameWidget, LockOpensTheKeyManagerAndItsOkHandsOverTheKey) {
    QWidget root;
    FakeMainGui gui;
    gui.root = &root;
    LogoFrame logo(gui);
    EXPECT_FALSE(logo.image_label()->pixmap().isNull());
    std::string title;
    QTimer::singleShot(50, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<CredentialsDialog*>(widget); dialog && dialog->isVisible()) {
                title = dialog->windowTitle().toStdString();
                dialog->set_access_level(QStringLiteral("Customer"));
                dialog->access_key_entry()->setText(QString(32, QLatin1Char('A')));
                dialog->ok_button()->click();
            }
        }
    });
    logo.login_icon_button()->click();  // returns when the key manager has closed
    EXPECT_EQ(title, "Key Manager");
    EXPECT_EQ(gui.keys, Strings{"Customer:" + std::string(32, 'A')});
}

}  // namespace
}  // namespace gui
