/*
 * Maps a reader key, matched exactly, to a factory that builds that model's driver over a card
 * connection. The two Identiv keys share one driver.
 */
#include "NFC/readers/supported_readers.hpp"

#include "NFC/readers/ACS_ACR122.hpp"
#include "NFC/readers/ACS_ACR1251.hpp"
#include "NFC/readers/Identiv_CLOUD_3700.hpp"

namespace nfc::readers {

namespace {

// One instantiation per driver class gives a plain function pointer that fits DriverFactory.
template <class Driver>
std::unique_ptr<ReaderDriver> make_driver(std::shared_ptr<pcsc::CardConnection> connection, Clock& clock) {
    return std::make_unique<Driver>(std::move(connection), clock);
}

}  // namespace

const std::array<SupportedReader, 4> supported_readers{{
    {.key = "ACS ACR122", .driver = &make_driver<ACS_ACR122_interface>},
    {.key = "Identiv CLOUD 3700 F Contactless Reader", .driver = &make_driver<Identiv_CLOUD_3700_interface>},
    {.key = "Identiv uTrust 3700 F CL Reader", .driver = &make_driver<Identiv_CLOUD_3700_interface>},
    {.key = "ACS ACR1251 CL Reader PICC", .driver = &make_driver<ACS_ACR1251_interface>},
}};

// Scans the rows in order and returns the first exact key match; an unknown key gives a null
// factory.
DriverFactory find_supported_reader(std::string_view key) {
    for (const auto& row : supported_readers)
        if (row.key == key) return row.driver;
    return nullptr;
}

}  // namespace nfc::readers
