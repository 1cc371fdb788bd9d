#pragma once
// Reader monitor on pcsc-lite: lists the readers at once and then once a
// period on its own thread, and reports the readers added and removed.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "NFC/pcsc/observer_registry.hpp"
#include "NFC/pcsc/pcsc.hpp"

namespace nfc::pcsc {

class WinscardReaderMonitor final : public ReaderMonitor {
public:
    explicit WinscardReaderMonitor(std::chrono::milliseconds period = std::chrono::seconds(1));
    // Stops and joins the thread. An update running at that moment ends first.
    ~WinscardReaderMonitor() override;
    WinscardReaderMonitor(const WinscardReaderMonitor&) = delete;
    WinscardReaderMonitor& operator=(const WinscardReaderMonitor&) = delete;

    // The first observer starts the thread. Registering reports nothing.
    void addObserver(ReaderObserver* observer) override;
    // Ends the observer's reports; off the monitor thread, waits for a report
    // to it under way.
    void deleteObserver(ReaderObserver* observer) override;

private:
    void run();

    const std::chrono::milliseconds period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    ObserverRegistry<ReaderObserver> observers_{mutex_};
    std::thread thread_;
};

}  // namespace nfc::pcsc
