/*
 * Builds and runs the whole tool for a test. The constructor starts a private pcscd with one
 * virtual reader and joins the simulated node's responder to a tag and to a virtual card on that
 * reader's port. It then makes the PC/SC service, a root widget and the main window. While a test
 * runs the event loop through spin_until or spin_for, a 20 ms timer calls answer_modals, which
 * records and confirms message boxes and answers the key manager, so blocking dialogs do not stall
 * the test.
 */
#include "window_bed.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include "DateTimeEntry/DateTimeEntry.hpp"
#include "gui/CredentialsDialog.hpp"
#include "gui/MenuFrame.hpp"
#include "gui/SampleDownloadDialog.hpp"
#include "gui/ParameterRowView.hpp"
#include "gui/ParametersFrameView.hpp"
#include "gui/StatusFrame.hpp"

namespace gui_e2e {

namespace {
// Short periods keep the tests quick; pcscd's own polling of the virtual reader dominates anyway.
constexpr nfc::pcsc::WinscardTiming kTiming{std::chrono::milliseconds(100), std::chrono::milliseconds(50)};
}  // namespace

// Report numbers and times rise together: stored_samples(3, 60'000) gives reports 100, 101 and 102
// at kStoreStartMs, +60 000 and +120 000 ms, with data {0,0x20}, {1,0x20} and {2,0x20}. The first
// data byte is uint8_t(i), so after 256 samples it wraps back to 0.
std::vector<sim::StoredSample> stored_samples(int count, uint64_t step_ms) {
    constexpr uint64_t kStoreStartMs = 347'068'800'000;  // 2024-01-01 00:00:00 UTC in network time
    std::vector<sim::StoredSample> store;
    for (int i = 0; i < count; ++i) {
        sim::StoredSample sample;
        sample.report_no = uint32_t(100 + i);
        sample.time_ms = kStoreStartMs + uint64_t(i) * step_ms;
        sample.sensor_type = 1;
        sample.data = {uint8_t(i), 0x20};
        store.push_back(sample);
    }
    return store;
}

// Only sim::HarnessUnavailable becomes null, which callers take as a reason to skip; any other
// exception from the constructor still propagates.
std::unique_ptr<WindowBed> make_bed(sim::NodePlatform platform) {
    try {
        return std::make_unique<WindowBed>(platform);
    } catch (const sim::HarnessUnavailable&) {
        return nullptr;
    }
}

// Opening the dialog waits within the default 20 s bound of spin_until, and the dialog used is the
// first SampleDownloadDialog found under the root. Each date goes through the drop-down, its
// calendar, its time field and ok(), so the entry receives it as it would from a user.
gui::SampleDownloadDialog* start_download(WindowBed& bed, const QString& folder, QDate from, QDate to) {
    static_cast<QPushButton*>(bed.window().menu_frame()->button("sample_download_btn"))->click();
    gui::SampleDownloadDialog* dialog = nullptr;
    const bool opened = bed.spin_until([&] {
        const auto dialogs = bed.root().findChildren<gui::SampleDownloadDialog*>();
        dialog = dialogs.isEmpty() ? nullptr : dialogs.front();
        return dialog && dialog->isVisible();
    });
    if (!opened) return nullptr;
    dialog->output_directory_entry()->setText(folder);
    auto pick = [](datetimeentry::DateTimeEntry* entry, QDate date) {
        entry->drop_down();
        entry->calendar()->setSelectedDate(date);
        entry->time_entry()->setText(QStringLiteral("00:00:00"));
        entry->ok();
    };
    pick(dialog->start_entry(), from);
    pick(dialog->end_entry(), to);
    dialog->start_button()->click();
    return dialog;
}

// Members are built in declaration order, and the initialisers rely on it: tag_ takes node_'s
// responder and card_ takes the harness's first port. Only the root widget and the main window
// fall inside the span that window_build_time reports.
WindowBed::WindowBed(sim::NodePlatform platform, bool show_window, bool tool_timing)
    : node_(platform),
      harness_({sim::kAcr122Name}),
      tag_(sim::Dialect::acr122, node_.responder()),
      card_(tag_, harness_.port(0)) {
    harness_.start();
    service_ = std::make_unique<nfc::pcsc::WinscardService>(tool_timing ? nfc::pcsc::WinscardTiming{} : kTiming);
    const auto start = std::chrono::steady_clock::now();
    root_ = std::make_unique<QWidget>();
    window_ = std::make_unique<gui::NFCAppGui>(root_.get(), app::App::nfc_link_factory(*service_));
    window_build_time_ = std::chrono::steady_clock::now() - start;
    if (show_window) root_->show();
    QObject::connect(&answerer_, &QTimer::timeout, [this] { answer_modals(); });
    answerer_.start(20);
}

WindowBed::~WindowBed() {
    // The answering timer stops first because its lambda holds this. The window is closed and
    // destroyed before the service it was given, and the card leaves the reader before the harness
    // stops.
    answerer_.stop();
    // As at the end of the tool: calls return at once, then the workers are joined.
    window_->close();
    window_.reset();
    root_.reset();
    service_.reset();
    card_.take_away();
    harness_.stop();
}

// Only visible top-level widgets are handled. The first sighting of a key manager stamps
// login_seen_, and later ticks skip it until login_delay_ has passed; with a 25 s delay and the 20
// ms timer, about 1250 ticks go by. The stamp is then cleared for the next dialog, and
// logins_asked_ counts both OK and Cancel answers.
void WindowBed::answer_modals() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) continue;
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            boxes_.push_back({int(box->icon()), box->windowTitle().toStdString(), box->text().toStdString()});
            box->button(QMessageBox::Ok)->click();
        } else if (auto* login = qobject_cast<gui::CredentialsDialog*>(widget)) {
            const auto now = std::chrono::steady_clock::now();
            if (!login_seen_) login_seen_ = now;
            if (now - *login_seen_ < login_delay_) continue;
            login_seen_.reset();
            ++logins_asked_;
            if (login_answer_) {
                login->set_access_level(QString::fromStdString(login_answer_->first));
                login->access_key_entry()->setText(QString::fromStdString(login_answer_->second));
                login->ok_button()->click();
            } else {
                login->cancel_button()->click();
            }
        }
    }
}

// done is tested before any wait, so a condition that already holds returns at once without
// serving events. The bound is checked only after a false test.
bool WindowBed::spin_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // The answering timer wakes the loop at least every 20 ms.
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void WindowBed::spin_for(std::chrono::milliseconds period) {
    // The predicate never holds, so the loop runs for the whole period and the false result is
    // dropped.
    spin_until([] { return false; }, period);
}

bool WindowBed::reader_active() const {
    return window_->status_frame()->reader_status_value_label()->text() == QStringLiteral("Active");
}

bool WindowBed::node_active() const {
    return window_->status_frame()->node_status_value_label()->text() == QStringLiteral("Active");
}

// Reads whichever of a label, a line edit or a tool button the row shows. A row with no view, or
// with another widget type, yields an empty string.
std::string WindowBed::shown_text(const std::string& row_key) const {
    auto& row = window_->parameters_frame()->frame().row(row_key);
    auto* view = dynamic_cast<gui::ParameterRowView*>(row.view());
    if (!view || !view->value_widget()) return {};
    QWidget* widget = view->value_widget();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
    if (auto* entry = qobject_cast<QLineEdit*>(widget)) return entry->text().toStdString();
    if (auto* button = qobject_cast<QToolButton*>(widget)) return button->text().toStdString();
    return {};
}

}  // namespace gui_e2e
