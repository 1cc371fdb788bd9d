// The application's road through pcscd and the virtual reader to the
// simulated node: a full parameter read of each platform, and a download of
// 2,000 stored samples, with a window that only counts.
//   ms/read, apdus/read, exchanges/read: per full read (queued to shown)
//   samples/s, apdus/download: per download (asked to reported)

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>

#include "NFC/pcsc/winscard_service.hpp"
#include "app/App.hpp"
#include "app/ParametersReadManager.hpp"
#include "app/WindowOperations.hpp"
#include "sim/node/node_model.hpp"
#include "sim/pcscd_harness.hpp"
#include "sim/tag_model.hpp"
#include "sim/vpcd_card.hpp"

namespace {

using namespace std::chrono_literals;

// Counts the calls that end the measured work.
class CountingWindow final : public app::WindowOperations {
public:
    // The wait and key dialogs do nothing and return at once, so no worker ever blocks on them;
    // show_login_dialog never calls its callback.
    void show_wait_dialog(const std::string&, bool, int) override {}
    void hide_wait_dialog() override {}
    void show_login_dialog(std::function<void()>) override {}
    // Each info box counts as one finished download; BM_SampleDownload waits for this count to
    // grow by one per iteration.
    void show_info(const std::string&) override { bump(infos_); }
    // Errors and warnings both go to fail. Since errors_ is never reset, every later wait answers
    // false.
    void show_error(const std::string& text) override { fail(text); }
    void show_warning(const std::string& text) override { fail(text); }
    // Answers the MAC bytes that update_parameters last copied, read under the mutex because the
    // application calls from several threads.
    std::optional<app::Bytes> get_displayed_device() override {
        std::lock_guard lock(mutex_);
        return displayed_;
    }
    // Keeps only the node flag and wakes the waiters; the reader flag is dropped.
    void refresh_status(bool, bool node) override {
        std::lock_guard lock(mutex_);
        node_ = node;
        changed_.notify_all();
    }
    // The MAC bytes are copied inside the call because the table is only valid during it. The read
    // is counted after the copy's lock is released, and the table is always accepted.
    bool update_parameters(app::Platform, const app::ParameterTable& table) override {
        {
            std::lock_guard lock(mutex_);
            if (const app::Bytes* mac = table.bytes(nfc::DiagParameter::MAC_ADDR)) displayed_ = *mac;
        }
        bump(reads_);
        return true;
    }
    void unfocus_parameters() override {}
    void platform_show_korrivan() override {}
    void platform_show_tesqua() override {}
    void menu_show_korrivan() override {}
    void menu_show_tesqua() override {}

    std::string last_error() {
        std::lock_guard lock(mutex_);
        return last_error_;
    }
    int reads() { return get(reads_); }
    int infos() { return get(infos_); }
    int errors() { return get(errors_); }
    // Waits up to 60 seconds for `counter`, one of this object's fields read under mutex_, to
    // reach `target`, or for any error. It answers true only when the target was reached with no
    // error. For example, with reads_ at 3 and a target of 4, it wakes on the fourth
    // update_parameters.
    bool wait(int& counter, int target) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return counter >= target || errors_ > 0; }) && errors_ == 0;
    }
    bool wait_reads(int n) { return wait(reads_, n); }
    bool wait_infos(int n) { return wait(infos_, n); }

private:
    void fail(const std::string& text) {
        std::lock_guard lock(mutex_);
        last_error_ = text;
        ++errors_;
        changed_.notify_all();
    }
    void bump(int& counter) {
        std::lock_guard lock(mutex_);
        ++counter;
        changed_.notify_all();
    }
    int get(int& counter) {
        std::lock_guard lock(mutex_);
        return counter;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    int reads_ = 0, infos_ = 0, errors_ = 0;
    bool node_ = false;
    std::optional<app::Bytes> displayed_;
    std::string last_error_;
};

// pcscd with one reader, the node on it, and a started App.
struct Bed {
    // Members are built in declaration order: the harness starts before the card opens its port,
    // and the window exists before the App that holds it. The card is placed only after the App
    // has started.
    explicit Bed(sim::NodePlatform platform)
        : node(platform), harness({sim::kAcr122Name}), tag(sim::Dialect::acr122, node.responder()) {
        harness.start();
        card = std::make_unique<sim::VpcdCard>(tag, harness.port(0));
        service = std::make_unique<nfc::pcsc::WinscardService>(
            nfc::pcsc::WinscardTiming{std::chrono::milliseconds(100), std::chrono::milliseconds(50)});
        application = std::make_unique<app::App>(window, app::App::nfc_link_factory(*service));
        application->start();
        card->place();
    }
    // The App is shut down and dropped first so that its threads stop calling the window. Then the
    // service goes, and only then is the card taken away.
    ~Bed() {
        application->shutdown();
        application.reset();
        service.reset();
        card->take_away();
    }

    sim::NodeModel node;
    sim::PcscdHarness harness;
    sim::TagModel tag;
    std::unique_ptr<sim::VpcdCard> card;
    std::unique_ptr<nfc::pcsc::WinscardService> service;
    CountingWindow window;
    std::unique_ptr<app::App> application;
};

void BM_FullParameterRead(benchmark::State& state) {
    // Argument 0 selects Korrivan; any other value selects Tesqua.
    const auto platform = state.range(0) == 0 ? sim::NodePlatform::Korrivan : sim::NodePlatform::Tesqua;
    state.SetLabel(platform == sim::NodePlatform::Korrivan ? "Korrivan" : "Tesqua");
    try {
        Bed bed(platform);
        // The App reads the node on its own once the card is placed. That first read is awaited
        // but not measured.
        if (!bed.window.wait_reads(1)) return state.SkipWithError("the first read did not finish");
        // Baselines are taken here so the counters cover only the reads in the loop.
        const long apdus_before = bed.tag.apdu_count();
        const std::size_t requests_before = bed.node.requests().size();
        int reads = bed.window.reads();
        const app::Task& read = bed.application->parameters_read_manager().parameters_read_task;
        for (auto _ : state) {
            // The window is shown the table just before the read's end step runs.
            while (read.state() != app::TaskState::FINISHED) std::this_thread::yield();
            bed.application->read_parameters();
            // Each iteration expects exactly one more table. An error box, or 60 seconds without
            // one, skips the run with the last error text.
            if (!bed.window.wait_reads(++reads)) {
                return state.SkipWithError(("a read failed: " + bed.window.last_error()).c_str());
            }
        }
        const auto n = static_cast<double>(state.iterations());
        // These are per-read averages. For example, 600 APDUs over 20 iterations gives 30
        // apdus/read.
        state.counters["apdus/read"] = static_cast<double>(bed.tag.apdu_count() - apdus_before) / n;
        state.counters["exchanges/read"] = static_cast<double>(bed.node.requests().size() - requests_before) / n;
    } catch (const sim::HarnessError& e) {
        state.SkipWithError(e.what());
    }
}
// Fixed at 20 iterations per platform, in real time, because the work runs on the App's threads.
BENCHMARK(BM_FullParameterRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_SampleDownload(benchmark::State& state) {
    constexpr uint32_t kSamples = 2000;
    try {
        Bed bed(sim::NodePlatform::Tesqua);
        std::vector<sim::StoredSample> samples;
        // Samples are numbered 1 to 2,000, and the second field runs from 1,000 to 2,000,000 in
        // steps of 1,000. They are set on the node before the first read is awaited.
        for (uint32_t i = 1; i <= kSamples; ++i) samples.push_back({i, uint64_t{1000} * i, 1, 0, 0, {0x12, 0x34}});
        bed.node.set_samples(std::move(samples));
        if (!bed.window.wait_reads(1)) return state.SkipWithError("the node was not read");
        // A random suffix keeps separate runs out of each other's directory.
        const auto dir = std::filesystem::temp_directory_path() / ("bench_app_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        // Progress values are dropped.
        struct Sink final : app::ProgressSink {
            void set_value(double) override {}
        };
        const long apdus_before = bed.tag.apdu_count();
        const std::size_t requests_before = bed.node.requests().size();
        int infos = 0;
        for (auto _ : state) {
            // Asks for the range from network time 0 to 10,000,000 ms, with both ends cast to
            // microsecond time points.
            bed.application->sample_download_manager().init_sample_download(
                std::make_shared<Sink>(), std::chrono::time_point_cast<std::chrono::microseconds>(nfc::from_network_time_ms(0)),
                std::chrono::time_point_cast<std::chrono::microseconds>(nfc::from_network_time_ms(10'000'000)), dir,
                {1, 0});
            if (!bed.window.wait_infos(++infos)) return state.SkipWithError(("a download failed: " + bed.window.last_error()).c_str());
        }
        std::filesystem::remove_all(dir);
        const auto n = static_cast<double>(state.iterations());
        // kIsRate divides 2,000 times the iteration count by the elapsed time. For example, three
        // downloads in 1.5 s report 4,000 samples/s.
        state.counters["samples/s"] =
            benchmark::Counter(static_cast<double>(kSamples) * n, benchmark::Counter::kIsRate);
        state.counters["apdus/download"] = static_cast<double>(bed.tag.apdu_count() - apdus_before) / n;
        state.counters["exchanges/download"] = static_cast<double>(bed.node.requests().size() - requests_before) / n;
    } catch (const sim::HarnessError& e) {
        state.SkipWithError(e.what());
    }
}
// Three iterations, each a full download.
BENCHMARK(BM_SampleDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
