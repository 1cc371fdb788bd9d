// The tool end to end, offscreen, on a real pcscd with the simulated node:
// reader and node status, a Korrivan node's parameters shown, edited,
// written and read back, a Tesqua node switching layout and menu, the key
// manager for a node that asks for a login, and a download from the dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <filesystem>

#include "gui/MenuFrame.hpp"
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

constexpr uint8_t id(DiagParameter parameter) { return uint8_t(nfc::to_int(parameter)); }

// Starts the bed, or skips the test where no private pcscd can run.
std::unique_ptr<WindowBed> make_bed(sim::NodePlatform platform) {
    try {
        return std::make_unique<WindowBed>(platform);
    } catch (const sim::HarnessUnavailable& unavailable) {
        return nullptr;
    }
}

#define BED_OR_SKIP(bed, platform)                                              \
    auto bed = make_bed(platform);                                              \
    if (!bed) GTEST_SKIP() << "a system pcscd holds the only PC/SC socket";

bool menu_shows(WindowBed& bed, const Strings& keys) {
    const Strings shown = bed.window().menu_frame()->shown_buttons();
    if (shown == keys) return true;
    std::string all;
    for (const auto& key : shown) all += key + " ";
    ADD_FAILURE() << "menu shows: " << all;
    return false;
}

bool update_button_shown(WindowBed& bed) {
    return bed.window().menu_frame()->button("update_paramters_btn")->isVisible();
}

QLineEdit* entry_of(WindowBed& bed, gui::DisplayParameter& row) {
    (void)bed;
    return qobject_cast<QLineEdit*>(dynamic_cast<gui::ParameterRowView&>(*row.view()).value_widget());
}

// Replaces an entry's text as a user does: select all, then type.
void retype(QLineEdit* entry, const QString& text) {
    entry->setFocus();
    entry->selectAll();
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(entry, &press);
    }
}

std::string mac_text(const sim::MacAddress& mac) {
    return gui::ParametersFrame::mac_addr_text(Bytes(mac.begin(), mac.end()));
}

// The node's values, its platform's logo and its menu are on view.
bool shows_node(WindowBed& bed, const char* platform, const sim::MacAddress& mac) {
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

TEST(WindowEndToEnd, KorrivanNodeIsShownEditedWrittenAndReadBack) {
    BED_OR_SKIP(bed, sim::NodePlatform::Korrivan);
    ASSERT_TRUE(bed->spin_until([&] { return bed->reader_active(); })) << "the reader was not reported";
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
    const std::string new_rate = std::to_string(std::stoi(gui::ParametersFrame::rep_rate_text(rate)) + 600);
    retype(entry_of(*bed, frame.rep_rate()), QString::fromStdString(new_rate));
    ASSERT_TRUE(update_button_shown(*bed));
    EXPECT_TRUE(menu_shows(*bed, {"sample_req_btn", "node_wake_btn", "node_sleep_btn", "update_paramters_btn",
                                  "network_reset_btn"}));
    static_cast<QPushButton*>(bed->window().menu_frame()->button("update_paramters_btn"))->click();
    ASSERT_TRUE(bed->spin_until([&] {
        const auto value = bed->node().parameter(id(DiagParameter::REPRATE_OFFSET));
        return value && gui::ParametersFrame::rep_rate_text(*value) == new_rate && !update_button_shown(*bed);
    })) << "the write did not reach the node or was not read back\n" << boxes_text(*bed);
    EXPECT_EQ(bed->shown_text("rep_rate"), new_rate);
    EXPECT_TRUE(frame.get_updated_parameters().empty());
    EXPECT_TRUE(bed->boxes().empty()) << boxes_text(*bed);

    // A command button reaches the node.
    const unsigned triggered = bed->node().samples_triggered();
    static_cast<QPushButton*>(bed->window().menu_frame()->button("sample_req_btn"))->click();
    EXPECT_TRUE(bed->spin_until([&] { return bed->node().samples_triggered() > triggered; }));

    // Taking the node away leaves its values on view.
    bed->card().take_away();
    ASSERT_TRUE(bed->spin_until([&] { return !bed->node_active(); }));
    EXPECT_TRUE(bed->reader_active());
    EXPECT_EQ(bed->shown_text("rep_rate"), new_rate);
    EXPECT_STREQ(bed->window().platform_frame()->shown(), "korrivan");
}

TEST(WindowEndToEnd, TesquaNodeSwitchesTheLayoutAndTheMenu) {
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

TEST(WindowEndToEnd, DownloadFromTheDialogWritesItsFileOrSaysWhyNot) {
    BED_OR_SKIP(bed, sim::NodePlatform::Tesqua);
    bed->node().set_mac(sim::NodeModel::kTesquaMac);
    constexpr uint64_t kStoreStartMs = 347'068'800'000;  // 2024-01-01 00:00:00 UTC in network time
    std::vector<sim::StoredSample> store;
    for (int i = 0; i < 12; ++i) {
        sim::StoredSample sample;
        sample.report_no = uint32_t(100 + i);
        sample.time_ms = kStoreStartMs + uint64_t(i) * 60'000;
        sample.sensor_type = 1;
        sample.data = {uint8_t(i), 0x20};
        store.push_back(sample);
    }
    bed->node().set_samples(store);
    ASSERT_TRUE(bed->spin_until([&] { return bed->reader_active(); }));
    bed->card().place();
    ASSERT_TRUE(bed->spin_until([&] { return shows_node(*bed, "tesqua", sim::NodeModel::kTesquaMac); }));

    static_cast<QPushButton*>(bed->window().menu_frame()->button("sample_download_btn"))->click();
    gui::SampleDownloadDialog* dialog = nullptr;
    ASSERT_TRUE(bed->spin_until([&] {
        const auto dialogs = bed->root().findChildren<gui::SampleDownloadDialog*>();
        dialog = dialogs.isEmpty() ? nullptr : dialogs.front();
        return dialog && dialog->isVisible();
    }));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    dialog->output_directory_entry()->setText(folder.path());
    // The period is picked as a user does: the drop-down's calendar and time field, then OK.
    auto pick = [](datetimeentry::DateTimeEntry* entry, QDate date) {
        entry->drop_down();
        entry->calendar()->setSelectedDate(date);
        entry->time_entry()->setText(QStringLiteral("00:00:00"));
        entry->ok();
    };
    pick(dialog->start_entry(), QDate(2023, 12, 31));
    pick(dialog->end_entry(), QDate(2024, 1, 2));
    ASSERT_EQ(dialog->end_entry()->get_datetime().date(), QDate(2024, 1, 2));
    dialog->start_button()->click();

    ASSERT_TRUE(bed->spin_until([&] { return !bed->boxes().empty(); }, std::chrono::seconds(40)))
        << "the download reported nothing";
    const BoxSeen& box = bed->boxes().back();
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
    const QString shots = QStringLiteral(VALTRONE_WINDOW_SHOTS_DIR);
    QDir().mkpath(shots);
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

}  // namespace
}  // namespace gui_e2e
