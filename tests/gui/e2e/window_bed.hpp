#pragma once
// The whole tool on a test bed: a pcscd of the test's own with one virtual
// ACR122 reader, the simulated node's tag and firmware, the PC/SC service,
// and the main window with its application on a root window. Message boxes
// and the key manager are answered by the bed while the event loop runs.
//
//   WindowBed bed(sim::NodePlatform::Korrivan);   // throws sim::HarnessUnavailable
//   ASSERT_TRUE(bed.spin_until([&] { return bed.reader_active(); }));
//   bed.card().place();

#include <QApplication>
#include <QDate>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NFC/pcsc/winscard_service.hpp"
#include "gui/NFCAppGui.hpp"
#include "sim/node/node_model.hpp"
#include "sim/pcscd_harness.hpp"
#include "sim/tag_model.hpp"
#include "sim/vpcd_card.hpp"

namespace gui_e2e {

struct BoxSeen {
    int icon;
    std::string title;
    std::string text;
};

// `count` stored samples of sensor type 1, `step_ms` apart from 2024-01-01 00:00:00 UTC,
// report numbers from 100, the first data byte counting up.
std::vector<sim::StoredSample> stored_samples(int count, uint64_t step_ms);

class WindowBed;

}  // namespace gui_e2e

namespace gui {
class SampleDownloadDialog;
}

namespace gui_e2e {

// A bed, or none where no private pcscd can run (a system one holds the socket).
std::unique_ptr<WindowBed> make_bed(sim::NodePlatform platform);

// Opens the download dialog from the menu, gives it `folder` and the period
// from `from` to `to` (midnight each), picked as a user does with the
// drop-down's calendar and time field, and presses Start. Null when the
// dialog did not open.
gui::SampleDownloadDialog* start_download(WindowBed& bed, const QString& folder, QDate from, QDate to);

// The visible top-level window of type Dialog, or none.
template <class Dialog>
Dialog* shown() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

class WindowBed {
public:
    // `tool_timing`: the PC/SC service polls as in the tool (1 s readers, 0.1 s cards), not faster.
    explicit WindowBed(sim::NodePlatform platform, bool show_window = true, bool tool_timing = false);
    ~WindowBed();

    // Runs the event loop until `done` holds; false after `bound`.
    bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(20));
    void spin_for(std::chrono::milliseconds period);

    // The key manager, when it opens, is answered with this level and key; none: Cancel.
    void answer_login_with(std::optional<std::pair<std::string, std::string>> level_and_key) {
        login_answer_ = std::move(level_and_key);
    }
    // The key manager is answered only once it has been open this long, as by a slow typist.
    void answer_login_after(std::chrono::milliseconds delay) { login_delay_ = delay; }
    int logins_asked() const { return logins_asked_; }
    // Stops or restarts answering message boxes and the key manager.
    void set_answering(bool on) { on ? answerer_.start(20) : answerer_.stop(); }
    // Every message box seen so far, each answered with OK.
    const std::vector<BoxSeen>& boxes() const { return boxes_; }

    bool reader_active() const;
    bool node_active() const;
    // The text a row's value widget shows.
    std::string shown_text(const std::string& row_key) const;

    // How long the root window and the main window took to build (the start-up's share).
    std::chrono::steady_clock::duration window_build_time() const { return window_build_time_; }
    sim::NodeModel& node() { return node_; }
    sim::VpcdCard& card() { return card_; }
    sim::TagModel& tag() { return tag_; }
    gui::NFCAppGui& window() { return *window_; }
    QWidget& root() { return *root_; }

private:
    void answer_modals();

    sim::NodeModel node_;
    sim::PcscdHarness harness_;
    sim::TagModel tag_;
    sim::VpcdCard card_;
    std::unique_ptr<nfc::pcsc::WinscardService> service_;
    std::unique_ptr<QWidget> root_;
    std::unique_ptr<gui::NFCAppGui> window_;
    QTimer answerer_;
    std::optional<std::pair<std::string, std::string>> login_answer_;
    int logins_asked_ = 0;
    std::chrono::milliseconds login_delay_{0};
    std::optional<std::chrono::steady_clock::time_point> login_seen_;
    std::chrono::steady_clock::duration window_build_time_{};
    std::vector<BoxSeen> boxes_;
};

}  // namespace gui_e2e
