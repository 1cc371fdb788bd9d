/*
 * Finds supported readers and node tags through PC/SC monitors, and runs request-and-reply
 * exchanges on the tags. The reader and card observers take monitor reports, skip readers whose
 * key is not in the supported table, keep the shared reader and card lists, and forward changes to
 * `NfcMonitor`. `NfcMonitor` starts card observation when a reader arrives and stops it when one
 * leaves, passing presence up to `NFCInterface`. `NFCInterface` builds one `ValtroneNode` per
 * connected card, drops nodes whose card or reader goes, and runs each command on the first node.
 * A node exchange waits for pass-through, writes the SRAM mailbox, polls the ready bit, then reads
 * and trims the reply.
 */
#include "NFC/NFC_Interface.hpp"

#include <algorithm>
#include <stdexcept>

#include "NFC/swallowed.hpp"

namespace nfc {

// ---- Readers ---------------------------------------------------------------

namespace {

// Accepts both upper- and lower-case hex digits.
bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

// For example, "Model X 0A 01" becomes "Model X" by the first rule and "Model X 0" by the second;
// a name of six or more characters whose tail does not match falls through to the second rule, and
// a name shorter than two characters gives an empty key.
std::string reader_key(std::string_view pcsc_name) {
    // pcsc-lite: "<model> NN NN".
    constexpr std::size_t suffix = 6;
    if (pcsc_name.size() >= suffix) {
        const std::string_view tail = pcsc_name.substr(pcsc_name.size() - suffix);
        if (tail[0] == ' ' && is_hex_digit(tail[1]) && is_hex_digit(tail[2]) && tail[3] == ' ' &&
            is_hex_digit(tail[4]) && is_hex_digit(tail[5]))
            return std::string(pcsc_name.substr(0, pcsc_name.size() - suffix));
    }
    // Windows: "<model> N".
    if (pcsc_name.size() < 2) return {};
    return std::string(pcsc_name.substr(0, pcsc_name.size() - 2));
}

// ---- Node ------------------------------------------------------------------

namespace {

// The null check comes before `card->reader` is read; an unknown reader key throws rather than
// yielding a node with no driver.
std::unique_ptr<readers::ReaderDriver> driver_for(const pcsc::CardPtr& card, Clock& clock) {
    if (!card) throw std::invalid_argument("no card");
    const DriverFactory factory = find_supported_reader(reader_key(card->reader));
    if (!factory) throw std::invalid_argument("unsupported reader");
    return factory(card->connection, clock);
}

}  // namespace

// The card is copied into the target constructor's parameter, so `driver_for` sees a valid card
// whichever argument is evaluated first.
ValtroneNode::ValtroneNode(pcsc::CardPtr card, Clock& clock)
    : ValtroneNode(card, driver_for(card, clock), clock) {}

ValtroneNode::ValtroneNode(pcsc::CardPtr card, std::unique_ptr<readers::ReaderDriver> driver, Clock& clock)
    : card_(std::move(card)), interface_(std::move(driver)), clock_(clock) {
    // Rejected here so that every later `interface_->` call has a driver.
    if (!interface_) throw std::invalid_argument("no reader driver");
}

// The record is copied out under the lock, so the caller keeps it even if `clear_card` runs
// straight after.
pcsc::CardPtr ValtroneNode::card() const {
    std::lock_guard lock(card_mutex_);
    return card_;
}

void ValtroneNode::clear_card() {
    std::lock_guard lock(card_mutex_);
    card_.reset();
}

bool ValtroneNode::holds(const pcsc::Card& other) const {
    std::lock_guard lock(card_mutex_);
    return card_ && *card_ == other;
}

bool ValtroneNode::on_reader(std::string_view reader_name) const {
    std::lock_guard lock(card_mutex_);
    return card_ && card_->reader == reader_name;
}

bool ValtroneNode::read_session_registers() {
    // Reads two blocks starting at SES_REGISTER_0; the first four bytes go to `sesReg1_` and the
    // next four to `sesReg2_`. On a failed or short read both arrays keep their previous values.
    const auto data = interface_->read_blocks(SES_REGISTER_0, 2);
    // Both blocks are needed: a short read is a failed read.
    if (!data || data->size() < 8) return false;
    std::copy_n(data->begin(), 4, sesReg1_.begin());
    std::copy_n(data->begin() + 4, 4, sesReg2_.begin());
    return true;
}

// Every call re-reads both blocks; NC_REG is byte 0 of the first block.
std::optional<uint8_t> ValtroneNode::readNC_REG() {
    if (!read_session_registers()) return std::nullopt;
    return sesReg1_[0];
}

// NS_REG is byte 2 of the second block.
std::optional<uint8_t> ValtroneNode::readNS_REG() {
    if (!read_session_registers()) return std::nullopt;
    return sesReg2_[2];
}

// A register reading 0 counts as unreadable, so 0x40 gives true, 0x01 gives false and 0x00 gives
// nullopt.
std::optional<bool> ValtroneNode::pthru_on() {
    const auto nc_reg = readNC_REG();
    if (!nc_reg || *nc_reg == 0) return std::nullopt;
    return (*nc_reg & PTHRU_ON_OFF) != 0;
}

std::optional<bool> ValtroneNode::sram_response_ready() {
    const auto ns_reg = readNS_REG();
    if (!ns_reg || *ns_reg == 0) return std::nullopt;
    return (*ns_reg & SRAM_RF_READY) != 0;
}

LinkResult ValtroneNode::run_command(const Bytes& command) {
    // Only one exchange runs on the driver at a time; a second caller blocks here until the first
    // has finished.
    std::lock_guard lock(exchange_mutex_);
    return exchange(command);
}

LinkResult ValtroneNode::exchange(const Bytes& command) {
    // Comparing against an optional holding true makes both nullopt and false count as "not yet".
    constexpr std::optional<bool> yes{true};

    int tries = 0;
    // Each failed check sleeps 100 ms; the 21st failure returns a timeout, after about 2.1 s of
    // sleeping. A card cleared by a monitor thread ends the wait as not connected instead.
    while (pthru_on() != yes) {
        if (!card()) return LinkResult::fail(NFCCommsError::error_not_connected);
        ++tries;
        clock_.sleep_for(pthru_wait);
        if (tries > pthru_tries) return LinkResult::fail(NFCCommsError::error_timeout);
    }

    // From the write on, every ending closes the reader transaction once.
    const auto end = [this](LinkResult result) {
        interface_->stop_transaction();
        return result;
    };

    if (!interface_->write_sram(command)) return end(LinkResult::fail(NFCCommsError::error_writting_sram));

    // An unreadable status ends the exchange at once, while "not ready" sleeps 10 ms and reads
    // again; the loop stops when the status is ready or after 20 sleeps.
    auto ready = sram_response_ready();
    int waits = 0;
    while (ready != yes && waits < reply_waits) {
        if (!ready) return end(LinkResult::fail(NFCCommsError::error_sram_checking_response));
        clock_.sleep_for(reply_wait);
        ++waits;
        ready = sram_response_ready();
    }
    if (waits >= reply_waits) return end(LinkResult::fail(NFCCommsError::error_timeout));

    auto reply = interface_->read_sram();
    if (!reply) return end(LinkResult::fail(NFCCommsError::error_reponse));
    // The SRAM's last byte holds the reply length. A reply shorter than the SRAM, or one whose
    // last byte is 0, is reported as empty.
    if (reply->size() < readers::sram_size || (*reply)[readers::sram_size - 1] == 0)
        return end(LinkResult::fail(NFCCommsError::error_empty_response));
    // For example, a last byte of 5 keeps the first five bytes; std::min stops a length larger
    // than the buffer from growing it.
    reply->resize(std::min<std::size_t>((*reply)[readers::sram_size - 1], reply->size()));
    return end(LinkResult::ok(std::move(*reply)));
}

// ---- Shared lists ------------------------------------------------------------

void ReaderList::add(const pcsc::Reader& reader) {
    std::lock_guard lock(mutex_);
    readers_.push_back(reader);
}

void ReaderList::remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    // Only the first reader with that name is removed.
    const auto it = std::find_if(readers_.begin(), readers_.end(), [&](const auto& r) { return r.name == name; });
    if (it != readers_.end()) readers_.erase(it);
}

std::vector<pcsc::Reader> ReaderList::snapshot() const {
    std::lock_guard lock(mutex_);
    return readers_;
}

// Cards are compared by value against both recorded and pending entries, so a report of a card
// already present or still connecting is refused.
bool CardList::reserve(const pcsc::CardPtr& card) {
    std::lock_guard lock(mutex_);
    const auto same = [&](const pcsc::CardPtr& c) { return *c == *card; };
    if (std::any_of(cards_.begin(), cards_.end(), same)) return false;
    if (std::any_of(pending_.begin(), pending_.end(), [&](const Pending& p) { return same(p.card); })) return false;
    pending_.push_back({card, false});
    return true;
}

// Matches by pointer, not by value, so only the record that `reserve` took can be committed. A
// cancelled entry is still erased, so a later `release` finds nothing.
bool CardList::commit(const pcsc::CardPtr& card) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.card == card; });
    if (it == pending_.end()) return false;
    const bool cancelled = it->cancelled;
    pending_.erase(it);
    if (cancelled) return false;
    cards_.push_back(card);
    return true;
}

void CardList::release(const pcsc::CardPtr& card) {
    std::lock_guard lock(mutex_);
    // Also matches by pointer; after a commit there is nothing left to release.
    std::erase_if(pending_, [&](const Pending& p) { return p.card == card; });
}

// A recorded card is simply erased. Otherwise any pending entry that equals it is flagged, so its
// later `commit` fails and `card_added` undoes the connection.
bool CardList::remove(const pcsc::Card& card) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(cards_.begin(), cards_.end(), [&](const pcsc::CardPtr& c) { return *c == card; });
    if (it != cards_.end()) {
        cards_.erase(it);
        return true;
    }
    for (auto& p : pending_)
        if (*p.card == card) p.cancelled = true;
    return false;
}

void CardList::remove_reader(const std::string& reader_name) {
    std::lock_guard lock(mutex_);
    // Recorded cards on that reader go at once; those still connecting are only flagged, for the
    // same `commit` check.
    std::erase_if(cards_, [&](const pcsc::CardPtr& c) { return c->reader == reader_name; });
    for (auto& p : pending_)
        if (p.card->reader == reader_name) p.cancelled = true;
}

std::vector<pcsc::CardPtr> CardList::snapshot() const {
    std::lock_guard lock(mutex_);
    return cards_;
}

// Counts reports in progress; once the gate is closed no new report is let in.
bool ReportGate::enter() {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    ++active_;
    return true;
}

void ReportGate::leave() {
    std::lock_guard lock(mutex_);
    // The last report to leave wakes `close`.
    if (--active_ == 0) idle_.notify_all();
}

void ReportGate::close() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    // New entries are already refused, so `active_` can only fall to zero.
    idle_.wait(lock, [this] { return active_ == 0; });
}

namespace {

// Calls `leave` only when `enter` succeeded, so a report refused by a closed gate never decrements
// the count.
class GateVisit {
public:
    explicit GateVisit(ReportGate& gate) : gate_(gate), entered_(gate.enter()) {}
    ~GateVisit() {
        if (entered_) gate_.leave();
    }
    explicit operator bool() const { return entered_; }

private:
    ReportGate& gate_;
    bool entered_;
};

}  // namespace

// ---- Observers -------------------------------------------------------------------

ReaderObserver::ReaderObserver(Callback callback, ReaderList& readers_list, ReportGate& gate)
    : readers(readers_list), reader_status_update(std::move(callback)), gate_(gate) {}

// Reports that arrive after the gate has closed are dropped. Readers that are not supported are
// ignored whether they arrive or leave.
void ReaderObserver::update(pcsc::ReaderMonitor&, const pcsc::ReaderActions& actions) {
    const GateVisit visit(gate_);
    if (!visit) return;
    const auto& [added, removed] = actions;
    // A failure on one reader ends the handling of that reader only.
    for (const auto& reader : added) {
        try {
            if (!is_supported_reader(reader.name)) continue;
            readers.add(reader);
            reader_status_update(true, reader);
        } catch (...) {
            report_swallowed("reader added");
        }
    }
    for (const auto& reader : removed) {
        try {
            if (!is_supported_reader(reader.name)) continue;
            readers.remove(reader.name);
            reader_status_update(false, reader);
        } catch (...) {
            report_swallowed("reader removed");
        }
    }
}

CardObserver::CardObserver(Callback card_connection_callback_, CardList& card_list, pcsc::PcscService& service,
                           ReportGate& gate)
    : cards(card_list), card_connection_callback(std::move(card_connection_callback_)), service_(service),
      gate_(gate) {}

void CardObserver::card_added(const pcsc::CardPtr& card) {
    // A null card, or one already recorded or connecting, is ignored.
    if (!card || !cards.reserve(card)) return;
    bool recorded = false;
    try {
        auto connection = service_.create_connection(*card);
        if (connection && is_supported_reader(connection->reader_name())) {
            // A record connected before (its reader left and came back) lets
            // its old connection go first, so that it cannot unpower the new one.
            if (card->connection) card->connection->disconnect();
            connection->connect();
            card->connection = std::move(connection);
            // A false result means the card was removed or its reader left while it was being
            // connected.
            recorded = cards.commit(card);
        }
    } catch (...) {
        // The card's reader has gone or the card cannot be connected: skip it.
        report_swallowed("card connection");
    }
    // Reached on a refused commit, a null or unsupported connection, or a throw. Each path drops
    // the pending entry and disconnects whatever connection the record holds.
    if (!recorded) {
        cards.release(card);
        // Removed while it was being connected.
        if (card->connection) card->connection->disconnect();
        return;
    }
    // Called outside the try, so a throwing callback reaches the catch in `update`.
    card_connection_callback(true, card);
}

void CardObserver::update(pcsc::CardMonitor&, const pcsc::CardActions& actions) {
    const GateVisit visit(gate_);
    if (!visit) return;
    const auto& [added, removed] = actions;
    // Removals first: a card whose record changed on the same reader (powered
    // again, another answer to reset) comes as one removal and one addition,
    // and the node must end up reported present.
    for (const auto& card : removed) {
        try {
            // False for a card never recorded; a card still connecting is only cancelled, and no
            // removal is reported for it.
            if (!card || !cards.remove(*card)) continue;
            // Released now, not when the last holder lets go: a late release
            // would unpower a card laid on this reader since.
            if (card->connection) card->connection->disconnect();
            card_connection_callback(false, card);
        } catch (...) {
            report_swallowed("card removed");
        }
    }
    // A card that fails is skipped; the rest of the report is still handled.
    for (const auto& card : added) {
        try {
            card_added(card);
        } catch (...) {
            report_swallowed("card added");
        }
    }
}

// ---- Monitor -------------------------------------------------------------------

NfcMonitor::NfcMonitor(ReaderCallback reader_monitor_callback, CardCallback card_monitor_callback,
                       ReaderGoneCallback reader_gone_callback, pcsc::PcscService& service)
    : reader_monitor_callback_(std::move(reader_monitor_callback)),
      card_monitor_callback_(std::move(card_monitor_callback)),
      reader_gone_callback_(std::move(reader_gone_callback)),
      readermonitor_(service.reader_monitor()),
      cardmonitor_(service.card_monitor()),
      readerobserver_([this](bool connected, const pcsc::Reader& reader) { reader_status_callback(connected, reader); },
                      readers_list, gate_),
      cardobserver_([this](bool connected, const pcsc::CardPtr& card) { card_status_callback(connected, card); },
                    card_list, service, gate_) {
    // Reader monitoring starts only after both observers are built, since a report can arrive as
    // soon as one is registered.
    start_reader_monitoring();
}

NfcMonitor::~NfcMonitor() {
    // Wait for reports in flight (one may register the card observer), then unregister.
    gate_.close();
    readermonitor_.deleteObserver(&readerobserver_);
    cardmonitor_.deleteObserver(&cardobserver_);
}

void NfcMonitor::start_reader_monitoring() { readermonitor_.addObserver(&readerobserver_); }

void NfcMonitor::start_card_monitoring() { cardmonitor_.addObserver(&cardobserver_); }

void NfcMonitor::stop_card_monitoring() { cardmonitor_.deleteObserver(&cardobserver_); }

void NfcMonitor::reader_status_callback(bool reader_connected, const pcsc::Reader& reader) {
    // `exchange` returns the previous value, so card monitoring starts only on a change from
    // absent to present, not on every reader that arrives.
    if (reader_connected && !reader_present_.exchange(true)) start_card_monitoring();
    if (!reader_connected) {
        // Likewise, card monitoring stops only when the flag changes from present to absent.
        if (reader_present_.exchange(false)) stop_card_monitoring();
        // The cards and nodes on a reader that has gone are gone with it.
        card_list.remove_reader(reader.name);
        if (reader_gone_callback_) reader_gone_callback_(reader.name);
        // Reports "no card" with a null record, which makes the link update its status without
        // removing a node.
        card_status_callback(false, nullptr);
    }
    // Reports the flag as it stands after the changes above.
    if (reader_monitor_callback_) reader_monitor_callback_(reader_present_);
}

void NfcMonitor::card_status_callback(bool card_connected, const pcsc::CardPtr& card) {
    // Holds the latest report only; it keeps no count of cards.
    card_present_ = card_connected;
    if (card_monitor_callback_) card_monitor_callback_(card_present_, card);
}

// ---- Link ----------------------------------------------------------------------

NFCInterface::NFCInterface(NodeStatusCallback node_status_callback, pcsc::PcscService& service, Clock& clock)
    : node_status_callback_(std::move(node_status_callback)), clock_(clock) {
    // Built last in the body, after every member its callbacks use, because reports may arrive
    // before the constructor returns.
    nfc_monitor_ = std::make_unique<NfcMonitor>(
        [this](bool reader_present) { reader_status_callback(reader_present); },
        [this](bool card_connected, const pcsc::CardPtr& card) { card_status_callback(card_connected, card); },
        [this](const std::string& reader_name) { reader_gone(reader_name); }, service);
}

// Reset explicitly so the monitor's destructor waits for reports in flight while the node list and
// callback still exist.
NFCInterface::~NFCInterface() { nfc_monitor_.reset(); }

LinkResult NFCInterface::run_command(const Bytes& command) {
    // The node is copied out under the lock and run outside it. Monitor threads can then change
    // the list during a long exchange, and the copy keeps this node alive.
    std::shared_ptr<ValtroneNode> node;
    {
        std::lock_guard lock(nodes_mutex_);
        if (valtrone_node_list_.empty()) return LinkResult::fail(NFCCommsError::error_not_connected);
        node = valtrone_node_list_.front();
    }
    try {
        return node->run_command(command);
    } catch (...) {
        report_swallowed("node exchange");
        return LinkResult::fail(NFCCommsError::error_not_connected);
    }
}

void NFCInterface::reader_status_callback(bool reader_status) {
    NodeStatus status;
    status.reader_status = reader_status;
    if (node_status_callback_) node_status_callback_(status);
}

void NFCInterface::card_status_callback(bool card_connected, const pcsc::CardPtr& card) {
    if (card_connected) {
        if (card) {
            // This constructor throws for a reader with no driver; the throw passes out through
            // the card observer, which catches it, and no status is reported.
            auto node = std::make_shared<ValtroneNode>(card, clock_);
            std::lock_guard lock(nodes_mutex_);
            valtrone_node_list_.push_back(std::move(node));
        }
    } else if (card) {
        std::lock_guard lock(nodes_mutex_);
        // Clearing the card makes an exchange already waiting on this node end as not connected at
        // its next pass-through check.
        std::erase_if(valtrone_node_list_, [&](const std::shared_ptr<ValtroneNode>& node) {
            if (!node->holds(*card)) return false;
            node->clear_card();
            return true;
        });
    }
    // Presence is reported after the list changes, for removals and additions alike, and also for
    // a null card.
    NodeStatus status;
    status.card_status = card_connected;
    if (node_status_callback_) node_status_callback_(status);
}

void NFCInterface::reader_gone(const std::string& reader_name) {
    std::lock_guard lock(nodes_mutex_);
    // Drops and clears every node on the departed reader, whichever card it held.
    std::erase_if(valtrone_node_list_, [&](const std::shared_ptr<ValtroneNode>& node) {
        if (!node->on_reader(reader_name)) return false;
        node->clear_card();
        return true;
    });
}

// Returns a copy, so callers can walk it while monitor threads change the list.
std::vector<std::shared_ptr<ValtroneNode>> NFCInterface::valtrone_node_list() const {
    std::lock_guard lock(nodes_mutex_);
    return valtrone_node_list_;
}

}  // namespace nfc
