/*
 * Turns decoded samples into output files. Data bytes become hex text or a number once their
 * leading zero bytes are dropped. Each sample becomes one CSV row. The KVX path parses each
 * sample's time text back to an instant before it builds a library data sample event. The file
 * writers report failures as error texts instead of throwing, and free_output_path picks a base
 * name that is free under both output extensions.
 */
#include "NFC/sample_files.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <system_error>

#include "korrivan/big_endian.hpp"
#include "korrivan/krv3_binary.hpp"
#include "korrivan/krv3_events.hpp"

namespace nfc {

namespace {

// Drops leading zero bytes; an empty or all-zero input gives an empty span, which data_hex prints
// as "0".
std::span<const uint8_t> significant(std::span<const uint8_t> data) {
    std::size_t first = 0;
    while (first < data.size() && data[first] == 0) ++first;
    return data.subspan(first);
}

// Fixed-width decimal field at `pos`; false unless every character is a digit.
bool read_field(std::string_view text, std::size_t pos, std::size_t width, int& value) {
    // The digit check comes first because from_chars would also accept a leading minus sign.
    if (pos + width > text.size()) return false;
    for (std::size_t i = pos; i < pos + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    const auto* begin = text.data() + pos;
    return std::from_chars(begin, begin + width, value).ec == std::errc{};
}

std::string failure_text(std::string_view what, const std::filesystem::path& path, int error_number) {
    // An errno of 0 means the stream gave no cause, so the text leaves the cause out.
    if (error_number != 0) {
        return fmt::format("Could not write the {} file \"{}\": {}", what, path.string(),
                           std::generic_category().message(error_number));
    }
    return fmt::format("Could not write the {} file \"{}\"", what, path.string());
}

}  // namespace

// Only the first byte may lose its leading zero digit: {0x00, 0x0A, 0x05} gives "A05".
std::string data_hex(std::span<const uint8_t> data) {
    const auto digits = significant(data);
    if (digits.empty()) return "0";
    fmt::memory_buffer out;
    fmt::format_to(std::back_inserter(out), "{:X}", digits[0]);
    for (std::size_t i = 1; i < digits.size(); ++i) fmt::format_to(std::back_inserter(out), "{:02X}", digits[i]);
    return fmt::to_string(out);
}

std::optional<uint64_t> data_value(std::span<const uint8_t> data) {
    const auto digits = significant(data);
    // Leading zero bytes do not count against the 8-byte limit, so a 10-byte value that starts
    // with two zero bytes still fits.
    if (digits.size() > 8) return std::nullopt;
    return korrivan::read_big_endian(digits);
}

std::string format_csv_row(const DecodedSample& sample) {
    return fmt::format("{},{},{},{},{},{}\n", sample.absolute_time, sample.report_no, sample.sensor_type,
                       sample.port_id, sample.channel_id, data_hex(sample.data));
}

std::optional<std::string> write_csv_file(const std::filesystem::path& path, std::span<const DecodedSample> samples) {
    // errno is cleared first so that a stale value is not reported as the cause of an open
    // failure.
    errno = 0;
    // Binary mode: the line end is this platform's text line end, written as is.
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out) return failure_text("CSV", path, errno);
    for (const auto& sample : samples) {
        const std::string row = format_csv_row(sample);
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
        if (!out) {
            // errno is saved before close, since closing could change it.
            const int error_number = errno;
            out.close();
            return failure_text("CSV", path, error_number);
        }
    }
    errno = 0;
    out.close();
    // Closing flushes the buffer, so a write error can first show up here.
    if (out.fail()) return failure_text("CSV", path, errno);
    return std::nullopt;
}

std::optional<std::filesystem::path> free_output_path(const std::filesystem::path& dir, const std::string& name) {
    constexpr int kLastSuffix = 999;
    // `file += extension` appends to the name, so a dot inside `name` is kept and not replaced.
    const auto taken = [](std::filesystem::path base) {
        std::error_code ec;
        for (const char* extension : {".csv", ".kvx"}) {
            std::filesystem::path file = base;
            file += extension;
            // A link counts even when it leads nowhere: writing would follow it.
            if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return true;
        }
        return false;
    };
    // The first try is `name` itself; the later ones are `name`_2 to `name`_999.
    for (int n = 1; n <= kLastSuffix; ++n) {
        std::filesystem::path base = dir / (n == 1 ? name : fmt::format("{}_{}", name, n));
        if (!taken(base)) return base;
    }
    return std::nullopt;
}

std::optional<std::chrono::sys_seconds> yyyy_mm_dd_to_time(std::string_view input) {
    using namespace std::chrono;
    // "YYYY-MM-DD HH:MM:SS"
    if (input.size() != 19 || input[4] != '-' || input[7] != '-' || input[10] != ' ' || input[13] != ':' ||
        input[16] != ':') {
        return std::nullopt;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!read_field(input, 0, 4, y) || !read_field(input, 5, 2, mo) || !read_field(input, 8, 2, d) ||
        !read_field(input, 11, 2, h) || !read_field(input, 14, 2, mi) || !read_field(input, 17, 2, s)) {
        return std::nullopt;
    }
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // date.ok rejects impossible days such as 2023-02-29, and the year check rejects year 0000. A
    // seconds field of 60 is refused too.
    if (y < 1 || !date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    return sys_days{date} + hours{h} + minutes{mi} + seconds{s};
}

KVXWriter::KVXWriter(const std::filesystem::path& filename, std::string_view gateway_mac)
    : KVXWriter(filename, korrivan::mac_to_node_id(gateway_mac)) {}

KVXWriter::KVXWriter(const std::filesystem::path& filename, uint64_t gateway_id)
    : handler(std::make_unique<korrivan::KRv3GatewayFile>(1, gateway_id, filename.string())) {
    handler->open(filename.string());
}

// These members are defined here because the header only declares KRv3GatewayFile, and unique_ptr
// needs the complete type to destroy it.
KVXWriter::~KVXWriter() = default;
KVXWriter::KVXWriter(KVXWriter&&) noexcept = default;
KVXWriter& KVXWriter::operator=(KVXWriter&&) noexcept = default;

void KVXWriter::write_event(korrivan::GatewayMessage& event) { handler->write(event); }

void KVXWriter::close() { handler->close(); }

namespace {

// The data value as the library takes it: a number while it fits the Int type; longer
// values go as their digits, which the library refuses as more than 64 bits.
korrivan::Value data_sample_value(std::span<const uint8_t> data) {
    // Example: {0x00, 0x01, 0x02} has two significant bytes and becomes the number 258 whenever
    // Int is wider than two bytes.
    const auto digits = significant(data);
    if (digits.size() >= sizeof(korrivan::Int)) return korrivan::Value(data_hex(digits));
    return korrivan::Value(korrivan::read_big_endian<korrivan::Int>(digits));
}

class LibraryKvxWriter : public KvxSampleWriter {
public:
    std::optional<std::string> write_kvx_file(const std::filesystem::path& path, uint64_t node_id,
                                              std::span<const DecodedSample> samples,
                                              const std::function<uint64_t()>& next_event_id) override {
        // Any std::exception from opening, writing or closing becomes an error text. A bad time
        // text stops the writing at that sample.
        try {
            KVXWriter writer(path);
            for (const DecodedSample& sample : samples) {
                // The time is parsed before next_event_id is read, so a sample that fails here
                // uses up no event id.
                const auto time = yyyy_mm_dd_to_time(sample.absolute_time);
                if (!time) return fmt::format("Could not write the KVX file \"{}\": bad sample time \"{}\"",
                                              path.string(), sample.absolute_time);
                const uint64_t event_id = next_event_id();  // drawn after the event's time
                korrivan::DataSample event(korrivan::Value(korrivan::Int(node_id)), korrivan::Int(event_id),
                                           korrivan::Value(korrivan::DateTime(*time)), sample.report_no,
                                           sample.sensor_type, sample.port_id, sample.channel_id,
                                           data_sample_value(sample.data));
                event.set_raw_data_sample(event.data_sample());
                writer.write_event(event);
            }
            writer.close();
            return std::nullopt;
        } catch (const std::exception& e) {
            return fmt::format("Could not write the KVX file \"{}\": {}", path.string(), e.what());
        }
    }
};

}  // namespace

// Each call makes a new writer object.
std::shared_ptr<KvxSampleWriter> default_kvx_writer() { return std::make_shared<LibraryKvxWriter>(); }

}  // namespace nfc
