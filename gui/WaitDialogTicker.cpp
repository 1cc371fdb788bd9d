/*
 * Cycles the animation frame and counts ticks toward an optional time-out; start() resets the
 * count, and hold() stops ticks from counting.
 */
#include "gui/WaitDialogTicker.hpp"

namespace gui {

void WaitDialogTicker::start(std::optional<double> timeout_s) {
    timeout_ = timeout_s;
    timeout_counter_ = 0;
}

WaitDialogTicker::Tick WaitDialogTicker::tick() {
    const int frame = ind_;
    ind_ = ind_ < FRAME_COUNT - 1 ? ind_ + 1 : 0;
    return {frame, !held_ && check_timeout(INTERVAL_MS)};
}

bool WaitDialogTicker::check_timeout(int interval_ms) {
    if (!timeout_ || interval_ms <= 0) return false;
    // For 3 s at 100 ms the limit is 30: thirty ticks count, the thirty-first returns true.
    if (static_cast<double>(timeout_counter_) >= *timeout_ * (1000.0 / interval_ms)) return true;
    ++timeout_counter_;
    return false;
}

}  // namespace gui
