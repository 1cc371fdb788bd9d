#pragma once
// The supported readers: one row per reader key, naming the driver that serves
// that reader model.

#include <array>
#include <memory>
#include <string_view>

#include "NFC/clock.hpp"
#include "NFC/pcsc/pcsc.hpp"
#include "NFC/readers/ReaderDriver.hpp"

namespace nfc::readers {

using DriverFactory = std::unique_ptr<ReaderDriver> (*)(std::shared_ptr<pcsc::CardConnection>, Clock&);

struct SupportedReader {
    std::string_view key;
    DriverFactory driver;
};

extern const std::array<SupportedReader, 4> supported_readers;

// The driver factory for a reader key, or null when the reader is not supported.
DriverFactory find_supported_reader(std::string_view key);

}  // namespace nfc::readers
