#pragma once
// The end-to-end test bed: a pcscd of the test's own with one virtual reader,
// the simulated node's tag for it, the PC/SC service on pcsc-lite and the NFC
// link, with a log of the link's presence reports.
//
//   e2e::TestBed bed(e2e::kReaderModels[0]);  // throws sim::HarnessUnavailable
//   bed.start_link();                        // waits for reader_status true
//   bed.place_node();                        // waits for card_status true
//   auto result = bed.link().run_command({0x10, 0x00, 0x20});
//
// Members go away in the safe order: link, service, card, pcscd.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include "NFC/NFC_Interface.hpp"
#include "NFC/clock.hpp"
#include "NFC/pcsc/winscard_service.hpp"
#include "sim/pcscd_harness.hpp"
#include "sim/tag_model.hpp"
#include "sim/vpcd_card.hpp"

namespace e2e {

using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds kBound = 10s;

// The link's waits count tries: this clock lets them pass at once and adds them up.
class FastClock final : public nfc::Clock {
public:
    void sleep_for(std::chrono::milliseconds duration) override { slept_ += duration.count(); }
    std::chrono::milliseconds slept() const { return std::chrono::milliseconds(slept_.load()); }

private:
    std::atomic<long long> slept_{0};
};

// The link's presence reports, in order.
class StatusLog {
public:
    void record(const nfc::NodeStatus& status);
    std::vector<nfc::NodeStatus> events() const;
    // Waits until the last reader_status (card_status) report has this value.
    bool wait_reader(bool present, std::chrono::milliseconds bound = kBound) const;
    bool wait_card(bool present, std::chrono::milliseconds bound = kBound) const;
    // Waits until at least `count` reports have arrived.
    bool wait_events(size_t count, std::chrono::milliseconds bound = kBound) const;

private:
    std::optional<bool> last_reader() const;
    std::optional<bool> last_card() const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<nfc::NodeStatus> events_;
};

struct ReaderModel {
    const char* label;          // for test names
    const char* friendly_name;  // the name pcscd gives the reader
    sim::Dialect dialect;       // what its driver sends
};

inline void PrintTo(const ReaderModel& model, std::ostream* os) { *os << model.label; }

inline constexpr std::array<ReaderModel, 4> kReaderModels{{
    {"ACR122", sim::kAcr122Name, sim::Dialect::acr122},
    {"Cloud3700", sim::kCloud3700Name, sim::Dialect::identiv},
    {"UTrust3700", sim::kUtrust3700Name, sim::Dialect::identiv},
    {"ACR1251", sim::kAcr1251Name, sim::Dialect::acr1251},
}};

class TestBed {
public:
    // Starts pcscd with the reader and the PC/SC service; the node is not placed.
    explicit TestBed(const ReaderModel& model, sim::Responder responder = sim::echo_responder);
    ~TestBed();

    // Creates the link; true once it has reported the reader present.
    bool start_link();
    // Puts the node on the reader; true once the link has reported it present.
    bool place_node();
    // Takes the node away; true once the link has reported it absent.
    bool take_node_away();

    sim::PcscdHarness& harness() { return harness_; }
    sim::TagModel& tag() { return tag_; }
    sim::VpcdCard& card() { return card_; }
    nfc::pcsc::WinscardService& service() { return *service_; }
    nfc::NFCInterface& link() { return *link_; }
    StatusLog& log() { return log_; }
    FastClock& clock() { return clock_; }
    const ReaderModel& model() const { return model_; }

private:
    const ReaderModel model_;
    sim::PcscdHarness harness_;
    sim::TagModel tag_;
    sim::VpcdCard card_;
    FastClock clock_;
    StatusLog log_;
    std::unique_ptr<nfc::pcsc::WinscardService> service_;
    std::unique_ptr<nfc::NFCInterface> link_;
};

}  // namespace e2e
