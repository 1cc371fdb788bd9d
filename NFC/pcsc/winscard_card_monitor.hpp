#pragma once
// Card monitor on pcsc-lite: samples which readers hold a card about every
// period on its own thread, from its creation on, and reports the cards
// added and removed (equal by reader name and ATR).

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "NFC/pcsc/observer_registry.hpp"
#include "NFC/pcsc/pcsc.hpp"

namespace nfc::pcsc {

class WinscardContext;

class WinscardCardMonitor final : public CardMonitor {
public:
    explicit WinscardCardMonitor(std::chrono::milliseconds period = std::chrono::milliseconds(100));
    // Stops and joins the thread. An update running at that moment ends first.
    ~WinscardCardMonitor() override;
    WinscardCardMonitor(const WinscardCardMonitor&) = delete;
    WinscardCardMonitor& operator=(const WinscardCardMonitor&) = delete;

    // Reports the cards of the last sample to the observer at once, on the
    // calling thread, then every change from the monitor thread.
    void addObserver(CardObserver* observer) override;
    // Ends the observer's reports; off the monitor thread, waits for a report
    // to it under way.
    void deleteObserver(CardObserver* observer) override;

private:
    void run();
    std::vector<CardPtr> sample(WinscardContext& context, bool& ok);

    const std::chrono::milliseconds period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    ObserverRegistry<CardObserver> observers_{mutex_};
    std::vector<CardPtr> last_;  // the cards of the last sample
    std::thread thread_;
};

}  // namespace nfc::pcsc
