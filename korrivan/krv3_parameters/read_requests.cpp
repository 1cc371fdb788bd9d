/*
 * Builds the bodies of read-parameter requests. The public ReadDiagnosticRequest constructors pass
 * no parameter id, while subclasses hand a fixed id through the protected ones, which pair it with
 * READ_PARAMETER in the ClassConstants given to MessageClass. ReadNetworkID and the port reads
 * instead map a small index to an id in a setter, and encode_message writes that id as the body
 * before the base encoding runs. When no index was set, as after receiving, the body already held
 * is encoded unchanged.
 */
#include "korrivan/krv3_parameters/read_requests.hpp"

#include <array>

namespace korrivan::krv3_parameters {

using korrivan::detail::RequestTypeValue;

namespace {

// Slot number to parameter id, indexed 0..7: index 5 gives NETWORK_ID_5 (0x15).
constexpr auto NETWORK_ID_SLOTS = std::to_array<NodeParameterTypes>({
    NodeParameterTypes::NETWORK_ID_0, NodeParameterTypes::NETWORK_ID_1, NodeParameterTypes::NETWORK_ID_2,
    NodeParameterTypes::NETWORK_ID_3, NodeParameterTypes::NETWORK_ID_4, NodeParameterTypes::NETWORK_ID_5,
    NodeParameterTypes::NETWORK_ID_6, NodeParameterTypes::NETWORK_ID_7,
});
// Port number to base id: 0 gives PORT_1 (0x60), 1 PORT_2 (0x90), 2 PORT_3 (0xC0).
constexpr auto PORTS = std::to_array<NodeParameterTypes>({NodeParameterTypes::PORT_1, NodeParameterTypes::PORT_2,
                                                  NodeParameterTypes::PORT_3});

}  // namespace

// Delegates with no fixed parameter id, so the body passed in stays the caller's.
ReadDiagnosticRequest::ReadDiagnosticRequest(std::optional<TargetType> target_type, const Value& target_address,
                                             const RequestTypeValue& request_type, const Value& request_body)
    : ReadDiagnosticRequest(std::nullopt, target_type, target_address, request_type, request_body) {}

ReadDiagnosticRequest::ReadDiagnosticRequest(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : ReadDiagnosticRequest(std::nullopt, from_envelope, std::move(message)) {}

ReadDiagnosticRequest::ReadDiagnosticRequest(std::optional<int> parameter_type, std::optional<TargetType> target_type,
                                             const Value& target_address, const RequestTypeValue& request_type,
                                             const Value& request_body)
    : MessageClass(ClassConstants{RequestType, parameter_type}, target_type, target_address, request_type,
                   request_body) {}

ReadDiagnosticRequest::ReadDiagnosticRequest(std::optional<int> parameter_type, FromEnvelope,
                                             std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(ClassConstants{RequestType, parameter_type}, from_envelope, std::move(message)) {}

// ---------------------------------------------------------------- ReadNetworkID

ReadNetworkID::ReadNetworkID(std::optional<TargetType> target_type, const Value& target_address,
                             const Value& network_no)
    : MessageClass(target_type, target_address) {
    set_network_no(network_no);
}

ReadNetworkID::ReadNetworkID(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void ReadNetworkID::set_network_no(const Value& network_no) {
    // Only an Int is accepted, and the range check before the index keeps the array access within
    // its eight entries.
    const Int* slot = network_no.get_if<Int>();
    if (!slot) throw TypeError("Network number need to be a number");
    if (*slot < 0 || *slot > 7) throw ValueError("Network number needs to be between 0 and 7");
    _network_no = NETWORK_ID_SLOTS[static_cast<std::size_t>(*slot)];
}

void ReadNetworkID::encode_message() {
    // The id becomes two hex digits: slot 3 is 0x13, body "13". Without a slot the body is left
    // alone.
    if (_network_no) request_body = fmt::format("{:0<2x}", to_int(*_network_no));
    ReadDiagnosticRequest::encode_message();
}

// ---------------------------------------------------------------- port requests

namespace detail {

ReadPortChannelInfo::ReadPortChannelInfo(std::optional<TargetType> target_type, const Value& target_address,
                                         const Value& port_no)
    : ReadPortChannelInfo(std::nullopt, target_type, target_address, port_no) {}

ReadPortChannelInfo::ReadPortChannelInfo(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : ReadPortChannelInfo(std::nullopt, from_envelope, std::move(message)) {}

ReadPortChannelInfo::ReadPortChannelInfo(std::optional<NodePortParmeterTypes> port_parameter_type,
                                         std::optional<TargetType> target_type, const Value& target_address,
                                         const Value& port_no)
    : MessageClass(target_type, target_address), _port_parameter_type(port_parameter_type) {
    set_port_no(port_no);
}

ReadPortChannelInfo::ReadPortChannelInfo(std::optional<NodePortParmeterTypes> port_parameter_type, FromEnvelope,
                                         std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(from_envelope, std::move(message)), _port_parameter_type(port_parameter_type) {}

void ReadPortChannelInfo::set_port_no(const Value& port_no) {
    const Int* port = port_no.get_if<Int>();
    // Same shape as set_network_no: type first, then the 0..2 range that keeps the PORTS index in
    // bounds.
    if (!port) throw TypeError("Network number needs to be an integer");
    if (*port < 0 || *port > 2) throw ValueError("Port number needs to be between 0 and 2");
    _port_no = PORTS[static_cast<std::size_t>(*port)];
}

void ReadPortChannelInfo::encode_message() {
    // Checked before the port, so a ReadPortChannelInfo built directly fails here even when
    // received with a body; the message copies the text of adding an id to nothing.
    if (!_port_parameter_type)
        throw TypeError("unsupported operand type(s) for +: 'NodeParameterTypes' and 'NoneType'");
    // Base plus offset: port 1 with SENSOR_CONFIG is 0x90 + 0x01 = 0x91, body "91".
    if (_port_no) request_body = fmt::format("{:0<2x}", *_port_no + *_port_parameter_type);
    ReadDiagnosticRequest::encode_message();
}

}  // namespace detail

}  // namespace korrivan::krv3_parameters
