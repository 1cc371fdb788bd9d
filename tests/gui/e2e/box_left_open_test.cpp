// The tool end to end, offscreen: a download whose node stays away is ended
// by the wait dialog's time-out or its Cancel, and the user leaves the
// "abandoned" box open while laying the node back. The node is read in full
// meanwhile, no wait dialog stays up, the box still closes, and the file holds
// the kept samples once. A node that slips off during that read and is laid
// again is read in full too; one lifted again and left off leaves a wait
// dialog up over the box, which ends by its own time-out.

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
    bool times_out;  // by the wait dialog's time-out, else by its Cancel
};

void PrintTo(const Ending& c, std::ostream* os) { *os << c.label; }

const Ending kEndings[] = {
    {"wait_dialog_times_out", true},
    {"wait_dialog_cancel", false},
};

class BoxLeftOpen : public ::testing::TestWithParam<Ending> {
protected:
    // A download from the Tesqua node, which is taken away once samples are
    // being kept and stays away: the wait dialog is up.
    void download_then_lose_the_node() {
        bed = make_bed(sim::NodePlatform::Tesqua);
        if (!bed) GTEST_SKIP() << "a system pcscd holds the only PC/SC socket";
        bed->node().set_mac(sim::NodeModel::kTesquaMac);
        bed->node().set_samples(stored_samples(2000, 60'000));
        ASSERT_TRUE(bed->spin_until([&] { return bed->reader_active(); }));
        bed->card().place();
        ASSERT_TRUE(bed->spin_until([&] {
            return std::string(bed->window().platform_frame()->shown()) == "tesqua" &&
                   !gui::WindowDisabler::top_dialog();
        }));
        ASSERT_TRUE(folder.isValid());
        dialog = start_download(*bed, folder.path(), QDate(2023, 12, 31), QDate(2024, 1, 3));
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(bed->spin_until([&] { return dialog->progress_bar()->value() >= 3; }, 60s));
        bed->card().take_away();
        wait = bed->window().wait_dialog();
        ASSERT_TRUE(wait);
        ASSERT_TRUE(bed->spin_until([&] { return wait->isVisible(); }));
    }

    // Ends the wait from the event loop, by the ending under test. The
    // animation's ticks count the time-out, each as 0.1 s: quicker ticks of
    // `tick_ms` bring it on sooner, from the dialog's own timer as in the tool.
    void end_the_wait(int tick_ms) {
        QTimer::singleShot(0, wait, [wait = wait, tick_ms, times_out = GetParam().times_out] {
            wait->tick_timer()->setInterval(tick_ms);
            if (!times_out) wait->cancel_button()->click();
        });
    }

    // The box says how many samples were kept, and the file holds each of them once.
    void expect_the_kept_samples_once(const std::string& box_text) {
        ASSERT_EQ(box_text.rfind(kAbandoned, 0), 0u) << box_text;
        const std::size_t kept = std::stoul(box_text.substr(kAbandoned.size()));
        EXPECT_GT(kept, 0u);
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
    }

    // Nothing but the download dialog is left up, and the file holds the kept samples once.
    void expect_the_window_free_and_the_file_whole(const std::string& box_text) {
        EXPECT_FALSE(wait->isVisible());
        EXPECT_FALSE(gui::WindowDisabler::top_dialog() && gui::WindowDisabler::top_dialog() != dialog);
        expect_the_kept_samples_once(box_text);
        dialog->close_button()->click();
    }

    std::unique_ptr<WindowBed> bed;
    QTemporaryDir folder;
    gui::SampleDownloadDialog* dialog = nullptr;
    gui::WaitDialog* wait = nullptr;
};

TEST_P(BoxLeftOpen, NodeLaidBackMeanwhileIsReadInFull) {
    download_then_lose_the_node();
    if (IsSkipped() || HasFatalFailure()) return;
    gui::WaitDialog& wait = *this->wait;

    // From here the user leaves the box open; what follows runs inside its loop.
    bed->set_answering(false);
    bed->node().clear_requests();
    std::string box_text;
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
                bed->card().place();
            }
        } else if (!read_in_full) {
            read_in_full = parameter_reads(*bed) >= 5 && !wait.isVisible() && box_up() &&
                           bed->shown_text("mac_addr") ==
                               gui::ParametersFrame::mac_addr_text(app::Bytes(sim::NodeModel::kTesquaMac.begin(),
                                                                              sim::NodeModel::kTesquaMac.end()));
            if (read_in_full) bed->set_answering(true);  // the user closes the box
        } else if (!box_up()) {
            done = true;
        }
    });
    user.start(20);
    end_the_wait(1);
    ASSERT_TRUE(bed->spin_until([&] { return done; }, 40s));
    const std::size_t reads = parameter_reads(*bed);
    const bool wait_up = wait.isVisible();
    user.stop();
    bed->set_answering(true);
    // Close a wait dialog left up, so that the window is free again.
    if (wait_up) wait.cancel_button()->click();
    ASSERT_TRUE(read_in_full) << "box: " << (box_text.empty() ? "never shown" : box_text)
                              << "; parameter reads: " << reads << "; wait dialog up: " << wait_up;

    expect_the_window_free_and_the_file_whole(box_text);
}

// The node laid back over the box slips off during its parameter read and is
// laid again: the wait for it asks for the node, and the node laid again gets
// the MAC read and then the full parameter read, with the box still up.
TEST_P(BoxLeftOpen, NodeThatSlipsOffDuringItsReadIsReadInFullWhenLaidAgain) {
    download_then_lose_the_node();
    if (IsSkipped() || HasFatalFailure()) return;
    gui::WaitDialog& wait = *this->wait;

    bed->set_answering(false);
    bed->node().clear_requests();
    enum class Step { box_up, laid_back, slipped, laid_again, read_in_full, box_closed } step = Step::box_up;
    std::string box_text;
    std::string asked_after_slip;
    QTimer user;
    const auto give_up = std::chrono::steady_clock::now() + 40s;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (std::chrono::steady_clock::now() > give_up) {
            // The box's loop holds the test's own: the box is closed so that the test can end.
            if (QMessageBox* box = box_up()) box->done(QMessageBox::Ok);
            return;
        }
        switch (step) {
            case Step::box_up:
                if (QMessageBox* box = box_up()) {
                    box_text = box->text().toStdString();
                    wait.tick_timer()->setInterval(gui::WaitDialogTicker::INTERVAL_MS);
                    // The read's first request goes unanswered: the node slips off while it is under way.
                    bed->node().drop_replies(1);
                    bed->card().place();
                    step = Step::laid_back;
                }
                break;
            case Step::laid_back:
                if (parameter_reads(*bed) >= 1) {
                    bed->card().take_away();
                    step = Step::slipped;
                }
                break;
            case Step::slipped:
                if (wait.isVisible() && wait.message_label()->text().startsWith(QStringLiteral("Place and hold"))) {
                    asked_after_slip = wait.message_label()->text().toStdString();
                    bed->node().clear_requests();
                    bed->card().place();
                    step = Step::laid_again;
                }
                break;
            case Step::laid_again:
                // The MAC read, then the five parameter reads.
                if (parameter_reads(*bed) >= 6 && !wait.isVisible() && box_up() &&
                    bed->shown_text("mac_addr") ==
                        gui::ParametersFrame::mac_addr_text(
                            app::Bytes(sim::NodeModel::kTesquaMac.begin(), sim::NodeModel::kTesquaMac.end()))) {
                    bed->set_answering(true);  // the user closes the box
                    step = Step::read_in_full;
                }
                break;
            case Step::read_in_full:
                if (!box_up()) step = Step::box_closed;
                break;
            case Step::box_closed:
                break;
        }
    });
    user.start(20);
    end_the_wait(1);
    bed->spin_until([&] { return step == Step::box_closed || (std::chrono::steady_clock::now() > give_up && !box_up()); },
                    60s);
    const std::size_t reads = parameter_reads(*bed);
    const bool wait_up = wait.isVisible();
    const QString wait_text = wait.message_label()->text();
    user.stop();
    bed->set_answering(true);
    if (wait_up) wait.cancel_button()->click();
    ASSERT_EQ(step, Step::box_closed) << "reached step " << int(step) << "; box: "
                                      << (box_text.empty() ? "never shown" : box_text) << "; asked after the slip: "
                                      << (asked_after_slip.empty() ? "nothing" : asked_after_slip)
                                      << "; parameter reads since laid again: " << reads
                                      << "; wait dialog up: " << wait_up << " \"" << wait_text.toStdString() << "\"";
    expect_the_window_free_and_the_file_whole(box_text);
}

// The node laid back over the box is lifted again during its parameter read:
// the wait dialog then up over the box ends by its own time-out (200 ticks of
// 40 ms here) while the box stays up, and none is up after it.
TEST_P(BoxLeftOpen, NodeLiftedDuringItsReadMeanwhileLeavesAWaitThatTimesOut) {
    download_then_lose_the_node();
    if (IsSkipped() || HasFatalFailure()) return;
    gui::WaitDialog& wait = *this->wait;

    bed->set_answering(false);
    bed->node().clear_requests();
    enum class Step { box_up, laid_back, lifted, timed_out, box_closed } step = Step::box_up;
    std::string box_text;
    std::string shown_after_lift;
    std::size_t reads_at_lift = 0;
    long counted = -1;
    bool box_up_at_time_out = false;
    bool gave_up = false;
    bool wait_up_at_give_up = false;
    QTimer user;
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (std::chrono::steady_clock::now() > give_up) {
            // The box's loop holds the test's own: the box is closed so that the test can end.
            if (!gave_up) wait_up_at_give_up = wait.isVisible();
            gave_up = true;
            if (QMessageBox* box = box_up()) box->done(QMessageBox::Ok);
            return;
        }
        switch (step) {
            case Step::box_up:  // laid back, the node answering slowly enough to be lifted mid-read
                if (QMessageBox* box = box_up()) {
                    box_text = box->text().toStdString();
                    bed->tag().set_reply_after(15);
                    bed->card().place();
                    step = Step::laid_back;
                }
                break;
            case Step::laid_back:
                if (wait.isVisible() &&
                    wait.message_label()->text() == QStringLiteral("Reading Parameters. Hold NFC reader in place")) {
                    bed->card().take_away();
                    reads_at_lift = parameter_reads(*bed);
                    step = Step::lifted;
                }
                break;
            case Step::lifted:
                if (!wait.isVisible()) {
                    counted = wait.ticker().timeout_counter();
                    box_up_at_time_out = box_up() != nullptr;
                    bed->set_answering(true);  // the user closes the box
                    step = Step::timed_out;
                } else {
                    shown_after_lift = wait.message_label()->text().toStdString();
                }
                break;
            case Step::timed_out:
                if (!box_up()) step = Step::box_closed;
                break;
            case Step::box_closed:
                break;
        }
    });
    user.start(20);
    end_the_wait(40);
    bed->spin_until([&] { return step == Step::box_closed || (gave_up && !box_up()); }, 90s);
    const bool wait_up = wait.isVisible();
    user.stop();
    bed->set_answering(true);
    if (wait_up) wait.cancel_button()->click();
    ASSERT_EQ(step, Step::box_closed) << "reached step " << int(step) << "; box: "
                                      << (box_text.empty() ? "never shown" : box_text)
                                      << "; wait dialog still up after 60 s: " << wait_up_at_give_up << ", showing \""
                                      << shown_after_lift << "\"";
    EXPECT_LT(reads_at_lift, 6u) << "the read had ended before the node was lifted";
    EXPECT_TRUE(box_up_at_time_out);
    EXPECT_EQ(counted, 200);  // ended by its time-out: 20 s of 0.1 s ticks from its show
    expect_the_window_free_and_the_file_whole(box_text);
}

INSTANTIATE_TEST_SUITE_P(Endings, BoxLeftOpen, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace gui_e2e
