// One request/reply exchange through the NFC link, pcscd and the virtual
// reader with the simulated node, per reader model.
//   exchanges/s: exchanges per second of wall time
//   apdus/exchange: APDUs the driver sends for one exchange

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "NFC/NFC_Interface.hpp"
#include "NFC/pcsc/winscard_service.hpp"
#include "sim/pcscd_harness.hpp"
#include "sim/tag_model.hpp"
#include "sim/vpcd_card.hpp"

namespace {

// Pairs the reader name the harness announces with the dialect the tag model is built with.
struct Model {
    const char* friendly_name;
    sim::Dialect dialect;
};

// DenseRange(0, 2) below selects one of these three entries by index.
constexpr Model kModels[] = {
    {sim::kAcr122Name, sim::Dialect::acr122},
    {sim::kCloud3700Name, sim::Dialect::identiv},
    {sim::kAcr1251Name, sim::Dialect::acr1251},
};

class NodePresence {
public:
    // A status without a card state leaves present_ unchanged but still wakes the waiter, which
    // then rechecks.
    void report(const nfc::NodeStatus& status) {
        std::lock_guard lock(mutex_);
        if (status.card_status) present_ = *status.card_status;
        changed_.notify_all();
    }
    bool wait_present(std::chrono::seconds bound) {
        std::unique_lock lock(mutex_);
        // Answers false when `bound` passes without a present report.
        return changed_.wait_for(lock, bound, [this] { return present_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool present_ = false;
};

void BM_Exchange(benchmark::State& state) {
    const Model& model = kModels[state.range(0)];
    state.SetLabel(model.friendly_name);
    try {
        sim::PcscdHarness harness({model.friendly_name});
        harness.start();
        sim::TagModel tag(model.dialect);
        sim::VpcdCard card(tag, harness.port(0));
        nfc::pcsc::WinscardService service({std::chrono::milliseconds(100), std::chrono::milliseconds(50)});
        NodePresence presence;
        // The callback captures presence by reference, so the link must be reset before presence
        // goes out of scope.
        auto link = std::make_unique<nfc::NFCInterface>(
            [&](const nfc::NodeStatus& status) { presence.report(status); }, service);
        card.place();
        // Allows 15 seconds for the link to notice the placed card.
        if (!presence.wait_present(std::chrono::seconds(15))) {
            state.SkipWithError("the node was not reported present");
            return;
        }
        const nfc::Bytes request{0x10, 0x00, 0x20};
        const long apdus_before = tag.apdu_count();
        for (auto _ : state) {
            const nfc::LinkResult result = link->run_command(request);
            if (result.error) {
                state.SkipWithError("an exchange failed");
                break;
            }
            benchmark::DoNotOptimize(result);
        }
        // The APDU total is measured over the timed loop only.
        const auto apdus = static_cast<double>(tag.apdu_count() - apdus_before);
        state.counters["exchanges/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
        // kAvgIterations divides the APDU total by the iteration count; kIsRate divides the
        // iterations by the elapsed time.
        state.counters["apdus/exchange"] = benchmark::Counter(apdus, benchmark::Counter::kAvgIterations);
        // The link is dropped before the card is taken away and before presence is destroyed.
        link.reset();
        card.take_away();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

// One run per reader model, with index 0 to 2 selecting the model.
BENCHMARK(BM_Exchange)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
