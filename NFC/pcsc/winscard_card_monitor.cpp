#include "NFC/pcsc/winscard_card_monitor.hpp"

#include <algorithm>
#include <cstring>

#include "NFC/pcsc/winscard_context.hpp"
#include "NFC/swallowed.hpp"

namespace nfc::pcsc {

namespace {

bool holds(const std::vector<CardPtr>& cards, const Card& card) {
    return std::any_of(cards.begin(), cards.end(), [&](const CardPtr& c) { return *c == card; });
}

std::vector<CardPtr> missing(const std::vector<CardPtr>& from, const std::vector<CardPtr>& in) {
    std::vector<CardPtr> result;
    for (const auto& card : from)
        if (!holds(in, *card)) result.push_back(card);
    return result;
}

}  // namespace

WinscardCardMonitor::WinscardCardMonitor(std::chrono::milliseconds period)
    : period_(period), thread_(&WinscardCardMonitor::run, this) {}

WinscardCardMonitor::~WinscardCardMonitor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void WinscardCardMonitor::addObserver(CardObserver* observer) {
    std::vector<CardPtr> present;
    {
        std::lock_guard lock(mutex_);
        if (!observers_.add_locked(observer)) return;
        present = last_;
    }
    observer->update(*this, CardActions{std::move(present), {}});
}

void WinscardCardMonitor::deleteObserver(CardObserver* observer) { observers_.remove(observer, thread_); }

// The cards present now; `ok` false when the state query failed and this
// sample says nothing.
std::vector<CardPtr> WinscardCardMonitor::sample(WinscardContext& context, bool& ok) {
    ok = true;
    const std::vector<std::string> names = context.list_readers();
    if (names.empty()) return {};
    std::vector<SCARD_READERSTATE> states(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        std::memset(&states[i], 0, sizeof states[i]);
        states[i].szReader = names[i].c_str();
        states[i].dwCurrentState = SCARD_STATE_UNAWARE;
    }
    LONG rv;
    {
        std::lock_guard lock(reader_states_lock());
        rv = SCardGetStatusChange(context.handle(), 0, states.data(), static_cast<DWORD>(states.size()));
    }
    if (rv != SCARD_S_SUCCESS) {
        // A reader that left between listing and query, or the daemon going:
        // start afresh next time.
        context.release();
        ok = false;
        return {};
    }
    std::vector<CardPtr> cards;
    std::lock_guard lock(mutex_);  // last_ is read here
    for (const auto& state : states) {
        if ((state.dwEventState & SCARD_STATE_PRESENT) == 0) continue;
        const size_t atr_length = std::min<size_t>(state.cbAtr, sizeof state.rgbAtr);
        // The service tells a card present before it has its answer to reset:
        // such a card is not there yet, or it would be reported again, as
        // another record, once its answer is known.
        if (atr_length == 0 || (state.dwEventState & SCARD_STATE_MUTE) != 0) continue;
        Card card{state.szReader, Bytes(state.rgbAtr, state.rgbAtr + atr_length), nullptr};
        // A card still present keeps the record it was reported with.
        auto same = std::find_if(last_.begin(), last_.end(), [&](const CardPtr& c) { return *c == card; });
        cards.push_back(same != last_.end() ? *same : std::make_shared<Card>(std::move(card)));
    }
    return cards;
}

void WinscardCardMonitor::run() {
    WinscardContext context;  // this thread's own
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        try {
            bool ok = false;
            std::vector<CardPtr> current = sample(context, ok);
            if (ok) {
                CardActions actions;
                std::vector<CardObserver*> observers;
                {
                    std::lock_guard update_lock(mutex_);
                    actions = CardActions{missing(current, last_), missing(last_, current)};
                    last_ = std::move(current);
                    observers = observers_.snapshot_locked();
                }
                if (!actions.first.empty() || !actions.second.empty())
                    observers_.notify(observers, [&](CardObserver& observer) { observer.update(*this, actions); });
            }
        } catch (...) {
            // Out of memory and the like: sample again next period.
            report_swallowed("card monitor");
        }
        lock.lock();
        wake_.wait_for(lock, period_, [this] { return stopping_; });
    }
}

}  // namespace nfc::pcsc
