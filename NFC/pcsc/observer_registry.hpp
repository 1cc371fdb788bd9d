#pragma once
// The observers of one monitor. Reports are made outside the monitor's lock;
// removing an observer waits for a report to it that is under way, so that
// the observer may be destroyed as soon as it has been removed.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "NFC/swallowed.hpp"

namespace nfc::pcsc {

template <class Observer>
class ObserverRegistry {
public:
    // `mutex` is the monitor's own lock, which also guards what the monitor
    // hands out together with a registration.
    explicit ObserverRegistry(std::mutex& mutex) : mutex_(mutex) {}

    // With the monitor's lock held. False when the observer is registered already.
    bool add_locked(Observer* observer) {
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) return false;
        observers_.push_back(observer);
        return true;
    }

    // With the monitor's lock held.
    std::vector<Observer*> snapshot_locked() const { return observers_; }

    // Ends the observer's reports. Off the monitor's thread, it also waits for
    // a report to that observer under way; on it (an observer removing itself
    // or another from inside a report) there is nothing to wait for.
    void remove(Observer* observer, const std::thread& monitor_thread) {
        std::unique_lock lock(mutex_);
        observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
        if (monitor_thread.get_id() == std::this_thread::get_id()) return;
        idle_.wait(lock, [&] { return calling_ != observer; });
    }

    // On the monitor's thread, without its lock: reports to each observer of
    // `observers` that is still registered. A failing observer ends its own
    // report only.
    template <class Report>
    void notify(const std::vector<Observer*>& observers, Report&& report) {
        for (Observer* observer : observers) {
            {
                std::lock_guard lock(mutex_);
                if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
                calling_ = observer;
            }
            try {
                report(*observer);
            } catch (...) {
                report_swallowed("PC/SC observer");
            }
            {
                std::lock_guard lock(mutex_);
                calling_ = nullptr;
            }
            idle_.notify_all();
        }
    }

private:
    std::mutex& mutex_;
    std::condition_variable idle_;
    std::vector<Observer*> observers_;
    Observer* calling_ = nullptr;
};

}  // namespace nfc::pcsc
