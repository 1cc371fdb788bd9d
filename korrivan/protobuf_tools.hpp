// Protobuf helpers of the uplink library: checked serialisation and the one-line text form.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "korrivan/krv3_errors.hpp"
#include "korrivan/pytypes.hpp"
#include "korrivan/uplink1_3.hpp"

namespace google::protobuf {
class Message;
class FieldDescriptor;
}  // namespace google::protobuf

namespace korrivan {

// Full names of the fields that hold secrets. The one-line text form prints them masked.
inline constexpr std::string_view SECRET_FIELDS[] = {
    "GatewayLogin.password",
    "CommandSetNetworkConfiguration.customer_key",
};
// What a secret field prints as in place of its value.
inline constexpr std::string_view MASKED_SECRET = "\"***\"";

bool is_secret_field(const google::protobuf::FieldDescriptor& field);

// Whether a parameter's value is a secret, written or read back: the network ids' keys (a
// gateway's is the first), the join key, the manager licence key, the Vistorium password
// and the APN password.
bool is_secret_parameter(int64_t id);

// Whether a message (an envelope, a command, an event or one of their parts) holds a
// secret: a secret field, a parameter write of a secret, or a read-back of one. A request
// or response body of unknown type whose first byte names a secret counts too. Every text
// form and debug line shows such a message's secrets masked, and none of its bytes.
bool carries_secret(const google::protobuf::Message& message);

// Whether a received payload, read as a host message, holds a diagnostics request record
// whose body is a secret; read as a gateway message, a diagnostics response record. The
// parser merges the records of one field (the later type over an earlier record's body),
// so the envelope alone may read a key under a memory or chunk type; here every record is
// judged as it stands on the wire, under each of its types. A wire that does not parse
// counts as holding one, unless no body that names a secret can stand in it at all.
bool host_wire_holds_secret(std::span<const uint8_t> payload);
bool gateway_wire_holds_secret(std::span<const uint8_t> payload);

// What a received envelope sends when the `wire` it was parsed from held a secret: the wire
// itself while the envelope is still the one parsed from it; while only its diagnostics
// request (host) or response (gateway) record is, the envelope with that record's records
// as they stood on the wire, so that the next reader judges them as this one did; none
// once the record has changed.
std::optional<Bytes> with_records_as_received(const RawProtoBuffHostMessage& envelope, std::span<const uint8_t> wire);
std::optional<Bytes> with_records_as_received(const RawProtoBuffGatewayMessage& envelope,
                                              std::span<const uint8_t> wire);

// The message in wire form. A message with required fields unset anywhere raises
// EncodeError "Message {name} is missing required fields: {a,b}" (release builds of
// libprotobuf would write the partial message silently).
Bytes serialize_checked(const google::protobuf::Message& message);

// Reads received bytes into `into` the way every receive path does: a message with
// required fields missing is taken (they are checked where a value is needed), bytes
// that do not parse raise DecodeError "Error parsing message with type '{name}'".
void parse_partial(google::protobuf::Message& into, std::span<const uint8_t> bytes);

// A fresh envelope of type Raw parsed from received bytes, as parse_partial reads it.
template <class Raw>
std::shared_ptr<Raw> parse_envelope(std::span<const uint8_t> bytes) {
    auto envelope = std::make_shared<Raw>();
    parse_partial(*envelope, bytes);
    return envelope;
}

// The message on one line, as the text format prints it in single-line mode: enumeration
// values by name, unknown fields hidden, no trailing blank, secrets masked (a request or
// response body that holds one too, and every such body when `bodies_masked`). Required
// fields are not checked.
std::string one_line_text(const google::protobuf::Message& message, bool bodies_masked = false);

// The message in the multi-line text form, non-ASCII text as UTF-8 characters rather than
// escapes, unknown fields hidden, secrets masked as one_line_text masks them.
std::string multi_line_text(const google::protobuf::Message& message, bool bodies_masked = false);

}  // namespace korrivan
