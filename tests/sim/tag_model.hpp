#pragma once
// A model of the node's dual-interface tag as a reader sees it: the session
// registers at blocks 0xEC/0xED, the 64-byte SRAM mailbox (pages 0xF0-0xFF)
// with its length byte, and one reader model's APDU dialect for raw tag
// commands. It answers command APDUs and needs no socket, so tests can drive
// it directly; VpcdCard puts it on a virtual reader.
//
// The fault knobs may be set from any thread while APDUs are handled.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/responder.hpp"

namespace sim {

enum class Dialect {
    acr122,   // direct transmit FF 00 00 00 Lc D4 42 <tag command>, reply D5 43 00 <answer>
    identiv,  // raw tag command FF FE 00 00 Lc <tag command>, reply <answer>
    acr1251,  // transparent session FF C2 (manage session, exchange, switch protocol)
};

// "acr122", "identiv", "acr1251".
std::optional<Dialect> dialect_from_name(std::string_view name);
std::string_view dialect_name(Dialect dialect);

// What an APDU asks of the tag, for fault knobs and logs.
enum class ApduKind {
    register_read,    // FF B0 of block 0xEC or 0xED
    block_read,       // FF B0 of any other block
    sram_write,       // fast write A6 F0 FF
    sram_read,        // fast read 3A F0 FF
    session_start,    // FF C2 manage session: start transparent session, RF on
    switch_protocol,  // FF C2 switch protocol
    session_end,      // FF C2 manage session: end transparent session
    unknown,
};

// Tag register layout and bits the node's firmware drives.
inline constexpr uint16_t kSessionRegister0 = 0xEC;  // NC_REG is its byte 0
inline constexpr uint16_t kSessionRegister1 = 0xED;  // NS_REG is its byte 2
inline constexpr uint8_t kPthruOnOff = 0x40;         // NC_REG: pass-through on
inline constexpr uint8_t kSramRfReady = 0x08;        // NS_REG: reply waits for the reader
inline constexpr uint8_t kRfFieldPresent = 0x01;     // NS_REG
inline constexpr uint8_t kSramFirstPage = 0xF0;
inline constexpr uint8_t kSramLastPage = 0xFF;
inline constexpr size_t kSramSize = 64;

// The ATR of an NFC Forum type 2 tag as PC/SC readers report it.
Bytes type2_tag_atr();

class TagModel {
public:
    explicit TagModel(Dialect dialect, Responder responder = echo_responder);

    Dialect dialect() const { return dialect_; }

    // One command APDU in; the response data and SW1 SW2 out, or nothing when
    // the card is to be taken off the reader before it answers.
    std::optional<Bytes> handle_apdu(const Bytes& apdu);
    // The reader powered the card off, on or reset it: any transparent session ends.
    void power_cycle();

    // --- knobs ---
    void set_responder(Responder responder);
    // Pass-through is reported after this many reads of NC_REG that show it
    // off (0: at once); nothing: never. Restarts the count.
    void set_pthru_after(std::optional<int> register_reads);
    // After a request is written, the reply is flagged ready after this many
    // polls of NS_REG that show it not ready (0: at the first poll); nothing: never.
    void set_reply_after(std::optional<int> polls);
    // Puts this value in the reply frame's length byte instead of the reply's
    // length (0: no reply; 64 or more: a full frame).
    void set_length_byte(std::optional<uint8_t> value);
    // Reports this NS_REG value instead of the real one (0 reads as unreadable).
    void set_status_register(std::optional<uint8_t> value);
    // The next `count` APDUs of this kind (all of them when count < 0) are
    // answered with only these status words and do nothing.
    void fail_apdus(ApduKind kind, uint8_t sw1, uint8_t sw2, int count = -1);
    // The card is taken away when the APDU after the next `apdus` arrives,
    // without answering it (0: at the next APDU); nothing: never.
    void drop_after_apdus(std::optional<int> apdus);
    // Every fault knob back to a well-behaved tag; the responder stays.
    void clear_faults();

    // --- what happened ---
    Bytes sram() const;
    std::optional<Bytes> last_request() const;  // as handed to the responder
    long apdu_count() const;
    long exchanges() const;                      // requests handed to the responder
    std::vector<Bytes> recent_apdus() const;     // the last few, oldest first
    std::vector<ApduKind> recent_kinds() const;
    bool transparent_session() const;

private:
    struct Fault {
        ApduKind kind;
        uint8_t sw1, sw2;
        int count;
    };
    struct Parsed {
        ApduKind kind = ApduKind::unknown;
        uint16_t block = 0;          // for block reads
        const uint8_t* frame = nullptr;  // 64 bytes for an SRAM write
        uint16_t error = 0;          // status word when the APDU is malformed
    };

    Parsed parse(const Bytes& apdu) const;
    Parsed parse_tag_command(const uint8_t* command, size_t length) const;
    Bytes answer(const Parsed& parsed, std::unique_lock<std::mutex>& lock);
    Bytes block(uint16_t number);
    Bytes wrap(const Bytes& tag_answer, ApduKind kind) const;
    void write_sram(const uint8_t* frame, std::unique_lock<std::mutex>& lock);
    bool reply_ready();

    const Dialect dialect_;
    mutable std::mutex mutex_;
    Responder responder_;

    // Tag state.
    Bytes sram_;
    std::optional<Bytes> pending_reply_;  // frame to show once flagged ready
    bool reply_ready_ = false;
    int nc_reads_ = 0;
    int ns_polls_ = 0;
    bool session_ = false;            // ACR1251 transparent session open
    bool protocol_switched_ = false;  // ... and switched to the tag's protocol

    // Knobs.
    std::optional<int> pthru_after_ = 0;
    std::optional<int> reply_after_ = 0;
    std::optional<uint8_t> length_byte_;
    std::optional<uint8_t> status_register_;
    std::vector<Fault> faults_;
    std::optional<int> drop_after_;

    // Observations.
    std::optional<Bytes> last_request_;
    long apdu_count_ = 0;
    long exchanges_ = 0;
    std::deque<std::pair<Bytes, ApduKind>> recent_;
};

}  // namespace sim
