// Helpers of the event tests: the round trip of a built event, and the shared helpers.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "korrivan/krv3_events.hpp"
#include "korrivan/protobuf_tools.hpp"
#include "test_helpers.hpp"

namespace korrivan::testing {


// The kind sub-message is the event's highest field, so it closes the serialised envelope.
inline bool ends_with(const Bytes& wire, const Bytes& tail) {
    return wire.size() >= tail.size() && std::equal(tail.begin(), tail.end(), wire.end() - static_cast<long>(tail.size()));
}

// Serialises a built event, receives it as class T, decodes it and returns the received object.
template <class T>
std::unique_ptr<T> round_trip(GatewayMessage& built) {
    auto received = from_message<T>(parse_envelope<RawProtoBuffGatewayMessage>(built.message_to_binary()));
    received->decode_message();
    return received;
}

}  // namespace korrivan::testing
