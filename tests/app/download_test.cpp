// The sample download: the whole road against the simulated node's store,
// retries, resume, the closing texts and the output file name.

#include <gtest/gtest.h>

#include <fstream>

#include "app/Parameters.hpp"
#include "app/SampleDownloadManager.hpp"
#include "app/StatusManager.hpp"
#include "app_fakes.hpp"

namespace app_test {
namespace {

using app::TaskState;
using sim::NodePlatform;
using namespace std::chrono;

const std::string kTesquaMacText = "70B3D57EA8005678";

class ProgressLog final : public app::ProgressSink {
public:
    void set_value(double percent) override {
        std::lock_guard lock(mutex_);
        values_.push_back(percent);
    }
    std::vector<double> values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<double> values_;
};

class KvxLog final : public nfc::KvxSampleWriter {
public:
    std::optional<std::string> write_kvx_file(const std::filesystem::path&, uint64_t node_id_,
                                              std::span<const nfc::DecodedSample> samples,
                                              const std::function<uint64_t()>&) override {
        node_id = node_id_;
        count = samples.size();
        return std::nullopt;
    }
    std::atomic<uint64_t> node_id{0};
    std::atomic<std::size_t> count{0};
};

nfc::UtcTime network_instant(std::int64_t ms) {
    return time_point_cast<microseconds>(nfc::from_network_time_ms(ms));
}

// Samples 1..n, one a second from network time 1 s on.
std::vector<sim::StoredSample> stored(uint32_t n) {
    std::vector<sim::StoredSample> out;
    for (uint32_t i = 1; i <= n; ++i) out.push_back({i, uint64_t{1000} * i, 1, 0, 0, {static_cast<uint8_t>(i)}});
    return out;
}

// The sample numbers of the samples requests, in order.
std::vector<int> samples_requests(const std::vector<Bytes>& requests) {
    std::vector<int> out;
    for (const Bytes& r : requests) {
        if (r.size() == 6 && r[0] == 0x13 && r[2] == 0x21) out.push_back(r[3] << 16 | r[4] << 8 | r[5]);
    }
    return out;
}

std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 2024-03-05 14:07:09 in the tests' zone (UTC+13:45).
        rig.set_now(system_clock::time_point(seconds(1'709'598'129)));
        rig.node.set_samples(stored(10));
        rig.place();
        ASSERT_TRUE(rig.drain());
        rig.link->clear();
        rig.window.clear();
    }
    app::SampleDownloadManager& manager() { return rig.app->download_manager(); }
    app::Task& task() { return manager().sample_download_task; }
    std::filesystem::path csv() const { return dir.path() / ("20240305140709_" + kTesquaMacText + ".csv"); }
    void ask(std::int64_t start_ms = 0, std::int64_t end_ms = 100'000, nfc::OutputFileType types = {1, 0}) {
        rig.app->sample_download_manager().init_sample_download(progress, network_instant(start_ms),
                                                                network_instant(end_ms), dir.path(), types);
    }
    void run() { ASSERT_TRUE(rig.drain()); }

    std::shared_ptr<KvxLog> kvx = std::make_shared<KvxLog>();
    AppRig rig{NodePlatform::Tesqua, false, kvx};
    TempDir dir;
    std::shared_ptr<ProgressLog> progress = std::make_shared<ProgressLog>();
};

TEST_F(DownloadTest, WholeDownloadWritesEverySampleOnceAndReports) {
    ask(0, 100'000, {1, 1});
    EXPECT_EQ(rig.head(), &task());
    run();
    EXPECT_EQ(rig.link->requests().front(), (Bytes{19, 0, 32, 0, 0, 0, 0, 0}));
    EXPECT_EQ(samples_requests(rig.link->requests()).front(), 1);
    EXPECT_EQ(lines_of(csv()).size(), 10u);
    EXPECT_EQ(rig.window.texts("show_info"),
              (std::vector<std::string>{"Sample Download finished\nDownload Time: 0.0 s\nDownloaded 10 samples"}));
    EXPECT_TRUE(rig.window.texts("show_wait_dialog").empty());
    const auto values = progress->values();
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values.back(), 0.0);  // every end sets the bar back to 0
    EXPECT_GT(*std::max_element(values.begin(), values.end()), 0.0);
    EXPECT_EQ(kvx->count.load(), 10u);
    // The node id of the events is the node shown and checked.
    EXPECT_EQ(kvx->node_id.load(), 0x70B3D57EA8005678u);
    EXPECT_FALSE(manager().downloading_samples());
}

TEST_F(DownloadTest, KvxNodeIdIsTheCheckedNodeNotATableValue) {
    *rig.app->parameters().parameter_variables_tq.find(nfc::DiagParameter::MAC_ADDR) =
        Bytes{1, 2, 3, 4, 0xA8, 6, 7, 8};
    ask(0, 100'000, {0, 1});
    run();
    EXPECT_EQ(kvx->node_id.load(), 0x70B3D57EA8005678u);
}

TEST_F(DownloadTest, StartOfThePeriodSentAsFortyBitNetworkTime) {
    ask(1000, 100'000);
    run();
    EXPECT_EQ(rig.link->requests().front(), (Bytes{19, 0, 32, 0, 0, 0, 3, 232}));
    EXPECT_EQ(lines_of(csv()).size(), 10u);
}

TEST_F(DownloadTest, SpoiltMessageIsAskedForAgainAndNothingIsLost) {
    rig.node.corrupt_samples_crc(2);
    ask();
    run();
    const auto numbers = samples_requests(rig.link->requests());
    // The second message is asked for twice.
    ASSERT_GE(numbers.size(), 3u);
    EXPECT_EQ(numbers[1], numbers[2]);
    const auto lines = lines_of(csv());
    EXPECT_EQ(lines.size(), 10u);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), 10u);
}

TEST_F(DownloadTest, CrcErrorRoutineSkipsToTheNextSample) {
    rig.node.inject_routine_error(0x21, 3, 1);
    ask();
    run();
    const auto numbers = samples_requests(rig.link->requests());
    ASSERT_GE(numbers.size(), 2u);
    EXPECT_EQ(numbers[0], 1);
    EXPECT_EQ(numbers[1], 2);
    EXPECT_EQ(lines_of(csv()).size(), 9u);  // sample 1 is missing
}

TEST_F(DownloadTest, NodeTakenAwayMidDownloadResumesAfterTheLastKept) {
    // Away while sample 5 is asked for, which fails.
    rig.link->on_request([this](const Bytes& request) {
        if (samples_requests({request}) == std::vector<int>{5}) {
            rig.link->on_request({});
            rig.card(false);
            rig.link->fail_next(1);
        }
    });
    ask();
    auto& wait = rig.app->status_manager().wait_for_device_task;
    rig.cycle();
    ASSERT_TRUE(wait_until([&] { return rig.head() == &wait; }));
    EXPECT_EQ(task().state(), TaskState::IDLE);
    EXPECT_TRUE(manager().downloading_samples());
    rig.cycle();
    rig.card(true);
    run();
    const auto numbers = samples_requests(rig.link->requests());
    // 1..4 came in one message; 5 was asked twice, once before and once after.
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 5), 2);
    EXPECT_EQ(rig.link->requests().front(), (Bytes{19, 0, 32, 0, 0, 0, 0, 0}));
    const auto requests = rig.link->requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const Bytes& r) { return r.size() == 8 && r[2] == 32; }),
              1);  // no second start request
    const auto lines = lines_of(csv());
    EXPECT_EQ(lines.size(), 10u);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), 10u);
    EXPECT_EQ(rig.window.texts("show_info").size(), 1u);
}

TEST_F(DownloadTest, AnotherNodeAfterTheInterruptionIsRefused) {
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
    EXPECT_EQ(rig.window.texts("show_error"),
              (std::vector<std::string>{
                  "Incorrect device scanned. Please try again and scan node: 70:B3:D5:7E:A8:00:56:78"}));
    EXPECT_FALSE(std::filesystem::exists(csv()));
    EXPECT_FALSE(manager().downloading_samples());
}

TEST_F(DownloadTest, FiveFailedExchangesAreRetriedTheSixthEndsIt) {
    rig.link->on_request([this](const Bytes& request) {
        if (samples_requests({request}) == std::vector<int>{1}) {
            rig.link->on_request({});
            rig.link->fail_next(6);
        }
    });
    ask();
    run();
    EXPECT_EQ(samples_requests(rig.link->requests()), std::vector<int>(6, 1));
    EXPECT_EQ(rig.window.texts("show_error"), (std::vector<std::string>{"Communication Error. Please Try again"}));
    EXPECT_FALSE(std::filesystem::exists(csv()));
    EXPECT_EQ(progress->values().back(), 0.0);
}

struct StartReply {
    const char* label;
    std::function<void(AppRig&)> arrange;
    const char* op;
    std::string text;
};

void PrintTo(const StartReply& c, std::ostream* os) { *os << c.label; }

const StartReply kStartReplies[] = {
    {"incorrect_length", [](AppRig& r) { r.link->script({nfc::LinkResult::ok({0x93, 0, 0x60, 0})}); }, "show_error",
     "Error downloading samples, please try again"},
    {"no_sample_found", [](AppRig& r) { r.node.set_samples({}); }, "show_warning", "No Samples Found"},
    {"storage_not_ready", [](AppRig& r) { r.node.set_storage_ready(false); }, "show_error",
     "Device not ready, please try again"},
    {"first_number_cut_short", [](AppRig& r) { r.link->script({nfc::LinkResult::ok({0x93, 0, 0x20, 0})}); },
     "show_error", "Error Downloading Samples, please try again"},
};

class StartReplyTest : public DownloadTest, public ::testing::WithParamInterface<StartReply> {};

TEST_P(StartReplyTest, EndsWithItsMessageAndNoFile) {
    GetParam().arrange(rig);
    ask();
    run();
    EXPECT_EQ(rig.window.texts(GetParam().op), (std::vector<std::string>{GetParam().text}));
    EXPECT_FALSE(std::filesystem::exists(csv()));
}

INSTANTIATE_TEST_SUITE_P(Replies, StartReplyTest, ::testing::ValuesIn(kStartReplies),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(DownloadTest, FailedStartRequestBeginsAnewWithANewName) {
    rig.link->fail_next(2);
    ask();
    ASSERT_TRUE(wait_until([&] {
        rig.cycle();
        // A second later at each new begin.
        return rig.tasks().empty();
    }));
    const auto requests = rig.link->requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const Bytes& r) { return r.size() == 8 && r[2] == 32; }),
              3);
    EXPECT_EQ(lines_of(csv()).size(), 10u);
    EXPECT_TRUE(rig.window.texts("show_error").empty());
}

TEST_F(DownloadTest, PeriodChecksAreMadeBeforeAnythingIsQueued) {
    ask(2000, 1000);
    EXPECT_EQ(rig.window.texts("show_error"), (std::vector<std::string>{"Start time must be before end time"}));
    ask(-1000, 1000);  // before the network epoch: the request cannot carry it
    EXPECT_EQ(rig.window.texts("show_error").back(),
              "The start time must lie between 2013-01-01 00:00:00 and 2047-11-04 19:53:47 (UTC)");
    EXPECT_TRUE(rig.tasks().empty());
    ask(1000, 1000);  // start equal to end is accepted
    EXPECT_EQ(rig.head(), &task());
}

TEST_F(DownloadTest, ClosingTheDialogMidDownloadWritesNothingAndSaysNothing) {
    rig.link->on_request([this](const Bytes& request) {
        if (samples_requests({request}) == std::vector<int>{5}) {
            rig.link->on_request({});
            rig.app->sample_download_manager().end_sample_download();
        }
    });
    ask();
    run();
    EXPECT_FALSE(std::filesystem::exists(csv()));
    EXPECT_TRUE(rig.window.texts("show_info").empty());
    EXPECT_TRUE(rig.window.texts("show_error").empty());
    EXPECT_EQ(progress->values().back(), 0.0);
    EXPECT_FALSE(manager().downloading_samples());

    // Closed with no download asked for: nothing happens.
    rig.app->sample_download_manager().end_sample_download();
    EXPECT_TRUE(rig.window.texts("show_error").empty());
}

TEST_F(DownloadTest, OutputThatCannotBeWrittenIsReported) {
    rig.app->sample_download_manager().init_sample_download(progress, network_instant(0), network_instant(100'000),
                                                            dir.path() / "gone", {1, 0});
    run();
    EXPECT_TRUE(rig.window.texts("show_info").empty());
    ASSERT_EQ(rig.window.texts("show_error").size(), 1u);
    EXPECT_NE(rig.window.texts("show_error")[0].find(".csv"), std::string::npos);
    EXPECT_EQ(task().state(), TaskState::FINISHED);
}

TEST(DownloadTime, OneOrTwoDecimalsAsNeeded) {
    EXPECT_EQ(app::download_time_text(12.0), "12.0");
    EXPECT_EQ(app::download_time_text(12.5), "12.5");
    EXPECT_EQ(app::download_time_text(12.35), "12.35");
    EXPECT_EQ(app::download_time_text(0.0), "0.0");
    EXPECT_EQ(app::download_time_text(120.1), "120.1");
}

}  // namespace
}  // namespace app_test
