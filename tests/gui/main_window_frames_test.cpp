// The main window's frames offscreen: the window's title and place, the
// status band, the command column and its buttons, the lock button.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "gui/ColourPalette.hpp"
#include "gui/CredentialsDialog.hpp"
#include "gui/LogoFrame.hpp"
#include "gui/MainGuiActions.hpp"
#include "gui/MenuFrame.hpp"
#include "gui/ModalDialog.hpp"
#include "gui/WindowDisabler.hpp"
#include "gui/WaitDialog.hpp"
#include "NFC/link.hpp"
#include "gui/NFCAppGui.hpp"
#include "gui/SampleDownloadDialog.hpp"
#include "gui/StatusFrame.hpp"

namespace gui {
namespace {

using Strings = std::vector<std::string>;

TEST(MainWindow, TitleKeepsItsLeadingBlank) {
    EXPECT_EQ(NFCAppGui::window_title(), QStringLiteral(" Valtrone - NFC App Ver.1.0.0"));
}

// Each expected string is the 1050x750 window placed at half the spare width and height, cut
// toward zero. For 1365x767 that is 315/2 = 157 and 17/2 = 8; for 1280x720 the spare height is
// -30, giving -15. The 1049x751 case is the one that tells cutting toward zero from flooring: -1/2
// gives 0 here where flooring would give -1.
TEST(MainWindow, PlacedByHalvesCutTowardZero) {
    const std::vector<std::tuple<int, int, std::string>> cases = {
        {1920, 1080, "1050x750+435+165"}, {1365, 767, "1050x750+157+8"},  {1280, 720, "1050x750+115+-15"},
        {1024, 768, "1050x750+-13+9"},    {1049, 751, "1050x750+0+0"},
    };
    // The failure message names the screen size, so a broken case shows which of the five rows it
    // was.
    for (const auto& [w, h, text] : cases) EXPECT_EQ(NFCAppGui::geometry(w, h), text) << w << "x" << h;
}

// ---- The main window's own operations, with a link that has no node ----

struct NoNode final : nfc::NodeLink {
    // Every command fails as not connected, so the window's own operations can be tried without
    // any node answering.
    nfc::LinkResult run_command(const nfc::Bytes&) override {
        return nfc::LinkResult::fail(nfc::NFCCommsError::error_not_connected);
    }
};

// Gives each test a fresh main window under a shown root widget. The link factory ignores the
// status callback it is handed and always returns a NoNode link.
struct MainWindowOperations : ::testing::Test {
    QWidget root;
    std::unique_ptr<NFCAppGui> window;
    void SetUp() override {
        window = std::make_unique<NFCAppGui>(
            &root, [](nfc::NodeStatusCallback) -> std::unique_ptr<nfc::NodeLink> { return std::make_unique<NoNode>(); });
        root.show();
    }
    // The window is closed while it and root still exist, and only then destroyed; root, declared
    // first, outlives it either way.
    void TearDown() override {
        window->close();
        window.reset();
    }
};

// The wait dialog is made lazily by the first show and the same object is reused afterwards,
// whether it was hidden in between or not.
TEST_F(MainWindowOperations, OneWaitDialogIsMadeOnFirstUseAndShownAgain) {
    window->hide_wait_dialog();  // before any exists: nothing happens
    EXPECT_EQ(window->wait_dialog(), nullptr);

    window->show_wait_dialog("Reading Parameters. Hold NFC reader in place", true, 20);
    WaitDialog* first = window->wait_dialog();
    ASSERT_NE(first, nullptr);
    first->tick_timer()->stop();  // the test ticks by hand
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->message_label()->text(), QStringLiteral("Reading Parameters. Hold NFC reader in place"));
    EXPECT_EQ(first->ticker().timeout(), std::optional<double>(20));
    // These 150 hand-made ticks push the ticker's count up, so the next show can be seen to reset
    // it to zero.
    for (int tick = 0; tick < 150; ++tick) first->update_gif();

    // The second argument false hides the animated image, and the message is replaced on the same
    // dialog.
    window->show_wait_dialog("Requesting Sample", false, 20);
    EXPECT_EQ(window->wait_dialog(), first);
    EXPECT_EQ(first->message_label()->text(), QStringLiteral("Requesting Sample"));
    // isVisibleTo checks the label's own visibility relative to the dialog, independent of whether
    // the dialog itself is on screen.
    EXPECT_FALSE(first->image_label()->isVisibleTo(first));
    EXPECT_EQ(first->ticker().timeout_counter(), 0);  // the count starts again

    // Hiding keeps the object: wait_dialog() still returns it and the next show brings the same
    // one back.
    window->hide_wait_dialog();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(window->wait_dialog(), first);
    window->show_wait_dialog("again", true, 20);
    EXPECT_EQ(window->wait_dialog(), first);
    EXPECT_TRUE(first->isVisible());
}

// Zero and negative time-outs all become no time-out: with the timer stopped, 500 hand ticks leave
// the dialog up.
TEST_F(MainWindowOperations, ATimeOutOfZeroOrLessMeansNone) {
    for (const int timeout : {0, -1, -20}) {
        window->show_wait_dialog("no time-out", true, timeout);
        window->wait_dialog()->tick_timer()->stop();
        EXPECT_EQ(window->wait_dialog()->ticker().timeout(), std::nullopt) << timeout;
        for (int tick = 0; tick < 500; ++tick) window->wait_dialog()->update_gif();
        EXPECT_TRUE(window->wait_dialog()->isVisible()) << timeout;
    }
    // One second, the smallest positive value, is kept as a real time-out.
    window->show_wait_dialog("one second", true, 1);
    EXPECT_EQ(window->wait_dialog()->ticker().timeout(), std::optional<double>(1));
}

// show_info, show_error and show_warning each return only after their box is closed. The 5 ms
// closer runs inside each box's own loop and presses Ok, so all three boxes are recorded in call
// order by the time the assertion runs.
TEST_F(MainWindowOperations, MessageBoxesHaveTheirTitlesAndIcons) {
    struct Seen {
        QMessageBox::Icon icon;
        QString title, text;
        QWidget* owner;
    };
    std::vector<Seen> seen;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(WindowDisabler::top_dialog());
        if (!box || !box->isVisible()) return;
        seen.push_back({box->icon(), box->windowTitle(), box->text(), box->parentWidget()});
        box->button(QMessageBox::Ok)->click();
    });
    closer.start(5);
    window->show_info("Download complete");
    window->show_error("Device Busy. Please try again");
    window->show_warning("No samples found");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(seen[0].title, QStringLiteral("Info"));
    EXPECT_EQ(seen[1].icon, QMessageBox::Critical);
    EXPECT_EQ(seen[1].title, QStringLiteral("Error"));
    EXPECT_EQ(seen[2].icon, QMessageBox::Warning);
    EXPECT_EQ(seen[2].title, QString());  // the warning has no title
    EXPECT_EQ(seen[2].text, QStringLiteral("No samples found"));
    // Each box is parented to root, the widget the window was built under.
    for (const Seen& box : seen) EXPECT_EQ(box.owner, &root);
}

// The main window as its frames see it, recording what they ask.
struct FakeMainGui : MainGuiActions {
    // Frames parent their dialogs and boxes to whatever parent() returns, so each test sets root
    // first.
    QWidget* parent() const override { return root; }
    // A persistent command is recorded with a trailing "+", so one string shows both the command
    // and its flag.
    bool run_command(const std::string& command, bool persistent) override {
        commands.push_back(command + (persistent ? "+" : ""));
        return true;
    }
    void write_parameters(std::vector<app::ParameterChange> parameters) override { written.push_back(parameters); }
    // Keys are recorded as "level:key", for example "Customer:" followed by 32 A's.
    bool set_login_active_key(const std::string& level, const std::string& key) override {
        keys.push_back(level + ":" + key);
        return true;
    }
    std::vector<app::ParameterChange> get_updated_parameters() override { return edits; }
    // Only a test that sets downloads may open the download dialog; any other use throws.
    app::SampleDownloadControl& sample_download_manager() override {
        if (!downloads) throw std::logic_error("not in this test");
        return *downloads;
    }
    void show_update_parameters_button() override {}
    void hide_update_parameters_button() override {}

    QWidget* root = nullptr;
    app::SampleDownloadControl* downloads = nullptr;
    Strings commands;
    std::vector<std::vector<app::ParameterChange>> written;
    Strings keys;
    std::vector<app::ParameterChange> edits;
};

// refresh takes the reader state first and the node state second. Each line turns Active in green
// or Inactive in red on its own, and repeating a refresh leaves the state as it was.
TEST(StatusFrameWidget, InactiveUntilRefreshedThenEachLineOnItsOwn) {
    QWidget root;
    FakeMainGui gui;
    gui.root = &root;
    StatusFrame frame(gui);
    // This only checks that a colour rule is present in the label's style sheet, not which colour
    // it is.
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

// The menu starts with a single blank button. Showing the update button twice adds it only once,
// and hiding it when absent changes nothing.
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
    // On Tesqua the update button goes last; on Korrivan it sits before network_reset_btn.
    menu.show_update_parameters_button();
    EXPECT_EQ(menu.shown_buttons(), (Strings{"sample_req_btn", "sample_download_btn", "update_paramters_btn"}));
    menu.hide_update_parameters_button();
    menu.show_korrivan();
    EXPECT_EQ(menu.shown_buttons(), (Strings{"sample_req_btn", "node_wake_btn", "node_sleep_btn", "network_reset_btn"}));
}

// A grid without row weights keeps its rows at the top: the buttons do not drift to the band's middle.
TEST(MenuFrameWidget, RowsSitAtTheTopOfATallBand) {
    // The band is far taller than its buttons, so rows that drifted to the middle would fail the
    // 500 px check.
    QWidget root;
    FakeMainGui gui;
    gui.root = &root;
    MenuFrame menu(&root, gui);
    menu.resize(300, 900);
    // Both layouts are tried in turn through member function pointers on the same menu.
    for (const auto& show : {&MenuFrame::show_korrivan, &MenuFrame::show_tesqua}) {
        (menu.*show)();
        menu.show();
        QApplication::processEvents();
        const QWidget* first = menu.button("sample_req_btn");
        EXPECT_LE(first->y(), 10) << "the first row is not at the top";
        EXPECT_GT(menu.height() - first->geometry().bottom(), 500);
    }
}

// Counts calls to end_sample_download so the test can check the close button ends the download
// exactly once; starting a download does nothing.
struct DownloadsSeen : app::SampleDownloadControl {
    int ends = 0;
    void init_sample_download(std::shared_ptr<app::ProgressSink>, nfc::UtcTime, nfc::UtcTime,
                              const std::filesystem::path&, nfc::OutputFileType) override {}
    void end_sample_download() override { ++ends; }
};

// The download dialog belongs to the central frame, which gets the focus back when it closes.
TEST(MenuFrameWidget, TheDownloadDialogGivesTheFocusBackToTheCentralFrame) {
    // The menu is parented to a central frame under root, so the check can tell the central frame
    // from root when the focus comes back.
    QWidget root;
    auto* central = new QFrame(&root);
    FakeMainGui gui;
    DownloadsSeen downloads;
    gui.root = &root;
    gui.downloads = &downloads;
    auto* menu = new MenuFrame(central, gui);
    root.show();
    menu->show_tesqua();
    static_cast<QPushButton*>(menu->button("sample_download_btn"))->click();  // returns at once
    SampleDownloadDialog* dialog = nullptr;
    // The dialog is not reachable from the menu, so it is found among the visible top-level
    // widgets.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<SampleDownloadDialog*>(widget); d && d->isVisible()) dialog = d;
    }
    ASSERT_NE(dialog, nullptr);
    dialog->close_button()->click();
    EXPECT_EQ(downloads.ends, 1);
    EXPECT_EQ(root.focusWidget(), central);
}

// The buttons are clicked in the order sleep then wake. The recorded commands are stock_mode_on
// then stock_mode_off, none of them persistent (no "+").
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

    // The update button sends what get_updated_parameters returns, unchanged, in a single write.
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
    // The logo image must have loaded: an empty pixmap would fail here.
    EXPECT_FALSE(logo.image_label()->pixmap().isNull());
    std::string title;
    // The click below blocks in the key manager's loop, so this timer fires inside that loop. It
    // fills the level and a 32-character key, then presses Ok.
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
