// The gateway stream decoder on arbitrary payloads and byte streams: the library's own
// errors are the only way out; anything else (a crash, another exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "korrivan/krv3_binary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    korrivan::KRv3GatewayStream stream;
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
