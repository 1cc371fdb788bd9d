/*
 * Shared driver logic for the reader models. Each public operation builds its APDU from the
 * profile and sends it through exchange, which applies the status rule and strips the status
 * words, then checks or trims the reply. write_sram and read_sram call the open_session hook
 * before each transfer, so a reader that needs a session opens it only when first needed;
 * read_blocks never calls it. Failures come back as an empty optional or false, and status_ keeps
 * the last status words.
 */
#include "NFC/readers/ReaderDriver.hpp"

#include <algorithm>
#include <exception>

#include "NFC/swallowed.hpp"
#include "korrivan/big_endian.hpp"

namespace nfc::readers {

// Example: a 5-byte request gives bytes 0..4 as given, 0xFF in bytes 5..62 and 5 in byte 63. An
// empty request gives 0xFF in byte 0 and 0 in byte 63.
std::optional<SramFrame> build_sram_frame(std::span<const uint8_t> payload) {
    if (payload.size() > sram_size) return std::nullopt;  // would be cut or overrun the SRAM
    SramFrame frame;
    frame.fill(0xFF);
    std::copy(payload.begin(), payload.end(), frame.begin());
    if (frame[0] != TRANSFER_CHUNK) frame[sram_size - 1] = static_cast<uint8_t>(payload.size());
    return frame;
}

ApduReaderDriver::ApduReaderDriver(const DriverProfile& profile,
                                   std::shared_ptr<pcsc::CardConnection> card_connection, Clock& clock)
    : profile_(profile), card_connection_(std::move(card_connection)), clock_(clock) {}

ApduReaderDriver::Exchange ApduReaderDriver::exchange(const Bytes& apdu, Bytes& data) {
    data.clear();
    try {
        data = card_connection_->transmit(apdu);
    } catch (...) {
        // Any kind of transmit failure counts alike.
        report_swallowed("APDU transmit");
        data.clear();
        status_ = status_error;
        return Exchange::failed;
    }
    // Fewer than two bytes cannot hold SW1 SW2, so such a reply counts as a transmit failure and
    // not as a bad status.
    if (data.size() < 2) {
        data.clear();
        status_ = status_error;
        return Exchange::failed;
    }
    // On bad status the data bytes, without the status words, stay in `data` for the caller to
    // inspect.
    status_ = {data[data.size() - 2], data[data.size() - 1]};
    data.resize(data.size() - 2);
    return status_ == status_ok ? Exchange::good : Exchange::bad_status;
}

// Reads one block per APDU (READ BINARY with the block number big-endian in P1 P2 and Le 4) and
// joins the data. A failed exchange waits block_read_failure_wait before giving up, while an empty
// good reply gives up at once. A blocks_no of zero or less reads nothing and answers nothing.
std::optional<Bytes> ApduReaderDriver::read_blocks(int address, int blocks_no) {
    Bytes result;
    Bytes data;
    for (int block = address; block < address + blocks_no; ++block) {
        Bytes apdu{0xFF, 0xB0, 0x00, 0x00, 0x04};
        korrivan::write_big_endian(block, std::span(apdu).subspan(2, 2));
        if (exchange(apdu, data) != Exchange::good) {
            clock_.sleep_for(block_read_failure_wait);
            return std::nullopt;
        }
        if (data.empty()) return std::nullopt;
        result.insert(result.end(), data.begin(), data.end());
    }
    if (result.empty()) return std::nullopt;
    return result;
}

bool ApduReaderDriver::write_sram(const Bytes& payload) {
    // The frame is built before open_session, so an oversized request never opens a session.
    const auto frame = build_sram_frame(payload);
    if (!frame) return false;
    if (!open_session()) return false;
    Bytes apdu;
    apdu.reserve(profile_.sram_write_header.size() + sram_size);
    apdu.assign(profile_.sram_write_header.begin(), profile_.sram_write_header.end());
    apdu.insert(apdu.end(), frame->begin(), frame->end());
    Bytes data;
    return exchange(apdu, data) == Exchange::good;
}

bool ApduReaderDriver::reply_well_formed(std::span<const uint8_t> data) const {
    if (data.size() < profile_.reply_min_length) return false;
    return std::all_of(profile_.reply_bytes.begin(), profile_.reply_bytes.end(), [&](const ReplyByte& b) {
        return b.offset < data.size() && data[b.offset] == b.value;
    });
}

std::optional<Bytes> ApduReaderDriver::read_sram() {
    const Bytes apdu(profile_.sram_read_apdu.begin(), profile_.sram_read_apdu.end());
    if (!open_session()) return std::nullopt;
    Bytes data;
    // Only failed or bad-status exchanges are retried, up to sram_read_tries. A good but malformed
    // reply ends the read at once. For the ACR1251 profile, a 12- or 13-byte reply passes the
    // fixed-byte check but is shorter than offset 14, so it fails.
    for (int attempt = 0; attempt < sram_read_tries; ++attempt) {
        if (exchange(apdu, data) != Exchange::good) continue;
        // A reply too short for its fixed offsets is a failed read, not a short one.
        if (!reply_well_formed(data) || data.size() < profile_.reply_data_offset) return std::nullopt;
        data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(profile_.reply_data_offset));
        return data;
    }
    return std::nullopt;
}

}  // namespace nfc::readers
