// One fuzz input through a stream decoder three ways: as one payload, as a byte
// stream, and as one checked frame, so that the payload decoder sees every byte.
// Each entry point may raise only what it declares, and a decoded object always prints;
// any other error escapes and is a finding. The one-step decode must raise once per bad
// frame and give every valid one.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "korrivan/krv3_binary.hpp"

namespace stream_fuzz {

// The gateway's payload decoder lets the parser's refusal through; the host's wraps it.
template <class Stream>
constexpr bool passes_parser_error = std::is_same_v<Stream, korrivan::KRv3GatewayStream>;

// Runs `body`; returns false when it raised an error that the entry point declares (a CRC
// failure only where frames are checked). Every other error goes on.
template <class Stream, class Body>
bool declared(Body&& body, bool checks_crc) {
    try {
        body();
        return true;
    } catch (const korrivan::DecodeMessageFailure&) {
    } catch (const korrivan::DecodeCRCFailure&) {
        if (!checks_crc) throw;
    } catch (const korrivan::DecodeError&) {
        if (!passes_parser_error<Stream>) throw;
    }
    return false;
}

template <class Object>
void print(const Object& object) {
    (void)object->str();
    (void)object->message_to_string();
}

// The one-step decode of `bytes`, called again after each error until it returns: the
// errors it raised and the objects it gave.
template <class Stream>
std::pair<std::size_t, std::size_t> decode_all(Stream& stream, std::span<const uint8_t> bytes) {
    std::size_t errors = 0, objects = 0;
    for (std::span<const uint8_t> chunk = bytes;; chunk = {}) {
        const bool returned = declared<Stream>(
            [&] {
                for (auto& object : stream.decode(chunk)) {
                    print(object);
                    ++objects;
                }
            },
            true);
        if (returned) break;
        ++errors;
    }
    return {errors, objects};
}

}  // namespace stream_fuzz

template <class Stream>
void fuzz_stream(std::span<const uint8_t> bytes) {
    using namespace stream_fuzz;
    Stream stream;
    declared<Stream>([&] { print(stream._decode_object(bytes)); }, false);

    // Frame by frame on an object of its own: what the one-step decode must give.
    Stream reference;
    std::size_t bad = 0, good = 0;
    for (const korrivan::Bytes& frame : reference._decode_hdlc(bytes)) {
        const auto decode_frame = [&] {
            const korrivan::Bytes payload = reference._decode_crc(frame);
            reference._decode_object(std::span<const uint8_t>(payload));
        };
        if (declared<Stream>(decode_frame, true)) ++good;
        else ++bad;
    }
    const auto [errors, objects] = decode_all(stream, bytes);
    if (errors != bad || objects != good) __builtin_trap();

    Stream framed;
    decode_all(framed, framed._encode_to_hdlc(bytes));
}
