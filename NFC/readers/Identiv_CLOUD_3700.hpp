#pragma once
// Identiv CLOUD 3700 F and uTrust 3700 F: tag commands go through the reader's
// raw tag command APDU (FF FE), which answers the tag's bytes alone.

#include "NFC/readers/ReaderDriver.hpp"

namespace nfc::readers {

class Identiv_CLOUD_3700_interface final : public ApduReaderDriver {
public:
    static const DriverProfile profile;

    Identiv_CLOUD_3700_interface(std::shared_ptr<pcsc::CardConnection> card_connection,
                                 Clock& clock = system_clock());
};

}  // namespace nfc::readers
