// The tool end to end, offscreen: a download whose node stays away is ended
// by the wait dialog's time-out or its Cancel, and the user leaves the
// "abandoned" box open while laying the node back (also when it slips off
// during its read and is laid again). The node is read in full meanwhile, no
// wait dialog stays up, the box still closes, and the file holds the kept
// samples once.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <set>

#include "gui/ParametersFrame.hpp"
#include "gui/PlatformFrame.hpp"
#include "gui/SampleDownloadDialog.hpp"
#include "gui/WaitDialog.hpp"
#include "gui/WindowDisabler.hpp"
#include "korrivan/korrivan.hpp"
#include "window_bed.hpp"

namespace gui_e2e {
namespace {

using namespace std::chrono_literals;

const std::string kAbandoned = "Sample Download abandoned\nKept ";

QMessageBox* box_up() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    }
    return nullptr;
}

std::size_t parameter_reads(WindowBed& bed) {
    std::size_t reads = 0;
    for (const auto& request : bed.node().requests()) reads += request.size() == 3 && request[0] == 0x10;
    return reads;
}

struct Ending {
    const char* label;
    std::function<void(gui::WaitDialog&)> end;  // run from the event loop
};

void PrintTo(const Ending& c, std::ostream* os) { *os << c.label; }

const Ending kEndings[] = {
    // The animation's ticks count the time-out, each as 0.1 s: quicker ticks
    // bring it on sooner, from the dialog's own timer as in the tool.
    {"wait_dialog_times_out", [](gui::WaitDialog& wait) { wait.tick_timer()->setInterval(1); }},
    {"wait_dialog_cancel", [](gui::WaitDialog& wait) { wait.cancel_button()->click(); }},
};

class BoxLeftOpen : public ::testing::TestWithParam<Ending> {
protected:
    // `slips_off`: the node laid back slips off during its parameter read and is laid again.
    void run(bool slips_off);
};

TEST_P(BoxLeftOpen, NodeLaidBackMeanwhileIsReadInFull) { run(false); }

TEST_P(BoxLeftOpen, NodeThatSlipsOffDuringItsReadIsReadInFullWhenLaidAgain) { run(true); }

void BoxLeftOpen::run(bool slips_off) {
    auto bed = make_bed(sim::NodePlatform::Tesqua);
    if (!bed) GTEST_SKIP() << "a system pcscd holds the only PC/SC socket";
    bed->node().set_mac(sim::NodeModel::kTesquaMac);
    bed->node().set_samples(stored_samples(2000, 60'000));
    ASSERT_TRUE(bed->spin_until([&] { return bed->reader_active(); }));
    bed->card().place();
    ASSERT_TRUE(bed->spin_until([&] {
        return std::string(bed->window().platform_frame()->shown()) == "tesqua" && !gui::WindowDisabler::top_dialog();
    }));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    gui::SampleDownloadDialog* dialog = start_download(*bed, folder.path(), QDate(2023, 12, 31), QDate(2024, 1, 3));
    ASSERT_TRUE(dialog);

    // Taken away once samples are being kept; the node then stays away.
    ASSERT_TRUE(bed->spin_until([&] { return dialog->progress_bar()->value() >= 3; }, 60s));
    bed->card().take_away();
    gui::WaitDialog& wait = *bed->window().wait_dialog();
    ASSERT_TRUE(bed->spin_until([&] { return wait.isVisible(); }));

    // From here the user leaves the box open; what follows runs inside its loop.
    bed->set_answering(false);
    bed->node().clear_requests();
    std::string box_text;
    bool slipped = false;   // taken off during the read of the node laid back
    bool laid_again = false;
    std::string slip_wait_text;  // what the wait dialog asked once the node had slipped off
    bool read_in_full = false;
    bool done = false;
    QTimer user;
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (std::chrono::steady_clock::now() > give_up) {
            // The box's loop holds the test's own: the box is closed so that the test can end.
            if (QMessageBox* box = box_up()) box->done(QMessageBox::Ok);
            done = true;
        } else if (box_text.empty()) {
            if (QMessageBox* box = box_up()) {
                box_text = box->text().toStdString();
                wait.tick_timer()->setInterval(gui::WaitDialogTicker::INTERVAL_MS);
                // The read's first request goes unanswered: the node slips off while it is under way.
                if (slips_off) bed->node().drop_replies(1);
                bed->card().place();
            }
        } else if (slips_off && !slipped) {
            if (parameter_reads(*bed) >= 1) {
                bed->card().take_away();
                slipped = true;
            }
        } else if (slips_off && !laid_again) {
            if (wait.isVisible() && wait.message_label()->text().startsWith("Place and hold")) {
                slip_wait_text = wait.message_label()->text().toStdString();
                bed->node().clear_requests();
                bed->card().place();
                laid_again = true;
            }
        } else if (!read_in_full) {
            // After a slip, the MAC read comes before the five parameter reads.
            read_in_full = parameter_reads(*bed) >= (slips_off ? 6u : 5u) && !wait.isVisible() && box_up() &&
                           bed->shown_text("mac_addr") ==
                               gui::ParametersFrame::mac_addr_text(app::Bytes(sim::NodeModel::kTesquaMac.begin(),
                                                                              sim::NodeModel::kTesquaMac.end()));
            if (read_in_full) bed->set_answering(true);  // the user closes the box
        } else if (!box_up()) {
            done = true;
        }
    });
    user.start(20);
    QTimer::singleShot(0, &wait, [&wait, end = GetParam().end] { end(wait); });
    ASSERT_TRUE(bed->spin_until([&] { return done; }, 40s));
    const std::size_t reads = parameter_reads(*bed);
    const bool wait_up = wait.isVisible();
    user.stop();
    bed->set_answering(true);
    // Close a wait dialog left up, so that the window is free again.
    if (wait_up) wait.cancel_button()->click();
    ASSERT_TRUE(read_in_full) << "box: " << (box_text.empty() ? "never shown" : box_text)
                              << "; slipped off: " << slipped << "; wait dialog for the node: "
                              << (slip_wait_text.empty() ? "never shown" : slip_wait_text)
                              << "; parameter reads: " << reads << "; wait dialog up: " << wait_up;

    ASSERT_EQ(box_text.rfind(kAbandoned, 0), 0u) << box_text;
    const std::size_t kept = std::stoul(box_text.substr(kAbandoned.size()));
    EXPECT_GT(kept, 0u);
    EXPECT_FALSE(wait.isVisible());
    EXPECT_FALSE(gui::WindowDisabler::top_dialog() && gui::WindowDisabler::top_dialog() != dialog);

    // The file holds each kept sample once.
    const QStringList written = QDir(folder.path()).entryList({"*.kvx"}, QDir::Files);
    ASSERT_EQ(written.size(), 1) << written.join(' ').toStdString();
    korrivan::KRv3GatewayFile file;
    file.open(QDir(folder.path()).filePath(written.front()).toStdString());
    const auto events = file.read(1 << 22);
    std::set<korrivan::Int> numbers;
    for (const auto& event : events) {
        const auto* sample = dynamic_cast<const korrivan::RawDataSample*>(event.get());
        ASSERT_NE(sample, nullptr);
        ASSERT_TRUE(sample->sample_number);
        numbers.insert(*sample->sample_number);
    }
    EXPECT_EQ(events.size(), kept);
    EXPECT_EQ(numbers.size(), kept);
    if (!numbers.empty()) {
        EXPECT_EQ(*numbers.begin(), 100);
        EXPECT_EQ(*numbers.rbegin(), korrivan::Int(100 + kept - 1));
    }
    dialog->close_button()->click();
}

INSTANTIATE_TEST_SUITE_P(Endings, BoxLeftOpen, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace gui_e2e
