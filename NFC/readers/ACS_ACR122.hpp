#pragma once
// ACS ACR122: tag commands go through the reader's direct transmit to its
// PN532 front end (InCommunicateThru, D4 42).

#include "NFC/readers/ReaderDriver.hpp"

namespace nfc::readers {

class ACS_ACR122_interface final : public ApduReaderDriver {
public:
    static const DriverProfile profile;

    ACS_ACR122_interface(std::shared_ptr<pcsc::CardConnection> card_connection, Clock& clock = system_clock());
};

}  // namespace nfc::readers
