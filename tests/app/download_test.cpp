// The sample download: the whole road against the simulated node's store,
// retries, resume, the closing texts and the output file name.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <set>

#include "app/MacReadManager.hpp"
#include "app/Parameters.hpp"
#include "app/SampleDownloadManager.hpp"
#include "app/StatusManager.hpp"
#include "app_fakes.hpp"
#include "download_helpers.hpp"
#include "swallowed_log.hpp"

namespace app_test {
namespace {

using app::TaskState;
using sim::NodePlatform;
using namespace std::chrono;

// The node's MAC as the sixteen hex digits that follow the start second in every output file name
// these tests build; the KVX checks expect the same digits as a number.
const std::string kTesquaMacText = "70B3D57EA8005678";

// Takes the KVX writer's place in the rig: it writes no file and only records the node id and
// sample count of its last call, so tests can check what the download handed to the KVX output.
class KvxLog final : public nfc::KvxSampleWriter {
public:
    // The path and the trailing callback are ignored; only the id and the length of the decoded
    // samples are kept, so `count` is the number of samples in the last call.
    std::optional<std::string> write_kvx_file(const std::filesystem::path&, uint64_t node_id_,
                                              std::span<const nfc::DecodedSample> samples,
                                              const std::function<uint64_t()>&) override {
        node_id = node_id_;
        count = samples.size();
        return std::nullopt;
    }
    // Atomic because the app's threads write these fields while the test's thread reads them; both
    // stay 0 when no KVX file was asked for, which RefusedStartTest relies on.
    std::atomic<uint64_t> node_id{0};
    std::atomic<std::size_t> count{0};
};

// The sample numbers of the samples requests, in order.
std::vector<int> samples_requests(const std::vector<Bytes>& requests) {
    // Applies the same test as samples_request_number: six bytes, 0x13 first and 0x21 third, with
    // the sample number in bytes 3..5, most significant first. A request whose last three bytes
    // are 0, 1, 4 asks for sample 260; anything else adds nothing.
    std::vector<int> out;
    // Called with a single request, this yields an empty vector or exactly one number, so the
    // hooks compare the result with `std::vector<int>{n}` to pick out the request for sample n.
    for (const Bytes& r : requests) {
        if (r.size() == 6 && r[0] == 0x13 && r[2] == 0x21) out.push_back(r[3] << 16 | r[4] << 8 | r[5]);
    }
    return out;
}

// Each test starts with a node storing samples 1..10 already laid and read, the link's record and
// the window's calls cleared, and nothing queued. Progress goes to `progress` and KVX output to
// `kvx`.
class DownloadTest : public ::testing::Test {
protected:
    // lay_node_with_samples fixes the clock at the second that csv() puts in the file name, so a
    // download begun within that second writes exactly csv().
    void SetUp() override { lay_node_with_samples(rig, 10); }
    app::SampleDownloadManager& manager() { return rig.app->download_manager(); }
    // The download's queue entry; tests compare it with rig.head() and read its state to see
    // whether the download is running, waiting or finished.
    app::Task& task() { return manager().sample_download_task; }
    // Name of the CSV output: the second at which the download began, then the node's MAC. A
    // second download in the same second gets a suffix instead (see DownloadFileNamesTest).
    std::filesystem::path csv() const { return dir.path() / ("20240305140709_" + kTesquaMacText + ".csv"); }
    // The default period of 0 to 100 s of network time takes in all ten stored samples, which lie
    // at 1..10 s. `{1, 0}` asks for CSV only: ExistingFileTest reads the two fields as `.csv` and
    // `.kvx`.
    void ask(std::int64_t start_ms = 0, std::int64_t end_ms = 100'000, nfc::OutputFileType types = {1, 0}) {
        rig.app->sample_download_manager().init_sample_download(progress, network_instant(start_ms),
                                                                network_instant(end_ms), dir.path(), types);
    }
    // The ASSERT returns only from run(), so when the queue fails to drain the test goes on and
    // its later checks fail as well.
    void run() { ASSERT_TRUE(rig.drain()); }
    // What the communication thread tells at a download's end (the bar set
    // back to 0, then the box) comes after the task has finished: it is waited
    // for before it is read.
    // The node leaves while that sample is asked for, and the exchange fails.
    void take_away_at_sample(int number) {
        // Watches every request until the one for the given sample. The hook clears itself first,
        // so the request for the same sample made after the resume gets through; the card then
        // goes and that one exchange fails, as a real departure would make it.
        rig.link->on_request([this, number](const Bytes& request) {
            if (samples_requests({request}) != std::vector<int>{number}) return;
            rig.link->on_request({});
            rig.card(false);
            rig.link->fail_next(1);
        });
    }

    // Shared with the rig, which holds it as its KVX writer, so the test can read what the
    // download wrote through it.
    std::shared_ptr<KvxLog> kvx = std::make_shared<KvxLog>();
    AppRig rig{NodePlatform::Tesqua, false, kvx};
    TempDir dir;
    // The bar handed to every ask(); its last value shows whether the download set the bar back to
    // 0 at its end.
    std::shared_ptr<ProgressLog> progress = std::make_shared<ProgressLog>();
};

TEST_F(DownloadTest, WholeDownloadWritesEverySampleOnceAndReports) {
    // `{1, 1}` asks for both CSV and KVX, so the KVX writer is called as well.
    ask(0, 100'000, {1, 1});
    EXPECT_EQ(rig.head(), &task());
    run();
    // 19 and 32 are 0x13 and 0x20, which is_start_request matches; the last five bytes carry the
    // period's start, 0 here.
    EXPECT_EQ(rig.link->requests().front(), (Bytes{19, 0, 32, 0, 0, 0, 0, 0}));
    EXPECT_EQ(samples_requests(rig.link->requests()).front(), 1);
    EXPECT_EQ(file_lines(csv()).size(), 10u);
    ASSERT_TRUE(rig.window.wait_for("show_info"));
    EXPECT_EQ(rig.window.texts("show_info"),
              (std::vector<std::string>{"Sample Download finished\nDownload Time: 0.0 s\nDownloaded 10 samples"}));
    // The node never left, so no wait dialog was needed.
    EXPECT_TRUE(rig.window.texts("show_wait_dialog").empty());
    const auto values = progress->values();
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values.back(), 0.0);  // every end sets the bar back to 0
    EXPECT_GT(*std::max_element(values.begin(), values.end()), 0.0);
    // The KVX writer got all ten samples, the same count as the CSV file.
    EXPECT_EQ(kvx->count.load(), 10u);
    // The node id of the events is the node shown and checked.
    EXPECT_EQ(kvx->node_id.load(), 0x70B3D57EA8005678u);
    EXPECT_FALSE(manager().downloading_samples());
}

TEST_F(DownloadTest, KvxNodeIdIsTheCheckedNodeNotATableValue) {
    *rig.app->parameters().parameter_variables_tq.find(nfc::DiagParameter::MAC_ADDR) =
        Bytes{1, 2, 3, 4, 0xA8, 6, 7, 8};
    // `{0, 1}`: KVX only.
    ask(0, 100'000, {0, 1});
    run();
    EXPECT_EQ(kvx->node_id.load(), 0x70B3D57EA8005678u);
}

TEST_F(DownloadTest, StartOfThePeriodSentAsFortyBitNetworkTime) {
    ask(1000, 100'000);
    run();
    // 1000 ms in five bytes: 3 × 256 + 232 = 1000.
    EXPECT_EQ(rig.link->requests().front(), (Bytes{19, 0, 32, 0, 0, 0, 3, 232}));
    EXPECT_EQ(file_lines(csv()).size(), 10u);
}

TEST_F(DownloadTest, SpoiltMessageIsAskedForAgainAndNothingIsLost) {
    // The node spoils the CRC of its second samples message.
    rig.node.corrupt_samples_crc(2);
    ask();
    run();
    const auto numbers = samples_requests(rig.link->requests());
    // The second message is asked for twice.
    ASSERT_GE(numbers.size(), 3u);
    // Samples come four to a message, so requests 1 and 5 are followed by 5 again once the spoilt
    // reply is rejected.
    EXPECT_EQ(numbers[1], numbers[2]);
    const auto lines = file_lines(csv());
    EXPECT_EQ(lines.size(), 10u);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), 10u);
}

TEST_F(DownloadTest, CrcErrorRoutineSkipsToTheNextSample) {
    // The node answers routine 0x21 (the samples request's third byte) once with error code 3.
    rig.node.inject_routine_error(0x21, 3, 1);
    ask();
    run();
    const auto numbers = samples_requests(rig.link->requests());
    ASSERT_GE(numbers.size(), 2u);
    EXPECT_EQ(numbers[0], 1);
    // After that error the download asks for the next sample rather than the same one, and sample
    // 1 is never written.
    EXPECT_EQ(numbers[1], 2);
    EXPECT_EQ(file_lines(csv()).size(), 9u);  // sample 1 is missing
}

TEST_F(DownloadTest, NodeTakenAwayMidDownloadResumesAfterTheLastKept) {
    take_away_at_sample(5);
    ask();
    auto& wait = rig.app->status_manager().wait_for_device_task;
    // Runs the download until the hook takes the node away at sample 5; the wait for a node then
    // comes to the head of the queue.
    rig.cycle();
    ASSERT_TRUE(wait_until([&] { return rig.head() == &wait; }));
    // The download waits IDLE behind the wait task while downloading_samples() still reports a
    // download under way.
    EXPECT_EQ(task().state(), TaskState::IDLE);
    EXPECT_TRUE(manager().downloading_samples());
    // Lets the wait task begin before the card returns.
    rig.cycle();
    rig.card(true);
    run();
    const auto numbers = samples_requests(rig.link->requests());
    // 1..4 came in one message; 5 was asked twice, once before and once after.
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 5), 2);
    EXPECT_EQ(rig.link->requests().front(), (Bytes{19, 0, 32, 0, 0, 0, 0, 0}));
    const auto requests = rig.link->requests();
    // Only the first request is an 8-byte start request: the resume goes straight on at sample 5.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const Bytes& r) { return r.size() == 8 && r[2] == 32; }),
              1);  // no second start request
    const auto lines = file_lines(csv());
    EXPECT_EQ(lines.size(), 10u);
    // Ten distinct lines: the first four samples, kept before the departure, are not written
    // again.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), 10u);
    EXPECT_TRUE(rig.window.wait_for("show_info"));
    EXPECT_EQ(rig.window.texts("show_info").size(), 1u);
}

TEST_F(DownloadTest, AnotherNodeAfterTheInterruptionIsRefused) {
    // At sample 5 the node leaves and comes back with another MAC, so the check after its return
    // fails.
    rig.link->on_request([this](const Bytes& request) {
        if (samples_requests({request}) == std::vector<int>{5}) {
            rig.link->on_request({});
            rig.card(false);
            rig.node.set_mac({0x70, 0xB3, 0xD5, 0x7E, 0xA8, 0x00, 0x00, 0x01});
            rig.link->fail_next(1);
        }
    });
    ask();
    rig.cycle();
    auto& wait = rig.app->status_manager().wait_for_device_task;
    ASSERT_TRUE(wait_until([&] { return rig.head() == &wait; }));
    rig.cycle();
    rig.card(true);
    run();
    // The error names the node that was first read, with colons between its bytes.
    EXPECT_EQ(rig.window.texts("show_error"),
              (std::vector<std::string>{
                  "Incorrect device scanned. Please try again and scan node: 70:B3:D5:7E:A8:00:56:78"}));
    // No file at all, although four samples had been kept before the departure.
    EXPECT_FALSE(std::filesystem::exists(csv()));
    EXPECT_FALSE(manager().downloading_samples());
}

TEST_F(DownloadTest, FiveFailedExchangesAreRetriedTheSixthEndsIt) {
    // Six failures in a row from the first request for sample 1: the first try and five tries
    // again.
    rig.link->on_request([this](const Bytes& request) {
        if (samples_requests({request}) == std::vector<int>{1}) {
            rig.link->on_request({});
            rig.link->fail_next(6);
        }
    });
    ask();
    run();
    // Every request was for sample 1: nothing else was tried before the download ended.
    EXPECT_EQ(samples_requests(rig.link->requests()), std::vector<int>(6, 1));
    ASSERT_TRUE(rig.window.wait_for("show_error"));
    EXPECT_EQ(rig.window.texts("show_error"), (std::vector<std::string>{"Communication Error. Please Try again"}));
    EXPECT_FALSE(std::filesystem::exists(csv()));
    EXPECT_EQ(progress->values().back(), 0.0);
}

// One case of the node's answer to the start request: `arrange` sets up the node or link before
// ask(), and the window call `op` must carry exactly `text`.
struct StartReply {
    const char* label;
    std::function<void(AppRig&)> arrange;
    const char* op;
    std::string text;
};

// Lets gtest print a case by its label rather than its bytes.
void PrintTo(const StartReply& c, std::ostream* os) { *os << c.label; }

// The first and last cases script a start reply of the wrong length and differ only in its last
// byte; their texts differ in capitals and are compared exactly.
const StartReply kStartReplies[] = {
    {"incorrect_length", [](AppRig& r) { r.link->script({nfc::LinkResult::ok({0x93, 0, 0x60, 0})}); }, "show_error",
     "Error downloading samples, please try again"},
    {"no_sample_found", [](AppRig& r) { r.node.set_samples({}); }, "show_warning", "No Samples Found"},
    {"storage_not_ready", [](AppRig& r) { r.node.set_storage_ready(false); }, "show_error",
     "Device not ready, please try again"},
    {"first_number_cut_short", [](AppRig& r) { r.link->script({nfc::LinkResult::ok({0x93, 0, 0x20, 0})}); },
     "show_error", "Error Downloading Samples, please try again"},
};

// Runs DownloadTest's setup and fixture for each StartReply case.
class StartReplyTest : public DownloadTest, public ::testing::WithParamInterface<StartReply> {};

TEST_P(StartReplyTest, EndsWithItsMessageAndNoFile) {
    GetParam().arrange(rig);
    ask();
    run();
    ASSERT_TRUE(rig.window.wait_for(GetParam().op));
    EXPECT_EQ(rig.window.texts(GetParam().op), (std::vector<std::string>{GetParam().text}));
    // None of these replies leads to an output file.
    EXPECT_FALSE(std::filesystem::exists(csv()));
}

INSTANTIATE_TEST_SUITE_P(Replies, StartReplyTest, ::testing::ValuesIn(kStartReplies),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(DownloadTest, FailedStartRequestBeginsAnewWithANewName) {
    // The first two start requests fail; the third goes through.
    rig.link->fail_next(2);
    ask();
    // Steps the task thread until the queue is empty, since each failed start request begins the
    // download anew.
    ASSERT_TRUE(wait_until([&] {
        rig.cycle();
        // A second later at each new begin.
        return rig.tasks().empty();
    }));
    const auto requests = rig.link->requests();
    // Three start requests: the two that failed and the one that led to the samples.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const Bytes& r) { return r.size() == 8 && r[2] == 32; }),
              3);
    EXPECT_EQ(file_lines(csv()).size(), 10u);
    // Two failures, each followed by a new begin, stay under the bound, so the user sees no error.
    EXPECT_TRUE(rig.window.texts("show_error").empty());
}

TEST_F(DownloadTest, PeriodChecksAreMadeBeforeAnythingIsQueued) {
    // A reversed period is refused at once and shown as an error.
    ask(2000, 1000);
    EXPECT_EQ(rig.window.texts("show_error"), (std::vector<std::string>{"Start time must be before end time"}));
    ask(-1000, 1000);  // before the network epoch: the request cannot carry it
    EXPECT_EQ(rig.window.texts("show_error").back(),
              "The start time must lie between 2013-01-01 00:00:00 and 2047-11-04 19:53:47 (UTC)");
    // Neither refused Start queued anything.
    EXPECT_TRUE(rig.tasks().empty());
    ask(1000, 1000);  // start equal to end is accepted
    // An equal start and end are accepted: the download is queued and comes to the head.
    EXPECT_EQ(rig.head(), &task());
}

TEST_F(DownloadTest, ClosingTheDialogMidDownloadWritesNothingAndSaysNothing) {
    // At the request for sample 5, the dialog's Close is called from within the exchange hook, on
    // the communication thread.
    rig.link->on_request([this](const Bytes& request) {
        if (samples_requests({request}) == std::vector<int>{5}) {
            rig.link->on_request({});
            rig.app->sample_download_manager().end_sample_download();
        }
    });
    ask();
    run();
    // The four samples already kept are not written after a Close.
    EXPECT_FALSE(std::filesystem::exists(csv()));
    EXPECT_TRUE(rig.window.texts("show_info").empty());
    EXPECT_TRUE(rig.window.texts("show_error").empty());
    // Closed on the communication thread: the bar is set back there, after the task has ended.
    EXPECT_TRUE(wait_until([&] { return progress->values().back() == 0.0; }));
    // The Close also ends the manager's download state.
    EXPECT_FALSE(manager().downloading_samples());

    // Closed with no download asked for: nothing happens.
    rig.app->sample_download_manager().end_sample_download();
    EXPECT_TRUE(rig.window.texts("show_error").empty());
}

TEST_F(DownloadTest, OutputThatCannotBeWrittenIsReported) {
    // The output goes into a directory that does not exist, so the CSV cannot be written.
    rig.app->sample_download_manager().init_sample_download(progress, network_instant(0), network_instant(100'000),
                                                            dir.path() / "gone", {1, 0});
    run();
    ASSERT_TRUE(rig.window.wait_for("show_error"));
    EXPECT_TRUE(rig.window.texts("show_info").empty());
    ASSERT_EQ(rig.window.texts("show_error").size(), 1u);
    // The error names the CSV file that could not be written.
    EXPECT_NE(rig.window.texts("show_error")[0].find(".csv"), std::string::npos);
    // The task still ends FINISHED rather than staying queued.
    EXPECT_EQ(task().state(), TaskState::FINISHED);
}

// ---- A second Start ----------------------------------------------------------------

struct SecondStart {
    const char* label;
    // Chosen request; when it is sent, the hook starts the second download.
    std::function<bool(const Bytes&)> at;  // the request in flight when Start is pressed again
    // When set, end_sample_download() is called just before the second Start.
    bool close_first;                      // the dialog closed and opened again
};

void PrintTo(const SecondStart& c, std::ostream* os) { *os << c.label; }

// 40 samples come four to a message: requests 1, 5, ... 37, then 41 finds none.
const SecondStart kSecondStarts[] = {
    {"at_the_start_reply", is_start_request, false},
    {"mid_samples", [](const Bytes& r) { return samples_requests({r}) == std::vector<int>{21}; }, false},
    {"at_the_last_message", [](const Bytes& r) { return samples_requests({r}) == std::vector<int>{41}; }, false},
    {"closed_and_opened_at_the_last_message",
     [](const Bytes& r) { return samples_requests({r}) == std::vector<int>{41}; }, true},
};

// Runs DownloadTest's setup and fixture for each SecondStart case.
class SecondStartTest : public DownloadTest, public ::testing::WithParamInterface<SecondStart> {};

TEST_P(SecondStartTest, FileHoldsEachSampleOfTheSecondPeriodOnce) {
    // Forty samples, so the download spans ten messages and a second Start can land mid-way.
    rig.node.set_samples(stored_samples(40));
    // The hook clears itself at the chosen request, so the second download's own requests pass
    // untouched.
    rig.link->on_request([this](const Bytes& request) {
        if (!GetParam().at(request)) return;
        rig.link->on_request({});
        if (GetParam().close_first) manager().end_sample_download();
        // Samples 11 to 30; the task starts again before the reply in flight arrives.
        ask(10'500, 30'500);
        // Steps the task thread at once, so the new run begins while the old request is still in
        // flight.
        rig.cycle();
    });
    ask();
    run();
    // The queue can drain between the Close and the second Start, both made on the
    // communication thread: the second download's closing box tells that it is done.
    ASSERT_TRUE(rig.window.wait_for("show_info"));
    // 10.5 s to 30.5 s takes in the samples at 11..30 s: twenty samples, 11 first.
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 11);
    // Only the second period's samples, in order, once each; nothing from the first run stays in
    // the file.
    EXPECT_EQ(reports_of(csv()), expected);
    EXPECT_EQ(rig.window.texts("show_info"),
              (std::vector<std::string>{"Sample Download finished\nDownload Time: 0.0 s\nDownloaded 20 samples"}));
    EXPECT_TRUE(rig.window.texts("show_error").empty());
    EXPECT_TRUE(rig.window.texts("show_warning").empty());
}

INSTANTIATE_TEST_SUITE_P(Moments, SecondStartTest, ::testing::ValuesIn(kSecondStarts),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- A refused Start -------------------------------------------------------------------

struct RefusedStart {
    // Label that gtest prints for the case.
    const char* label;
    std::int64_t start_ms, end_ms;
    // Clears the displayed node for the refused call only.
    bool hide_node;
    // Exact text of the single error the refusal must show.
    std::string error;
};

void PrintTo(const RefusedStart& c, std::ostream* os) { *os << c.label; }

// One case for each check init_sample_download makes before anything is queued.
const RefusedStart kRefusedStarts[] = {
    {"reversed_period", 5000, 1000, false, "Start time must be before end time"},
    {"no_node_shown", 0, 100'000, true, "No node has been read yet. Please scan a node and try again"},
    {"before_the_network_epoch", -1000, 100'000, false,
     "The start time must lie between 2013-01-01 00:00:00 and 2047-11-04 19:53:47 (UTC)"},
};

class RefusedStartTest : public DownloadTest, public ::testing::WithParamInterface<RefusedStart> {};

// A Start refused while a download is running must leave that download untouched: its bar,
// directory and file types, and what it writes.
TEST_P(RefusedStartTest, ChangesNothingOfTheRunningDownload) {
    // A bar of its own, so any value the refused Start set would show apart from `progress`.
    auto other = std::make_shared<ProgressLog>();
    rig.link->on_request([&](const Bytes& request) {
        if (samples_requests({request}) != std::vector<int>{5}) return;
        rig.link->on_request({});
        // Keeps the displayed node so it can be restored after the refused call.
        const auto shown = rig.window.get_displayed_device();
        if (GetParam().hide_node) rig.window.set_displayed(std::nullopt);
        // Another bar, directory and file types than the running download's, so that any of them
        // taken up would show.
        rig.app->sample_download_manager().init_sample_download(other, network_instant(GetParam().start_ms),
                                                                network_instant(GetParam().end_ms),
                                                                dir.path() / "elsewhere", {1, 1});
        // Restored before the exchange fails, so the running download's resume finds the node
        // displayed again.
        rig.window.set_displayed(shown);
        // The exchange under way fails: the download goes on with its own values.
        rig.link->fail_next(1);
    });
    ask();
    run();
    const auto lines = file_lines(csv());
    EXPECT_EQ(lines.size(), 10u);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), 10u);
    EXPECT_EQ(rig.window.texts("show_error"), (std::vector<std::string>{GetParam().error}));
    EXPECT_TRUE(rig.window.wait_for("show_info"));
    EXPECT_EQ(rig.window.texts("show_info").size(), 1u);
    // The refused Start's bar was never touched.
    EXPECT_TRUE(other->values().empty());
    EXPECT_EQ(kvx->count.load(), 0u);  // the refused Start's file types were not taken either
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedStartTest, ::testing::ValuesIn(kRefusedStarts),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Bounds ----------------------------------------------------------------------------

TEST(DownloadBounds, FailingStartRequestsArePacedByTheTaskCycleAndEndWithAMessage) {
    // Before the rig: its threads, which run the hook, end first.
    std::mutex mutex;
    std::vector<steady_clock::time_point> starts;
    // Built after `mutex` and `starts`, so its threads, which run the hook, end before they are
    // destroyed.
    AppRig rig(NodePlatform::Tesqua, true);
    rig.place();
    // Waits for the read made on placing the node to finish, so the only start requests recorded
    // are the download's.
    ASSERT_TRUE(wait_until([&] { return rig.tasks().empty() && rig.window.wait_for("update_parameters"); }));
    // Every start request is timed and then failed, so the download keeps beginning anew until its
    // bound.
    rig.link->on_request([&](const Bytes& request) {
        if (!is_start_request(request)) return;
        {
            std::lock_guard lock(mutex);
            starts.push_back(steady_clock::now());
        }
        rig.link->fail_next(1);
    });
    TempDir dir;
    // Runs on the rig's real task thread, with no hand stepping, so the gaps measured are the task
    // cycle's.
    rig.app->sample_download_manager().init_sample_download(std::make_shared<ProgressLog>(), network_instant(0),
                                                            network_instant(100'000), dir.path(), {1, 0});
    // All start requests failed, so the download ends with this error.
    ASSERT_TRUE(rig.window.wait_for_text("show_error", "Communication Error. Please Try again"));
    EXPECT_TRUE(wait_until([&] { return rig.tasks().empty(); }));
    std::lock_guard lock(mutex);
    // Once and five times again, a task cycle (0.1 s) apart at least, less a little for the thread's wake-up.
    ASSERT_EQ(starts.size(), 6u);
    // Checks each gap between two start requests in turn; the streamed index names the gap that
    // was too short.
    for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 80ms) << i;
    EXPECT_FALSE(rig.app->download_manager().downloading_samples());
}

struct Stall {
    // Label that gtest prints for the case.
    const char* label;
    // Sets up the node or link before the download is asked for.
    std::function<void(AppRig&)> arrange;
    // Picks the request that must be sent six times in all.
    std::function<bool(const Bytes&)> repeated;  // the request asked again each time
    // Exact text of the error that must end the download.
    std::string error;
};

void PrintTo(const Stall& c, std::ostream* os) { *os << c.label; }

// True for any samples request, whatever sample it asks for.
bool is_samples_request(const Bytes& r) { return !samples_requests({r}).empty(); }

// Every request the predicate picks is answered with `reply` instead of reaching the node.
std::function<void(AppRig&)> answer(std::function<bool(const Bytes&)> which, Bytes reply) {
    // The predicate and reply are copied into the returned setup; the hook it installs stays for
    // the whole test, so every matching request is answered with the same reply.
    return [which, reply](AppRig& r) {
        r.link->on_request([&r, which, reply](const Bytes& request) {
            if (which(request)) r.link->script({nfc::LinkResult::ok(reply)});
        });
    };
}

// Each of these answers stalls the download: the same request goes out again until the bound, then
// the error ends it.
const Stall kStalls[] = {
    {"error_reply_to_the_start_request", answer(is_start_request, {0xD3, 0, 9}), is_start_request,
     "Error Downloading Samples, please try again"},
    {"unlisted_start_routine_error", answer(is_start_request, {0x93, 0, 0x60, 7}), is_start_request,
     "Error Downloading Samples, please try again"},
    {"error_reply_to_a_samples_request", answer(is_samples_request, {0xD3, 0, 9}), is_samples_request,
     "Error Downloading Samples, please try again"},
    {"reply_of_another_command", answer(is_samples_request, {0x90, 0, 0x20, 1, 2}), is_samples_request,
     "Error Downloading Samples, please try again"},
    {"reply_of_another_routine", answer(is_samples_request, {0x93, 0, 0x01, 0}), is_samples_request,
     "Error Downloading Samples, please try again"},
    {"unlisted_samples_routine_error", answer(is_samples_request, {0x93, 0, 0x61, 7}), is_samples_request,
     "Error Downloading Samples, please try again"},
    {"incorrect_length_again_and_again", [](AppRig& r) { r.node.inject_routine_error(0x21, 0, 1'000'000); },
     is_samples_request, "Error downloading samples, please try again"},
    {"storage_not_ready_again_and_again", [](AppRig& r) { r.node.inject_routine_error(0x21, 2, 1'000'000); },
     is_samples_request, "Device not ready, please try again"},
    // The login error byte 2: the node refuses the access level logged in.
    {"login_refused_in_the_samples_phase", answer(is_samples_request, {0x93, 0x02}), is_samples_request,
     "Error Downloading Samples, please try again"},
};

class StallTest : public DownloadTest, public ::testing::WithParamInterface<Stall> {};

TEST_P(StallTest, AskedAgainFiveTimesThenEndedWithAMessage) {
    GetParam().arrange(rig);
    ask();
    run();
    const auto requests = rig.link->requests();
    // The first try and five tries again.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), GetParam().repeated), 6);
    ASSERT_TRUE(rig.window.wait_for("show_error"));
    EXPECT_EQ(rig.window.texts("show_error"), (std::vector<std::string>{GetParam().error}));
    EXPECT_FALSE(std::filesystem::exists(csv()));
    // An empty log yields -1 here, so a bar never set fails the check rather than reading back()
    // from an empty vector.
    EXPECT_EQ(progress->values().empty() ? -1.0 : progress->values().back(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Replies, StallTest, ::testing::ValuesIn(kStalls),
                         [](const auto& info) { return std::string(info.param.label); });

// An error that passes: the node answers it up to the bound in a row, then the sample.
struct PassingError {
    const char* label;
    // Makes the node refuse `times` samples requests; the request in flight when it is called
    // counts among them.
    std::function<void(AppRig&, unsigned times)> refuse;  // the next `times` samples requests
};

void PrintTo(const PassingError& c, std::ostream* os) { *os << c.label; }

// Makes the node answer routine 0x21 with `code` for the given number of requests.
std::function<void(AppRig&, unsigned)> routine_error(uint8_t code) {
    return [code](AppRig& r, unsigned times) { r.node.inject_routine_error(0x21, code, times); };
}

class PassingErrorTest : public DownloadTest, public ::testing::WithParamInterface<PassingError> {};

TEST_P(PassingErrorTest, SameSampleIsAskedForAgainAfterACycleAndTheBoundIsPerSample) {
    // The bound the manager sets on tries again for one sample.
    constexpr unsigned kBound = app::SampleDownloadManager::MAX_RETRIES;
    // The bound in a row at the first request, and again at the second: the
    // count starts afresh with every sample kept.
    auto refused = std::make_shared<std::set<int>>();
    rig.link->on_request([this, refused](const Bytes& request) {
        const auto number = samples_requests({request});
        // Acts only at the first request for sample 1 and the first for sample 5; insert fails at
        // a repeat, so the tries again pass untouched.
        if (number.empty() || (number[0] != 1 && number[0] != 5) || !refused->insert(number[0]).second) return;
        GetParam().refuse(rig, kBound);
    });
    const long long waited_before = rig.clock.total_ms();
    ask();
    run();
    const auto numbers = samples_requests(rig.link->requests());
    // The bound refused, then the request that gets the sample.
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 1), static_cast<long>(kBound) + 1);
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 5), static_cast<long>(kBound) + 1);
    // Each request asked again waits one task cycle first.
    EXPECT_EQ(rig.clock.total_ms() - waited_before, 2 * kBound * app::TaskManager::CYCLE.count());
    // Every sample once and in order, however many times it was asked for.
    EXPECT_EQ(reports_of(csv()), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(rig.window.wait_for("show_info"));
    EXPECT_TRUE(rig.window.texts("show_error").empty());
    EXPECT_EQ(rig.window.texts("show_info").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PassingErrorTest,
    ::testing::Values(PassingError{"incorrect_length", routine_error(0)},
                      PassingError{"storage_not_ready", routine_error(2)},
                      PassingError{"login_refused",
                                   [](AppRig& r, unsigned times) {
                                       r.link->script(std::vector<nfc::LinkResult>(
                                           times, nfc::LinkResult::ok({0x93, 0x02})));
                                   }}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Nothing kept yet at an interruption --------------------------------------------

struct EarlyInterruption {
    const char* label;
    // Runs once, at the first request for sample 1, before anything has been kept.
    std::function<void(AppRig&)> at_first_samples_request;
    std::function<void(AppRig&)> then;  // once the download waits
};

void PrintTo(const EarlyInterruption& c, std::ostream* os) { *os << c.label; }

// The login key given to the app as hex text; kNodeKey is the one set on the node in the login
// case.
const char* const kLoginKey = "000102030405060708090a0b0c0d0e0f";
const sim::AesKey kNodeKey{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                           0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

const EarlyInterruption kEarlyInterruptions[] = {
    {"node_taken_away_and_back",
     [](AppRig& r) {
         // The node goes and the exchange under way fails, so the download waits for a node.
         r.card(false);
         r.link->fail_next(1);
     },
     [](AppRig& r) { r.card(true); }},
    {"login_asked_for",
     [](AppRig& r) {
         // From here on the node asks for a login, which the app then gives with the key set in
         // the test.
         r.node.set_login_key(1, kNodeKey);
         r.node.set_login_required(true);
     },
     [](AppRig&) {}},
};

class EarlyInterruptionTest : public DownloadTest, public ::testing::WithParamInterface<EarlyInterruption> {};

TEST_P(EarlyInterruptionTest, ResumesFromTheFirstSampleTheStartReplyNamed) {
    // Sets the app's active login key, so the app can log in when the node asks.
    ASSERT_TRUE(rig.app->set_login_active_key("Customer", kLoginKey));
    rig.link->on_request([this](const Bytes& request) {
        if (samples_requests({request}) != std::vector<int>{1}) return;
        rig.link->on_request({});
        GetParam().at_first_samples_request(rig);
    });
    ask();
    rig.cycle();
    // The download has given up the head to the wait task or the login.
    ASSERT_TRUE(wait_until([&] { return rig.head() != &task(); }));
    rig.cycle();  // the wait for a node, or the login, begins
    GetParam().then(rig);
    run();
    const auto requests = rig.link->requests();
    // The resume does not send a second start request, even with nothing kept.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), is_start_request), 1);
    const auto numbers = samples_requests(requests);
    // Sample 1 once before the interruption and once after it: the resume starts from the first
    // number the start reply named.
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 1), 2);
    EXPECT_EQ(reports_of(csv()), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_TRUE(rig.window.wait_for("show_info"));
    EXPECT_EQ(rig.window.texts("show_info"),
              (std::vector<std::string>{"Sample Download finished\nDownload Time: 0.0 s\nDownloaded 10 samples"}));
}

INSTANTIATE_TEST_SUITE_P(Moments, EarlyInterruptionTest, ::testing::ValuesIn(kEarlyInterruptions),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Every task ended while the node is away ---------------------------------------------

struct Abandoned {
    const char* label;
    // 5 leaves four samples kept from the first message; 1 leaves none.
    int taken_away_at;  // the samples request in flight when the node leaves
    std::string text;
    std::size_t lines;
};

void PrintTo(const Abandoned& c, std::ostream* os) { *os << c.label; }

// The warning's second line depends on whether anything had been kept.
const Abandoned kAbandoned[] = {
    {"four_samples_kept", 5, "Sample Download abandoned\nKept 4 samples in the output files", 4},
    {"nothing_kept", 1, "Sample Download abandoned\nNo samples were kept", 0},
};

class AbandonedTest : public DownloadTest, public ::testing::WithParamInterface<Abandoned> {};

TEST_P(AbandonedTest, WaitDialogCancelTellsWhatWasKept) {
    // The node leaves at the chosen sample and does not come back before every task is ended.
    take_away_at_sample(GetParam().taken_away_at);
    ask();
    rig.cycle();
    auto& wait = rig.app->status_manager().wait_for_device_task;
    ASSERT_TRUE(wait_until([&] { return rig.head() == &wait; }));
    rig.cycle();
    // The wait dialog's Cancel, or its time-out.
    rig.app->end_all_tasks();
    // end_all_tasks acts at once: the queue is empty and the warning shown when it returns.
    EXPECT_TRUE(rig.tasks().empty());
    EXPECT_EQ(rig.window.texts("show_warning"), (std::vector<std::string>{GetParam().text}));
    // The kept samples are written as the download is abandoned; file_lines gives no lines when
    // the file does not exist.
    EXPECT_EQ(file_lines(csv()).size(), GetParam().lines);
    EXPECT_EQ(std::filesystem::exists(csv()), GetParam().lines > 0);
    EXPECT_FALSE(manager().downloading_samples());
    EXPECT_EQ(progress->values().back(), 0.0);

    // Laid again later: a new node read, no download.
    rig.link->clear();
    // Laying the node again gives an ordinary read; the abandoned download does not come back.
    rig.card(true);
    run();
    EXPECT_TRUE(samples_requests(rig.link->requests()).empty());
}

INSTANTIATE_TEST_SUITE_P(Kept, AbandonedTest, ::testing::ValuesIn(kAbandoned),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(DownloadTest, EndingEveryTaskAfterTheDownloadEndedSaysNothingMore) {
    ask();
    run();
    ASSERT_TRUE(rig.window.wait_for("show_info"));
    ASSERT_EQ(rig.window.texts("show_info").size(), 1u);
    rig.app->end_all_tasks();
    // The download had already ended, so ending every task adds no "abandoned" warning.
    EXPECT_TRUE(rig.window.texts("show_warning").empty());
}

// ---- The node back but not identified ---------------------------------------------------

struct UnidentifiedDownload {
    const char* label;
    // How many MAC reads in a row fail after the node is back.
    unsigned failed_mac_reads;  // in a row, each failing every exchange it may try
    std::vector<std::string> errors;
    // Expected sample numbers in the CSV; empty when no file is written.
    std::vector<int> kept;
};

void PrintTo(const UnidentifiedDownload& c, std::ostream* os) { *os << c.label; }

// One failed read is followed by a read that works and the download goes on; two end it with both
// failures and a communication error.
const UnidentifiedDownload kUnidentifiedDownloads[] = {
    {"identified_at_the_second_read", 1, {"Device Disconnected. Please try again"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {"never_identified",
     2,
     {"Device Disconnected. Please try again", "Device Disconnected. Please try again",
      "Communication Error. Please Try again"},
     {}},
};

class UnidentifiedNodeDownloadTest : public DownloadTest, public ::testing::WithParamInterface<UnidentifiedDownload> {};

TEST_P(UnidentifiedNodeDownloadTest, NodeBackWhoseMacReadFailedIsReadAgainBeforeTheCheck) {
    take_away_at_sample(5);
    ask();
    rig.cycle();
    auto& wait = rig.app->status_manager().wait_for_device_task;
    ASSERT_TRUE(wait_until([&] { return rig.head() == &wait; }));
    rig.cycle();
    // Each failed MAC read spends its first try and its MAX_RETRIES tries again: with 5 tries
    // again, 1 + 5 = 6 failed exchanges for each read.
    rig.link->fail_next(GetParam().failed_mac_reads * (1 + app::MacReadManager::MAX_RETRIES));
    rig.card(true);
    run();
    // The MAC reads' errors come on the communication thread, the download's
    // on the task thread: in either order.
    ASSERT_TRUE(rig.window.wait_for("show_error", GetParam().errors.size()));
    EXPECT_THAT(rig.window.texts("show_error"), ::testing::UnorderedElementsAreArray(GetParam().errors));
    // No file gives an empty list here, since file_lines yields nothing when the file cannot be
    // opened.
    EXPECT_EQ(reports_of(csv()), GetParam().kept);
    if (!GetParam().kept.empty()) {
        EXPECT_TRUE(rig.window.wait_for("show_info"));
    }
    EXPECT_EQ(rig.window.texts("show_info").size(), GetParam().kept.empty() ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Reads, UnidentifiedNodeDownloadTest, ::testing::ValuesIn(kUnidentifiedDownloads),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- What comes while the node's departure ends the download ----------------------------

// Acts when the bar is set back to 0 for the first time after a value: the
// departure does so before it makes the task IDLE again.
class ResetHookProgress final : public app::ProgressSink {
public:
    // Runs once, at the first 0 after a value above 0.
    std::function<void()> on_reset;
    void set_value(double percent) override {
        if (percent > 0) seen_value_ = true;
        // The hook is moved out before it is called, so a set_value from inside the hook cannot
        // run it again.
        if (percent == 0 && seen_value_ && on_reset) std::exchange(on_reset, {})();
    }

private:
    // Set by the first value above 0, so the 0 that a start step may set first does not trigger
    // the hook.
    bool seen_value_ = false;
};

struct DuringDeparture {
    const char* label;
    // What runs at the moment the departure sets the bar back to 0.
    std::function<void(DownloadTest&)> act;
    // Empty when the act must leave no file.
    std::vector<int> kept;  // the file's samples; none: no file
};

void PrintTo(const DuringDeparture& c, std::ostream* os) { *os << c.label; }

// Gives the table's lambdas, which receive a DownloadTest, the two actions they cast down to.
class DuringDepartureTest : public DownloadTest, public ::testing::WithParamInterface<DuringDeparture> {
public:
    void close() { manager().end_sample_download(); }
    // One step of the task thread over the queue.
    void look() { rig.cycle(); }
};

// A Close at that moment ends the download for good; a look at the queue leaves it to resume.
const DuringDeparture kDuringDepartures[] = {
    {"close_stays_closed", [](DownloadTest& t) { static_cast<DuringDepartureTest&>(t).close(); }, {}},
    // The task thread's look at the queue neither removes nor starts the download meanwhile.
    {"task_thread_looks", [](DownloadTest& t) { static_cast<DuringDepartureTest&>(t).look(); },
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
};

TEST_P(DuringDepartureTest, HasItsOwnEffectOnly) {
    auto hook = std::make_shared<ResetHookProgress>();
    // Acts from inside the departure, while the bar is set back before the task is made IDLE
    // again.
    hook->on_reset = [this] { GetParam().act(*this); };
    take_away_at_sample(5);
    rig.app->sample_download_manager().init_sample_download(hook, network_instant(0), network_instant(100'000),
                                                            dir.path(), {1, 0});
    rig.cycle();
    // The departure has made the task leave ACTIVE.
    ASSERT_TRUE(wait_until([&] { return task().state() != TaskState::ACTIVE; }));
    rig.cycle();
    rig.card(true);
    run();
    EXPECT_EQ(reports_of(csv()), GetParam().kept);
    if (!GetParam().kept.empty()) {
        EXPECT_TRUE(rig.window.wait_for("show_info"));
    }
    EXPECT_EQ(rig.window.texts("show_info").size(), GetParam().kept.empty() ? 0u : 1u);
    const auto numbers = samples_requests(rig.link->requests());
    // Only a resumed download asks for sample 5 a second time.
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 5), GetParam().kept.empty() ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Moments, DuringDepartureTest, ::testing::ValuesIn(kDuringDepartures),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- A reply handler that fails ---------------------------------------------------------

TEST_F(DownloadTest, FailureInTheReplyHandlerIsReportedAndEndsTheDownload) {
    // Collects the log lines, so the test can look for the reply handler's failure.
    SwallowedLog swallowed;
    // An error reply is asked again after a pause; the pause fails.
    rig.link->on_request([this](const Bytes& request) {
        if (samples_requests({request}) != std::vector<int>{5}) return;
        rig.link->on_request({});
        // The next pause on the rig's clock fails, so waiting a cycle before the try again fails
        // inside the reply handler.
        rig.clock.failures = 1;
        // An error reply to sample 5, which the handler answers by pausing.
        rig.link->script({nfc::LinkResult::ok({0xD3, 0, 9})});
    });
    ask();
    run();
    ASSERT_TRUE(rig.window.wait_for("show_error"));
    EXPECT_EQ(rig.window.texts("show_error"), (std::vector<std::string>{"Error Downloading Samples, please try again"}));
    const auto lines = swallowed.lines();
    // The log line names both the download reply and the stopped clock.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("download reply") != std::string::npos && line.find("clock stopped") != std::string::npos;
    })) << ::testing::PrintToString(lines);
}

// ---- A start step that fails -----------------------------------------------------------

TEST_F(DownloadTest, StartStepThatFailsOnAResumeEndsTheDownloadWhole) {
    take_away_at_sample(5);
    ask();
    rig.cycle();
    auto& wait = rig.app->status_manager().wait_for_device_task;
    ASSERT_TRUE(wait_until([&] { return rig.head() == &wait; }));
    ASSERT_TRUE(manager().downloading_samples());
    // The first window call of the resume fails.
    rig.window.hide_failures = 1;  // the resume's first window call
    rig.cycle();
    rig.card(true);
    run();
    ASSERT_TRUE(rig.window.wait_for("show_error"));
    // The failed start step ends the download as a whole rather than leaving it waiting.
    EXPECT_FALSE(manager().downloading_samples());
    EXPECT_EQ(progress->values().back(), 0.0);
    EXPECT_EQ(rig.window.texts("show_error"), (std::vector<std::string>{"Error Downloading Samples, please try again"}));
    // No file, although four samples had been kept before the departure.
    EXPECT_FALSE(std::filesystem::exists(csv()));
}

TEST_F(DownloadTest, StartStepThatFailsOnASecondStartSetsTheBarBack) {
    rig.node.set_samples(stored_samples(40));
    rig.link->on_request([this](const Bytes& request) {
        if (samples_requests({request}) == std::vector<int>{21}) {
            rig.link->on_request({});
            // The first window call of the second Start's start step fails.
            rig.window.hide_failures = 1;
            // Asked from the exchange hook, while the first download is at sample 21.
            ask();
        }
    });
    ask();
    run();
    ASSERT_TRUE(rig.window.wait_for("show_error"));
    const auto values = progress->values();
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 0.0);
    EXPECT_FALSE(manager().downloading_samples());
    // The download task ends FINISHED, with a single error shown.
    EXPECT_EQ(task().state(), TaskState::FINISHED);
    EXPECT_EQ(rig.window.texts("show_error").size(), 1u);
}

// ---- File names ------------------------------------------------------------------------

std::string contents(const std::filesystem::path& path) {
    // Binary, so files are compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Downloads within one second, writing real CSV and KVX files.
class DownloadFileNamesTest : public ::testing::Test {
protected:
    // Same setup as DownloadTest, but these tests write real CSV and KVX files through the default
    // writer.
    void SetUp() override { lay_node_with_samples(rig, 10); }
    // `20240305140709_<MAC>` with this suffix and extension.
    std::filesystem::path file(const std::string& suffix, const char* extension) const {
        // An empty suffix gives the download's base name; `_2`, `_3` and so on are the names used
        // when it is taken.
        return dir.path() / ("20240305140709_" + kTesquaMacText + suffix + extension);
    }
    void download(nfc::OutputFileType types) {
        rig.app->sample_download_manager().init_sample_download(
            std::make_shared<ProgressLog>(), network_instant(0), network_instant(100'000), dir.path(), types);
        // The ASSERT returns only from download(); the test itself goes on.
        ASSERT_TRUE(rig.drain());
    }
    std::size_t files() const {
        // Counts every entry in the directory, files not written by the download included.
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
    }

    // The default KVX writer, so real KVX files are written.
    AppRig rig{NodePlatform::Tesqua, false, nfc::default_kvx_writer()};
    TempDir dir;
};

TEST_F(DownloadFileNamesTest, SecondDownloadInTheSameSecondGetsANameOfItsOwn) {
    download({1, 1});
    const std::string first_csv = contents(file("", ".csv"));
    const std::string first_kvx = contents(file("", ".kvx"));
    ASSERT_EQ(file_lines(file("", ".csv")).size(), 10u);
    // The first KVX file is more than 16 bytes long.
    ASSERT_GT(first_kvx.size(), 16u);  // the header and the events

    // Same second and same node, so these downloads must get names of their own.
    download({1, 1});
    download({1, 1});
    EXPECT_TRUE(rig.window.texts("show_error").empty()) << ::testing::PrintToString(rig.window.texts("show_error"));
    // The box comes after the task has finished, on the communication thread.
    EXPECT_TRUE(rig.window.wait_for("show_info", 3));
    // The first download's files are left as they were.
    EXPECT_EQ(contents(file("", ".csv")), first_csv);
    EXPECT_EQ(contents(file("", ".kvx")), first_kvx);
    for (const char* suffix : {"_2", "_3"}) {
        EXPECT_EQ(contents(file(suffix, ".csv")), first_csv) << suffix;
        // The same samples with event ids running on: the same size.
        EXPECT_EQ(contents(file(suffix, ".kvx")).size(), first_kvx.size()) << suffix;
    }
    // Two files for each of three downloads.
    EXPECT_EQ(files(), 6u);
}

struct ExistingFile {
    const char* label;
    // That file holds foreign text, which must stay as it was.
    const char* existing;  // the extension of a file already there under the download's name
    // The file types the download asks for.
    nfc::OutputFileType types;
};

void PrintTo(const ExistingFile& c, std::ostream* os) { *os << c.label; }

// A name is taken when either file of it exists: the two files of one download keep one name.
const ExistingFile kExistingFiles[] = {
    {"csv_of_a_csv_download", ".csv", {1, 0}},
    {"kvx_of_a_kvx_download", ".kvx", {0, 1}},
    {"csv_of_a_kvx_download", ".csv", {0, 1}},
    {"kvx_of_a_both_download", ".kvx", {1, 1}},
};

class ExistingFileTest : public DownloadFileNamesTest, public ::testing::WithParamInterface<ExistingFile> {};

TEST_P(ExistingFileTest, IsLeftAsItWasAndTheDownloadWritesBeside) {
    // Written under the download's own base name before it starts.
    const auto existing = file("", GetParam().existing);
    {
        std::ofstream out(existing, std::ios::binary);
        out << "someone else's file\n";
    }
    download(GetParam().types);
    EXPECT_TRUE(rig.window.texts("show_error").empty()) << ::testing::PrintToString(rig.window.texts("show_error"));
    // The existing file is not overwritten.
    EXPECT_EQ(contents(existing), "someone else's file\n");
    // Each file asked for is written under `_2`, and only those.
    EXPECT_EQ(std::filesystem::exists(file("_2", ".csv")), GetParam().types.csv == 1);
    EXPECT_EQ(std::filesystem::exists(file("_2", ".kvx")), GetParam().types.kvx == 1);
    if (GetParam().types.csv) {
        EXPECT_EQ(file_lines(file("_2", ".csv")).size(), 10u);
    }
    // The existing file plus one for each type asked for.
    EXPECT_EQ(files(), 1u + GetParam().types.csv + GetParam().types.kvx);
}

INSTANTIATE_TEST_SUITE_P(Files, ExistingFileTest, ::testing::ValuesIn(kExistingFiles),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(DownloadFileNamesTest, NoFreeNameIsRefusedBeforeTheNodeIsAsked) {
    // Takes the base name with a CSV file.
    std::ofstream(file("", ".csv")) << "kept\n";
    // Takes `_2` up to `_999` with KVX files, so every name is taken by one file or the other.
    for (int n = 2; n <= 999; ++n) std::ofstream(file("_" + std::to_string(n), ".kvx")) << "kept\n";
    download({1, 1});
    ASSERT_EQ(rig.window.texts("show_error").size(), 1u);
    // The error begins with the base name the download would have used.
    EXPECT_EQ(rig.window.texts("show_error")[0].rfind("Every file name for \"20240305140709_" + kTesquaMacText, 0), 0u);
    // Refused before any request reached the node.
    EXPECT_TRUE(rig.link->requests().empty());
    EXPECT_EQ(contents(file("", ".csv")), "kept\n");
    // 1 + 998: only the files made here remain.
    EXPECT_EQ(files(), 999u);
}

TEST(DownloadTime, OneOrTwoDecimalsAsNeeded) {
    // A whole number still shows one decimal.
    EXPECT_EQ(app::download_time_text(12.0), "12.0");
    EXPECT_EQ(app::download_time_text(12.5), "12.5");
    // Two decimals are kept when the second is not 0.
    EXPECT_EQ(app::download_time_text(12.35), "12.35");
    EXPECT_EQ(app::download_time_text(0.0), "0.0");
    EXPECT_EQ(app::download_time_text(120.1), "120.1");
}

}  // namespace
}  // namespace app_test
