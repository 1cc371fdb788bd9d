#pragma once
// What every reader driver offers the node's mailbox exchange, and the logic
// that the drivers share: the status rule, block reads, the SRAM frame and the
// SRAM read tries. A driver states its own APDUs and reply checks as data.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "NFC/clock.hpp"
#include "NFC/pcsc/pcsc.hpp"

namespace nfc::readers {

using Bytes = std::vector<uint8_t>;
using StatusWords = std::array<uint8_t, 2>;  // SW1, SW2

inline constexpr StatusWords status_ok{0x90, 0x00};
inline constexpr StatusWords status_error{0x6F, 0x00};  // set after a failed transmit

inline constexpr std::size_t sram_size = 64;
using SramFrame = std::array<uint8_t, sram_size>;

// First byte of a request that carries 64 bytes of its own and no length byte.
inline constexpr uint8_t TRANSFER_CHUNK = 0x33;

// The request frame: the request, 0xFF fill up to 64 bytes, and the request's
// length in byte 63 (not for TRANSFER_CHUNK). Empty when the request does not
// fit one frame.
std::optional<SramFrame> build_sram_frame(std::span<const uint8_t> payload);

// The operations the node calls. Failures come back as results, never thrown.
class ReaderDriver {
public:
    virtual ~ReaderDriver() = default;
    // 4 bytes per block from `address` on, or nothing on any failure.
    [[nodiscard]] virtual std::optional<Bytes> read_blocks(int address, int blocks_no) = 0;
    // Writes the request frame; false when the reader reports a failure.
    [[nodiscard]] virtual bool write_sram(const Bytes& payload) = 0;
    // The SRAM bytes (64 for a complete read), or nothing.
    [[nodiscard]] virtual std::optional<Bytes> read_sram() = 0;
    // Ends what the driver holds open for the exchange; callers ignore the answer.
    virtual bool stop_transaction() = 0;
};

// A byte that a good SRAM read reply must hold.
struct ReplyByte {
    std::size_t offset;
    uint8_t value;
};

// One reader model's APDUs and SRAM read reply layout.
struct DriverProfile {
    std::span<const uint8_t> sram_write_header;  // sent in front of the 64 frame bytes
    std::span<const uint8_t> sram_read_apdu;
    std::size_t reply_min_length;   // a shorter good reply is a failed read
    std::size_t reply_data_offset;  // where the SRAM bytes start in the reply
    std::span<const ReplyByte> reply_bytes;
};

// The drivers' common logic over one card connection.
class ApduReaderDriver : public ReaderDriver {
public:
    static constexpr int sram_read_tries = 3;
    static constexpr std::chrono::milliseconds block_read_failure_wait{2000};

    ApduReaderDriver(const DriverProfile& profile, std::shared_ptr<pcsc::CardConnection> card_connection,
                     Clock& clock);

    [[nodiscard]] std::optional<Bytes> read_blocks(int address, int blocks_no) override;
    [[nodiscard]] bool write_sram(const Bytes& payload) override;
    [[nodiscard]] std::optional<Bytes> read_sram() override;
    bool stop_transaction() override { return true; }

    // Status words of the latest APDU exchange (status_error after a failed one).
    const StatusWords& status() const { return status_; }

    // True when a good SRAM read reply holds the profile's fixed bytes.
    [[nodiscard]] bool reply_well_formed(std::span<const uint8_t> data) const;

protected:
    enum class Exchange { good, bad_status, failed };

    // One APDU exchange under the status rule; `data` gets the reply's data bytes.
    [[nodiscard]] Exchange exchange(const Bytes& apdu, Bytes& data);
    // Called before each SRAM transfer; a reader that needs a session opens it here.
    virtual bool open_session() { return true; }

private:
    DriverProfile profile_;
    std::shared_ptr<pcsc::CardConnection> card_connection_;
    Clock& clock_;
    StatusWords status_ = status_error;
};

}  // namespace nfc::readers
