#pragma once
// Puts a TagModel on one slot of vsmartcard's virtual reader (vpcd): a TCP
// client of 127.0.0.1:port speaking vpcd's framing (2-byte big-endian length,
// then the bytes; 1-byte controls 0 off, 1 on, 2 reset, 4 ATR; longer ones
// are command APDUs). Connecting places the card, closing takes it away.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "sim/tag_model.hpp"

namespace sim {

class VpcdCard {
public:
    // The tag must outlive the card.
    VpcdCard(TagModel& tag, uint16_t port, Bytes atr = type2_tag_atr());
    ~VpcdCard();
    VpcdCard(const VpcdCard&) = delete;
    VpcdCard& operator=(const VpcdCard&) = delete;

    // Places the card: connects (trying again until the reader listens) and
    // answers the reader; when the reader goes (pcscd stopped) the card stays
    // placed and connects again once it is back. Returns at once.
    void place();
    // Takes the card away: closes the connection and stops.
    void take_away();
    // True while connected to the reader.
    bool connected() const { return connected_; }
    // True while placed (not taken away, not dropped by the drop knob).
    bool placed() const;
    // Waits, with a bound, until connected; false when the bound passed.
    bool wait_connected(std::chrono::milliseconds bound) const;
    // How many times a connection was made.
    long connections() const { return connections_; }
    // Holds every power-on and reset this long before the card reads on, as a
    // slow card does: meanwhile the reader knows the card is there but not its ATR.
    void set_power_up_delay(std::chrono::milliseconds delay) { power_up_delay_ = delay; }

private:
    void run();
    bool serve(int fd);  // false when the card was dropped by the tag's knob

    TagModel& tag_;
    const uint16_t port_;
    const Bytes atr_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    bool running_ = false;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> connected_{false};
    std::atomic<long> connections_{0};
    std::atomic<std::chrono::milliseconds> power_up_delay_{std::chrono::milliseconds(0)};
};

}  // namespace sim
