// Protobuf helpers of the uplink library: checked serialisation and the one-line text form.
#pragma once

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

// The message in wire form. A message with required fields unset anywhere raises
// EncodeError "Message {name} is missing required fields: {a,b}" (release builds of
// libprotobuf would write the partial message silently).
Bytes serialize_checked(const google::protobuf::Message& message);

// The message on one line, as the text format prints it in single-line mode: enumeration
// values by name, unknown fields hidden, no trailing blank, secrets masked. Required
// fields are not checked.
std::string one_line_text(const google::protobuf::Message& message);

}  // namespace korrivan
