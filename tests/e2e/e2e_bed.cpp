/*
 * Gives the end-to-end bed its moving parts. StatusLog takes each presence report from the link's
 * callback and appends it under one mutex, then wakes every waiter. Its waits scan the reports
 * newest-first for the latest reader or card value. TestBed starts pcscd before making the PC/SC
 * service, builds the link only in start_link, and tears down in the reverse order of use.
 */
#include "e2e_bed.hpp"

namespace e2e {

void StatusLog::record(const nfc::NodeStatus& status) {
    std::lock_guard lock(mutex_);
    events_.push_back(status);
    changed_.notify_all();
}

std::vector<nfc::NodeStatus> StatusLog::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::optional<bool> StatusLog::last_reader() const {
    // Caller must hold mutex_, and only the wait predicates call it. Reports without a
    // reader_status are skipped, so a card-only report leaves the last reader value in force.
    // Gives nullopt if no report has one.
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
        if (it->reader_status) return it->reader_status;
    return std::nullopt;
}

std::optional<bool> StatusLog::last_card() const {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
        if (it->card_status) return it->card_status;
    return std::nullopt;
}

bool StatusLog::wait_reader(bool present, std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    // wait_for re-checks the predicate after spurious wakeups and returns its last value, so false
    // means the bound ran out. nullopt never equals a bool, so an empty log keeps waiting.
    return changed_.wait_for(lock, bound, [&] { return last_reader() == present; });
}

bool StatusLog::wait_card(bool present, std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return last_card() == present; });
}

bool StatusLog::wait_events(size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return events_.size() >= count; });
}

namespace {
// Short periods keep the tests quick; pcscd's own polling of the virtual
// reader dominates anyway.
constexpr nfc::pcsc::WinscardTiming kTiming{std::chrono::milliseconds(100), std::chrono::milliseconds(50)};
}  // namespace

TestBed::TestBed(const ReaderModel& model, sim::Responder responder)
    : model_(model),
      harness_({model.friendly_name}),
      tag_(model.dialect, std::move(responder)),
      card_(tag_, harness_.port(0)) {
    harness_.start();
    service_ = std::make_unique<nfc::pcsc::WinscardService>(kTiming);
}

TestBed::~TestBed() {
    link_.reset();
    service_.reset();
    card_.take_away();
    harness_.stop();
}

bool TestBed::start_link() {
    link_ = std::make_unique<nfc::NFCInterface>([this](const nfc::NodeStatus& status) { log_.record(status); },
                                                *service_, clock_);
    return log_.wait_reader(true);
}

bool TestBed::place_node() {
    card_.place();
    return log_.wait_card(true);
}

bool TestBed::take_node_away() {
    card_.take_away();
    return log_.wait_card(false);
}

}  // namespace e2e
