// Closing the main window the way a window manager does (a close request
// through the window system, not a call) ends the program whatever dialog is
// open: the event loop returns, the workers are joined, nothing is written.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <chrono>
#include <functional>
#include <memory>

#include "DateTimeEntry/DateTimeEntry.hpp"
#include "gui/CredentialsDialog.hpp"
#include "gui/MenuFrame.hpp"
#include "gui/SampleDownloadDialog.hpp"
#include "gui/WaitDialog.hpp"
#include "window_bed.hpp"

namespace gui_e2e {
namespace {

constexpr uint8_t kReadParameter = 16;
constexpr uint8_t kWriteParameter = 17;
constexpr int kNotEndedByTheClose = 7;

// Runs the application's event loop as the tool's main() does. Once `ready`
// holds, the root window gets a close request from the window system.
// Answers exec()'s result: 0 when the close ended the loop.
int run_until_closed(WindowBed& bed, const std::function<bool()>& ready) {
    bool requested = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (requested || !ready()) return;
        requested = true;
        QWindowSystemInterface::handleCloseEvent(bed.root().windowHandle());
    });
    poll.start(20);
    // A close that is dropped leaves the loop running: end it, and say so.
    QTimer::singleShot(std::chrono::seconds(30), [] { QCoreApplication::exit(kNotEndedByTheClose); });
    const int result = QApplication::exec();
    EXPECT_TRUE(requested) << "the dialog never opened";
    return result;
}

struct Case {
    const char* name;
    sim::NodePlatform platform;
    // Sets the node up and answers when the dialog is open.
    std::function<void(WindowBed&)> arrange;
    std::function<bool(WindowBed&)> open;
};

TEST(WindowClose, APlatformCloseRequestEndsTheProgramWhateverDialogIsOpen) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    bool download_started = false;
    const std::vector<Case> cases = {
        {"wait dialog", sim::NodePlatform::Korrivan,
         [](WindowBed& bed) { bed.node().drop_replies(1'000'000); },
         [](WindowBed& bed) { return bed.window().wait_dialog() && bed.window().wait_dialog()->isVisible(); }},
        {"key manager over the wait dialog", sim::NodePlatform::Korrivan,
         [](WindowBed& bed) { bed.node().set_login_required(true); },
         [](WindowBed&) { return shown<gui::CredentialsDialog>() != nullptr; }},
        {"message box", sim::NodePlatform::Korrivan,
         [](WindowBed& bed) { bed.node().inject_failure(kReadParameter, 0, 1'000'000); },
         [](WindowBed&) { return shown<QMessageBox>() != nullptr; }},
        {"download dialog while it downloads", sim::NodePlatform::Tesqua,
         [&](WindowBed& bed) {
             bed.node().set_mac(sim::NodeModel::kTesquaMac);
             bed.node().set_samples(stored_samples(3000, 10'000));
         },
         [&](WindowBed& bed) {
             if (bed.window().menu_frame()->shown_buttons() != std::vector<std::string>{"sample_req_btn",
                                                                                        "sample_download_btn"}) {
                 return false;
             }
             auto* dialog = shown<gui::SampleDownloadDialog>();
             if (!dialog) {
                 static_cast<QPushButton*>(bed.window().menu_frame()->button("sample_download_btn"))->click();
                 return false;
             }
             if (!download_started) {
                 download_started = true;
                 dialog->output_directory_entry()->setText(folder.path());
                 dialog->start_entry()->drop_down();
                 dialog->start_entry()->calendar()->setSelectedDate(QDate(2023, 12, 31));
                 dialog->start_entry()->ok();
                 dialog->start_button()->click();
             }
             return bed.node().samples_messages_sent() >= 2;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<WindowBed> bed;
        try {
            bed = std::make_unique<WindowBed>(c.platform);
        } catch (const sim::HarnessUnavailable&) {
            GTEST_SKIP() << "a system pcscd holds the only PC/SC socket";
        }
        // Nothing answers the dialogs: they stay open until the window closes.
        bed->set_answering(false);
        c.arrange(*bed);
        ASSERT_TRUE(bed->spin_until([&] { return bed->reader_active(); }));
        bed->card().place();

        EXPECT_EQ(run_until_closed(*bed, [&] { return c.open(*bed); }), 0) << "the close request was dropped";
        for (const auto& request : bed->node().requests()) EXPECT_NE(request.at(0), kWriteParameter);
        // As at the end of main(): the workers return and are joined.
        const auto start = std::chrono::steady_clock::now();
        bed.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
}

}  // namespace
}  // namespace gui_e2e
