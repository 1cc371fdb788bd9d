#pragma once
// ACS ACR1251: tag commands go through a transparent session (FF C2), opened
// by the first SRAM transfer of an exchange and closed by stop_transaction.

#include "NFC/readers/ReaderDriver.hpp"

namespace nfc::readers {

class ACS_ACR1251_interface final : public ApduReaderDriver {
public:
    static const DriverProfile profile;

    ACS_ACR1251_interface(std::shared_ptr<pcsc::CardConnection> card_connection, Clock& clock = system_clock());

    // False when the reader answers a session APDU with bad status words; a
    // failed transmit does not stop the opening.
    bool start_transparent_session();
    void end_transparent_session();
    // The fixed data objects of a Transparent Exchange reply (at least 12 bytes).
    bool checkRxPayload(std::span<const uint8_t> data) const { return reply_well_formed(data); }
    bool stop_transaction() override;

    bool transparentSession() const { return transparentSession_; }

protected:
    bool open_session() override;

private:
    bool transparentSession_ = false;
};

}  // namespace nfc::readers
