#pragma once
// Shared helpers of the diagnostics tests: a scripted NFC link, a bounded
// wait on a condition, a per-test temporary folder and sample builders.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "NFC/NFC_Diagnostics.hpp"
#include "NFC/SampleDownloader.hpp"

namespace nfc {

// Readable failure output for the message bodies and decoded samples.
inline std::string hex_list(const Bytes& bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) out += fmt::format("{}{:02X}", i ? " " : "", bytes[i]);
    return out + "]";
}
inline void PrintTo(const ReaderStatusBody& b, std::ostream* os) { *os << "{reader_status " << b.reader_status << "}"; }
inline void PrintTo(const CardStatusBody& b, std::ostream* os) { *os << "{card_status " << b.card_status << "}"; }
inline void PrintTo(const ComsErrorBody& b, std::ostream* os) {
    *os << "{coms_error " << (b.coms_error ? std::to_string(static_cast<int>(*b.coms_error)) : "none") << "}";
}
inline void PrintTo(const LoginErrorBody& b, std::ostream* os) {
    *os << "{cmd " << int(b.cmd) << ", login_error " << int(b.login_error) << "}";
}
inline void PrintTo(const DiagErrorBody& b, std::ostream* os) {
    *os << "{cmd " << int(b.cmd) << ", diag_error, payload " << hex_list(b.payload) << "}";
}
inline void PrintTo(const RoutineReplyBody& b, std::ostream* os) {
    *os << "{cmd " << int(b.cmd) << ", routine " << int(b.payload.routine)
        << (b.payload.routine_error ? ", routine_error" : "") << ", payload " << hex_list(b.payload.payload) << "}";
}
inline void PrintTo(const CommandReplyBody& b, std::ostream* os) {
    *os << "{cmd " << int(b.cmd) << ", payload " << hex_list(b.payload) << "}";
}
inline void PrintTo(const DecodedSample& s, std::ostream* os) {
    *os << "{" << s.report_no << ", " << s.absolute_time << ", " << int(s.sensor_type) << ", " << int(s.port_id) << ", "
        << int(s.channel_id) << ", " << int(s.sample_len) << ", " << hex_list(s.data) << "}";
}

}  // namespace nfc

namespace diag_test {

using nfc::Bytes;
using namespace std::chrono_literals;

// Runs every request through a script: a responder function, or by default
// an echo of the command byte with the reply flag set and the arguments.
class ScriptedLink : public nfc::NodeLink {
public:
    using Responder = std::function<nfc::LinkResult(const Bytes&)>;

    explicit ScriptedLink(Responder responder = {}) : responder_(std::move(responder)) {}

    nfc::LinkResult run_command(const Bytes& command) override {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(command);
        }
        if (responder_) return responder_(command);
        Bytes reply = command;
        reply[0] = static_cast<uint8_t>(reply[0] | 0x80);
        return nfc::LinkResult::ok(reply);
    }

    std::vector<Bytes> commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }

private:
    Responder responder_;
    mutable std::mutex mutex_;
    std::vector<Bytes> commands_;
};

// Collects application messages from any thread and lets a test wait for them.
class MessageLog {
public:
    struct Entry {
        nfc::InterfaceMsgType type;
        nfc::MsgBody body;
    };

    void add(nfc::InterfaceMsgType type, const nfc::MsgBody& body) {
        {
            std::lock_guard lock(mutex_);
            entries_.push_back({type, body});
        }
        cv_.notify_all();
    }

    // Waits, with a bound, until at least `count` messages have arrived.
    bool wait_for(std::size_t count, std::chrono::milliseconds bound = 5s) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, bound, [&] { return entries_.size() >= count; });
    }

    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Entry> entries_;
};

// A zone far from UTC, so that local time slipping into a UTC text shows.
inline void use_far_time_zone() {
    ::setenv("TZ", "<+1345>-13:45", 1);
    ::tzset();
}

class TempDir {
public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                (std::string("diag_") + (info ? info->name() : "test") + "_" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One sample record: report number, network time in ms, type, port/channel byte, data.
inline Bytes sample_record(uint32_t report, uint64_t ms, uint8_t type, uint8_t port_chan, const Bytes& data) {
    Bytes r{static_cast<uint8_t>(report >> 16), static_cast<uint8_t>(report >> 8), static_cast<uint8_t>(report)};
    for (int shift = 32; shift >= 0; shift -= 8) r.push_back(static_cast<uint8_t>(ms >> shift));
    r.push_back(type);
    r.push_back(port_chan);
    r.push_back(static_cast<uint8_t>(data.size()));
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

// A samples message: the CRC of the body, high byte first, then the body.
inline Bytes samples_message(const Bytes& body) {
    const uint16_t crc = nfc::SampleDownloader::calc_crc16(body);
    Bytes msg{static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    msg.insert(msg.end(), body.begin(), body.end());
    return msg;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The UTC instant `ms` milliseconds after 2013-01-01 00:00:00.
inline nfc::UtcTime network_instant(std::int64_t ms) {
    return std::chrono::time_point_cast<std::chrono::microseconds>(nfc::from_network_time_ms(ms));
}

}  // namespace diag_test
