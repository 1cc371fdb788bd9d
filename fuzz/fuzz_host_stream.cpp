// The host stream decoder on arbitrary payloads and byte streams: the library's own
// errors are the only way out; anything else (a crash, another exception) is a finding.
// The frame layer's debug lines are on (into the logger's discarding sink), so that the
// masking of requests that carry a key runs on every frame.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include <spdlog/spdlog.h>

#include "korrivan/krv3_binary.hpp"
#include "korrivan/logging.hpp"

namespace {
const bool debug_lines = [] {
    korrivan::module_logger("korrivan.krv3_binary")->set_level(spdlog::level::debug);
    return true;
}();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    korrivan::KRv3HostStream stream;
    try {
        auto object = stream._decode_object(bytes);
        (void)object->str();
        (void)object->message_to_string();
    } catch (const korrivan::Exception&) {
    }
    try {
        for (auto& object : stream.decode(bytes)) (void)object->str();
    } catch (const korrivan::Exception&) {
    }
    // The same bytes as one checked frame, so that the payload decoder sees them all.
    try {
        for (auto& object : stream.decode(stream._encode_to_hdlc(bytes))) (void)object->message_to_string();
    } catch (const korrivan::Exception&) {
    }
    return 0;
}
