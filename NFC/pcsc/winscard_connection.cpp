/*
 * Wraps one pcsc-lite card handle on a named reader. connect opens it shared under T0 or T1,
 * transmit sends APDUs through it, and disconnect or destruction unpowers the card. Every method
 * takes the connection's mutex, so calls from the connecting and transmitting threads never
 * overlap.
 */
#include "NFC/pcsc/winscard_connection.hpp"

#include <utility>

#include <fmt/format.h>

namespace nfc::pcsc {

WinscardConnection::WinscardConnection(WinscardContext context, std::string reader)
    : context_(std::move(context)), reader_(std::move(reader)) {}

WinscardConnection::~WinscardConnection() { disconnect(); }

void WinscardConnection::disconnect() {
    std::lock_guard lock(mutex_);
    if (!connected_) return;
    SCardDisconnect(card_, SCARD_UNPOWER_CARD);
    connected_ = false;
}

void WinscardConnection::connect() {
    std::lock_guard lock(mutex_);
    if (connected_) return;
    // The context is established here on demand, so a connection whose context was released can
    // still connect; failing that, the error reports no service.
    if (!context_.establish()) throw PcscError(fmt::format("{}: {}", reader_, error_text(SCARD_E_NO_SERVICE)));
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    LONG rv;
    {
        // SCardConnect refreshes libpcsclite's process-wide reader states, so the shared lock is
        // held around this call only.
        std::lock_guard states_lock(reader_states_lock());
        rv = SCardConnect(context_.handle(), reader_.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                          &card, &protocol);
    }
    if (rv != SCARD_S_SUCCESS) throw PcscError(fmt::format("{}: connect failed: {}", reader_, error_text(rv)));
    card_ = card;
    protocol_ = protocol;
    connected_ = true;
}

Bytes WinscardConnection::transmit(const Bytes& apdu) {
    std::lock_guard lock(mutex_);
    if (!connected_) throw PcscError(fmt::format("{}: transmit without a connection", reader_));
    // The protocol that connect recorded picks the PCI; anything other than T1 is sent as T0.
    const SCARD_IO_REQUEST* pci = protocol_ == SCARD_PROTOCOL_T1 ? SCARD_PCI_T1 : SCARD_PCI_T0;
    if (receive_buffer_.empty()) receive_buffer_.resize(MAX_BUFFER_SIZE_EXTENDED);
    // On input this is the buffer's capacity; on output it is the reply length the service wrote.
    DWORD length = static_cast<DWORD>(receive_buffer_.size());
    const LONG rv = SCardTransmit(card_, pci, apdu.data(), static_cast<DWORD>(apdu.size()), nullptr,
                                  receive_buffer_.data(), &length);
    if (rv != SCARD_S_SUCCESS) throw PcscError(fmt::format("{}: transmit failed: {}", reader_, error_text(rv)));
    // Without both status bytes the reply is no answer at all.
    if (length < 2 || length > receive_buffer_.size())
        throw PcscError(fmt::format("{}: reply of {} bytes has no status words", reader_, length));
    return Bytes(receive_buffer_.begin(), receive_buffer_.begin() + length);
}

}  // namespace nfc::pcsc
