// Another thread acting at one chosen moment, forced every time: the node
// leaving as a new download run begins, the node back as the wait dialog's
// Cancel ends every task, a late refusal of a login, and a bar value decided
// before the node left.

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

#include "app/LoginManager.hpp"
#include "app/MacReadManager.hpp"
#include "app/ParametersReadManager.hpp"
#include "app/SampleDownloadManager.hpp"
#include "app/StatusManager.hpp"
#include "download_helpers.hpp"

namespace app_test {
namespace {

using app::Task;
using app::TaskManager;
using app::TaskPosition;
using app::TaskState;
using sim::NodePlatform;
using namespace std::chrono;

const std::string kTesquaMacText = "70B3D57EA8005678";
const std::string kFinished = "Sample Download finished\nDownload Time: 0.0 s\nDownloaded ";

// A Tesqua node storing samples 1..40, laid and read at 2024-03-05 14:07:09
// in the tests' zone; the task queue moves by hand.
class ForcedDownload : public ::testing::Test {
protected:
    void SetUp() override { lay_node_with_samples(rig, 40); }
    void TearDown() override { rig.tasks().set_point({}); }

    app::SampleDownloadManager& manager() { return rig.app->download_manager(); }
    Task& task() { return manager().sample_download_task; }
    Task& wait() { return rig.app->status_manager().wait_for_device_task; }
    std::filesystem::path csv() const { return dir.path() / ("20240305140709_" + kTesquaMacText + ".csv"); }
    void ask(std::int64_t start_ms, std::int64_t end_ms) {
        rig.app->sample_download_manager().init_sample_download(bar, network_instant(start_ms),
                                                                network_instant(end_ms), dir.path(), {1, 0});
    }
    // Holds the first request `which` picks on the communication thread until
    // `gate` opens; that exchange then fails, as with the node gone.
    void hold_request(Gate& gate, std::function<bool(const Bytes&)> which) {
        rig.link->on_request([this, &gate, which](const Bytes& request) {
            if (!which(request)) return;
            rig.link->on_request({});
            gate.hold();
            rig.link->fail_next(1);
        });
    }
    // A download of samples 1..40 whose node leaves while sample `number` is
    // asked for; the wait for the node then shows its dialog.
    void away_with_the_wait_dialog_up(int number) {
        rig.link->on_request([this, number](const Bytes& request) {
            if (samples_request_number(request) != number) return;
            rig.link->on_request({});
            rig.card(false);
            rig.link->fail_next(1);
        });
        ask(0, 100'000);
        rig.cycle();
        ASSERT_TRUE(wait_until([&] { return rig.head() == &wait(); }));
        rig.cycle();
    }
    std::vector<int> numbers(int first, int last) {
        std::vector<int> out(static_cast<std::size_t>(last - first + 1));
        std::iota(out.begin(), out.end(), first);
        return out;
    }

    AppRig rig{NodePlatform::Tesqua, false};
    TempDir dir;
    std::shared_ptr<ProgressLog> bar = std::make_shared<ProgressLog>();
};

// ---- The node leaves as a new run begins -------------------------------------------------

struct NewRun {
    const char* label;
    bool restart;  // the failed start request's restart; else a second Start mid-download
    int first, last;  // the samples of the file written once the node is back
};

void PrintTo(const NewRun& c, std::ostream* os) { *os << c.label; }

class NewRunTest : public ForcedDownload, public ::testing::WithParamInterface<NewRun> {};

// The departure has looked at the head (the first run) when the new run
// becomes ACTIVE; it acts before that run sends its request.
TEST_P(NewRunTest, DepartureInterruptsTheRunCurrentWhenItActs) {
    Gate in_flight;
    hold_request(in_flight, GetParam().restart ? std::function<bool(const Bytes&)>(is_start_request)
                                               : [](const Bytes& r) { return samples_request_number(r) == 21; });
    ask(0, 100'000);
    rig.cycle();
    ASSERT_TRUE(in_flight.wait_held());

    std::atomic<bool> activated{false};
    std::atomic<bool> departed{false};
    std::thread task_thread;
    rig.tasks().set_point([&](TaskManager::Point at) {
        if (at == TaskManager::Point::departure_looked && !task_thread.joinable()) {
            if (GetParam().restart) {
                // The start request fails; its reply queues the download again.
                in_flight.open();
                wait_until([&] { return task().state() == TaskState::IDLE; });
            } else {
                ask(10'500, 30'500);
            }
            task_thread = std::thread([this] { rig.cycle(); });
            wait_until([&] { return activated.load(); });
        } else if (at == TaskManager::Point::run_activated && !activated.exchange(true)) {
            wait_until([&] { return departed.load(); });
        }
    });
    rig.card(false);
    departed = true;
    task_thread.join();
    rig.tasks().set_point({});
    in_flight.open();

    // A wait for the node stands in front of the download.
    EXPECT_EQ(rig.head(), &wait());
    rig.cycle();
    rig.card(true);
    ASSERT_TRUE(rig.drain());
    EXPECT_TRUE(rig.window.wait_for("show_info"));
    EXPECT_EQ(reports_of(csv()), numbers(GetParam().first, GetParam().last));
    EXPECT_EQ(rig.window.texts("show_info"),
              (std::vector<std::string>{kFinished + std::to_string(GetParam().last - GetParam().first + 1) +
                                        " samples"}));
    EXPECT_TRUE(rig.window.texts("show_error").empty());
}

const NewRun kNewRuns[] = {
    {"second_start", false, 11, 30},
    {"restart_of_a_failed_start_request", true, 1, 40},
};

INSTANTIATE_TEST_SUITE_P(Moments, NewRunTest, ::testing::ValuesIn(kNewRuns), [](const auto& info) {
    return std::string(info.param.label);
});

// ---- The node back as Cancel ends every task --------------------------------------------

TEST_F(ForcedDownload, CancelAsTheNodeComesBackEndsTheDownloadAndTheNodeIsRead) {
    // The node leaves while sample 5 is asked for: four samples are kept.
    ASSERT_NO_FATAL_FAILURE(away_with_the_wait_dialog_up(5));
    // Laid again after Cancel has taken the tasks it ends.
    rig.tasks().set_point([this](TaskManager::Point at) {
        if (at != TaskManager::Point::cancel_listed) return;
        rig.tasks().set_point({});
        rig.card(true);
    });
    rig.link->clear();
    rig.app->end_all_tasks();
    ASSERT_TRUE(rig.drain());

    EXPECT_EQ(rig.window.texts("show_warning"),
              (std::vector<std::string>{"Sample Download abandoned\nKept 4 samples in the output files"}));
    EXPECT_EQ(reports_of(csv()), numbers(1, 4));
    EXPECT_FALSE(rig.window.wait_for("show_info", 1, 200ms));
    const auto requests = rig.link->requests();
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(),
                             [](const Bytes& r) { return samples_request_number(r) >= 0 || is_start_request(r); }));
    // The node's MAC read ran.
    EXPECT_EQ(requests, (std::vector<Bytes>{{0x10, 0x00, 0x20}}));
    EXPECT_EQ(rig.app->get_active_device().device_type, app::Platform::TESQUA);
}

// A record laid in front of the ones Cancel ends, or asked for again, while an
// end step runs: a count of the records would end the wrong ones.
struct DuringCancel {
    const char* label;
    bool again;  // the record behind asked for again; else a node's read queued in front
};

void PrintTo(const DuringCancel& c, std::ostream* os) { *os << c.label; }

class DuringCancelTest : public ::testing::TestWithParam<DuringCancel> {
protected:
    Task record(const char* name) {
        return {name, [] {}, [](const nfc::MsgBody&) {}, [this, name] { ended(name); }, std::nullopt};
    }
    void ended(const std::string& name) {
        log.push_back("end " + name);
        if (name == "a") tasks.add_task_queue(GetParam().again ? b : read, TaskPosition::FIRST);
    }

    std::vector<std::string> log;
    TaskManager tasks{[] {}, {}, false};
    Task a = record("a"), b = record("b"), read = record("read");
};

TEST_P(DuringCancelTest, EndsTheRecordsQueuedWhenPressed) {
    tasks.add_task_queue(a, TaskPosition::LAST);
    tasks.add_task_queue(b, TaskPosition::LAST);
    tasks.end_all_tasks();
    Task& asked = GetParam().again ? b : read;
    const std::vector<std::string> ends =
        GetParam().again ? std::vector<std::string>{"end a"} : std::vector<std::string>{"end a", "end b"};
    EXPECT_EQ(log, ends);
    EXPECT_EQ(tasks.task_list(), (std::vector<Task*>{&asked}));
    EXPECT_EQ(asked.state(), TaskState::IDLE);
}

const DuringCancel kDuringCancels[] = {
    {"read_queued_in_front", false},
    {"record_behind_asked_for_again", true},
};

INSTANTIATE_TEST_SUITE_P(Moments, DuringCancelTest, ::testing::ValuesIn(kDuringCancels), [](const auto& info) {
    return std::string(info.param.label);
});

// ---- A message box left open while the node comes back ----------------------------------

struct BoxLeftOpen {
    const char* label;
    int taken_away_at;  // the samples request in flight when the node leaves
    std::string text;
    std::vector<int> kept;  // the file's samples; none: no file
    int slips_off_at = 0;   // the node laid back slips off at this parameter request, then is laid again; 0: stays
};

void PrintTo(const BoxLeftOpen& c, std::ostream* os) { *os << c.label; }

class BoxLeftOpenTest : public ForcedDownload, public ::testing::WithParamInterface<BoxLeftOpen> {};

// The node stays away until the wait dialog's time-out (or Cancel) ends every
// task: the download's end step then waits in its box, on the window's
// thread, until the user closes it. The node is laid back meanwhile.
TEST_P(BoxLeftOpenTest, NodeLaidBackMeanwhileIsReadInFull) {
    Gate box;
    rig.window.on_box = [&box](const WindowCall& call) {
        if (call.op == "show_warning") box.hold();
    };
    ASSERT_NO_FATAL_FAILURE(away_with_the_wait_dialog_up(GetParam().taken_away_at));
    std::atomic<bool> box_closed{false};  // also when the box gave up waiting
    std::thread window_thread([this, &box_closed] {
        rig.app->end_all_tasks();
        box_closed = true;
    });
    // Whatever fails below, the box closes and the window's thread ends first.
    struct CloseBox {
        Gate& box;
        std::thread& window;
        ~CloseBox() {
            box.open();
            if (window.joinable()) window.join();
        }
    } close_box{box, window_thread};
    ASSERT_TRUE(box.wait_held());

    // The task thread's next look removes the ended download and, the queue
    // empty, closes the wait dialog.
    const int hides = rig.window.hides.load();
    rig.cycle();
    EXPECT_TRUE(rig.tasks().empty());
    EXPECT_EQ(rig.window.hides.load(), hides + 1);

    rig.link->clear();
    const int slips_off_at = GetParam().slips_off_at;
    if (slips_off_at) {
        auto asked = std::make_shared<std::atomic<int>>(0);
        rig.link->on_request([this, asked, slips_off_at](const Bytes& request) {
            if (request.size() != 3 || request[0] != 0x10 || ++*asked != slips_off_at) return;
            rig.link->on_request({});
            rig.card(false);
            rig.link->fail_next(1);
        });
    }
    rig.card(true);
    EXPECT_EQ(rig.head(), &rig.app->parameters_read_manager().parameters_read_task);
    if (slips_off_at) {
        // The wait for the node is put in front of the read, and asks for the node.
        ASSERT_TRUE(wait_until([&] {
            rig.cycle();
            return rig.head() == &wait() && wait().state() == TaskState::ACTIVE;
        })) << "the wait for the node is never started";
        ASSERT_FALSE(box_closed) << "the wait for the node started only once the box had closed";
        const auto shown = rig.window.texts("show_wait_dialog");
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), "Place and hold the NFC reader onto the node");
        rig.link->clear();
        rig.card(true);
    }
    ASSERT_TRUE(rig.drain());
    EXPECT_EQ(rig.window.texts("update_parameters"), std::vector<std::string>{"TESQUA"});
    // The five parameters, the MAC first; after a slip, the MAC read before them.
    EXPECT_EQ(rig.link->count(), slips_off_at ? 6u : 5u);
    const auto ops = rig.window.ops();
    const auto last_show = std::find(ops.rbegin(), ops.rend(), "show_wait_dialog");
    const auto last_hide = std::find(ops.rbegin(), ops.rend(), "hide_wait_dialog");
    EXPECT_LT(last_hide - ops.rbegin(), last_show - ops.rbegin()) << "a wait dialog is left up";

    // The box still closes, and says what the file holds.
    box.open();
    window_thread.join();
    EXPECT_TRUE(rig.tasks().empty());
    EXPECT_EQ(rig.window.texts("show_warning"), std::vector<std::string>{GetParam().text});
    EXPECT_TRUE(rig.window.texts("show_error").empty());
    EXPECT_EQ(std::filesystem::exists(csv()), !GetParam().kept.empty());
    if (!GetParam().kept.empty()) EXPECT_EQ(reports_of(csv()), GetParam().kept);
}

const BoxLeftOpen kBoxesLeftOpen[] = {
    {"four_samples_kept", 5, "Sample Download abandoned\nKept 4 samples in the output files", {1, 2, 3, 4}},
    {"nothing_kept", 1, "Sample Download abandoned\nNo samples were kept", {}},
    {"four_samples_kept_node_slips_off_during_its_read", 5,
     "Sample Download abandoned\nKept 4 samples in the output files", {1, 2, 3, 4}, 3},
    {"nothing_kept_node_slips_off_during_its_read", 1, "Sample Download abandoned\nNo samples were kept", {}, 2},
};

INSTANTIATE_TEST_SUITE_P(Kept, BoxLeftOpenTest, ::testing::ValuesIn(kBoxesLeftOpen), [](const auto& info) {
    return std::string(info.param.label);
});

// ---- A late refusal of a login ----------------------------------------------------------

struct LateRefusal {
    const char* label;
    bool mac_read;  // the MAC read's request refused; else the download's start request
    std::function<void(ForcedDownload&)> meanwhile;
    std::vector<int> kept;  // the file of the download that goes on; none: no file
};

void PrintTo(const LateRefusal& c, std::ostream* os) { *os << c.label; }

class LateRefusalTest : public ForcedDownload, public ::testing::WithParamInterface<LateRefusal> {
public:
    void close() { manager().end_sample_download(); }
    void start_again() { ask(10'500, 30'500); }
    void cancel() { rig.app->end_all_tasks(); }
};

// The request is out when the action comes; the node then answers NOT_LOGGED.
TEST_P(LateRefusalTest, MovesNothing) {
    rig.window.login_action = [](const std::function<void()>& cancel) { cancel(); };
    const Bytes mac_request{0x10, 0x00, 0x20};
    rig.link->on_request([this, mac_request](const Bytes& request) {
        if (GetParam().mac_read ? request != mac_request : !is_start_request(request)) return;
        rig.link->on_request({});
        GetParam().meanwhile(*this);
        rig.link->script({nfc::LinkResult::ok({static_cast<uint8_t>(request[0] | 0x80), 0x01})});
    });
    if (GetParam().mac_read) {
        rig.app->mac_read_manager().start_mac_read(TaskPosition::FIRST);
    } else {
        ask(0, 100'000);
    }
    rig.cycle();
    ASSERT_TRUE(rig.drain());
    EXPECT_TRUE(rig.window.texts("show_login_dialog").empty());
    const auto requests = rig.link->requests();
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const Bytes& r) {
        return r.size() >= 3 && r[0] == 0x13 && r[2] == 0x02;  // a login routine
    }));
    if (GetParam().kept.empty()) {
        EXPECT_FALSE(std::filesystem::exists(csv()));
    } else {
        EXPECT_TRUE(rig.window.wait_for("show_info"));
        EXPECT_EQ(reports_of(csv()), GetParam().kept);
    }
}

const LateRefusal kLateRefusals[] = {
    {"download_closed", false, [](ForcedDownload& t) { static_cast<LateRefusalTest&>(t).close(); }, {}},
    {"download_started_again", false,
     [](ForcedDownload& t) { static_cast<LateRefusalTest&>(t).start_again(); },
     {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}},
    {"mac_read_cancelled", true,
     [](ForcedDownload& t) { static_cast<LateRefusalTest&>(t).cancel(); }, {}},
};

INSTANTIATE_TEST_SUITE_P(Moments, LateRefusalTest, ::testing::ValuesIn(kLateRefusals), [](const auto& info) {
    return std::string(info.param.label);
});

// ---- A bar value decided before the node left ---------------------------------------------

// Takes the node away while its first value is on the way to the bar.
class DepartingBar final : public app::ProgressSink {
public:
    std::function<void()> on_first_value;
    void set_value(double percent) override {
        if (percent > 0 && on_first_value) std::exchange(on_first_value, {})();
        record.set_value(percent);
    }
    ProgressLog record;
};

TEST_F(ForcedDownload, BarReadsZeroWhileTheNodeIsAway) {
    auto departing = std::make_shared<DepartingBar>();
    departing->on_first_value = [this] { rig.card(false); };
    rig.app->sample_download_manager().init_sample_download(departing, network_instant(0),
                                                            network_instant(100'000), dir.path(), {1, 0});
    rig.cycle();
    ASSERT_TRUE(wait_until([&] { return departing->record.values().size() >= 2; }));
    ASSERT_EQ(rig.head(), &wait());
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(departing->record.values().size(), 2u);
    EXPECT_EQ(departing->record.values().back(), 0.0);

    rig.cycle();
    rig.card(true);
    ASSERT_TRUE(rig.drain());
    EXPECT_TRUE(rig.window.wait_for("show_info"));
    EXPECT_EQ(reports_of(csv()), numbers(1, 40));
    EXPECT_EQ(departing->record.values().back(), 0.0);
}

// The dialog hands every Start the same bar: a value that the first run
// decided, on its way to the bar as a second Start's run begins and the node
// leaves, comes before that run's 0, never after it.
TEST_F(ForcedDownload, BarOfASecondStartReadsZeroWhileTheNodeIsAway) {
    auto departing = std::make_shared<DepartingBar>();
    departing->on_first_value = [this, departing] {
        rig.app->sample_download_manager().init_sample_download(departing, network_instant(10'500),
                                                                network_instant(30'500), dir.path(), {1, 0});
        std::thread([this] { rig.cycle(); }).join();  // the second run's start step
        ASSERT_EQ(task().state(), TaskState::ACTIVE);
        rig.card(false);
    };
    rig.app->sample_download_manager().init_sample_download(departing, network_instant(0),
                                                            network_instant(100'000), dir.path(), {1, 0});
    rig.cycle();
    ASSERT_TRUE(wait_until([&] { return rig.head() == &wait() && departing->record.values().size() >= 2; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(departing->record.values().back(), 0.0) << ::testing::PrintToString(departing->record.values());

    rig.cycle();
    rig.card(true);
    ASSERT_TRUE(rig.drain());
    EXPECT_TRUE(rig.window.wait_for("show_info"));
    EXPECT_EQ(reports_of(csv()), numbers(11, 30));
    EXPECT_EQ(departing->record.values().back(), 0.0);
}

}  // namespace
}  // namespace app_test
