#pragma once
// The process-wide PC/SC objects on pcsc-lite. Create one at start-up and
// pass it in; destroying it stops and joins both monitor threads.

#include <chrono>
#include <memory>

#include "NFC/pcsc/pcsc.hpp"
#include "NFC/pcsc/winscard_card_monitor.hpp"
#include "NFC/pcsc/winscard_reader_monitor.hpp"

namespace nfc::pcsc {

struct WinscardTiming {
    std::chrono::milliseconds reader_period{1000};
    std::chrono::milliseconds card_period{100};
};

class WinscardService final : public PcscService {
public:
    // The card monitor starts sampling here; the reader monitor with its first observer.
    explicit WinscardService(WinscardTiming timing = {});
    ~WinscardService() override;

    ReaderMonitor& reader_monitor() override { return reader_monitor_; }
    CardMonitor& card_monitor() override { return card_monitor_; }
    std::shared_ptr<CardConnection> create_connection(const Card& card) override;

private:
    WinscardReaderMonitor reader_monitor_;
    WinscardCardMonitor card_monitor_;
};

}  // namespace nfc::pcsc
