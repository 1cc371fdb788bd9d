#pragma once
// What the download tests share: the node's stored samples, the period's
// instants, and readings of the requests and of the files written.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/SampleDownloadControl.hpp"
#include "app_fakes.hpp"

namespace app_test {

inline nfc::UtcTime network_instant(std::int64_t ms) {
    return std::chrono::time_point_cast<std::chrono::microseconds>(nfc::from_network_time_ms(ms));
}

// Samples 1..n, one a second from network time 1 s on.
inline std::vector<sim::StoredSample> stored_samples(std::uint32_t n) {
    std::vector<sim::StoredSample> out;
    for (std::uint32_t i = 1; i <= n; ++i) {
        out.push_back({i, std::uint64_t{1000} * i, 1, 0, 0, {static_cast<uint8_t>(i)}});
    }
    return out;
}

// At 2024-03-05 14:07:09 in the tests' zone (UTC+13:45), a Tesqua node storing
// samples 1..n is laid and read; the requests and window calls so far are forgotten.
inline void lay_node_with_samples(AppRig& rig, std::uint32_t n) {
    rig.set_now(std::chrono::system_clock::time_point(std::chrono::seconds(1'709'598'129)));
    rig.node.set_samples(stored_samples(n));
    rig.place();
    ASSERT_TRUE(rig.drain());
    rig.link->clear();
    rig.window.clear();
}

inline bool is_start_request(const Bytes& r) { return r.size() == 8 && r[0] == 0x13 && r[2] == 0x20; }

// The sample number of a samples request; -1 for any other request.
inline int samples_request_number(const Bytes& r) {
    return r.size() == 6 && r[0] == 0x13 && r[2] == 0x21 ? r[3] << 16 | r[4] << 8 | r[5] : -1;
}

inline std::vector<std::string> file_lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The report numbers of a CSV file's lines (their second field), in order.
inline std::vector<int> reports_of(const std::filesystem::path& path) {
    std::vector<int> out;
    for (const std::string& line : file_lines(path)) out.push_back(std::stoi(line.substr(line.find(',') + 1)));
    return out;
}

// Records every value the bar is given.
class ProgressLog final : public app::ProgressSink {
public:
    void set_value(double percent) override {
        std::lock_guard lock(mutex_);
        values_.push_back(percent);
    }
    std::vector<double> values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<double> values_;
};

}  // namespace app_test
