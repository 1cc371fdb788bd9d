/*
 * Polls the reader list on a thread that the first observer starts. Each listing is compared with
 * the previous one, and the readers added and removed are reported to a snapshot of the observers
 * taken under the monitor's lock. The first listing reports every present reader as added. The
 * destructor sets stopping_ and wakes the thread, which ends after its current pass.
 */
#include "NFC/pcsc/winscard_reader_monitor.hpp"

#include <algorithm>

#include "NFC/pcsc/winscard_context.hpp"
#include "NFC/swallowed.hpp"

namespace nfc::pcsc {

namespace {

// Readers of `from` missing in `in`, in the order of `from`.
std::vector<Reader> missing(const std::vector<Reader>& from, const std::vector<Reader>& in) {
    std::vector<Reader> result;
    for (const auto& reader : from)
        if (std::find(in.begin(), in.end(), reader) == in.end()) result.push_back(reader);
    return result;
}

}  // namespace

WinscardReaderMonitor::WinscardReaderMonitor(std::chrono::milliseconds period) : period_(period) {}

WinscardReaderMonitor::~WinscardReaderMonitor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void WinscardReaderMonitor::addObserver(ReaderObserver* observer) {
    std::lock_guard lock(mutex_);
    observers_.add_locked(observer);
    // Only the first registration starts the thread, and no registration starts it once stopping_
    // is set.
    if (!thread_.joinable() && !stopping_) thread_ = std::thread(&WinscardReaderMonitor::run, this);
}

void WinscardReaderMonitor::deleteObserver(ReaderObserver* observer) { observers_.remove(observer, thread_); }

void WinscardReaderMonitor::run() {
    WinscardContext context;  // this thread's own
    std::vector<Reader> previous;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        try {
            std::vector<Reader> current;
            // A listing that fails even after its retry yields no readers, so every known reader
            // is reported removed.
            for (auto& name : context.list_readers()) current.push_back(Reader{std::move(name)});
            ReaderActions actions{missing(current, previous), missing(previous, current)};
            previous = std::move(current);
            if (!actions.first.empty() || !actions.second.empty()) {
                std::vector<ReaderObserver*> observers;
                {
                    std::lock_guard copy_lock(mutex_);
                    observers = observers_.snapshot_locked();
                }
                observers_.notify(observers, [&](ReaderObserver& observer) { observer.update(*this, actions); });
            }
        } catch (...) {
            // Out of memory and the like: try again next period.
            report_swallowed("reader monitor");
        }
        lock.lock();
        // Waits one period but wakes at once when the destructor sets stopping_; the lock is held
        // again on return for the loop test.
        wake_.wait_for(lock, period_, [this] { return stopping_; });
    }
}

}  // namespace nfc::pcsc
