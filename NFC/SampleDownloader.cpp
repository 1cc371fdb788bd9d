/*
 * Runs the tool's side of a stored-sample download one step at a time. start_sample_download sets
 * the window and answers the start payload, recv_start_sample_download_resp takes the first sample
 * number, and each recv_sample_download_msg checks the CRC, keeps the records before the window's
 * end and answers the next request with a progress figure. The steps share sampleNumber, the kept
 * records, crc_failures_ and progress_base_, so they must run in that order. end_sample_download
 * times the run and decodes the kept records into the chosen files.
 */
#include "NFC/SampleDownloader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "korrivan/big_endian.hpp"
#include "korrivan/crc16.hpp"
#include "korrivan/library_tools.hpp"

namespace nfc {

namespace {

using korrivan::big_endian_bytes;
using korrivan::read_big_endian;

// Formats a whole-second time point as "YYYY-MM-DD HH:MM:SS". Flooring to days splits off the
// date, so the time of day is never negative, even before 1970.
std::string utc_text(std::chrono::sys_seconds tp) {
    using namespace std::chrono;
    const sys_days day = floor<days>(tp);
    const year_month_day date{day};
    const hh_mm_ss time{tp - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count());
}

}  // namespace

// The count is negative for a time before the network epoch.
std::int64_t network_time_us(UtcTime t) { return (t - korrivan::KR3_TIME_EPOCH).count(); }

// The epoch is cast down to milliseconds first, so the sum stays in milliseconds.
std::chrono::sys_time<std::chrono::milliseconds> from_network_time_ms(std::int64_t ms) {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(korrivan::KR3_TIME_EPOCH) +
           std::chrono::milliseconds(ms);
}

// The start field carries whole milliseconds, so the microseconds are truncated: 1,234,567 µs
// gives 1234 ms. A start before the epoch, or one above MAX_START_MS, is refused rather than
// wrapped.
std::optional<std::int64_t> start_request_ms(UtcTime start) {
    const std::int64_t us = network_time_us(start);
    if (us < 0 || us / 1000 > MAX_START_MS) return std::nullopt;
    return us / 1000;
}

// The clock lambda ticks in microseconds, which now_seconds relies on.
SampleDownloader::SampleDownloader()
    : SampleDownloader([] { return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()); }) {}

SampleDownloader::SampleDownloader(WallClock wall_clock, std::shared_ptr<KvxSampleWriter> kvx_writer)
    : wall_clock_(std::move(wall_clock)), kvx_writer_(std::move(kvx_writer)) {}

double SampleDownloader::now_seconds() const {
    // Microsecond ticks divided by 1e6 give seconds as a fraction.
    return static_cast<double>(wall_clock_().time_since_epoch().count()) / 1e6;
}

DownloadStepResult SampleDownloader::sample_request(uint32_t number) {
    // Kept in next_req_sample_msg so the last request payload stays readable. It is three bytes,
    // high byte first: 258 gives 00 01 02.
    next_req_sample_msg = big_endian_bytes(number, REPORT_NUM_LEN);
    return DownloadStepResult::ask(next_req_sample_msg);
}

DownloadStepResult SampleDownloader::start_sample_download(UtcTime start_datetime, UtcTime end_datetime,
                                                           const std::filesystem::path& output_file_,
                                                           OutputFileType output_filetype, const Bytes& mac_address_) {
    output_file = output_file_;
    output_csv = output_filetype.csv;
    output_kvx = output_filetype.kvx;
    mac_address = mac_address_;
    // Marks the run's start for download_time in end_sample_download.
    last_time = now_seconds();
    window_end_us_ = network_time_us(end_datetime);
    sampleNumber = 0;

    // A new download keeps nothing of an earlier one.
    downloaded_samples_list.clear();
    progress_base_.reset();
    crc_failures_ = 0;

    const auto start_ms = start_request_ms(start_datetime);
    if (!start_ms) return DownloadStepResult::fail(START_RANGE_TEXT);
    // Five bytes, high byte first, of the start in milliseconds.
    return DownloadStepResult::ask(big_endian_bytes(static_cast<uint64_t>(*start_ms), ABS_TIME_LEN));
}

DownloadStepResult SampleDownloader::recv_start_sample_download_resp(std::span<const uint8_t> response) {
    // Clears the records again, so records from an earlier start response are never mixed into
    // this run.
    downloaded_samples_list.clear();
    progress_base_.reset();
    crc_failures_ = 0;
    // Fewer than three bytes read as one number of the bytes present.
    sampleNumber = static_cast<uint32_t>(read_big_endian(response.first(std::min(response.size(), REPORT_NUM_LEN))));
    // Echoes the first sample number back as the first sample request.
    return DownloadStepResult::ask(big_endian_bytes(sampleNumber, REPORT_NUM_LEN));
}

const std::array<uint16_t, 256>& SampleDownloader::CRC_TABLE = korrivan::CRC_TABLE;

uint16_t SampleDownloader::calc_crc16(std::span<const uint8_t> data, uint16_t crc) {
    return korrivan::crc16_x25(data, crc);
}

bool SampleDownloader::check_download_msg_CRC(std::span<const uint8_t> msg) const {
    // A message shorter than its two CRC bytes fails at once.
    if (msg.size() < SAMPLE_MSG_FIRST_SAMPLE_OFFSET) return false;
    const auto expected = static_cast<uint16_t>(read_big_endian(msg.subspan(CRC_OFFSET, 2)));
    // The CRC covers every byte after the two CRC bytes.
    return calc_crc16(msg.subspan(SAMPLE_MSG_FIRST_SAMPLE_OFFSET)) == expected;
}

SampleDownloader::Buffered SampleDownloader::buffer_received_samples(std::span<const uint8_t> msg) {
    Buffered out;
    std::size_t offset = SAMPLE_MSG_FIRST_SAMPLE_OFFSET;
    while (offset < msg.size()) {
        const std::size_t available = msg.size() - offset;
        // A record cut short by the end of the message is not kept and ends
        // the message; the next request asks for it again.
        if (available < DATA_OFFSET) {
            out.cut_short = true;
            break;
        }
        // A record is the 11 header bytes plus the data length at byte 10. A length byte of 4
        // gives a 15-byte record.
        const std::size_t length = DATA_OFFSET + msg[offset + SAMPLE_LEN_OFFSET];
        if (available < length) {
            out.cut_short = true;
            break;
        }

        const auto record = msg.subspan(offset, length);
        const auto sample_time = static_cast<std::int64_t>(read_big_endian(record.subspan(ABS_TIME_OFFSET, ABS_TIME_LEN)));
        // Set even for a record past the window's end, so progress can reach its clamp of 100.
        last_sample_time = sample_time;
        // Only the first record of a run becomes the progress base, since the list is empty only
        // then.
        if (downloaded_samples_list.empty()) progress_base_ = sample_time;
        // Integer microseconds keep the comparison with the window's end exact.
        if (sample_time * 1000 >= window_end_us_) {
            out.window_done = true;
            return out;
        }
        downloaded_samples_list.emplace_back(record.begin(), record.end());
        // last_report comes only from kept records, so a window-done message never sets it.
        out.last_report = static_cast<uint32_t>(read_big_endian(record.subspan(REPORT_NUM_OFFSET, REPORT_NUM_LEN)));
        offset += length;
    }
    return out;
}

double SampleDownloader::progress() const {
    // With a base of 1000 ms, a window end of 11000 ms and a last time of 6000 ms, the result is
    // 50. An empty or reversed window gives 0.
    if (downloaded_samples_list.empty() || !progress_base_ || !last_sample_time) return 0.0;
    const double span = static_cast<double>(window_end_us_) / 1000.0 - static_cast<double>(*progress_base_);
    if (!(span > 0.0)) return 0.0;
    const double percent = 100.0 * (static_cast<double>(*last_sample_time - *progress_base_) / span);
    if (!std::isfinite(percent)) return 0.0;
    return std::clamp(percent, 0.0, 100.0);
}

DownloadStepResult SampleDownloader::recv_sample_download_msg(std::span<const uint8_t> msg) {
    if (!check_download_msg_CRC(msg)) {
        // Dropped. The node still holds the sample, so it is asked for again;
        // only a message that keeps failing gives its sample up.
        if (++crc_failures_ <= MAX_CRC_RETRIES) return DownloadStepResult::nothing();
        crc_failures_ = 0;
        // Once retries are spent, sampleNumber moves on, and the driver's re_request_sample then
        // asks for the next sample.
        if (sampleNumber >= MAX_SAMPLE_NUMBER) return end_sample_download();
        ++sampleNumber;
        return DownloadStepResult::nothing();
    }
    const Buffered buffered = buffer_received_samples(msg);
    if (buffered.window_done) return end_sample_download();
    if (buffered.cut_short && !buffered.last_report) {
        // Not one whole record: the sample asked for is asked for again, a few times.
        if (++crc_failures_ <= MAX_CRC_RETRIES) return DownloadStepResult::nothing();
        crc_failures_ = 0;
        return DownloadStepResult::fail(
            fmt::format("Sample {} never arrived whole. Please try the download again", sampleNumber));
    }
    crc_failures_ = 0;

    // A message without a whole record moves on past the sample asked for
    // rather than back to sample 1.
    const uint64_t next = buffered.last_report ? uint64_t{*buffered.last_report} + 1 : uint64_t{sampleNumber} + 1;
    if (next > MAX_SAMPLE_NUMBER) return end_sample_download();
    sampleNumber = static_cast<uint32_t>(next);
    return DownloadStepResult::advance(ProgressResponse{big_endian_bytes(sampleNumber, REPORT_NUM_LEN), progress()});
}

DownloadStepResult SampleDownloader::request_next_sample() {
    // Sample numbers are 24 bits, so the run closes rather than wrapping.
    if (sampleNumber >= MAX_SAMPLE_NUMBER) return end_sample_download();
    ++sampleNumber;
    // A new sample is asked for: its spoilt messages are counted afresh.
    crc_failures_ = 0;
    return sample_request(sampleNumber);
}

DownloadStepResult SampleDownloader::re_request_sample() { return sample_request(sampleNumber); }

// The kept records and last_time stay as they are, so a resumed run writes all its samples and
// times the whole run.
std::optional<Bytes> SampleDownloader::resume_sample_download() {
    const auto last = last_sample_number();
    if (!last || *last >= MAX_SAMPLE_NUMBER) return std::nullopt;
    sampleNumber = *last + 1;
    crc_failures_ = 0;
    // The ask result built here always carries a request, so dereferencing it is sound.
    return *sample_request(sampleNumber).request();
}

DownloadStepResult SampleDownloader::end_sample_download() {
    // Taken before any file is written.
    download_time = korrivan::py_round(last_time ? now_seconds() - *last_time : 0.0, 2);
    std::optional<std::string> output_error;
    // A run with no kept records writes no file and reports no error.
    if (!downloaded_samples_list.empty()) {
        if (output_csv) output_error = create_samples_file("CSV");
        // The KVX file is skipped once the CSV file has failed, so only the first error text is
        // reported.
        if (!output_error && output_kvx) output_error = create_samples_file("KVX");
    }
    return DownloadStepResult::finish(
        ClosingResponse{downloaded_samples_list.size(), *download_time, std::move(output_error)});
}

std::optional<uint32_t> SampleDownloader::last_sample_number() const {
    if (downloaded_samples_list.empty()) return std::nullopt;
    const Bytes& last = downloaded_samples_list.back();
    // The report number is the first three bytes of the last kept record.
    return static_cast<uint32_t>(read_big_endian(std::span(last).first(std::min(last.size(), REPORT_NUM_LEN))));
}

// Pre-increment makes the first id 1. start_sample_download never resets the counter, so ids carry
// on across runs of the same object.
uint64_t SampleDownloader::event_id() { return ++event_counter_; }

std::optional<DecodedSample> SampleDownloader::decode_sample(std::span<const uint8_t> sample) {
    if (sample.size() < DATA_OFFSET) return std::nullopt;
    DecodedSample decoded;
    decoded.report_no = static_cast<uint32_t>(read_big_endian(sample.subspan(REPORT_NUM_OFFSET, REPORT_NUM_LEN)));
    const auto ms = static_cast<std::int64_t>(read_big_endian(sample.subspan(ABS_TIME_OFFSET, ABS_TIME_LEN)));
    // Flooring to seconds drops the milliseconds from the text.
    decoded.absolute_time = utc_text(std::chrono::floor<std::chrono::seconds>(from_network_time_ms(ms)));
    decoded.sensor_type = sample[SENS_TYPE_OFFSET];
    // The port is the top two bits and the channel is bits 5 to 2. For example, 0xD4 gives port 3
    // and channel 5.
    decoded.port_id = static_cast<uint8_t>(sample[PORT_CHAN_OFFSET] >> 6);
    decoded.channel_id = static_cast<uint8_t>((sample[PORT_CHAN_OFFSET] >> 2) & 0x0F);
    decoded.sample_len = sample[SAMPLE_LEN_OFFSET];
    // The data is clipped to the bytes present, while sample_len keeps the declared length.
    const std::size_t data_end = std::min(sample.size(), DATA_OFFSET + decoded.sample_len);
    decoded.data.assign(sample.begin() + DATA_OFFSET, sample.begin() + static_cast<std::ptrdiff_t>(data_end));
    return decoded;
}

std::optional<std::string> SampleDownloader::create_samples_file(std::string_view file_type) {
    // Nothing here may escape onto the driver's thread: every failure becomes a text.
    try {
        std::vector<DecodedSample> decoded;
        decoded.reserve(downloaded_samples_list.size());
        for (const Bytes& record : downloaded_samples_list) {
            // Records too short to decode are dropped. Kept records always hold the 11 header
            // bytes, so none are dropped here.
            if (auto sample = decode_sample(record)) decoded.push_back(std::move(*sample));
        }
        if (file_type == "CSV") return create_csv_file(decoded);
        if (file_type == "KVX") return create_KVX_file(decoded);
        return std::nullopt;
    } catch (const std::exception& e) {
        return fmt::format("Could not write the {} file: {}", file_type, e.what());
    } catch (...) {
        return fmt::format("Could not write the {} file", file_type);
    }
}

std::optional<std::string> SampleDownloader::create_csv_file(std::span<const DecodedSample> decoded_samples) {
    std::filesystem::path path = output_file;
    // `+=` appends to the whole name, so "run.v1" becomes "run.v1.csv" rather than replacing
    // ".v1".
    path += ".csv";
    return write_csv_file(path, decoded_samples);
}

std::optional<std::string> SampleDownloader::create_KVX_file(std::span<const DecodedSample> decoded_samples) {
    std::filesystem::path path = output_file;
    path += ".kvx";
    if (!kvx_writer_) {
        return fmt::format("Could not write the KVX file \"{}\": KVX output is not available in this build",
                           path.string());
    }
    // The MAC address, read high byte first, becomes the 64-bit node id, so at most 8 bytes fit.
    if (mac_address.size() > 8) {
        return fmt::format("Could not write the KVX file \"{}\": the MAC address is longer than 8 bytes",
                           path.string());
    }
    const uint64_t node_id = read_big_endian(mac_address);
    // The writer takes its event ids from this object's run-wide counter.
    return kvx_writer_->write_kvx_file(path, node_id, decoded_samples, [this] { return event_id(); });
}

}  // namespace nfc
