// Read-parameter requests: diagnostics requests of type READ_PARAMETER whose body is the
// one-byte id of the parameter to read. One ready-made class per readable parameter; the
// answer is a read-parameter diagnostics response, not linked to the request.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "korrivan/krv3_commands.hpp"
#include "korrivan/krv3_parameters/common.hpp"

namespace korrivan::krv3_parameters {

// Base of every read request. Built directly it reads the parameter whose id is the
// hexadecimal body text given (blanks removed); the request type argument is ignored.
class ReadDiagnosticRequest
    : public MessageClass<ReadDiagnosticRequest, korrivan::detail::RawDiagnosticRequest,
                          CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr DiagnosticRequestTypes RequestType = DiagnosticRequestTypes::READ_PARAMETER;

    explicit ReadDiagnosticRequest(std::optional<TargetType> target_type = std::nullopt,
                                   const Value& target_address = None,
                                   const korrivan::detail::RequestTypeValue& request_type = {},
                                   const Value& request_body = None);
    ReadDiagnosticRequest(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

protected:
    // A read class with a fixed parameter id, which becomes its body.
    ReadDiagnosticRequest(std::optional<int> parameter_type, std::optional<TargetType> target_type,
                          const Value& target_address, const korrivan::detail::RequestTypeValue& request_type,
                          const Value& request_body);
    ReadDiagnosticRequest(std::optional<int> parameter_type, FromEnvelope,
                          std::shared_ptr<RawProtoBuffHostMessage> message);
};

namespace detail {

// A read request for one fixed parameter: its body is that parameter's id, whatever
// request type and body the constructor is given.
template <auto Parameter>
class PlainReadRequest : public ReadDiagnosticRequest {
public:
    static constexpr decltype(Parameter) ParameterType = Parameter;

protected:
    PlainReadRequest(std::optional<TargetType> target_type, const Value& target_address,
                     const korrivan::detail::RequestTypeValue& request_type, const Value& request_body)
        : ReadDiagnosticRequest(to_int(Parameter), target_type, target_address, request_type, request_body) {}
    PlainReadRequest(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
        : ReadDiagnosticRequest(to_int(Parameter), from_envelope, std::move(message)) {}
};

}  // namespace detail

// One of the node's eight network id slots (0 to 7): body 0x10 + slot.
class ReadNetworkID : public MessageClass<ReadNetworkID, ReadDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    ReadNetworkID(std::optional<TargetType> target_type, const Value& target_address, const Value& network_no);
    // Received: no slot; encoding sends the body held.
    ReadNetworkID(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    // The slot's parameter id: slot 3 reads back as NETWORK_ID_3.
    std::optional<NodeParameterTypes> network_no() const { return _network_no; }
    // A plain integer 0..7: TypeError "Network number need to be a number" for another
    // kind, ValueError "Network number needs to be between 0 and 7" outside the range.
    void set_network_no(const Value& network_no);
    template <IntEnum E>
    void set_network_no(E) = delete;  // a table member is no slot number

    void encode_message() override;

private:
    std::optional<NodeParameterTypes> _network_no;
};

namespace detail {

// Base of the per-port reads: body = the port's base id + PortParameterType. Without a
// PortParameterType (built directly) encoding raises TypeError.
class ReadPortChannelInfo
    : public MessageClass<ReadPortChannelInfo, ReadDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr std::optional<NodePortParmeterTypes> PortParameterType = std::nullopt;

    ReadPortChannelInfo(std::optional<TargetType> target_type, const Value& target_address, const Value& port_no);
    // Received: no port; encoding sends the body held.
    ReadPortChannelInfo(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    // The port's base id: port 1 reads back as PORT_2.
    std::optional<NodeParameterTypes> port_no() const { return _port_no; }
    // A plain integer 0..2: TypeError "Network number needs to be an integer" for another
    // kind, ValueError "Port number needs to be between 0 and 2" outside the range.
    void set_port_no(const Value& port_no);
    template <IntEnum E>
    void set_port_no(E) = delete;

    void encode_message() override;

protected:
    ReadPortChannelInfo(std::optional<NodePortParmeterTypes> port_parameter_type,
                        std::optional<TargetType> target_type, const Value& target_address, const Value& port_no);
    ReadPortChannelInfo(std::optional<NodePortParmeterTypes> port_parameter_type, FromEnvelope,
                        std::shared_ptr<RawProtoBuffHostMessage> message);

private:
    std::optional<NodePortParmeterTypes> _port_parameter_type;
    std::optional<NodeParameterTypes> _port_no;
};

}  // namespace detail

// Whether a port's channel is enabled.
class ReadPortChannelEnabled
    : public MessageClass<ReadPortChannelEnabled, detail::ReadPortChannelInfo, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr NodePortParmeterTypes PortParameterType = NodePortParmeterTypes::CHANNEL_ENABLE;
    ReadPortChannelEnabled(std::optional<TargetType> target_type, const Value& target_address, const Value& port_no)
        : MessageClass(PortParameterType, target_type, target_address, port_no) {}
    ReadPortChannelEnabled(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
        : MessageClass(PortParameterType, from_envelope, std::move(message)) {}
};

// A port's sensor configuration.
class ReadPortSensorConfig
    : public MessageClass<ReadPortSensorConfig, detail::ReadPortChannelInfo, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr NodePortParmeterTypes PortParameterType = NodePortParmeterTypes::SENSOR_CONFIG;
    ReadPortSensorConfig(std::optional<TargetType> target_type, const Value& target_address, const Value& port_no)
        : MessageClass(PortParameterType, target_type, target_address, port_no) {}
    ReadPortSensorConfig(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
        : MessageClass(PortParameterType, from_envelope, std::move(message)) {}
};

// The ready-made read requests of one fixed parameter each.
#define KORRIVAN_READ_REQUEST(Class, Parameter)                                                                    \
    class Class                                                                                                    \
        : public MessageClass<Class, detail::PlainReadRequest<Parameter>, CommandRequestType::DIAGNOSTIC_REQUEST> { \
    public:                                                                                                        \
        explicit Class(std::optional<TargetType> target_type = std::nullopt, const Value& target_address = None,   \
                       const korrivan::detail::RequestTypeValue& request_type = {}, const Value& request_body = None) \
            : MessageClass(target_type, target_address, request_type, request_body) {}                            \
        Class(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)                                      \
            : MessageClass(from_envelope, std::move(message)) {}                                                   \
    };

// Node parameters.
KORRIVAN_READ_REQUEST(ReadNetworkConnectionPeriod, NodeParameterTypes::NETWORK_CONNECTION_PERIODS)
KORRIVAN_READ_REQUEST(ReadCurrentNetworkID, NodeParameterTypes::CURRENT_NETWORK_ID)
KORRIVAN_READ_REQUEST(ReadLastNetworkFound, NodeParameterTypes::LAST_NETWORK_FOUND)
KORRIVAN_READ_REQUEST(ReadNetworkIDBlacklist, NodeParameterTypes::NETWORK_BLACK_LIST)
KORRIVAN_READ_REQUEST(ReadGroupMask, NodeParameterTypes::GROUP_MASK)
KORRIVAN_READ_REQUEST(ReadSensorFitted, NodeParameterTypes::SENSORS_FITTED)
KORRIVAN_READ_REQUEST(ReadRepRateAndOffst, NodeParameterTypes::REP_RATE_AND_OFFSET)
KORRIVAN_READ_REQUEST(ReadReportFirstAndLast, NodeParameterTypes::REPORT_FIST_AND_LAST)
KORRIVAN_READ_REQUEST(ReadReportingOptions, NodeParameterTypes::REPORT_OPTIONS)
// 49 bytes, multi-byte fields little-endian (the node's own record).
KORRIVAN_READ_REQUEST(ReadNetworkingReportingTable, NodeParameterTypes::NETWORK_REPORT_TABLE)
KORRIVAN_READ_REQUEST(ReadNetworkMiscParams, NodeParameterTypes::NETWORK_MISC_PARAMS)
KORRIVAN_READ_REQUEST(ReadOnboardSensorState, NodeParameterTypes::ONBOARD_SENSORS)

// Parameters of gateways and nodes.
KORRIVAN_READ_REQUEST(ReadFirmwareVersion, CommonParametersTypes::FIRMWARE_VERSION)
KORRIVAN_READ_REQUEST(ReadRadioVersion, CommonParametersTypes::RAIDO_VERSION)
KORRIVAN_READ_REQUEST(ReadMACAddress, CommonParametersTypes::MAC_ADDRESS)
KORRIVAN_READ_REQUEST(ReadJoinKey, CommonParametersTypes::JOIN_KEY)

// Gateway parameters.
KORRIVAN_READ_REQUEST(ReadGPRSHostPort, GatewayParameterTypes::GPRS_HOST_PORT)
KORRIVAN_READ_REQUEST(ReadMaxNumberNodes, GatewayParameterTypes::MAX_NODES)
KORRIVAN_READ_REQUEST(ReadMangerLicenceKey, GatewayParameterTypes::MANAGER_LICENCE_KEY)
KORRIVAN_READ_REQUEST(ReadVistoriumPassword, GatewayParameterTypes::VISTORIUM_PASSWORD)
KORRIVAN_READ_REQUEST(ReadGPRSHostName, GatewayParameterTypes::GPRS_HOST_NAME)
KORRIVAN_READ_REQUEST(ReadAPNIdentifier, GatewayParameterTypes::APN_IDENTIFIER)
KORRIVAN_READ_REQUEST(ReadAPNUsername, GatewayParameterTypes::APN_USERNAME)
KORRIVAN_READ_REQUEST(ReadAPNPassword, GatewayParameterTypes::APN_PASSWORD)
KORRIVAN_READ_REQUEST(ReadConnectionGapTable, GatewayParameterTypes::CONNECTION_GAP_TABLE)
KORRIVAN_READ_REQUEST(ReadNetworkReporting, GatewayParameterTypes::NETWORK_REPORT)
KORRIVAN_READ_REQUEST(ReadNetworkReportingStats, GatewayParameterTypes::NETWORK_REPORT_STATS)

#undef KORRIVAN_READ_REQUEST

}  // namespace korrivan::krv3_parameters
