// One fuzz input through a stream decoder three ways: as one payload, as a byte
// stream, and as one checked frame, so that the payload decoder sees every byte.
// The library's own errors are the only way out; anything else is a finding.
#pragma once

#include <cstdint>
#include <span>

#include "korrivan/krv3_binary.hpp"

template <class Stream>
void fuzz_stream(std::span<const uint8_t> bytes) {
    Stream stream;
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
    try {
        for (auto& object : stream.decode(stream._encode_to_hdlc(bytes))) (void)object->message_to_string();
    } catch (const korrivan::Exception&) {
    }
}
