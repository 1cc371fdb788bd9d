#pragma once
// The downloader fixture: a hand-moved wall clock, a KVX writer that records
// what it is asked to write, and a per-test output folder.

#include <gtest/gtest.h>
#include <tuple>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diag_test_support.hpp"

namespace nfc::diag_fixture {

using diag_test::network_instant;
using diag_test::TempDir;
using namespace std::chrono_literals;

inline const Bytes kMac{0x01, 0x02, 0x03, 0x04, 0xA8, 0x05, 0x06, 0x07};

// The golden samples message: CRC 0x6588 and one record of sample 42.
inline const Bytes kGoldenMessage{0x65, 0x88, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x05, 0xDC, 0x07, 0x44, 0x02, 0x01, 0x02};

// A wall clock that tests move by hand.
struct ManualClock {
    UtcTime now = UtcTime(std::chrono::seconds(1'700'000'000));
    SampleDownloader::WallClock fn() {
        return [this] { return now; };
    }
};

struct RecordedKvx {
    std::filesystem::path path;
    uint64_t node_id = 0;
    std::vector<DecodedSample> samples;
    std::vector<uint64_t> event_ids;
    bool csv_existed = false;
};

// Stands in for the KVX file: records what it was asked to write.
class RecordingKvxWriter : public KvxSampleWriter {
public:
    std::vector<RecordedKvx> calls;
    std::optional<std::string> failure;

    std::optional<std::string> write_kvx_file(const std::filesystem::path& path, uint64_t node_id,
                                              std::span<const DecodedSample> samples,
                                              const std::function<uint64_t()>& next_event_id) override {
        RecordedKvx call{path, node_id, {samples.begin(), samples.end()}, {}, false};
        std::filesystem::path csv = path;
        csv.replace_extension(".csv");
        call.csv_existed = std::filesystem::exists(csv);
        for (std::size_t i = 0; i < samples.size(); ++i) call.event_ids.push_back(next_event_id());
        calls.push_back(std::move(call));
        return failure;
    }
};

class Downloader : public ::testing::Test {
protected:
    void SetUp() override { diag_test::use_far_time_zone(); }

    // Starts a download of [start_ms, end_ms] of network time and accepts a
    // start reply naming `first_sample`.
    void begin(std::int64_t start_ms, std::int64_t end_ms, uint32_t first_sample = 1, OutputFileType types = {1, 0}) {
        const auto started = dl.start_sample_download(network_instant(start_ms), network_instant(end_ms), out(), types, kMac);
        ASSERT_FALSE(started.error);
        const Bytes reply{static_cast<uint8_t>(first_sample >> 16), static_cast<uint8_t>(first_sample >> 8),
                          static_cast<uint8_t>(first_sample)};
        std::ignore = dl.recv_start_sample_download_resp(reply);
    }

    std::filesystem::path out() const { return dir.path() / "20240305140709_01020304A8050607"; }
    std::filesystem::path csv() const { return dir.path() / "20240305140709_01020304A8050607.csv"; }

    TempDir dir;
    ManualClock clock;
    std::shared_ptr<RecordingKvxWriter> kvx = std::make_shared<RecordingKvxWriter>();
    SampleDownloader dl{clock.fn(), kvx};
};

}  // namespace nfc::diag_fixture
