// One fuzz input through a stream decoder three ways: as one payload, as a byte
// stream, and as one checked frame, so that the payload decoder sees every byte.
// Each entry point may raise only what it declares, and a decoded object always prints;
// any other error escapes and is a finding. The one-step decode must give every valid frame
// from the call that completes it, count every bad one, raise only when it has nothing valid
// to give, and keep nothing but the unfinished frame.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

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

// One call of the one-step decode: whether it raised, and the objects it gave.
template <class Stream>
std::pair<bool, std::size_t> decode_once(Stream& stream, std::span<const uint8_t> chunk) {
    std::size_t objects = 0;
    const bool returned = declared<Stream>(
        [&] {
            for (auto& object : stream.decode(chunk)) {
                print(object);
                ++objects;
            }
        },
        true);
    return {!returned, objects};
}

// The frames over the cap in a stream: the runs between two delimiters longer than it.
inline std::size_t over_cap_frames(std::span<const uint8_t> bytes) {
    std::size_t count = 0;
    auto open = std::find(bytes.begin(), bytes.end(), korrivan::KRv3BinaryData::_RECORD_TERMINATOR);
    while (open != bytes.end()) {
        const auto close = std::find(open + 1, bytes.end(), korrivan::KRv3BinaryData::_RECORD_TERMINATOR);
        if (close == bytes.end()) break;
        count += static_cast<std::size_t>(close - open - 1) > korrivan::KRv3BinaryData::MAX_STORED_FRAME;
        open = close;
    }
    return count;
}

}  // namespace stream_fuzz

template <class Stream>
void fuzz_stream(std::span<const uint8_t> bytes) {
    using namespace stream_fuzz;
    Stream stream;
    declared<Stream>([&] { print(stream._decode_object(bytes)); }, false);

    // Frame by frame on an object of its own: what the one-step decode must give. The
    // frames over the cap are bad frames too.
    Stream reference;
    const std::vector<korrivan::Bytes> frames = reference._decode_hdlc(bytes);
    std::size_t bad = over_cap_frames(bytes), good = 0;
    bool last_good = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // A frame equal to the one before it decodes the same way (line noise repeats).
        if (i == 0 || frames[i] != frames[i - 1]) {
            const auto decode_frame = [&] {
                const korrivan::Bytes payload = reference._decode_crc(frames[i]);
                reference._decode_object(std::span<const uint8_t>(payload));
            };
            last_good = declared<Stream>(decode_frame, true);
        }
        if (last_good) ++good;
        else ++bad;
    }
    const auto [raised, objects] = decode_once(stream, bytes);
    if (objects != good || stream.bad_frames() != bad || raised != (good == 0 && bad > 0)) __builtin_trap();
    // Nothing is held back for a later call.
    if (decode_once(stream, {}) != std::pair<bool, std::size_t>{false, 0}) __builtin_trap();

    // Cut in two, the same frames reach the caller and the same bad ones are counted.
    Stream halves;
    const std::size_t cut = bytes.size() / 2;
    const std::size_t first_half = decode_once(halves, bytes.first(cut)).second;
    if (first_half + decode_once(halves, bytes.subspan(cut)).second != good || halves.bad_frames() != bad)
        __builtin_trap();

    Stream framed;
    decode_once(framed, framed._encode_to_hdlc(bytes));
}
