#pragma once
// Waits go through a clock object so that tests can run them without waiting.

#include <chrono>
#include <thread>

namespace nfc {

class Clock {
public:
    virtual ~Clock() = default;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

class SystemClock final : public Clock {
public:
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

// The clock used where none is given.
inline Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

}  // namespace nfc
