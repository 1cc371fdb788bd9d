#pragma once
// The PC/SC layer that the NFC link is built on: reader and card monitors with
// observers, and card connections. The real implementation sits on pcsc-lite's
// WinSCard API; tests script these interfaces instead.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace nfc::pcsc {

using Bytes = std::vector<uint8_t>;

// A failure of the PC/SC service (connect, transmit, a reader that has gone).
class PcscError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reader record: its PC/SC name; equal by name.
struct Reader {
    std::string name;
    bool operator==(const Reader& other) const { return name == other.name; }
};

// An open (or openable) connection to the card on one reader.
class CardConnection {
public:
    virtual ~CardConnection() = default;
    // Shared access, protocol T0 or T1. Throws PcscError when the card has gone
    // or the reader refuses. Releasing the connection unpowers the card.
    virtual void connect() = 0;
    // Releases the card now, unpowering it; later transmits fail. Nothing
    // happens when the connection is not open.
    virtual void disconnect() = 0;
    // The full PC/SC name of the connection's reader.
    virtual std::string reader_name() const = 0;
    // Sends a command APDU; answers the response data followed by SW1 SW2.
    // Throws PcscError on a transmission error.
    virtual Bytes transmit(const Bytes& apdu) = 0;
};

// Card record: the reader holding the card and its ATR, equal by both. The
// link attaches the open connection; the record is shared by the card
// monitor's last sample, the card observer's list and the node made from it.
struct Card {
    std::string reader;
    Bytes atr;
    std::shared_ptr<CardConnection> connection;

    bool operator==(const Card& other) const { return reader == other.reader && atr == other.atr; }
};
using CardPtr = std::shared_ptr<Card>;

class ReaderMonitor;
class CardMonitor;

using ReaderActions = std::pair<std::vector<Reader>, std::vector<Reader>>;   // added, removed
using CardActions = std::pair<std::vector<CardPtr>, std::vector<CardPtr>>;   // added, removed

class ReaderObserver {
public:
    virtual ~ReaderObserver() = default;
    virtual void update(ReaderMonitor& observable, const ReaderActions& actions) = 0;
};

class CardObserver {
public:
    virtual ~CardObserver() = default;
    virtual void update(CardMonitor& observable, const CardActions& actions) = 0;
};

// Lists the readers at once and then once a second on its own thread, and
// reports the readers added and removed to every observer. Registering the
// first observer starts the thread; registering reports nothing by itself.
class ReaderMonitor {
public:
    virtual ~ReaderMonitor() = default;
    virtual void addObserver(ReaderObserver* observer) = 0;
    virtual void deleteObserver(ReaderObserver* observer) = 0;
};

// Samples the cards of all readers about every 0.1 s on its own thread from
// its creation on, and reports cards added and removed. Registering an
// observer calls its update at once, on the registering thread, with the
// cards of the last sample as added and nothing removed.
class CardMonitor {
public:
    virtual ~CardMonitor() = default;
    virtual void addObserver(CardObserver* observer) = 0;
    virtual void deleteObserver(CardObserver* observer) = 0;
};

// The process-wide PC/SC objects, created once at start-up and passed in.
class PcscService {
public:
    virtual ~PcscService() = default;
    virtual ReaderMonitor& reader_monitor() = 0;
    virtual CardMonitor& card_monitor() = 0;
    // A connection (not yet open) to the card on the reader named in the
    // record; null when that reader is not listed at this moment.
    virtual std::shared_ptr<CardConnection> create_connection(const Card& card) = 0;
};

}  // namespace nfc::pcsc
