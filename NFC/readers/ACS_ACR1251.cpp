#include "NFC/readers/ACS_ACR1251.hpp"

namespace nfc::readers {
namespace {

// Transparent Exchange, Lc 0x4C; Timer 5F 46 04 00 80 00 00; Transceive 95 43: fast write of pages F0..FF.
constexpr uint8_t sram_write_header[] = {0xFF, 0xC2, 0x00, 0x01, 0x4C, 0x5F, 0x46, 0x04, 0x00,
                                         0x80, 0x00, 0x00, 0x95, 0x43, 0xA6, 0xF0, 0xFF};
// Transparent Exchange, Lc 0x0C; the same Timer; Transceive 95 03: fast read of pages F0..FF.
constexpr uint8_t sram_read_apdu[] = {0xFF, 0xC2, 0x00, 0x01, 0x0C, 0x5F, 0x46, 0x04, 0x00,
                                      0x80, 0x00, 0x00, 0x95, 0x03, 0x3A, 0xF0, 0xFF};

// Generic Error Status C0 with no object in error and 90 00 from the tag, then
// Response Status 96 with 00 00; the tag's answer starts at byte 14.
constexpr ReplyByte reply_bytes[] = {{0, 0xC0}, {2, 0x00}, {3, 0x90}, {4, 0x00}, {8, 0x96}, {10, 0x00}, {11, 0x00}};

// Manage Session: Start Transparent Session (81 00), Turn On RF Field (84 00).
const Bytes start_session_apdu{0xFF, 0xC2, 0x00, 0x00, 0x04, 0x81, 0x00, 0x84, 0x00};
// Switch Protocol: 8F 02 00 03.
const Bytes switch_protocol_apdu{0xFF, 0xC2, 0x00, 0x02, 0x04, 0x8F, 0x02, 0x00, 0x03};
// Manage Session: End Transparent Session (82 00).
const Bytes end_session_apdu{0xFF, 0xC2, 0x00, 0x00, 0x02, 0x82, 0x00};

}  // namespace

const DriverProfile ACS_ACR1251_interface::profile{
    .sram_write_header = sram_write_header,
    .sram_read_apdu = sram_read_apdu,
    .reply_min_length = 12,
    .reply_data_offset = 14,
    .reply_bytes = reply_bytes,
};

ACS_ACR1251_interface::ACS_ACR1251_interface(std::shared_ptr<pcsc::CardConnection> card_connection, Clock& clock)
    : ApduReaderDriver(profile, std::move(card_connection), clock) {}

bool ACS_ACR1251_interface::start_transparent_session() {
    Bytes data;
    for (const Bytes* apdu : {&start_session_apdu, &switch_protocol_apdu}) {
        // Only bad status words stop the opening; a failed transmit goes on.
        if (exchange(*apdu, data) == Exchange::bad_status) return false;
    }
    transparentSession_ = true;
    return true;
}

void ACS_ACR1251_interface::end_transparent_session() {
    Bytes data;
    // Ending is best effort: the session counts as closed whatever the reader answers.
    static_cast<void>(exchange(end_session_apdu, data));
    transparentSession_ = false;
}

bool ACS_ACR1251_interface::stop_transaction() {
    end_transparent_session();
    return true;
}

bool ACS_ACR1251_interface::open_session() {
    return transparentSession_ || start_transparent_session();
}

}  // namespace nfc::readers
