#include "NFC/readers/ACS_ACR122.hpp"

namespace nfc::readers {
namespace {

// Direct transmit, Lc 0x45 = D4 42 + A6 F0 FF + 64 frame bytes; fast write of pages F0..FF.
constexpr uint8_t sram_write_header[] = {0xFF, 0x00, 0x00, 0x00, 0x45, 0xD4, 0x42, 0xA6, 0xF0, 0xFF};
// Direct transmit, Lc 0x05; fast read of pages F0..FF; no Le.
constexpr uint8_t sram_read_apdu[] = {0xFF, 0x00, 0x00, 0x00, 0x05, 0xD4, 0x42, 0x3A, 0xF0, 0xFF};

}  // namespace

// The reply starts with the front end's 3-byte response header (not examined).
const DriverProfile ACS_ACR122_interface::profile{
    .sram_write_header = sram_write_header,
    .sram_read_apdu = sram_read_apdu,
    .reply_min_length = 4,
    .reply_data_offset = 3,
    .reply_bytes = {},
};

ACS_ACR122_interface::ACS_ACR122_interface(std::shared_ptr<pcsc::CardConnection> card_connection, Clock& clock)
    : ApduReaderDriver(profile, std::move(card_connection), clock) {}

}  // namespace nfc::readers
