// Protobuf helpers of the uplink library: checked serialisation and the one-line text form.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "korrivan/krv3_errors.hpp"
#include "korrivan/pytypes.hpp"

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

// Whether a host message (or its command, or diagnostics request) is a parameter write of
// the join key or of a network key: its request body then holds the key, and every text
// form and debug line shows that body masked.
bool carries_key(const google::protobuf::Message& message);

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
// values by name, unknown fields hidden, no trailing blank, secrets masked (the body of
// a request that carries a key too). Required fields are not checked.
std::string one_line_text(const google::protobuf::Message& message);
// As above, with the fields named in `also_secret` ("Message.field") masked too: for
// messages whose generic fields carry a secret (a request body holding a key).
std::string one_line_text(const google::protobuf::Message& message, std::initializer_list<std::string_view> also_secret);

// The message in the multi-line text form, non-ASCII text as UTF-8 characters rather than
// escapes, unknown fields hidden, secrets masked.
std::string multi_line_text(const google::protobuf::Message& message);

}  // namespace korrivan
