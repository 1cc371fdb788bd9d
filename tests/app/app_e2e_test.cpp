// End to end: the application on a real pcscd with the simulated node on a
// virtual reader, the window faked. Every wait is on a window call, bounded.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "app/LoginManager.hpp"
#include "app/Parameters.hpp"
#include "app_fakes.hpp"
#include "e2e_bed.hpp"

namespace app_test {
namespace {

using app::ParameterChange;
using app::Platform;
using e2e::kReaderModels;
using e2e::ReaderModel;
using sim::NodeModel;
using sim::NodePlatform;
using P = nfc::DiagParameter;

// The bound for the waits on slow steps: a full node read, a download, a dialog.
constexpr std::chrono::milliseconds kLong = 30s;

// The node's firmware behind a virtual reader, and an App whose link watches it.
class Rig {
public:
    // The node must be built before the bed, which takes its responder; the member order below
    // guarantees this.
    Rig(NodePlatform platform, const ReaderModel& reader)
        : node(platform), bed(reader, node.responder()) {}
    // The App is shut down before the window, bed and node it uses are destroyed.
    ~Rig() {
        if (app) app->shutdown();
    }

    bool start() {
        // The App gets the fake window and an NFC link built on the bed's reader service and
        // clock.
        app = std::make_unique<app::App>(window, app::App::nfc_link_factory(bed.service(), bed.clock()));
        app->start();
        // The link reports "10" on refresh_status once it sees the reader with no node on it.
        return window.wait_for_text("refresh_status", "10");
    }
    // True once the node is reported present again, not by an earlier report.
    bool place() {
        // Counts every "11" report so far, "11" being the node-present report.
        const auto presents = [&] {
            const auto texts = window.texts("refresh_status");
            return std::count(texts.begin(), texts.end(), "11");
        };
        const auto before = presents();
        bed.card().place();
        // Only a count above the one taken before placing counts, so an older presence report
        // cannot satisfy the wait.
        return wait_until([&] { return presents() > before; });
    }
    bool take_away() {
        bed.card().take_away();
        // Done when the most recent refresh_status report is back to "10", the reader without a
        // node.
        return wait_until([&] {
            const auto texts = window.texts("refresh_status");
            return !texts.empty() && texts.back() == "10";
        });
    }
    // Declared first so that it is destroyed last, after the bed whose tag calls its responder.
    NodeModel node;  // outlives the tag that calls it
    e2e::TestBed bed;
    FakeWindow window;
    std::unique_ptr<app::App> app;
};

class AppE2e : public ::testing::Test {
protected:
    // Builds the rig in place; a missing harness (for example no pcscd) skips the test instead of
    // failing it.
    void start(NodePlatform platform, const ReaderModel& reader = kReaderModels[0]) {
        try {
            rig.emplace(platform, reader);
        } catch (const sim::HarnessUnavailable& e) {
            GTEST_SKIP() << e.what();
        }
        ASSERT_TRUE(rig->start()) << "reader not reported";
    }
    // Lays the node and waits for its parameters in the window.
    void read_node() {
        ASSERT_TRUE(rig->place());
        // The first update_parameters call marks the node's parameters as read and shown.
        ASSERT_TRUE(rig->window.wait_for("update_parameters", 1, kLong));
    }
    // The App's parameter tables, as filled from the node.
    app::Parameters& tables() { return rig->app->parameters(); }
    std::optional<Rig> rig;
};

// One platform test: the node's platform, the reader model it sits on, the name the window should
// show, and the three window calls expected from the first update_parameters on.
struct PlatformCase {
    const char* label;
    NodePlatform platform;
    ReaderModel reader;
    const char* name;
    std::vector<std::string> tail;
};

// Lets gtest print the case by its label in test output.
void PrintTo(const PlatformCase& c, std::ostream* os) { *os << c.label; }

// Korrivan uses the first reader model; Tesqua runs on two others, by their index in
// kReaderModels.
const PlatformCase kPlatforms[] = {
    {"Korrivan_ACR122", NodePlatform::Korrivan, kReaderModels[0], "KORRIVAN",
     {"update_parameters", "platform_show_korrivan", "menu_show_korrivan"}},
    {"Tesqua_ACR1251", NodePlatform::Tesqua, kReaderModels[3], "TESQUA",
     {"update_parameters", "platform_show_tesqua", "menu_show_tesqua"}},
    {"Tesqua_Cloud3700", NodePlatform::Tesqua, kReaderModels[1], "TESQUA",
     {"update_parameters", "platform_show_tesqua", "menu_show_tesqua"}},
};

class PlatformE2e : public AppE2e, public ::testing::WithParamInterface<PlatformCase> {};

TEST_P(PlatformE2e, NodeLaidOnTheReaderIsReadInFullAndItsPlatformShown) {
    start(GetParam().platform, GetParam().reader);
    read_node();
    // Exactly one update_parameters call, carrying the platform's name.
    EXPECT_EQ(rig->window.texts("update_parameters"), (std::vector<std::string>{GetParam().name}));
    const auto& table = tables().table(GetParam().platform == NodePlatform::Korrivan ? Platform::KORRIVAN
                                                                                     : Platform::TESQUA);
    for (const auto& entry : table) {
        // Each entry in the App's table for the platform is looked up in the node's own storage by
        // its parameter number.
        const auto stored = rig->node.parameter(static_cast<uint8_t>(nfc::to_int(entry.parameter)));
        ASSERT_TRUE(stored);
        // Numeric entries are compared with the first stored byte; byte entries must match the
        // stored bytes in full.
        if (const int* n = std::get_if<int>(&entry.value)) {
            EXPECT_EQ(*n, stored->at(0)) << nfc::name(entry.parameter);
        } else {
            EXPECT_EQ(std::get<Bytes>(entry.value), *stored) << nfc::name(entry.parameter);
        }
    }
    // Waiting for the dialog to close lets the window calls after update_parameters arrive before
    // they are compared.
    ASSERT_TRUE(rig->window.wait_for("hide_wait_dialog"));
    const auto ops = rig->window.ops();
    auto it = std::find(ops.begin(), ops.end(), "update_parameters");
    EXPECT_EQ(std::vector<std::string>(it, it + 3), GetParam().tail);
}

INSTANTIATE_TEST_SUITE_P(Platforms, PlatformE2e, ::testing::ValuesIn(kPlatforms),
                         [](const auto& info) { return std::string(info.param.label); });

// A write is followed by a fresh read, so the second update_parameters shows the node's values
// after the write.
TEST_F(AppE2e, WriteReachesTheNodeAndIsReadBack) {
    start(NodePlatform::Korrivan);
    read_node();
    // "0A1B" is hex text for two bytes; the offset pair is given as decimal text.
    rig->app->write_parameters({ParameterChange{P::NET_ID_1, "0A1B"},
                                ParameterChange{P::REPRATE_OFFSET, app::RepRateOffset{"3600", "600"}}});
    ASSERT_TRUE(rig->window.wait_for("update_parameters", 2, kLong));
    // NET_ID_1 is stored at parameter 17 as the two bytes the hex text spells.
    EXPECT_EQ(rig->node.parameter(17), (Bytes{0x0A, 0x1B}));
    // Parameter 65 holds both numbers as big-endian 16-bit values: 3600 is 0x0E10 and 600 is
    // 0x0258.
    EXPECT_EQ(rig->node.parameter(65), (Bytes{0x0E, 0x10, 0x02, 0x58}));
    // The App's table holds the written value too, not only the node.
    EXPECT_EQ(*tables().parameter_variables_kr.bytes(P::NET_ID_1), (Bytes{0x0A, 0x1B}));
    EXPECT_TRUE(rig->window.texts("show_error").empty());
}

// A node taken away and another laid soon after: the other is read and shown
// once, and the read's wait dialog closes with it.
TEST_F(AppE2e, AnotherNodeLaidWithinHalfASecondIsReadAndTheDialogCloses) {
    start(NodePlatform::Korrivan);
    read_node();
    ASSERT_TRUE(rig->window.wait_for("hide_wait_dialog"));
    // Pauses from none to 450 ms, all under half a second between taking one node away and laying
    // the next.
    for (const int pause_ms : {0, 150, 300, 450}) {
        SCOPED_TRACE(pause_ms);
        // Only the last byte varies, set to pause_ms / 10 (0, 15, 30, 45), so each round lays a
        // node with a MAC not seen before.
        const sim::MacAddress other{0x70, 0xB3, 0xD5, 0x7E, 0xA0, 0x00, 0x12, static_cast<uint8_t>(pause_ms / 10)};
        // Clearing the window's log lets each round count its own update_parameters from one.
        rig->window.clear();
        rig->bed.card().take_away();
        // The MAC changes while the node is off the reader, so the node laid next is a different
        // one.
        rig->node.set_mac(other);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        rig->bed.card().place();
        ASSERT_TRUE(rig->window.wait_for("update_parameters", 1, kLong)) << ::testing::PrintToString(rig->window.ops());
        // The window must show the new node, not the one taken away.
        EXPECT_EQ(rig->window.get_displayed_device(), Bytes(other.begin(), other.end()));
        // Whatever ran meanwhile, the last word on the dialog closes it, and stays.
        ASSERT_TRUE(wait_until([&] {
            const auto ops = rig->window.ops();
            const auto last = std::find_if(ops.rbegin(), ops.rend(), [](const std::string& op) {
                return op == "show_wait_dialog" || op == "hide_wait_dialog";
            });
            // Settled when the latest show or hide of the wait dialog is a hide and no task is
            // left queued.
            return last != ops.rend() && *last == "hide_wait_dialog" && rig->app->task_manager().empty();
        }, kLong)) << ::testing::PrintToString(rig->window.ops());
        // Half a second later the queue must still be empty and no error shown, so no late task
        // reopens work on the old node.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(rig->app->task_manager().empty()) << ::testing::PrintToString(rig->window.ops());
        EXPECT_TRUE(rig->window.texts("show_error").empty()) << ::testing::PrintToString(rig->window.texts("show_error"));
    }
}

// The key the simulated node expects for its login.
const sim::AesKey kNodeKey{0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                           0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};

TEST_F(AppE2e, NodeAskingForALoginIsLoggedInWithTheRightKey) {
    start(NodePlatform::Korrivan);
    // The key is stored in slot 2, and the node refuses access until a login succeeds.
    rig->node.set_login_key(2, kNodeKey);
    rig->node.set_login_required(true);
    // Runs when the App shows the login dialog; the callback for cancelling is not used here.
    rig->window.login_action = [this](std::function<void()>) {
        // The same key as kNodeKey, written as hex text with spaces.
        EXPECT_TRUE(rig->app->set_login_active_key("Distributor", "2b 7e 15 16 28 ae d2 a6 ab f7 15 88 09 cf 4f 3c"));
    };
    read_node();
    EXPECT_TRUE(rig->node.logged_in());
    // One dialog only: the first key given was accepted.
    EXPECT_EQ(rig->window.texts("show_login_dialog").size(), 1u);
    EXPECT_TRUE(rig->window.texts("show_error").empty());
}

// The key sits in slot 1 here; the login dialog's answers decide the rest.
TEST_F(AppE2e, WrongKeyIsRefusedAndTheUserAskedAgain) {
    start(NodePlatform::Korrivan);
    rig->node.set_login_key(1, kNodeKey);
    rig->node.set_login_required(true);
    // The task thread runs the key manager; the count it keeps lives as long
    // as that callback, not as the test's frame.
    auto asked = std::make_shared<std::atomic<int>>(0);
    // The first request answers with a key, which the test expects refused; every later one
    // cancels the dialog.
    rig->window.login_action = [this, asked](std::function<void()> cancel) {
        if (++*asked == 1) {
            rig->app->set_login_active_key("Customer", "00000000000000000000000000000000");
        } else {
            cancel();
        }
    };
    ASSERT_TRUE(rig->place());
    // The refused key leads to a second login dialog, the one that is cancelled.
    ASSERT_TRUE(rig->window.wait_for("show_login_dialog", 2, kLong));
    // One error text only, from the refused key; cancelling adds none.
    EXPECT_EQ(rig->window.texts("show_error"), (std::vector<std::string>{"Node Unlock Failed. Please try again"}));
    EXPECT_FALSE(rig->node.logged_in());
    // After a refusal and a cancel, no key is kept as active and no parameters are shown.
    EXPECT_FALSE(rig->app->login_manager().has_active_key());
    EXPECT_TRUE(rig->window.texts("update_parameters").empty());
}

TEST_F(AppE2e, CommandsReachTheNode) {
    start(NodePlatform::Korrivan);
    read_node();

    // Each stock mode command is followed by a fresh read, so the tables show the node's new value
    // with the next update_parameters.
    ASSERT_TRUE(rig->app->run_command("stock_mode_on", false));
    ASSERT_TRUE(rig->window.wait_for("update_parameters", 2, kLong));
    EXPECT_EQ(tables().parameter_variables_kr.number(P::STOCK_MODE), 1);
    ASSERT_TRUE(rig->app->run_command("stock_mode_off", false));
    ASSERT_TRUE(rig->window.wait_for("update_parameters", 3, kLong));
    EXPECT_EQ(tables().parameter_variables_kr.number(P::STOCK_MODE), 0);

    // Requesting a sample asks the user to remove the reader, and the node counts one triggered
    // sample.
    ASSERT_TRUE(rig->app->run_command("req_sample", false));
    ASSERT_TRUE(rig->window.wait_for_text("show_wait_dialog",
                                          "New sample now requested. Please remove NFC reader from the node.", kLong));
    EXPECT_EQ(rig->node.samples_triggered(), 1u);
    // Counting the hides before taking the node away means only a hide after it passes the next
    // wait.
    const auto hides = rig->window.texts("hide_wait_dialog").size();
    ASSERT_TRUE(rig->take_away());
    ASSERT_TRUE(rig->window.wait_for("hide_wait_dialog", hides + 1, kLong));

    // The node is laid again so the network reset runs on a freshly read node, the fourth read in
    // this test.
    ASSERT_TRUE(rig->place());
    ASSERT_TRUE(rig->window.wait_for("update_parameters", 4, kLong));
    ASSERT_TRUE(rig->app->run_command("network_reset", false));
    ASSERT_TRUE(rig->window.wait_for_text(
        "show_wait_dialog",
        "Network Reset process started.\nPlease remove NFC reader from the node and wait a few moments.", kLong));
    EXPECT_EQ(rig->node.network_resets(), 1u);
    ASSERT_TRUE(rig->take_away());
    // After the reader leaves, the queued work for the reset has to finish.
    EXPECT_TRUE(wait_until([&] { return rig->app->task_manager().empty(); }, kLong));
    EXPECT_TRUE(rig->window.texts("show_error").empty());
}

// Takes the download's progress values and discards them.
class NullProgress final : public app::ProgressSink {
public:
    void set_value(double) override {}
};

// Holds the communication thread at the tenth progress value until released,
// between two exchanges, so that the node can be taken away there.
class TesquaDownloadE2e : public AppE2e {
protected:
    // 200 samples in all; at four to a message this spans 50 sample messages.
    static constexpr uint32_t kSamples = 200;
    // A Tesqua node storing samples 1..200, a minute apart, read into the window.
    void start_tesqua_with_samples() {
        start(NodePlatform::Tesqua, kReaderModels[3]);
        std::vector<sim::StoredSample> samples;
        for (uint32_t i = 1; i <= kSamples; ++i) {
            // Sample i is numbered i, stamped i minutes after time zero (60 000 ms each) and
            // carries the single byte i, so every sample line is distinct.
            samples.push_back({i, uint64_t{60'000} * i, 1, 0, 0, {static_cast<uint8_t>(i)}});
        }
        rig->node.set_samples(samples);
        read_node();
    }
    // Every stored sample, into a CSV file in `dir`.
    void download_all(std::shared_ptr<app::ProgressSink> progress, const TempDir& dir) {
        // The range runs from 0 to 1 000 000 000 ms of network time, well past the last sample at
        // 12 000 000 ms, so every sample is included.
        rig->app->sample_download_manager().init_sample_download(
            std::move(progress), std::chrono::time_point_cast<std::chrono::microseconds>(nfc::from_network_time_ms(0)),
            std::chrono::time_point_cast<std::chrono::microseconds>(nfc::from_network_time_ms(1'000'000'000)),
            dir.path(), {1, 0});
    }
    // Exactly one file holding 200 lines, all distinct: a resumed download must neither lose nor
    // repeat a sample.
    void expect_one_file_with_every_sample_once(const TempDir& dir) {
        std::vector<std::filesystem::path> files(std::filesystem::directory_iterator(dir.path()), {});
        ASSERT_EQ(files.size(), 1u);
        std::ifstream in(files[0]);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        EXPECT_EQ(lines.size(), kSamples);
        EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), kSamples);
    }
};

class HoldingProgress final : public app::ProgressSink {
public:
    // Zero values are ignored; the tenth non-zero value blocks its caller, for at most kLong,
    // until release is called.
    void set_value(double percent) override {
        if (percent == 0.0) return;
        std::unique_lock lock(mutex_);
        if (++values_ != 10) return;
        held_ = true;
        changed_.notify_all();
        // Waiting releases the mutex, so wait_held and release can run while the caller is held
        // here.
        changed_.wait_for(lock, kLong, [&] { return released_; });
    }
    // True once the tenth value has arrived; false if that does not happen within kLong.
    bool wait_held() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kLong, [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Counts non-zero progress values; only the tenth triggers the hold.
    int values_ = 0;
    bool held_ = false;
    bool released_ = false;
};

TEST_F(TesquaDownloadE2e, DownloadInterruptedByTakingTheNodeAwayResumesWhenItComesBack) {
    start_tesqua_with_samples();

    TempDir dir;
    auto progress = std::make_shared<HoldingProgress>();
    download_all(progress, dir);
    ASSERT_TRUE(progress->wait_held());
    // The count of sample messages sent so far, to show that more follow once the node is back.
    const std::size_t messages_before = rig->node.samples_messages_sent();
    // The node is taken away while the download is held between two exchanges, so the next
    // exchange finds no node.
    ASSERT_TRUE(rig->take_away());
    // Released only after the reader is known empty, so the download's next exchange must fail.
    progress->release();
    ASSERT_TRUE(rig->window.wait_for_text("show_wait_dialog", "Place and hold the NFC reader onto the node", kLong))
        << ::testing::PrintToString(rig->window.texts("show_error"));
    ASSERT_TRUE(rig->place());
    ASSERT_TRUE(rig->window.wait_for("show_info", 1, kLong)) << ::testing::PrintToString(rig->window.texts("show_error"));
    // The info text must start with the finished message followed by the download time.
    EXPECT_EQ(rig->window.texts("show_info").back().rfind("Sample Download finished\nDownload Time: ", 0), 0u);
    EXPECT_NE(rig->window.texts("show_info").back().find("Downloaded 200 samples"), std::string::npos);
    EXPECT_GT(rig->node.samples_messages_sent(), messages_before);

    expect_one_file_with_every_sample_once(dir);
    // One start request only: the second part resumed.
    std::size_t starts = 0;
    // Counts the 8-byte requests with the same leading bytes as the at_the_start_reply case below;
    // only one must occur.
    for (const Bytes& r : rig->node.requests()) starts += r.size() == 8 && r[0] == 0x13 && r[2] == 0x20;
    EXPECT_EQ(starts, 1u);
}

// One moment to drop the node: the matcher selects the request the node handles but whose reply
// never gets back to the reader.
struct TakenAway {
    const char* label;
    std::function<bool(const Bytes&)> at;  // the request whose reply the node never gives
};

void PrintTo(const TakenAway& c, std::ostream* os) { *os << c.label; }

// Returns the 24-bit number in bytes 3 to 5, high byte first, of a 6-byte sample request, or −1
// for any other request: bytes 0x00 0x00 0x65 give 101.
int samples_request_number(const Bytes& r) {
    return r.size() == 6 && r[0] == 0x13 && r[2] == 0x21 ? r[3] << 16 | r[4] << 8 | r[5] : -1;
}

// 200 samples come four to a message: requests 1, 5, ... 197, then 201 finds none.
const TakenAway kTakenAway[] = {
    {"at_the_start_reply", [](const Bytes& r) { return r.size() == 8 && r[0] == 0x13 && r[2] == 0x20; }},
    {"mid_samples", [](const Bytes& r) { return samples_request_number(r) == 101; }},
    {"at_the_last_message", [](const Bytes& r) { return samples_request_number(r) == 201; }},
};

class TakenAwayE2e : public TesquaDownloadE2e, public ::testing::WithParamInterface<TakenAway> {};

// The node leaves in the middle of an exchange, before the card monitor can
// tell: the link's errors come first, and must not end the download.
TEST_P(TakenAwayE2e, DownloadResumesWhenTheNodeComesBackWithEverySampleOnce) {
    start_tesqua_with_samples();

    // The tag's thread runs the responder as long as the rig lives.
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    // The node still handles each request and updates its own state; only the reply can be lost.
    rig->bed.tag().set_responder([this, dropped](const Bytes& request) {
        // Computed before the drop check, so the node has already acted on the request that loses
        // its reply.
        auto reply = rig->node.handle(request);
        // Off the reader before the reply is read back.
        if (!*dropped && GetParam().at(request)) {
            *dropped = true;
            // With no APDUs left the tag leaves the reader, so this reply never reaches it.
            rig->bed.tag().drop_after_apdus(0);
        }
        return reply;
    });
    TempDir dir;
    // Progress values are not needed here; the drop comes from the responder.
    download_all(std::make_shared<NullProgress>(), dir);
    ASSERT_TRUE(rig->window.wait_for_text("show_wait_dialog", "Place and hold the NFC reader onto the node", kLong))
        << ::testing::PrintToString(rig->window.texts("show_error"));
    // The matching request must have been seen, or the test would not be checking the drop it
    // names.
    ASSERT_TRUE(*dropped);
    // Laid once: the node must be reported present and served, under load too.
    ASSERT_TRUE(rig->place());
    ASSERT_TRUE(rig->window.wait_for("show_info", 1, kLong)) << ::testing::PrintToString(rig->window.ops())
                                                             << ::testing::PrintToString(rig->window.texts("show_error"));
    EXPECT_TRUE(rig->window.texts("show_error").empty());
    // All 200 samples are reported after the resume, with no error shown.
    EXPECT_NE(rig->window.texts("show_info").back().find("Downloaded 200 samples"), std::string::npos);

    expect_one_file_with_every_sample_once(dir);
}

// One test per drop moment, each named by its label.
INSTANTIATE_TEST_SUITE_P(Moments, TakenAwayE2e, ::testing::ValuesIn(kTakenAway),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace app_test
