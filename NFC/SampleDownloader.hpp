#pragma once
// The tool's side of a stored-sample download: builds the routine payloads of
// the download's requests, checks and unpacks the samples messages, keeps the
// samples inside the window, works out the progress and, at the end, writes
// the chosen output files. It sends nothing itself; its driver runs one step
// at a time and sends what each step answers.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "NFC/link.hpp"
#include "NFC/sample_download_types.hpp"
#include "NFC/sample_files.hpp"

namespace nfc {

class SampleDownloader {
public:
    // Offsets within a sample record and a samples message.
    static constexpr std::size_t REPORT_NUM_OFFSET = 0;
    static constexpr std::size_t REPORT_NUM_LEN = 3;
    static constexpr std::size_t ABS_TIME_OFFSET = 3;
    static constexpr std::size_t ABS_TIME_LEN = 5;
    static constexpr std::size_t SENS_TYPE_OFFSET = 8;
    static constexpr std::size_t PORT_CHAN_OFFSET = 9;
    static constexpr std::size_t SAMPLE_LEN_OFFSET = 10;
    static constexpr std::size_t DATA_OFFSET = 11;
    static constexpr std::size_t SAMPLE_MSG_FIRST_SAMPLE_OFFSET = 2;
    static constexpr std::size_t CRC_OFFSET = 0;
    static constexpr uint16_t CRC_SEED = 0xFFFF;
    static constexpr uint32_t MAX_SAMPLE_NUMBER = 0xFFFFFF;
    // A samples message spoilt on the way is asked for again this many times
    // before its sample is given up and the next one follows.
    static constexpr unsigned MAX_CRC_RETRIES = 3;
    // The CRC-16/X-25 of the uplink frames; these messages carry it high byte first.
    static const std::array<uint16_t, 256>& CRC_TABLE;

    using WallClock = std::function<UtcTime()>;

    // Uses the system clock and the build's KVX writer.
    SampleDownloader();
    explicit SampleDownloader(WallClock wall_clock, std::shared_ptr<KvxSampleWriter> kvx_writer = default_kvx_writer());

    // Keeps the output settings and the MAC address, notes the wall-clock
    // start and answers the 5-byte start request payload. A window start that
    // the 40-bit field cannot hold answers `error` true with a text.
    DownloadStepResult start_sample_download(UtcTime start_datetime, UtcTime end_datetime,
                                             const std::filesystem::path& output_file,
                                             OutputFileType output_filetype, const Bytes& mac_address);
    // Empties the kept records; the first sample number is payload bytes 0-2.
    DownloadStepResult recv_start_sample_download_resp(std::span<const uint8_t> response);
    // A progress result, the closing result, or nothing after a CRC failure
    // (the driver then sends `re_request_sample`: the same sample while
    // retries last, the one after it once they are spent). A message whose
    // first record is cut short also answers nothing, so that the same sample
    // is asked for again; when it never comes whole, `error` with a text.
    DownloadStepResult recv_sample_download_msg(std::span<const uint8_t> msg);
    // Continues after an interruption from the sample after the last one
    // kept, keeping the kept samples and the download's start; nothing when
    // no sample has been kept (or the last one ends the 24-bit numbers).
    std::optional<Bytes> resume_sample_download();
    // The next sample; the closing result once the 24-bit numbers run out.
    DownloadStepResult request_next_sample();
    DownloadStepResult re_request_sample();
    // Writes the chosen files (CSV first) when a record is kept.
    DownloadStepResult end_sample_download();

    // The report number of the last kept record; nothing when none is kept.
    std::optional<uint32_t> last_sample_number() const;
    // Each call gives the next number of the run's event counter: 1, 2, 3...
    uint64_t event_id();
    std::size_t downloaded_samples() const { return downloaded_samples_list.size(); }

    bool check_download_msg_CRC(std::span<const uint8_t> msg) const;
    static uint16_t calc_crc16(std::span<const uint8_t> data, uint16_t crc = CRC_SEED);
    // The decoded record; nothing for fewer than the 11 header bytes.
    static std::optional<DecodedSample> decode_sample(std::span<const uint8_t> sample);
    // "CSV" or "KVX"; any other text decodes and writes nothing. Answers an
    // error text when the file was not written whole.
    std::optional<std::string> create_samples_file(std::string_view file_type);
    std::optional<std::string> create_csv_file(std::span<const DecodedSample> decoded_samples);
    std::optional<std::string> create_KVX_file(std::span<const DecodedSample> decoded_samples);

    // Download state, readable for the driver and for checks.
    std::optional<double> last_time;  // Unix seconds at the start
    std::filesystem::path output_file;
    int output_csv = 0;
    int output_kvx = 0;
    Bytes mac_address;
    uint32_t sampleNumber = 0;
    Bytes next_req_sample_msg;
    std::vector<Bytes> downloaded_samples_list;
    std::optional<std::int64_t> last_sample_time;  // ms of network time
    std::optional<double> download_time;

private:
    struct Buffered {
        bool window_done = false;
        std::optional<uint32_t> last_report;  // of the message's last whole record kept
        bool cut_short = false;                 // a record ended the message unfinished
    };
    Buffered buffer_received_samples(std::span<const uint8_t> msg);
    DownloadStepResult sample_request(uint32_t number);
    double progress() const;
    double now_seconds() const;

    WallClock wall_clock_;
    std::shared_ptr<KvxSampleWriter> kvx_writer_;
    uint64_t event_counter_ = 0;
    std::int64_t window_end_us_ = 0;          // network time
    std::optional<std::int64_t> progress_base_;  // ms of network time of the first kept record
    unsigned crc_failures_ = 0;                  // in a row, for the sample asked for
};

}  // namespace nfc
