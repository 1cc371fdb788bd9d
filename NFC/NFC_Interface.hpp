#pragma once
// The NFC link: watches supported readers and the node tags on them through the
// PC/SC layer, keeps one node object per tag, reports presence upward and runs
// one mailbox exchange at a time on the first node.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NFC/clock.hpp"
#include "NFC/link.hpp"
#include "NFC/pcsc/pcsc.hpp"
#include "NFC/readers/ReaderDriver.hpp"
#include "NFC/readers/supported_readers.hpp"

namespace nfc {

// ---- Readers ---------------------------------------------------------------

// The key that `supported_readers` is looked up by: the PC/SC name without
// pcsc-lite's " NN NN" suffix (two two-digit hex numbers), or else without its
// last two characters (a blank and a one-digit index).
std::string reader_key(std::string_view pcsc_name);

// The table lives beside the drivers.
using readers::DriverFactory;
using readers::find_supported_reader;
using readers::supported_readers;
using readers::SupportedReader;

inline bool is_supported_reader(std::string_view pcsc_name) {
    return find_supported_reader(reader_key(pcsc_name)) != nullptr;
}

// ---- Node ------------------------------------------------------------------

inline constexpr int SES_REGISTER_0 = 0xEC;
inline constexpr int SES_REGISTER_1 = 0xED;

// NS_REG bits.
inline constexpr uint8_t NDEF_DATA_READ = 0x80;
inline constexpr uint8_t I2C_LOCKED = 0x40;
inline constexpr uint8_t RF_LOCKED = 0x20;
inline constexpr uint8_t SRAM_I2C_READY = 0x10;
inline constexpr uint8_t SRAM_RF_READY = 0x08;
inline constexpr uint8_t EEPROM_WR_ERR = 0x04;
inline constexpr uint8_t EEPROM_WR_BUSY = 0x02;
inline constexpr uint8_t RF_FIELD_PRESEN = 0x01;

// NC_REG bits and fields.
inline constexpr uint8_t NFCS_I2C_RST_ON_OFF = 0x80;
inline constexpr uint8_t PTHRU_ON_OFF = 0x40;
inline constexpr uint8_t FD_OFF = 0x30;
inline constexpr uint8_t FD_ON = 0x0C;
inline constexpr uint8_t SRAM_MIRROR_ON_OFF = 0x02;
inline constexpr uint8_t TRANSFER_DIR = 0x01;

// One node tag on a supported reader, with that reader's driver.
class ValtroneNode {
public:
    static constexpr int pthru_tries = 20;   // the wait gives up after the 21st read
    static constexpr int reply_waits = 20;
    static constexpr std::chrono::milliseconds pthru_wait{100};
    static constexpr std::chrono::milliseconds reply_wait{10};

    // Picks the driver of the card's reader from `supported_readers`; throws
    // std::invalid_argument for a reader that is not there.
    explicit ValtroneNode(pcsc::CardPtr card, Clock& clock = system_clock());
    // With a driver of the caller's choice.
    ValtroneNode(pcsc::CardPtr card, std::unique_ptr<readers::ReaderDriver> driver, Clock& clock = system_clock());

    // One request-and-reply exchange through the SRAM mailbox.
    LinkResult run_command(const Bytes& command);

    bool read_session_registers();
    std::optional<uint8_t> readNC_REG();
    std::optional<uint8_t> readNS_REG();
    // Empty when the register cannot be read or is 0.
    std::optional<bool> pthru_on();
    std::optional<bool> sram_response_ready();

    // The card record; empty once the card has been reported removed.
    pcsc::CardPtr card() const;
    void clear_card();
    // True while the node's card equals `other` (same reader name and ATR).
    bool holds(const pcsc::Card& other) const;
    bool on_reader(std::string_view reader_name) const;

    readers::ReaderDriver& interface() { return *interface_; }
    const std::array<uint8_t, 4>& sesReg1() const { return sesReg1_; }
    const std::array<uint8_t, 4>& sesReg2() const { return sesReg2_; }

private:
    LinkResult exchange(const Bytes& command);

    mutable std::mutex card_mutex_;  // the card is cleared by a monitor thread during an exchange
    pcsc::CardPtr card_;
    std::unique_ptr<readers::ReaderDriver> interface_;
    Clock& clock_;
    std::mutex exchange_mutex_;  // one exchange at a time on the driver
    std::array<uint8_t, 4> sesReg1_{};
    std::array<uint8_t, 4> sesReg2_{};
};

// ---- Monitors ----------------------------------------------------------------

// A list shared by an observer and its monitor, used from several threads.
class ReaderList {
public:
    void add(const pcsc::Reader& reader);
    void remove(const std::string& name);
    std::vector<pcsc::Reader> snapshot() const;

private:
    mutable std::mutex mutex_;
    std::vector<pcsc::Reader> readers_;
};

class CardList {
public:
    // Reserves an arriving card unless it is recorded or being connected already.
    bool reserve(const pcsc::CardPtr& card);
    // Records a reserved card; false when it was removed while it was connected.
    bool commit(const pcsc::CardPtr& card);
    void release(const pcsc::CardPtr& card);
    // Takes a card out; true when it was recorded (a card still being connected
    // is cancelled instead).
    bool remove(const pcsc::Card& card);
    // Takes out every card on that reader.
    void remove_reader(const std::string& reader_name);
    std::vector<pcsc::CardPtr> snapshot() const;

private:
    struct Pending {
        pcsc::CardPtr card;
        bool cancelled;
    };
    mutable std::mutex mutex_;
    std::vector<pcsc::CardPtr> cards_;
    std::vector<Pending> pending_;
};

// Lets the owner wait for reports in flight before it goes away.
class ReportGate {
public:
    bool enter();
    void leave();
    void close();

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int active_ = 0;
    bool closed_ = false;
};

class ReaderObserver : public pcsc::ReaderObserver {
public:
    using Callback = std::function<void(bool reader_connected, const pcsc::Reader& reader)>;

    ReaderObserver(Callback callback, ReaderList& readers_list, ReportGate& gate);
    void update(pcsc::ReaderMonitor& observable, const pcsc::ReaderActions& actions) override;

    ReaderList& readers;
    Callback reader_status_update;

private:
    ReportGate& gate_;
};

class CardObserver : public pcsc::CardObserver {
public:
    using Callback = std::function<void(bool card_connected, const pcsc::CardPtr& card)>;

    CardObserver(Callback card_connection_callback, CardList& card_list, pcsc::PcscService& service,
                 ReportGate& gate);
    void update(pcsc::CardMonitor& observable, const pcsc::CardActions& actions) override;

    CardList& cards;
    Callback card_connection_callback;

private:
    void card_added(const pcsc::CardPtr& card);
    pcsc::PcscService& service_;
    ReportGate& gate_;
};

// Reader and card presence; card observation runs while a supported reader is attached.
class NfcMonitor {
public:
    using ReaderCallback = std::function<void(bool reader_present)>;
    using CardCallback = std::function<void(bool card_present, const pcsc::CardPtr& card)>;
    using ReaderGoneCallback = std::function<void(const std::string& reader_name)>;

    // Starts reader monitoring as its last step.
    NfcMonitor(ReaderCallback reader_monitor_callback, CardCallback card_monitor_callback,
               ReaderGoneCallback reader_gone_callback, pcsc::PcscService& service);
    // Stops both observers and waits for reports in flight.
    ~NfcMonitor();
    NfcMonitor(const NfcMonitor&) = delete;
    NfcMonitor& operator=(const NfcMonitor&) = delete;

    void start_reader_monitoring();
    void start_card_monitoring();
    void stop_card_monitoring();
    void reader_status_callback(bool reader_connected, const pcsc::Reader& reader);
    void card_status_callback(bool card_connected, const pcsc::CardPtr& card);

    bool reader_present() const { return reader_present_; }
    bool card_present() const { return card_present_; }

    ReaderList readers_list;
    CardList card_list;

private:
    ReaderCallback reader_monitor_callback_;
    CardCallback card_monitor_callback_;
    ReaderGoneCallback reader_gone_callback_;
    std::atomic<bool> reader_present_{false};
    std::atomic<bool> card_present_{false};
    ReportGate gate_;
    pcsc::ReaderMonitor& readermonitor_;
    pcsc::CardMonitor& cardmonitor_;
    ReaderObserver readerobserver_;
    CardObserver cardobserver_;
};

// ---- Link --------------------------------------------------------------------

class NFCInterface : public NodeLink {
public:
    // Reports can arrive on the monitor threads before the constructor returns.
    NFCInterface(NodeStatusCallback node_status_callback, pcsc::PcscService& service, Clock& clock = system_clock());
    ~NFCInterface() override;
    NFCInterface(const NFCInterface&) = delete;
    NFCInterface& operator=(const NFCInterface&) = delete;

    // Runs the request on the first node; never throws.
    LinkResult run_command(const Bytes& command) override;

    void reader_status_callback(bool reader_status);
    void card_status_callback(bool card_connected, const pcsc::CardPtr& card);

    std::vector<std::shared_ptr<ValtroneNode>> valtrone_node_list() const;
    NfcMonitor& nfc_monitor() { return *nfc_monitor_; }

private:
    void reader_gone(const std::string& reader_name);

    NodeStatusCallback node_status_callback_;
    Clock& clock_;
    mutable std::mutex nodes_mutex_;
    std::vector<std::shared_ptr<ValtroneNode>> valtrone_node_list_;
    std::unique_ptr<NfcMonitor> nfc_monitor_;  // last: its reports use everything above
};

}  // namespace nfc
