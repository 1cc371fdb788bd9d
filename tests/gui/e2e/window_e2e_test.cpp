// The tool end to end, offscreen, on a real pcscd with the simulated node:
// reader and node status, a Korrivan node's parameters shown, edited,
// written and read back, a Tesqua node switching layout and menu, the key
// manager for a node that asks for a login, and a download from the dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QCalendarWidget>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "gui/CredentialsDialog.hpp"
#include "gui/MenuFrame.hpp"
#include "gui/ModalDialog.hpp"
#include "gui/WindowDisabler.hpp"
#include "gui/ParameterRowView.hpp"
#include "gui/ParametersFrameView.hpp"
#include "gui/PlatformFrame.hpp"
#include "gui/SampleDownloadDialog.hpp"
#include "DateTimeEntry/DateTimeEntry.hpp"
#include "window_bed.hpp"

namespace gui_e2e {
namespace {

using app::Bytes;
using nfc::DiagParameter;
using Strings = std::vector<std::string>;

// Turns a DiagParameter into the byte id that sim::NodeModel::parameter is asked with.
constexpr uint8_t id(DiagParameter parameter) { return uint8_t(nfc::to_int(parameter)); }

// Declares `bed` in the caller's scope. GTEST_SKIP returns from the enclosing function, so the
// macro belongs directly in a test body.
#define BED_OR_SKIP(bed, platform)                                              \
    auto bed = make_bed(platform);                                              \
    if (!bed) GTEST_SKIP() << "a system pcscd holds the only PC/SC socket";

// The comparison is exact and ordered. On a mismatch it adds a non-fatal failure listing what is
// shown and returns false, so the caller's EXPECT_TRUE fails as well.
bool menu_shows(WindowBed& bed, const Strings& keys) {
    const Strings shown = bed.window().menu_frame()->shown_buttons();
    if (shown == keys) return true;
    std::string all;
    for (const auto& key : shown) all += key + " ";
    ADD_FAILURE() << "menu shows: " << all;
    return false;
}

// QWidget::isVisible is true only when the button and every ancestor are shown, so a hidden menu
// also counts as no button.
bool update_button_shown(WindowBed& bed) {
    return bed.window().menu_frame()->button("update_paramters_btn")->isVisible();
}

// The reference dynamic_cast throws std::bad_cast when the row's view is not a ParameterRowView.
// qobject_cast gives null when the value widget is not a line edit.
QLineEdit* entry_of(WindowBed& bed, gui::DisplayParameter& row) {
    (void)bed;
    return qobject_cast<QLineEdit*>(dynamic_cast<gui::ParameterRowView&>(*row.view()).value_widget());
}

// Replaces an entry's text as a user does: select all, then type.
void retype(QLineEdit* entry, const QString& text) {
    // Focus and a full selection come first, so the first typed character replaces the old text
    // instead of being added to it.
    entry->setFocus();
    entry->selectAll();
    // Each character reaches the widget as a key press carrying only its text, so the change
    // arrives as typing does rather than through setText.
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(entry, &press);
    }
}

std::string mac_text(const sim::MacAddress& mac) {
    return gui::ParametersFrame::mac_addr_text(Bytes(mac.begin(), mac.end()));
}

// The node's values, its platform's logo and its menu are on view, and no
// dialog (the wait dialog of the read) holds the grab any more.
bool shows_node(WindowBed& bed, const char* platform, const sim::MacAddress& mac) {
    // A dialog holding the window means the read is still running, so the node does not count as
    // shown until that dialog closes.
    if (gui::WindowDisabler::top_dialog()) return false;
    // A Korrivan node expects four command buttons and any other platform the two sample buttons,
    // in exactly this order.
    const Strings menu = std::string(platform) == "korrivan"
                             ? Strings{"sample_req_btn", "node_wake_btn", "node_sleep_btn", "network_reset_btn"}
                             : Strings{"sample_req_btn", "sample_download_btn"};
    return std::string(bed.window().platform_frame()->shown()) == platform &&
           bed.shown_text("mac_addr") == mac_text(mac) && bed.window().menu_frame()->shown_buttons() == menu;
}

std::string boxes_text(WindowBed& bed) {
    std::string all;
    for (const auto& box : bed.boxes()) all += "[" + box.title + "] " + box.text + "\n";
    return all;
}

// Follows one node from before it is laid down, through a read, an edit, a write with read-back
// and a command, to its removal.
TEST(WindowEndToEnd, KorrivanNodeIsShownEditedWrittenAndReadBack) {
    BED_OR_SKIP(bed, sim::NodePlatform::Korrivan);
    ASSERT_TRUE(bed->spin_until([&] { return bed->reader_active(); })) << "the reader was not reported";
    // With no node yet, the window shows its empty state: the blank layout, the dummy menu and no
    // displayed device.
    EXPECT_FALSE(bed->node_active());
    EXPECT_STREQ(bed->window().platform_frame()->shown(), "blank");
    EXPECT_TRUE(menu_shows(*bed, {"dummy"}));
    EXPECT_FALSE(bed->window().get_displayed_device());

    bed->card().place();
    ASSERT_TRUE(bed->spin_until([&] { return shows_node(*bed, "korrivan", bed->node().mac()); }))
        << "the Korrivan node's parameters did not appear";
    EXPECT_TRUE(bed->node_active());
    EXPECT_TRUE(bed->boxes().empty());
    const auto fw = *bed->node().parameter(id(DiagParameter::FW_VER));
    EXPECT_EQ(bed->shown_text("fw_ver"), gui::ParametersFrame::fw_ver_text(fw));
    const auto rate = *bed->node().parameter(id(DiagParameter::REPRATE_OFFSET));
    EXPECT_EQ(bed->shown_text("rep_rate"), gui::ParametersFrame::rep_rate_text(rate));
    EXPECT_EQ(bed->shown_text("net_key"),
              gui::ParametersFrame::net_key_text(*bed->node().parameter(id(DiagParameter::NET_KEY))));
    EXPECT_TRUE(menu_shows(*bed, {"sample_req_btn", "node_wake_btn", "node_sleep_btn", "network_reset_btn"}));
    EXPECT_FALSE(update_button_shown(*bed));
    const auto mac = bed->node().mac();
    EXPECT_EQ(bed->window().get_displayed_device(), Bytes(mac.begin(), mac.end()));

    // An edit offers the update button; pressing it writes, reads back and hides it.
    auto& frame = bed->window().parameters_frame()->frame();
    // The new value is the shown rate plus 600, so it differs from the node's value: a row showing
    // 300 gets 900 typed. std::stoi throws if the shown text does not start with a number.
    const std::string new_rate = std::to_string(std::stoi(gui::ParametersFrame::rep_rate_text(rate)) + 600);
    retype(entry_of(*bed, frame.rep_rate()), QString::fromStdString(new_rate));
    ASSERT_TRUE(update_button_shown(*bed));
    EXPECT_TRUE(menu_shows(*bed, {"sample_req_btn", "node_wake_btn", "node_sleep_btn", "update_paramters_btn",
                                  "network_reset_btn"}));
    static_cast<QPushButton*>(bed->window().menu_frame()->button("update_paramters_btn"))->click();
    // Passes only when the node itself holds the new value, the update button has gone and no
    // dialog holds the window, which together mean both the write and the read-back have ended.
    ASSERT_TRUE(bed->spin_until([&] {
        const auto value = bed->node().parameter(id(DiagParameter::REPRATE_OFFSET));
        // The read's wait dialog gone, the window takes input again.
        return value && gui::ParametersFrame::rep_rate_text(*value) == new_rate && !update_button_shown(*bed) &&
               !gui::WindowDisabler::top_dialog();
    })) << "the write did not reach the node or was not read back\n" << boxes_text(*bed);
    EXPECT_EQ(bed->shown_text("rep_rate"), new_rate);
    // No edits are left pending once the read-back has filled the rows.
    EXPECT_TRUE(frame.get_updated_parameters().empty());
    EXPECT_TRUE(bed->boxes().empty()) << boxes_text(*bed);

    // A command button reaches the node.
    const unsigned triggered = bed->node().samples_triggered();
    static_cast<QPushButton*>(bed->window().menu_frame()->button("sample_req_btn"))->click();
    EXPECT_TRUE(bed->spin_until([&] { return bed->node().samples_triggered() > triggered; }));

    // Taking the node away leaves its values on view.
    bed->card().take_away();
    // Only the node status turns inactive. The reader stays active, and the last values and layout
    // remain on view.
    ASSERT_TRUE(bed->spin_until([&] { return !bed->node_active(); }));
    EXPECT_TRUE(bed->reader_active());
    EXPECT_EQ(bed->shown_text("rep_rate"), new_rate);
    EXPECT_STREQ(bed->window().platform_frame()->shown(), "korrivan");
}

TEST(WindowEndToEnd, TesquaNodeSwitchesTheLayoutAndTheMenu) {
    // The node is swapped while it is off the reader: Tesqua defaults and MAC are loaded before
    // the card goes back, so the next read sees the other platform.
    BED_OR_SKIP(bed, sim::NodePlatform::Korrivan);
    ASSERT_TRUE(bed->spin_until([&] { return bed->reader_active(); }));
    bed->card().place();
    ASSERT_TRUE(bed->spin_until([&] { return shows_node(*bed, "korrivan", bed->node().mac()); }));
    bed->card().take_away();
    ASSERT_TRUE(bed->spin_until([&] { return !bed->node_active(); }));

    bed->node().load_defaults(sim::NodePlatform::Tesqua);
    bed->node().set_mac(sim::NodeModel::kTesquaMac);
    bed->card().place();
    ASSERT_TRUE(bed->spin_until([&] { return shows_node(*bed, "tesqua", sim::NodeModel::kTesquaMac); }))
        << "the Tesqua node's parameters did not appear";
    EXPECT_TRUE(menu_shows(*bed, {"sample_req_btn", "sample_download_btn"}));
    auto& frame = bed->window().parameters_frame()->frame();
    // The frame switches to the Tesqua grid. There the preset row shows the first stored byte in
    // decimal, and net_key has no grid row.
    EXPECT_EQ(frame.widget_grid(), frame.tq_widget_grid());
    const auto preset = bed->node().parameter(id(DiagParameter::PRESET));
    ASSERT_TRUE(preset && !preset->empty());
    EXPECT_EQ(bed->shown_text("preset"), std::to_string((*preset)[0]));
    EXPECT_FALSE(frame.row("net_key").grid_row());
    EXPECT_TRUE(bed->boxes().empty());
}

TEST(WindowEndToEnd, NodeThatAsksForALoginGetsTheKeyManager) {
    BED_OR_SKIP(bed, sim::NodePlatform::Korrivan);
    sim::AesKey key{};
    // The stored key holds bytes 0x10 upward, and the hex text typed into the key manager spells
    // the same bytes, 10 to 1F. With no delay set, the bed answers as soon as the dialog opens.
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(0x10 + i);
    bed->node().set_login_key(1, key);
    bed->node().set_login_required(true);
    bed->answer_login_with(std::pair<std::string, std::string>{"Customer", "101112131415161718191A1B1C1D1E1F"});
    ASSERT_TRUE(bed->spin_until([&] { return bed->reader_active(); }));

    bed->card().place();
    ASSERT_TRUE(bed->spin_until([&] { return shows_node(*bed, "korrivan", bed->node().mac()); }))
        << "the node was not read after the login";
    EXPECT_GE(bed->logins_asked(), 1);
    EXPECT_TRUE(bed->node().logged_in());
}

// Waiting for the user's key is no node time-out: the wait dialog's 20 s
// must not end the read while the key manager is open.
TEST(WindowEndToEnd, ASlowKeyTypistStillLogsInAndSeesTheNode) {
    BED_OR_SKIP(bed, sim::NodePlatform::Korrivan);
    sim::AesKey key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(0x10 + i);
    bed->node().set_login_key(1, key);
    bed->node().set_login_required(true);
    bed->answer_login_with(std::pair<std::string, std::string>{"Customer", "101112131415161718191A1B1C1D1E1F"});
    // 25 s is longer than the wait dialog's 20 s, so the read has to outlast that time-out while
    // the key manager is open.
    bed->answer_login_after(std::chrono::seconds(25));
    ASSERT_TRUE(bed->spin_until([&] { return bed->reader_active(); }));

    bed->card().place();
    // The 40 s bound leaves room for the 25 s delay; the following wait for the node uses the
    // default 20 s.
    ASSERT_TRUE(bed->spin_until([&] { return bed->logins_asked() == 1; }, std::chrono::seconds(40)))
        << "the key manager was not answered";
    ASSERT_TRUE(bed->spin_until([&] { return shows_node(*bed, "korrivan", bed->node().mac()); }))
        << "the node was not read after the login\n" << boxes_text(*bed);
    EXPECT_TRUE(bed->node().logged_in());
    EXPECT_TRUE(bed->boxes().empty()) << boxes_text(*bed);
}

TEST(WindowEndToEnd, DownloadFromTheDialogWritesItsFileOrSaysWhyNot) {
    BED_OR_SKIP(bed, sim::NodePlatform::Tesqua);
    bed->node().set_mac(sim::NodeModel::kTesquaMac);
    // Twelve samples a minute apart, from 2024-01-01 00:00, all fall inside the period from
    // midnight on 2023-12-31 to midnight on 2024-01-02 that is picked below.
    bed->node().set_samples(stored_samples(12, 60'000));
    ASSERT_TRUE(bed->spin_until([&] { return bed->reader_active(); }));
    bed->card().place();
    ASSERT_TRUE(bed->spin_until([&] { return shows_node(*bed, "tesqua", sim::NodeModel::kTesquaMac); }));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    gui::SampleDownloadDialog* dialog = start_download(*bed, folder.path(), QDate(2023, 12, 31), QDate(2024, 1, 2));
    ASSERT_TRUE(dialog);
    // Confirms that the calendar pick set the end date before anything depends on it.
    ASSERT_EQ(dialog->end_entry()->get_datetime().date(), QDate(2024, 1, 2));

    // Either outcome ends in a message box that the bed records; 40 s allows for a download that
    // takes longer than the default bound.
    ASSERT_TRUE(bed->spin_until([&] { return !bed->boxes().empty(); }, std::chrono::seconds(40)))
        << "the download reported nothing";
    const BoxSeen& box = bed->boxes().back();
    // Both outcomes are accepted and told apart by whether a .kvx file exists; in neither case may
    // a CSV file be written.
    const QStringList written = QDir(folder.path()).entryList({"*.kvx"}, QDir::Files);
    if (written.isEmpty()) {
        // Until KVX output exists the download says so, and writes nothing.
        EXPECT_NE(box.text.find("KVX output is not available"), std::string::npos) << box.text;
    } else {
        EXPECT_EQ(box.title, "Info") << box.text;
        EXPECT_TRUE(written.front().endsWith(QStringLiteral("_70B3D57EA8005678.kvx"))) << written.front().toStdString();
    }
    EXPECT_TRUE(QDir(folder.path()).entryList({"*.csv"}, QDir::Files).isEmpty());
    dialog->close_button()->click();
}

// Pictures of the window for a person to look at (not compared): the start,
// Korrivan and Tesqua layouts. Under Xvfb they are taken from the X server.
TEST(Screenshots, StartKorrivanAndTesquaLayouts) {
    BED_OR_SKIP(bed, sim::NodePlatform::Korrivan);
    // mkpath creates the folder and any missing parents, and succeeds when the folder already
    // exists.
    const QString shots = QStringLiteral(VALTRONE_WINDOW_SHOTS_DIR);
    QDir().mkpath(shots);
    // Waits 300 ms so pending paints land. Under xcb it grabs from the X server by window id,
    // otherwise it renders the widget itself; files are named window_<name>_<platform>.png.
    auto shoot = [&](const char* name) {
        bed->spin_for(std::chrono::milliseconds(300));
        QPixmap picture;
        if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
            picture = bed->root().screen()->grabWindow(bed->root().winId());
        } else {
            picture = bed->root().grab();
        }
        EXPECT_TRUE(picture.save(shots + QStringLiteral("/window_") + QString::fromLatin1(name) +
                                 QStringLiteral("_") + QGuiApplication::platformName() + QStringLiteral(".png")));
    };
    ASSERT_TRUE(bed->spin_until([&] { return bed->reader_active(); }));
    shoot("start");
    bed->card().place();
    ASSERT_TRUE(bed->spin_until([&] { return shows_node(*bed, "korrivan", bed->node().mac()); }));
    auto& frame = bed->window().parameters_frame()->frame();
    // The net key is retyped so that the Korrivan picture shows an edited row.
    retype(entry_of(*bed, frame.row("net_key")), QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    shoot("korrivan");
    bed->card().take_away();
    ASSERT_TRUE(bed->spin_until([&] { return !bed->node_active(); }));
    bed->node().load_defaults(sim::NodePlatform::Tesqua);
    bed->node().set_mac(sim::NodeModel::kTesquaMac);
    bed->card().place();
    ASSERT_TRUE(bed->spin_until([&] { return shows_node(*bed, "tesqua", sim::NodeModel::kTesquaMac); }));
    shoot("tesqua");
}

// The dialogs over the window, as the X server shows them under Xvfb (the
// whole screen); offscreen, the dialog alone.
TEST(Screenshots, EachDialogOverTheWindow) {
    BED_OR_SKIP(bed, sim::NodePlatform::Tesqua);
    bed->node().set_mac(sim::NodeModel::kTesquaMac);
    const QString shots = QStringLiteral(VALTRONE_WINDOW_SHOTS_DIR);
    QDir().mkpath(shots);
    const bool xcb = QGuiApplication::platformName() == QStringLiteral("xcb");
    auto shoot = [&](const char* name, QWidget* dialog) {
        QApplication::processEvents();
        // Under xcb, window 0 grabs the whole screen so the dialog appears over the main window;
        // otherwise only the dialog is rendered.
        QPixmap picture = xcb ? bed->root().screen()->grabWindow(0) : dialog->grab();
        EXPECT_TRUE(picture.save(shots + QStringLiteral("/dialog_") + QString::fromLatin1(name) + QStringLiteral("_") +
                                 QGuiApplication::platformName() + QStringLiteral(".png")));
    };
    // Shoots `name` once `open` finds the dialog, then closes it with `close`.
    auto shoot_when_open = [&](const char* name, std::function<QWidget*()> open, std::function<void(QWidget*)> close) {
        // show_login_dialog and show_error return only once their dialog closes, so this timer is
        // set up before the call. Every 20 ms it looks for the dialog; once the dialog is visible,
        // it waits 400 ms, shoots, closes the dialog so the call can return, and then deletes
        // itself later.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [=] {
            QWidget* dialog = open();
            if (!dialog || !dialog->isVisible()) return;
            poll->stop();
            QTimer::singleShot(400, [=] {
                shoot(name, dialog);
                close(dialog);
                poll->deleteLater();
            });
        });
        poll->start(20);
    };
    // Whichever dialog holds the window is the one to shoot.
    auto holder = [] { return gui::WindowDisabler::top_dialog(); };

    ASSERT_TRUE(bed->spin_until([&] { return bed->reader_active(); }));
    bed->card().place();
    ASSERT_TRUE(bed->spin_until([&] { return shows_node(*bed, "tesqua", sim::NodeModel::kTesquaMac); }));
    // Answering stops so the bed does not dismiss the dialogs before they are shot.
    bed->set_answering(false);

    bed->window().show_wait_dialog("Reading Parameters. Hold NFC reader in place", true, 0);
    bed->spin_for(std::chrono::milliseconds(400));
    shoot("wait", bed->window().wait_dialog());
    bed->window().hide_wait_dialog();

    shoot_when_open("key_manager", holder, [](QWidget* d) { static_cast<gui::CredentialsDialog*>(d)->cancel(); });
    bed->window().show_login_dialog([] {});  // returns once closed

    shoot_when_open("error", holder, [](QWidget* d) { static_cast<QMessageBox*>(d)->button(QMessageBox::Ok)->click(); });
    bed->window().show_error("Device Busy. Please try again");

    static_cast<QPushButton*>(bed->window().menu_frame()->button("sample_download_btn"))->click();
    ASSERT_TRUE(bed->spin_until([&] { return qobject_cast<gui::SampleDownloadDialog*>(holder()) != nullptr; }));
    auto* download = qobject_cast<gui::SampleDownloadDialog*>(holder());
    bed->spin_for(std::chrono::milliseconds(400));
    shoot("download", download);
    download->end_entry()->drop_down();
    bed->spin_for(std::chrono::milliseconds(400));
    // The drop-down is its own window and is shot alone. cancel() closes it before the dialog
    // itself is closed.
    shoot("download_drop_down", download->end_entry()->drop_down_window());
    download->end_entry()->cancel();
    download->close_button()->click();
    // When no dialog holds the window any more, every dialog opened here has closed.
    EXPECT_TRUE(bed->spin_until([&] { return holder() == nullptr; }));
}

}  // namespace
}  // namespace gui_e2e

namespace gui_e2e {
namespace {

// The event loop has ended while the application's workers are in the middle
// of a read and wait on the window: ending the tool must not hang on them.
TEST(WindowEndToEnd, EndsCleanlyWhileWorkersWaitOnTheWindow) {
    BED_OR_SKIP(bed, sim::NodePlatform::Korrivan);
    ASSERT_TRUE(bed->spin_until([&] { return bed->reader_active(); }));
    bed->card().place();
    // No events are served from here on: every window call of the read waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // Only the teardown is timed: destroying the bed closes the window and joins the workers, and
    // this must not wait on the window calls the unserved loop left pending.
    const auto start = std::chrono::steady_clock::now();
    bed.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A VmRSS line reads like "VmRSS:   123456 kB". std::stol skips the spaces after the six-character
// tag and stops at the unit, giving KiB, and the function returns -1 when no such line is found.
long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// User plus system time of the process in seconds, with the microsecond parts added together
// before dividing.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Not a timed test: run by hand (--gtest_also_run_disabled_tests) to measure
// start-up to first paint, memory with a node shown and CPU while idle.
TEST(Performance, DISABLED_FirstPaintMemoryAndIdleCpu) {
    // The bed's pcscd and tag are not part of the tool's start-up: built first, window after.
    std::unique_ptr<WindowBed> bed;
    // start is taken before the bed, so built - start covers pcscd, tag and window together. The
    // window is built hidden so that its first paint can be timed on its own.
    const auto start = std::chrono::steady_clock::now();
    try {
        bed = std::make_unique<WindowBed>(sim::NodePlatform::Korrivan, false, true);
    } catch (const sim::HarnessUnavailable&) {
        GTEST_SKIP();
    }
    const auto built = std::chrono::steady_clock::now();
    // As an application-wide filter it sees every event and only notes a paint; returning false
    // lets each event through.
    struct PaintWatch : QObject {
        bool painted = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) painted = true;
            return false;
        }
    } watch;
    // The first paint of any of the window's widgets.
    QApplication::instance()->installEventFilter(&watch);
    const auto shown_at = std::chrono::steady_clock::now();
    bed->root().show();
    ASSERT_TRUE(bed->spin_until([&] { return watch.painted; }));
    const auto painted = std::chrono::steady_clock::now();
    QApplication::instance()->removeEventFilter(&watch);
    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("test bed with window: %.1f ms\n", ms(built - start));
    // Start-up is the timed window construction plus the span from show() to the first paint,
    // leaving out the bed's pcscd and tag.
    std::printf("start-up to first paint (window built, shown, painted): %.1f ms\n",
                ms(bed->window_build_time() + (painted - shown_at)));

    ASSERT_TRUE(bed->spin_until([&] { return bed->reader_active(); }));
    bed->card().place();
    ASSERT_TRUE(bed->spin_until([&] { return shows_node(*bed, "korrivan", bed->node().mac()); }));
    bed->spin_for(std::chrono::milliseconds(500));
    // The KiB figure divided by 1024 is printed as MB.
    std::printf("resident memory with a node shown: %.1f MB\n", rss_kib() / 1024.0);

    bed->card().take_away();
    ASSERT_TRUE(bed->spin_until([&] { return !bed->node_active(); }));
    const double cpu0 = cpu_seconds();
    const auto idle0 = std::chrono::steady_clock::now();
    // The tool's own loop, idle: no test code runs meanwhile.
    bed->set_answering(false);
    // A plain QEventLoop runs for 10 s with the answering timer stopped, so only the tool's own
    // timers and workers use CPU.
    QEventLoop idle;
    QTimer::singleShot(10'000, &idle, &QEventLoop::quit);
    idle.exec();
    const double idle_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - idle0).count();
    // CPU seconds over wall seconds: 0.05 s used in 10 s prints 0.50 %.
    std::printf("idle CPU with a reader attached: %.2f %%\n", 100.0 * (cpu_seconds() - cpu0) / idle_s);
}

}  // namespace
}  // namespace gui_e2e
