#pragma once
// The output files of a sample download: the decoded sample record, the CSV
// file, and the writer seam through which the KVX event log file is made.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "NFC/link.hpp"

namespace korrivan {
class GatewayMessage;
class KRv3GatewayFile;
}  // namespace korrivan

namespace nfc {

// One kept sample record, decoded. `data` keeps the data bytes as received
// (big-endian, up to 255 of them); it is not narrowed to a machine integer.
struct DecodedSample {
    uint32_t report_no = 0;
    std::string absolute_time;  // UTC, "%Y-%m-%d %H:%M:%S"
    uint8_t sensor_type = 0;
    uint8_t port_id = 0;
    uint8_t channel_id = 0;
    uint8_t sample_len = 0;
    Bytes data;
    bool operator==(const DecodedSample&) const = default;
};

// The data value in upper-case hexadecimal without leading zeros; "0" for zero.
std::string data_hex(std::span<const uint8_t> data);

// The data value when it fits 64 unsigned bits.
std::optional<uint64_t> data_value(std::span<const uint8_t> data);

// One CSV line, its line end included.
std::string format_csv_row(const DecodedSample& sample);

// Creates (or empties) `path` and writes one line per sample. Answers an
// error text when the file could not be created or written whole; the lines
// written before a failure stay in the file.
std::optional<std::string> write_csv_file(const std::filesystem::path& path, std::span<const DecodedSample> samples);

// The output path of a download, `dir` / `name` without extension: as given
// when neither `name`.csv nor `name`.kvx exists there, else the first of
// `name`_2, `name`_3, ... that is free of both, so that a download never
// writes over an earlier one. Nothing when every one up to `name`_999 is taken.
std::optional<std::filesystem::path> free_output_path(const std::filesystem::path& dir, const std::string& name);

// The date and time of a "%Y-%m-%d %H:%M:%S" text, taken as UTC; nothing for
// a text of another form or an impossible date.
std::optional<std::chrono::sys_seconds> yyyy_mm_dd_to_time(std::string_view input);

// Writes the kept samples of one download as a KVX event log file: a new file
// whose header names the gateway 0xFFFFFFFFFFFFFFFF and the first event id 1,
// then one data sample event per sample, in order. `next_event_id` is read
// once per event, after that event's time has been taken.
class KvxSampleWriter {
public:
    virtual ~KvxSampleWriter() = default;
    // Answers an error text when the file was not written whole; the events
    // written before a failure stay in the file, which is closed.
    virtual std::optional<std::string> write_kvx_file(const std::filesystem::path& path, uint64_t node_id,
                                                      std::span<const DecodedSample> samples,
                                                      const std::function<uint64_t()>& next_event_id) = 0;
};

// The KVX writer of this build: the uplink library's KVX file, one data sample
// event per sample, the file closed explicitly and checked at the end.
std::shared_ptr<KvxSampleWriter> default_kvx_writer();

// One KVX export's file: a new KRv3GatewayFile with first event id 1 and the
// gateway id of `gateway_mac`, opened at once (it gets its header then).
// Opening an existing file reads it and makes every write fail.
class KVXWriter {
public:
    explicit KVXWriter(const std::filesystem::path& filename, std::string_view gateway_mac = "FFFFFFFFFFFFFFFF");
    KVXWriter(const std::filesystem::path& filename, uint64_t gateway_id);
    ~KVXWriter();
    KVXWriter(KVXWriter&&) noexcept;
    KVXWriter& operator=(KVXWriter&&) noexcept;

    // Appends the event's frame to the file.
    void write_event(korrivan::GatewayMessage& event);
    // Closes the file; a failure to close raises.
    void close();

    std::unique_ptr<korrivan::KRv3GatewayFile> handler;
};

}  // namespace nfc
