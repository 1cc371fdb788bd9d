#include "NFC/readers/Identiv_CLOUD_3700.hpp"

namespace nfc::readers {
namespace {

// Raw tag command, Lc 0x43 = A6 F0 FF + 64 frame bytes; fast write of pages F0..FF.
constexpr uint8_t sram_write_header[] = {0xFF, 0xFE, 0x00, 0x00, 0x43, 0xA6, 0xF0, 0xFF};
// Raw tag command, Lc 0x03; fast read of pages F0..FF; no Le.
constexpr uint8_t sram_read_apdu[] = {0xFF, 0xFE, 0x00, 0x00, 0x03, 0x3A, 0xF0, 0xFF};

}  // namespace

// The reply is the tag's answer whole, of any length.
const DriverProfile Identiv_CLOUD_3700_interface::profile{
    .sram_write_header = sram_write_header,
    .sram_read_apdu = sram_read_apdu,
    .reply_min_length = 0,
    .reply_data_offset = 0,
    .reply_bytes = {},
};

Identiv_CLOUD_3700_interface::Identiv_CLOUD_3700_interface(std::shared_ptr<pcsc::CardConnection> card_connection,
                                                           Clock& clock)
    : ApduReaderDriver(profile, std::move(card_connection), clock) {}

}  // namespace nfc::readers
