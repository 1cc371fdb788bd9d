/*
 * Fakes for the link tests. The hex helpers build and print byte strings, FakeClock records waits
 * instead of sleeping, and ScriptedConnection answers transmits from a queue. FakePcscService ties
 * the rest together: tag() registers a TagConnection for each reader and ATR, plus one ReaderPower
 * for each reader. attach and detach report readers through FakeReaderMonitor, and
 * FakeCardMonitor::sample reports the cards that differ from the last sample. create_connection
 * wraps the matching tag in a CardHandle that shares the reader's power, and finds one only after
 * tag() has run and the reader is attached.
 */
#pragma once
// Scripted stand-ins for the PC/SC layer, the clock and the tag.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "NFC/NFC_Interface.hpp"

namespace nfc::test {

using Bytes = std::vector<uint8_t>;

// "FF B0 00 EC 04" -> bytes.
inline Bytes hex(std::string_view text) {
    // Characters that are not hex digits, blanks included, are skipped, so "FFB0" and "FF B0" give
    // the same bytes. A digit left without a partner at the end is dropped: "F F0" gives only FF.
    Bytes out;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    int high = -1;
    for (char c : text) {
        const int n = nibble(c);
        if (n < 0) continue;
        if (high < 0) {
            high = n;
        } else {
            // high holds the first digit of the pair: "B0" gives 11 * 16 + 0 = 0xB0.
            out.push_back(static_cast<uint8_t>(high * 16 + n));
            high = -1;
        }
    }
    return out;
}

inline Bytes fill(std::size_t count, uint8_t value) { return Bytes(count, value); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes counting(std::size_t count, uint8_t first = 0) {
    Bytes out(count);
    // Values wrap past 0xFF through the uint8_t cast: counting(3, 0xFE) gives FE FF 00.
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(first + i);
    return out;
}

// Each byte prints as two upper-case digits joined by blanks, so {0x3B, 0x8F, 0x01} gives "3B 8F
// 01". FakePcscService builds its tag keys from this form.
inline std::string show(const Bytes& bytes) { return fmt::format("{:02X}", fmt::join(bytes, " ")); }
// The brackets tell a present but empty vector ("[]") apart from none.
inline std::string show(const std::optional<Bytes>& bytes) { return bytes ? "[" + show(*bytes) + "]" : "none"; }
inline std::string show(bool value) { return value ? "true" : "false"; }

// Every wait is logged, nothing sleeps.
class FakeClock : public Clock {
public:
    explicit FakeClock(std::vector<std::string>* log = nullptr) : log_(log) {}
    void sleep_for(std::chrono::milliseconds duration) override {
        // Waits are recorded even without a log, so tests can count them. The log entry is "wait"
        // plus the milliseconds, for example "wait100".
        waits.push_back(duration);
        if (log_) log_->push_back(fmt::format("wait{}", duration.count()));
    }
    std::vector<std::chrono::milliseconds> waits;

private:
    std::vector<std::string>* log_;
};

// A card connection answering from a script; a missing reply is a failed transmit.
class ScriptedConnection : public pcsc::CardConnection {
public:
    // Each entry answers one transmit, in order, and a std::nullopt entry makes that transmit
    // throw.
    explicit ScriptedConnection(std::vector<std::optional<Bytes>> script = {}, std::string name = "ACS ACR122 00 00")
        : replies(script.begin(), script.end()), name_(std::move(name)) {}

    void connect() override {}
    void disconnect() override {}
    std::string reader_name() const override { return name_; }
    Bytes transmit(const Bytes& apdu) override {
        // The APDU is recorded before the script is checked, so a failing transmit still shows in
        // apdus.
        apdus.push_back(apdu);
        if (replies.empty()) throw pcsc::PcscError("unscripted APDU");
        auto reply = std::move(replies.front());
        replies.pop_front();
        if (!reply) throw pcsc::PcscError("transmit failed");
        return *reply;
    }

    std::deque<std::optional<Bytes>> replies;
    std::vector<Bytes> apdus;

private:
    std::string name_;
};

// A node tag behind one reader model, answering that model's APDUs only. Its
// registers say pass-through and reply ready; the reply frame carries `reply`.
// The service hands out connections to it (CardHandle below).
class TagConnection : public pcsc::CardConnection {
public:
    TagConnection(std::string reader_name, Bytes reply) : name_(std::move(reader_name)), reply_(std::move(reply)) {}

    void connect() override {
        if (auto hook = connect_hook) hook();  // a copy: the hook may replace itself
        // The refusal comes after the hook has run, and connected stays false for a refused card.
        if (refuse_connect) throw pcsc::PcscError("card gone");
        connected = true;
    }
    void disconnect() override {}
    std::string reader_name() const override { return name_; }
    Bytes transmit(const Bytes& apdu) override;

    bool refuse_connect = false;
    bool connected = false;
    std::function<void()> connect_hook;
    std::function<void()> register_hook;  // runs at every session register read
    bool pthru = true;

private:
    std::string name_;
    Bytes reply_;
};

inline Bytes TagConnection::transmit(const Bytes& apdu) {
    const Bytes ok{0x90, 0x00};
    const Bytes refused{0x6D, 0x00};
    // The reply frame is 64 bytes: the reply, 0xEE padding, then the reply length in the last
    // byte. For {0x42, 0x43} that is 42 43, sixty-one EE, then 02. A reply of 64 bytes or more is
    // cut to 64, and its last byte is overwritten with the length cast to uint8_t.
    Bytes frame = reply_;
    frame.resize(64, 0xEE);
    frame[63] = static_cast<uint8_t>(reply_.size());
    // Only the reader key picks the APDU set, so the index suffix of the name plays no part.
    const std::string key = reader_key(name_);
    const auto starts = [&](std::string_view prefix) {
        const Bytes p = hex(prefix);
        return apdu.size() >= p.size() && std::equal(p.begin(), p.end(), apdu.begin());
    };
    // The two register block reads are answered for every model. The first block's first byte
    // follows pthru, and the second block is fixed.
    if (starts("FF B0 00 EC 04")) {
        if (register_hook) register_hook();
        return cat({{static_cast<uint8_t>(pthru ? 0x41 : 0x01), 0, 0, 0}, ok});
    }
    if (starts("FF B0 00 ED 04")) return cat({hex("00 00 08 00"), ok});
    if (key == "ACS ACR122") {
        // A write is matched only by its prefix and its full length, so any request bytes are
        // accepted. The matching read answers with the frame between a model-specific head and 90
        // 00.
        if (starts("FF 00 00 00 45 D4 42 A6 F0 FF") && apdu.size() == 74) return ok;
        if (apdu == hex("FF 00 00 00 05 D4 42 3A F0 FF")) return cat({hex("D5 43 00"), frame, ok});
    } else if (key == "ACS ACR1251 CL Reader PICC") {
        if (apdu == hex("FF C2 00 00 04 81 00 84 00") || apdu == hex("FF C2 00 02 04 8F 02 00 03") ||
            apdu == hex("FF C2 00 00 02 82 00"))
            return ok;
        if (starts("FF C2 00 01 4C 5F 46 04 00 80 00 00 95 43 A6 F0 FF") && apdu.size() == 81) return ok;
        if (apdu == hex("FF C2 00 01 0C 5F 46 04 00 80 00 00 95 03 3A F0 FF"))
            return cat({hex("C0 03 00 90 00 92 01 00 96 02 00 00 97 40"), frame, ok});
    } else if (key == "Identiv CLOUD 3700 F Contactless Reader" || key == "Identiv uTrust 3700 F CL Reader") {
        if (starts("FF FE 00 00 43 A6 F0 FF") && apdu.size() == 72) return ok;
        if (apdu == hex("FF FE 00 00 03 3A F0 FF")) return cat({frame, ok});
    }
    // Any APDU not listed for this model, including another model's APDUs, gets this status, so a
    // wrong driver shows up as a failed exchange.
    return refused;
}

// The power of the card on one reader: opening a connection powers it up,
// releasing one powers it down, whichever connection was open.
class ReaderPower {
public:
    // The power-up that the opened connection belongs to.
    int power_up() {
        // power_ups_ grows only on a step from off to on, so every connection opened while the
        // card stays on gets the same number.
        std::lock_guard lock(mutex_);
        if (!on_) {
            on_ = true;
            ++power_ups_;
        }
        return power_ups_;
    }
    void power_down() {
        std::lock_guard lock(mutex_);
        // Whichever connection calls this, the card goes off for all of them.
        on_ = false;
    }
    bool still_up(int power_up) const {
        std::lock_guard lock(mutex_);
        // Both checks are needed, because a connection from power-up 1 must still fail after the
        // card comes up again as power-up 2. Example: A and B open (both 1), A releases, then C
        // opens (2). B's transmit now fails and C's works.
        return on_ && power_ups_ == power_up;
    }

private:
    mutable std::mutex mutex_;
    bool on_ = false;
    int power_ups_ = 0;
};

// One connection to a tag as the service hands it out. Releasing it, by
// disconnect() or by the last holder letting go while it is open, unpowers
// the reader's card: a connection opened before that transmits no more.
class CardHandle : public pcsc::CardConnection {
public:
    CardHandle(std::shared_ptr<TagConnection> tag, std::shared_ptr<ReaderPower> power)
        : tag_(std::move(tag)), power_(std::move(power)) {}
    ~CardHandle() override { disconnect(); }

    void connect() override {
        // The tag connects first, so a refused connect throws before power goes up and open_ stays
        // false.
        tag_->connect();
        power_up_ = power_->power_up();
        open_ = true;
    }
    void disconnect() override {
        // exchange turns a second disconnect, including the destructor's, into a no-op, so each
        // open powers down at most once.
        if (open_.exchange(false)) power_->power_down();
    }
    std::string reader_name() const override { return tag_->reader_name(); }
    Bytes transmit(const Bytes& apdu) override {
        // This fails for a handle that was never opened, was already released, or was opened under
        // an earlier power-up.
        if (!open_ || !power_->still_up(power_up_)) throw pcsc::PcscError("card was reset");
        return tag_->transmit(apdu);
    }

private:
    std::shared_ptr<TagConnection> tag_;
    std::shared_ptr<ReaderPower> power_;
    std::atomic<bool> open_{false};
    std::atomic<int> power_up_{0};
};

class FakeReaderMonitor : public pcsc::ReaderMonitor {
public:
    void addObserver(pcsc::ReaderObserver* observer) override { observers.push_back(observer); }
    void deleteObserver(pcsc::ReaderObserver* observer) override { std::erase(observers, observer); }

    void report(std::vector<std::string> added, std::vector<std::string> removed) {
        pcsc::ReaderActions actions;
        for (auto& n : added) actions.first.push_back({n});
        for (auto& n : removed) actions.second.push_back({n});
        // The loop runs over a copy, so observers may add or remove themselves from inside update.
        const auto copy = observers;
        for (auto* o : copy) o->update(*this, actions);
    }

    std::vector<pcsc::ReaderObserver*> observers;
};

class FakeCardMonitor : public pcsc::CardMonitor {
public:
    void addObserver(pcsc::CardObserver* observer) override {
        observers.push_back(observer);
        // Every registration is counted, repeated ones too, so tests can check how often the link
        // registers.
        ++registrations;
        // A new observer is told at once about every card in the last sample as added. Tests
        // therefore preset last_sample to have cards reported at the moment the link registers.
        observer->update(*this, {last_sample, {}});
    }
    void deleteObserver(pcsc::CardObserver* observer) override { std::erase(observers, observer); }

    // A new sample: reports the cards added and removed since the last one.
    void sample(std::vector<pcsc::CardPtr> cards) {
        pcsc::CardActions actions;
        const auto in = [](const std::vector<pcsc::CardPtr>& list, const pcsc::CardPtr& c) {
            // Cards are compared by value, so a fresh record equal to an old one counts as neither
            // added nor removed.
            return std::any_of(list.begin(), list.end(), [&](const pcsc::CardPtr& x) { return *x == *c; });
        };
        for (auto& c : cards)
            if (!in(last_sample, c)) actions.first.push_back(c);
        for (auto& c : last_sample)
            if (!in(cards, c)) actions.second.push_back(c);
        // last_sample takes the new records even when nothing changed by value, so later reports
        // made at registration carry these records.
        last_sample = std::move(cards);
        // A sample with no difference notifies nobody.
        if (actions.first.empty() && actions.second.empty()) return;
        const auto copy = observers;
        for (auto* o : copy) o->update(*this, actions);
    }

    std::vector<pcsc::CardPtr> last_sample;
    std::vector<pcsc::CardObserver*> observers;
    int registrations = 0;
};

// Readers and the tags on them, driven by hand.
class FakePcscService : public pcsc::PcscService {
public:
    pcsc::ReaderMonitor& reader_monitor() override { return readers; }
    pcsc::CardMonitor& card_monitor() override { return cards; }
    std::shared_ptr<pcsc::CardConnection> create_connection(const pcsc::Card& card) override {
        // This returns nullptr for a reader that is not attached, or for a reader and ATR with no
        // tag. powers.at cannot miss here, because tag() creates the reader's power together with
        // its tag.
        if (!attached.count(card.reader)) return nullptr;
        const auto it = tags.find(card.reader + "/" + show(card.atr));
        if (it == tags.end()) return nullptr;
        return std::make_shared<CardHandle>(it->second, powers.at(card.reader));
    }

    // Attaches a reader and reports it.
    void attach(const std::string& name) {
        attached.insert(name);
        readers.report({name}, {});
    }
    void detach(const std::string& name) {
        attached.erase(name);
        readers.report({}, {name});
    }
    // A tag on a reader whose reply frame carries `reply`; not yet sampled.
    pcsc::CardPtr tag(const std::string& reader, Bytes atr, Bytes reply) {
        auto card = std::make_shared<pcsc::Card>();
        card->reader = reader;
        card->atr = atr;
        // A second tag with the same reader and ATR replaces the first in the map. Handles already
        // given out keep the old TagConnection through their shared_ptr.
        tags[reader + "/" + show(atr)] = std::make_shared<TagConnection>(reader, std::move(reply));
        // There is one ReaderPower per reader, shared by every tag and handle on that reader.
        if (!powers.count(reader)) powers[reader] = std::make_shared<ReaderPower>();
        return card;
    }
    // This throws std::out_of_range for a card that tag() did not make.
    TagConnection& connection(const pcsc::CardPtr& card) { return *tags.at(card->reader + "/" + show(card->atr)); }

    FakeReaderMonitor readers;
    FakeCardMonitor cards;
    std::set<std::string> attached;
    std::map<std::string, std::shared_ptr<TagConnection>> tags;
    std::map<std::string, std::shared_ptr<ReaderPower>> powers;  // by reader name
};

}  // namespace nfc::test
