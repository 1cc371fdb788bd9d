#pragma once
// The values a sample download hands between the dialog, its driver and the
// downloader: the period's instants, the output choice, and what each step
// of the downloader answers. Holds no library type, so that the window and
// the application see a download without the uplink library.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "NFC/link.hpp"

namespace nfc {

using UtcTime = std::chrono::sys_time<std::chrono::microseconds>;

// Network time counts from the library's epoch, 2013-01-01 00:00:00 UTC.
// Microseconds of network time at an instant (negative before the epoch).
std::int64_t network_time_us(UtcTime t);
// The UTC instant of a network time in milliseconds.
std::chrono::sys_time<std::chrono::milliseconds> from_network_time_ms(std::int64_t ms);

// The start request carries the period's start as 40 bits of network time
// in whole milliseconds.
inline constexpr std::int64_t MAX_START_MS = (std::int64_t{1} << 40) - 1;
inline constexpr const char* START_RANGE_TEXT =
    "The start time must lie between 2013-01-01 00:00:00 and 2047-11-04 19:53:47 (UTC)";
// The milliseconds the start request carries for `start`; nothing when the field cannot hold them.
std::optional<std::int64_t> start_request_ms(UtcTime start);

// The output files to write: each 0 or 1.
struct OutputFileType {
    int csv = 0;
    int kvx = 0;
};

// `progress_bar` is a percentage, always finite and within 0..100.
struct ProgressResponse {
    Bytes next_sample;
    double progress_bar = 0.0;
    bool operator==(const ProgressResponse&) const = default;
};

// `output_error` tells why a chosen output file was not written whole.
struct ClosingResponse {
    std::size_t downloaded_samples = 0;
    double download_time = 0.0;
    std::optional<std::string> output_error;
    bool operator==(const ClosingResponse&) const = default;
};

// What every step answers: `error` with `response`, and `finished` on the
// closing result. `response` holds the request payload (bytes), a progress
// record, the closing record, an error text (with `error` true), or nothing
// (a samples message that failed its CRC check). Build it with the named
// constructors.
struct [[nodiscard]] DownloadStepResult {
    bool error = false;
    bool finished = false;
    std::variant<std::monostate, Bytes, ProgressResponse, ClosingResponse, std::string> response;

    // The payload of the next request.
    static DownloadStepResult ask(Bytes request) { return {false, false, std::move(request)}; }
    static DownloadStepResult advance(ProgressResponse progress) { return {false, false, std::move(progress)}; }
    static DownloadStepResult finish(ClosingResponse closing) { return {false, true, std::move(closing)}; }
    static DownloadStepResult fail(std::string text) { return {true, false, std::move(text)}; }
    // Nothing to keep from the message: the driver asks again.
    static DownloadStepResult nothing() { return {false, false, std::monostate{}}; }

    const Bytes* request() const { return std::get_if<Bytes>(&response); }
    const ProgressResponse* progress() const { return std::get_if<ProgressResponse>(&response); }
    const ClosingResponse* closing() const { return std::get_if<ClosingResponse>(&response); }
    const std::string* error_text() const { return std::get_if<std::string>(&response); }
    bool operator==(const DownloadStepResult&) const = default;
};

}  // namespace nfc
