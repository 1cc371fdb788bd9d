// Presence tracking, the full parameter read with platform detection, and
// the MAC read, against a fake window and the simulated node's firmware.

#include <gtest/gtest.h>

#include "app/MacReadManager.hpp"
#include "app/Parameters.hpp"
#include "app/ParametersReadManager.hpp"
#include "app/StatusManager.hpp"
#include "app_fakes.hpp"

namespace app_test {
namespace {

using app::Platform;
using app::TaskState;
using P = nfc::DiagParameter;
using sim::NodePlatform;

// The parameter ids of the read requests the link saw, in order.
std::vector<int> read_ids(const std::vector<Bytes>& requests) {
    // Keeps only requests of exactly three bytes that begin 0x10, 0 and records their third byte.
    // Other requests sent over the link are skipped, so the list holds the read ids in the order
    // sent.
    std::vector<int> ids;
    for (const Bytes& r : requests) {
        if (r.size() == 3 && r[0] == 0x10 && r[1] == 0) ids.push_back(r[2]);
    }
    return ids;
}

// The rig is optional so that each test can choose the simulated node's platform before anything
// is built. make must therefore run before read_all or any use of rig.
class ReadTest : public ::testing::Test {
protected:
    void make(NodePlatform platform) { rig.emplace(platform); }
    // Lays the node and runs the read that this queues to its end.
    void read_all() {
        // Laying the node queues the read. The cycle then starts it, and the read runs on the
        // communication thread until wait_head sees it FINISHED at the head of the queue.
        rig->place();
        rig->cycle();
        ASSERT_TRUE(rig->wait_head(&rig->app->parameters_read_manager().parameters_read_task, TaskState::FINISHED));
    }
    std::optional<AppRig> rig;
};

TEST_F(ReadTest, KorrivanNodeIsReadInOrderIntoItsTableAndShown) {
    make(NodePlatform::Korrivan);
    read_all();
    // A Korrivan node takes eleven requests. The first is the MAC (32), which decides the
    // platform, and the rest come in the fixed order shown.
    EXPECT_EQ(read_ids(rig->link->requests()), (std::vector<int>{32, 16, 17, 18, 19, 33, 65, 0, 50, 28, 25}));
    const Bytes mac(sim::NodeModel::kKorrivanMac.begin(), sim::NodeModel::kKorrivanMac.end());
    EXPECT_EQ(rig->app->get_active_device(), (app::ActiveDevice{mac, Platform::KORRIVAN}));

    const auto& kr = rig->app->parameters().parameter_variables_kr;
    EXPECT_EQ(*kr.bytes(P::MAC_ADDR), mac);
    // Every entry of the Korrivan table must match the node's stored bytes. A single-number
    // parameter is compared with the first stored byte only, and any other parameter with the
    // whole byte string.
    for (const auto& entry : kr) {
        const auto stored = rig->node.parameter(static_cast<uint8_t>(nfc::to_int(entry.parameter)));
        ASSERT_TRUE(stored) << nfc::name(entry.parameter);
        if (app::Parameters::single_number(entry.parameter, Platform::KORRIVAN)) {
            EXPECT_EQ(std::get<int>(entry.value), stored->at(0)) << nfc::name(entry.parameter);
        } else {
            EXPECT_EQ(std::get<Bytes>(entry.value), *stored) << nfc::name(entry.parameter);
        }
    }
    // The Tesqua table is left as it was.
    EXPECT_EQ(*rig->app->parameters().parameter_variables_tq.bytes(P::MAC_ADDR), Bytes{});

    const auto ops = rig->window.ops();
    // Only the last three window ops are checked. The parameter update must come before the
    // Korrivan platform and menu views are shown.
    const std::vector<std::string> tail(ops.end() - 3, ops.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"update_parameters", "platform_show_korrivan", "menu_show_korrivan"}));
    EXPECT_EQ(rig->window.texts("update_parameters"), (std::vector<std::string>{"KORRIVAN"}));
    EXPECT_EQ(rig->window.texts("show_wait_dialog"),
              (std::vector<std::string>{"Reading Parameters. Hold NFC reader in place"}));
    EXPECT_EQ(rig->window.texts("refresh_status"), (std::vector<std::string>{"10", "11"}));

    // The task thread removes the read and, the queue empty, closes the dialog.
    rig->cycle();
    // The second cycle removes the finished read. The queue is then empty, which is what makes the
    // task manager hide the wait dialog.
    EXPECT_TRUE(rig->tasks().empty());
    EXPECT_EQ(rig->window.ops().back(), "hide_wait_dialog");
}

TEST_F(ReadTest, TesquaNodeTakesFiveRequestsAndItsPresetIsANumber) {
    make(NodePlatform::Tesqua);
    read_all();
    // A Tesqua node is read with five requests instead of eleven, still beginning with the MAC
    // (32).
    EXPECT_EQ(read_ids(rig->link->requests()), (std::vector<int>{32, 0, 65, 18, 48}));
    const auto& tq = rig->app->parameters().parameter_variables_tq;
    // PRESET and SAMPLE_STORAGE are stored as numbers in the Tesqua table, so number() finds them.
    EXPECT_TRUE(tq.number(P::PRESET));
    EXPECT_TRUE(tq.number(P::SAMPLE_STORAGE));
    EXPECT_EQ(rig->app->get_active_device().device_type, Platform::TESQUA);
    EXPECT_EQ(rig->window.texts("update_parameters"), (std::vector<std::string>{"TESQUA"}));
    EXPECT_EQ(rig->window.ops().back(), "menu_show_tesqua");
}

struct FailureCase {
    const char* label;
    std::function<void(AppRig&)> arrange;
    std::size_t requests;  // all for MAC_ADDR
    std::string error;
};

// Without this, gtest would print each failure case as raw bytes, since the struct holds a
// std::function. With it, only the label is printed.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

// Six link errors, six empty replies, or six replies carrying another id all end the read on
// MAC_ADDR after six requests. An incompatible MAC or a MAC reply that is too short ends it after
// the first request.
const FailureCase kReadFailures[] = {
    {"six_link_errors", [](AppRig& r) { r.link->fail_next(6); }, 6, "Device Disconnected. Please try again"},
    {"empty_replies_count_too",
     [](AppRig& r) { r.link->script(std::vector<nfc::LinkResult>(6, nfc::LinkResult::ok({}))); }, 6,
     "Device Disconnected. Please try again"},
    {"six_replies_for_another_id",
     [](AppRig& r) { r.link->script(std::vector<nfc::LinkResult>(6, nfc::LinkResult::ok(read_reply(16, {1, 2})))); },
     6, "Error reading parameters. Please try again"},
    {"three_errors_then_three_mismatches",
     [](AppRig& r) {
         // The three errors are used up before the scripted replies. The read then meets three
         // replies for id 16, and the six failures together end it.
         r.link->fail_next(3);
         r.link->script(std::vector<nfc::LinkResult>(3, nfc::LinkResult::ok(read_reply(16, {1, 2}))));
     },
     6, "Error reading parameters. Please try again"},
    {"incompatible_mac",
     [](AppRig& r) { r.node.set_mac({0x00, 0x11, 0x22, 0x33, 0xA4, 0x55, 0x66, 0x77}); }, 1,
     "Incompatible device scanned. Please scan a comaptible device"},
    {"mac_reply_too_short",
     [](AppRig& r) { r.link->script({nfc::LinkResult::ok(read_reply(32, {0, 1, 2}))}); }, 1,
     "Unexpected error. Please try again"},
};

class ReadFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReadFailure, EndsTheReadWithOneMessageAndChangesNothing) {
    AppRig rig(NodePlatform::Korrivan);
    GetParam().arrange(rig);
    rig.place();
    rig.cycle();
    // The error box is shown from another thread. The test waits for the box first, then waits for
    // the task to reach FINISHED.
    ASSERT_TRUE(rig.window.wait_for("show_error"));
    const auto& task = rig.app->parameters_read_manager().parameters_read_task;
    EXPECT_TRUE(wait_until([&] { return task.state() == TaskState::FINISHED; }));
    EXPECT_EQ(rig.link->count(), GetParam().requests);
    EXPECT_EQ(rig.window.texts("show_error"), (std::vector<std::string>{GetParam().error}));
    EXPECT_TRUE(rig.window.texts("update_parameters").empty());
    // A failed read leaves the active device at its default value and sends no update_parameters
    // to the window.
    EXPECT_EQ(rig.app->get_active_device(), app::ActiveDevice{});
}

// Each instance of the suite is named by its case label.
INSTANTIATE_TEST_SUITE_P(Cases, ReadFailure, ::testing::ValuesIn(kReadFailures),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ReadTest, GoodReplyResetsTheRetryCount) {
    make(NodePlatform::Korrivan);
    rig->link->fail_next(5);  // MAC: 5 errors then the node answers
    rig->link->script({nfc::LinkResult::ok(read_reply(32, Bytes(sim::NodeModel::kKorrivanMac.begin(),
                                                                  sim::NodeModel::kKorrivanMac.end())))});
    // The MAC reply succeeds between the two runs of five errors. Each run stays under the six
    // that would end the read only if the good reply sets the count back to zero.
    rig->link->fail_next(5);  // NET_ID_0: 5 more
    read_all();
    EXPECT_TRUE(rig->window.texts("show_error").empty());
    // Eleven good requests for a Korrivan read plus five failed ones on MAC and five on NET_ID_0
    // make 11 + 10 = 21 requests.
    EXPECT_EQ(rig->link->count(), 11u + 10u);
    EXPECT_EQ(rig->window.texts("update_parameters"), (std::vector<std::string>{"KORRIVAN"}));
}

TEST_F(ReadTest, SingleNumberWithoutItsByteAndUnshowableTableAreUnexpected) {
    make(NodePlatform::Korrivan);
    rig->node.set_parameter(50, {});  // STOCK_MODE answers its id alone
    read_all();
    ASSERT_TRUE(rig->window.wait_for("show_error"));
    EXPECT_EQ(rig->window.texts("show_error"), (std::vector<std::string>{"Unexpected error. Please try again"}));

    // A fresh rig is built because the first one's read has already ended in error.
    AppRig second(NodePlatform::Korrivan);
    // The window refuses the table it is given to show, and the read treats that refusal as an
    // unexpected error.
    second.window.reject_tables = true;
    second.place();
    second.cycle();
    ASSERT_TRUE(second.window.wait_for("show_error"));
    EXPECT_EQ(second.window.texts("show_error"), (std::vector<std::string>{"Unexpected error. Please try again"}));
}

TEST_F(ReadTest, FirmwareValueKeepsAtMostThreeBytes) {
    make(NodePlatform::Tesqua);
    // The node stores five firmware bytes. The check below expects FW_VER in the table to hold
    // only the first three.
    rig->node.set_parameter(0, {1, 2, 3, 4, 5});
    read_all();
    EXPECT_EQ(*rig->app->parameters().parameter_variables_tq.bytes(P::FW_VER), (Bytes{1, 2, 3}));
}

// ---- Presence -------------------------------------------------------------------

TEST_F(ReadTest, ReaderReportOnlyRefreshesTheStatusFrame) {
    make(NodePlatform::Korrivan);
    // With a device already set, a reader-present report changes no state. It only refreshes the
    // status frame, queues no task, and keeps the device.
    rig->app->set_active_device(Bytes{1}, Platform::KORRIVAN);
    rig->reader(true);
    EXPECT_EQ(rig->window.ops(), (std::vector<std::string>{"refresh_status"}));
    EXPECT_TRUE(rig->tasks().empty());
    EXPECT_TRUE(rig->app->get_active_device().device);
}

TEST_F(ReadTest, NodeLeavingAnEmptyQueueClearsTheDeviceAndQueuesNothing) {
    make(NodePlatform::Korrivan);
    read_all();
    // This cycle removes the finished read, so the queue is empty when the node leaves.
    rig->cycle();
    // The window log is cleared so that only the ops caused by the departure are compared.
    rig->window.clear();
    rig->card(false);
    EXPECT_EQ(rig->app->get_active_device(), app::ActiveDevice{});
    EXPECT_TRUE(rig->tasks().empty());
    EXPECT_EQ(rig->window.ops(), (std::vector<std::string>{"refresh_status", "unfocus_parameters"}));
    EXPECT_EQ(rig->clock.total_ms(), 100);  // the arrival's delay only
}

TEST_F(ReadTest, NodeLeavingMidReadWaitsThenIdentifiesTheNodeFirstAndReadsAgain) {
    make(NodePlatform::Korrivan);
    auto& app = *rig->app;
    auto& read = app.parameters_read_manager().parameters_read_task;
    auto& wait = app.status_manager().wait_for_device_task;
    auto& mac = app.mac_read_manager().mac_read_task;
    // The node goes away while its third request is under way.
    rig->link->on_request([&](const Bytes& request) {
        // This request reads id 17, the third request after 32 and 16.
        if (request == Bytes{0x10, 0, 17}) {
            // The hook clears itself before the departure so that the removal fires only once.
            rig->link->on_request({});
            rig->card(false);
        }
    });
    rig->place();
    rig->cycle();
    // The departure puts the wait-for-node task in front of the read and sets the read back to
    // IDLE, so the read will start again from the beginning.
    ASSERT_TRUE(wait_until([&] { return rig->head() == &wait; }));
    EXPECT_EQ(rig->tasks().task_list(), (std::vector<app::Task*>{&wait, &read}));
    EXPECT_EQ(read.state(), TaskState::IDLE);
    // Starting the wait task is what shows the "place and hold" prompt.
    rig->cycle();
    EXPECT_EQ(rig->window.texts("show_wait_dialog").back(), "Place and hold the NFC reader onto the node");

    // Back on the reader: the MAC read stands at the head before the wait ends.
    rig->card(true);
    // The arrival puts the MAC read in front and finishes the wait. The wait stays queued until a
    // later cycle removes it.
    EXPECT_EQ(rig->tasks().task_list(), (std::vector<app::Task*>{&mac, &wait, &read}));
    EXPECT_EQ(wait.state(), TaskState::FINISHED);
    EXPECT_EQ(mac.state(), TaskState::IDLE);
    // The link log is cleared here, so the ids below begin with this MAC read.
    rig->link->clear();
    rig->cycle();  // MAC read
    ASSERT_TRUE(rig->wait_head(&mac, TaskState::FINISHED));
    EXPECT_EQ(app.get_active_device().device_type, Platform::KORRIVAN);
    rig->cycle();  // removes it; the finished wait is not started
    EXPECT_EQ(rig->head(), &wait);
    rig->cycle();  // removes the wait, starts the read again from the MAC
    ASSERT_TRUE(rig->wait_head(&read, TaskState::FINISHED));
    // The first 32 comes from the MAC read. The second 32 and the ten ids after it come from the
    // full read, which starts over from the MAC.
    EXPECT_EQ(read_ids(rig->link->requests()), (std::vector<int>{32, 32, 16, 17, 18, 19, 33, 65, 0, 50, 28, 25}));
}

// While another task is queued, a node arrival queues only the MAC read and not the full parameter
// read.
TEST_F(ReadTest, NodeLaidWhileTheQueueIsBusyGetsOnlyTheMacRead) {
    make(NodePlatform::Tesqua);
    auto& app = *rig->app;
    auto& wait = app.status_manager().wait_for_device_task;
    rig->reader(true);
    app.status_manager().wait_for_device();  // queued, not yet started
    rig->card(true);
    // An idle wait-for-node task is not ended.
    EXPECT_EQ(wait.state(), TaskState::IDLE);
    EXPECT_EQ(rig->head(), &app.mac_read_manager().mac_read_task);
    rig->cycle();
    ASSERT_TRUE(rig->wait_head(&app.mac_read_manager().mac_read_task, TaskState::FINISHED));
    // Only the MAC (32) is requested, and no parameter update reaches the window.
    EXPECT_EQ(read_ids(rig->link->requests()), (std::vector<int>{32}));
    EXPECT_EQ(app.get_active_device().device_type, Platform::TESQUA);
    EXPECT_TRUE(rig->window.texts("update_parameters").empty());
}

struct MacReadEnd {
    const char* label;
    std::function<void(AppRig&)> arrange;
    std::string error;
};

void PrintTo(const MacReadEnd& c, std::ostream* os) { *os << c.label; }

const MacReadEnd kMacReadEnds[] = {
    {"incompatible_node", [](AppRig& r) { r.node.set_mac({0x00, 0x11, 0x22, 0x33, 0xA4, 0x55, 0x66, 0x77}); },
     "Incompatible device scanned. Please scan a comaptible device"},
    {"reply_too_short", [](AppRig& r) { r.link->script({nfc::LinkResult::ok(read_reply(32, {0, 1, 2}))}); },
     "Unexpected error. Please try again"},
};

// The test uses ReadTest's rig helpers and also takes a MacReadEnd as its parameter.
class MacReadEndTest : public ReadTest, public ::testing::WithParamInterface<MacReadEnd> {};

TEST_P(MacReadEndTest, ShowsItsErrorLeavesTheDeviceUnsetAndTheWaitingTaskStarts) {
    make(NodePlatform::Tesqua);
    auto& app = *rig->app;
    auto& wait = app.status_manager().wait_for_device_task;
    auto& mac_read = app.mac_read_manager().mac_read_task;
    rig->reader(true);
    app.status_manager().wait_for_device();  // a task waits: the arrival queues only the MAC read
    GetParam().arrange(*rig);
    rig->card(true);
    rig->cycle();
    ASSERT_TRUE(rig->wait_head(&mac_read, TaskState::FINISHED));
    // The box comes after the read has finished, on the communication thread.
    ASSERT_TRUE(rig->window.wait_for("show_error"));
    EXPECT_EQ(rig->window.texts("show_error"), (std::vector<std::string>{GetParam().error}));
    EXPECT_EQ(read_ids(rig->link->requests()), (std::vector<int>{32}));
    EXPECT_EQ(app.get_active_device(), app::ActiveDevice{});
    EXPECT_TRUE(rig->window.texts("update_parameters").empty());
    // This cycle removes the finished MAC read. The wait-for-node task behind it then starts and
    // becomes ACTIVE.
    rig->cycle();
    EXPECT_TRUE(rig->wait_head(&wait, TaskState::ACTIVE));
}

INSTANTIATE_TEST_SUITE_P(Cases, MacReadEndTest, ::testing::ValuesIn(kMacReadEnds),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ReadTest, MacReadRetriesErrorsButRequestsAgainAtOnceForAnotherId) {
    make(NodePlatform::Korrivan);
    auto& manager = rig->app->mac_read_manager();
    rig->reader(true);
    rig->card(true);
    rig->tasks().end_all_tasks();  // drop the full read the arrival queued
    // Five errors are followed by two replies for id 16 and then the node's real answer, which
    // gives the eight requests counted below. The two replies for another id do not push the five
    // errors up to the six that end the read.
    rig->link->fail_next(5);
    rig->link->script({nfc::LinkResult::ok(read_reply(16, {1, 2})), nfc::LinkResult::ok(read_reply(16, {1, 2}))});
    manager.start_mac_read(app::TaskPosition::FIRST);
    rig->cycle();
    ASSERT_TRUE(rig->wait_head(&manager.mac_read_task, TaskState::FINISHED));
    EXPECT_EQ(rig->link->count(), 8u);
    // A successful MAC read leaves the retry count at zero.
    EXPECT_EQ(manager.retries(), 0);
    EXPECT_TRUE(rig->window.texts("show_error").empty());
    EXPECT_EQ(rig->app->get_active_device().device_type, Platform::KORRIVAN);

    // This cycle removes the finished MAC read, and the link log is cleared so the second run
    // counts its requests from zero.
    rig->cycle();
    rig->link->clear();
    // Six errors in a row are the limit, and they end the MAC read with the disconnected message.
    rig->link->fail_next(6);
    manager.start_mac_read(app::TaskPosition::FIRST);
    rig->cycle();
    ASSERT_TRUE(rig->window.wait_for("show_error"));
    EXPECT_EQ(rig->window.texts("show_error"), (std::vector<std::string>{"Device Disconnected. Please try again"}));
    EXPECT_EQ(rig->link->count(), 6u);
}

// A late reply to a download's request (sent before another task began) is
// the download's alone: the MAC read that is active meanwhile never sees it.
TEST_F(ReadTest, LateReplyToADownloadRequestDoesNotReachTheMacRead) {
    make(NodePlatform::Tesqua);
    // A full read is run and removed first, so the queue is empty and a device is set before the
    // download request goes out.
    read_all();
    rig->cycle();
    ASSERT_TRUE(rig->tasks().empty());
    auto& manager = rig->app->mac_read_manager();

    // The hook holds its own share of the gate: the communication thread may
    // still be in it, or come to it, when the test ends.
    auto gate = std::make_shared<Gate>();
    rig->link->on_request([link = rig->link, gate](const Bytes& request) {
        // The hook reacts only to the request sent below, recognised by its first byte. All other
        // traffic passes through untouched.
        if (request.empty() || request[0] != 0x13) return;
        // The hook is cleared before holding, so the MAC read's own requests are never held.
        link->on_request({});
        gate->hold();
    });
    // A start request of a download run, held on the communication thread.
    rig->app->send_diag_msg(nfc::DiagCmd::RUN_ROUTINE, Bytes{32, 0, 0, 0, 0, 0}, 7);
    // Once the gate is held, the communication thread is stuck inside the download request, and
    // the reply to that request is still to come.
    ASSERT_TRUE(gate->wait_held());
    manager.start_mac_read(app::TaskPosition::FIRST);
    rig->cycle();
    // The MAC read is started and made ACTIVE while the download's reply is still outstanding.
    ASSERT_EQ(manager.mac_read_task.state(), TaskState::ACTIVE);
    // Opening the gate lets the late reply arrive. The MAC read must ignore it and still finish
    // without an error, with the node read as Tesqua.
    gate->open();

    ASSERT_TRUE(rig->wait_head(&manager.mac_read_task, TaskState::FINISHED));
    EXPECT_TRUE(rig->window.texts("show_error").empty());
    EXPECT_EQ(rig->app->get_active_device().device_type, Platform::TESQUA);
}

TEST(AppShutdown, EndsWhileACommandWaitsForTheNodeToGo) {
    AppRig rig(NodePlatform::Korrivan, true);
    rig.place();
    ASSERT_TRUE(rig.window.wait_for("menu_show_korrivan"));
    // The command's step waits on the communication thread for the node to be removed, and the
    // prompt text below confirms it has reached that wait.
    rig.app->run_command("req_sample", false);
    ASSERT_TRUE(rig.window.wait_for_text("show_wait_dialog", "New sample now requested. Please remove NFC reader from the node."));
    rig.app->shutdown();  // the communication thread waits for the removal: shutdown ends that wait
    // The test passes only if shutdown returns while that wait is still pending.
    SUCCEED();
}

}  // namespace
}  // namespace app_test
