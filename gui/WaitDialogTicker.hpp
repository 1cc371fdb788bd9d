#pragma once
// The wait dialog's animation tick and time-out count, without widgets or a
// clock: the dialog calls tick() every 100 ms; tests call it directly.

#include <optional>

namespace gui {

class WaitDialogTicker {
public:
    static constexpr int FRAME_COUNT = 15;
    static constexpr int FIRST_FRAME = 2;
    static constexpr int INTERVAL_MS = 100;

    struct Tick {
        int frame;       // the frame to show now
        bool timed_out;  // the time-out has passed: cancel
    };

    // A new count of `timeout_s` seconds (none: no time-out) from zero.
    void start(std::optional<double> timeout_s);
    // No time-out is counted until the next start().
    void stop() { timeout_.reset(); }

    // While held, ticks count nothing toward the time-out.
    void hold(bool held) { held_ = held; }
    bool held() const { return held_; }

    // One tick: the next frame (2, 3, ..., 14, 0, 1, ...) and the time-out check.
    Tick tick();

    // Counts one tick of `interval_ms`; true once `timeout` seconds of ticks
    // have been counted, leaving the count where it is.
    bool check_timeout(int interval_ms);

    std::optional<double> timeout() const { return timeout_; }
    long timeout_counter() const { return timeout_counter_; }
    int next_frame() const { return ind_; }

private:
    int ind_ = FIRST_FRAME;
    std::optional<double> timeout_;
    long timeout_counter_ = 0;
    bool held_ = false;
};

}  // namespace gui
