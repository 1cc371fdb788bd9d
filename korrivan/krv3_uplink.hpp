// The uplink message model: the gateway and host message bases with their built and
// received modes, the Event and Command bases, the control messages of both directions,
// and the enumerations that name message kinds, schema field numbers and codes.
//
// Enumerations that mirror the schema take their values from the generated code, so a
// name the schema lacks fails the build.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "korrivan/krv3_errors.hpp"
#include "korrivan/library_tools.hpp"
#include "korrivan/pytypes.hpp"
#include "korrivan/uplink1_3.hpp"

namespace korrivan {

// ================================================================ message kinds

// Kinds of host message: the selectors of the host message factory.
enum class HostMessageTypes : int {
    LoginFailure = 1,
    GetEvents = 2,
    EmptyMessage = 3,
    CloseConnection = 4,
    SetTime = 8,
    GetStatus = 9,
    GetSample = 10,
    GetReportingRate = 11,
    SetReportingRate = 12,
    SetGroupMask = 13,
    GetNetworkReporting = 14,
    SetNetworkReporting = 15,
    PerformHostConnection = 16,
    GetNetworkConfiguration = 17,
    SetNetworkConfiguration = 18,
    DiagnosticRequest = 20,
    HardReset = 21,
    NetworkReset = 22,
    ReadParameter = 23,
    WriteParameter = 24,
    ReadMemory = 25,
    WriteMemory = 26,
    ReadFaults = 27,
    ClearFaults = 28,
    RadioCommand = 29,
    AbortDownload = 30,
    PrepareForDownload = 31,
    TransferChunk = 32,
    RunFlash = 33,
};
template <>
struct EnumInfo<HostMessageTypes> {
    using E = HostMessageTypes;
    static constexpr std::string_view type_name = "HostMessageTypes";
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::LoginFailure, "LoginFailure"},
        {E::GetEvents, "GetEvents"},
        {E::EmptyMessage, "EmptyMessage"},
        {E::CloseConnection, "CloseConnection"},
        {E::SetTime, "SetTime"},
        {E::GetStatus, "GetStatus"},
        {E::GetSample, "GetSample"},
        {E::GetReportingRate, "GetReportingRate"},
        {E::SetReportingRate, "SetReportingRate"},
        {E::SetGroupMask, "SetGroupMask"},
        {E::GetNetworkReporting, "GetNetworkReporting"},
        {E::SetNetworkReporting, "SetNetworkReporting"},
        {E::PerformHostConnection, "PerformHostConnection"},
        {E::GetNetworkConfiguration, "GetNetworkConfiguration"},
        {E::SetNetworkConfiguration, "SetNetworkConfiguration"},
        {E::DiagnosticRequest, "DiagnosticRequest"},
        {E::HardReset, "HardReset"},
        {E::NetworkReset, "NetworkReset"},
        {E::ReadParameter, "ReadParameter"},
        {E::WriteParameter, "WriteParameter"},
        {E::ReadMemory, "ReadMemory"},
        {E::WriteMemory, "WriteMemory"},
        {E::ReadFaults, "ReadFaults"},
        {E::ClearFaults, "ClearFaults"},
        {E::RadioCommand, "RadioCommand"},
        {E::AbortDownload, "AbortDownload"},
        {E::PrepareForDownload, "PrepareForDownload"},
        {E::TransferChunk, "TransferChunk"},
        {E::RunFlash, "RunFlash"},
    });
};

// Kinds of gateway message: the selectors of the gateway message factory.
enum class GatewayMessageTypes : int {
    EmptyMessage = 1,
    CommandResponse = 2,
    Event = 3,
    LoginMessage = 4,
    ReportingRate = 7,
    UnknownDataSample = 8,
    GatewayStatus = 9,
    NodeParents = 10,
    DiscoveredNeighbour = 11,
    NeighbourLink = 12,
    NetworkJoin = 13,
    NodeLost = 14,
    NodeStatus = 15,
    NetworkReporting = 16,
    NetworkConfiguration = 17,
    VistorConnectionReport = 30,
    GatewayStartup = 32,
    UnknownDiagnosticResponse = 33,
    Ok = 40,
    Busy = 41,
    ProcessingCommand = 42,
    InvalidCommandType = 44,
    InvalidDiagRequestType = 45,
    InvalidTarget = 48,
    InvalidTargetAddress = 49,
    InvalidMultipleEntities = 50,
    InvalidPayloadLength = 52,
    InvalidParamOutOfRange = 53,
};
template <>
struct EnumInfo<GatewayMessageTypes> {
    using E = GatewayMessageTypes;
    static constexpr std::string_view type_name = "GatewayMessageTypes";
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::EmptyMessage, "EmptyMessage"},
        {E::CommandResponse, "CommandResponse"},
        {E::Event, "Event"},
        {E::LoginMessage, "LoginMessage"},
        {E::ReportingRate, "ReportingRate"},
        {E::UnknownDataSample, "UnknownDataSample"},
        {E::GatewayStatus, "GatewayStatus"},
        {E::NodeParents, "NodeParents"},
        {E::DiscoveredNeighbour, "DiscoveredNeighbour"},
        {E::NeighbourLink, "NeighbourLink"},
        {E::NetworkJoin, "NetworkJoin"},
        {E::NodeLost, "NodeLost"},
        {E::NodeStatus, "NodeStatus"},
        {E::NetworkReporting, "NetworkReporting"},
        {E::NetworkConfiguration, "NetworkConfiguration"},
        {E::VistorConnectionReport, "VistorConnectionReport"},
        {E::GatewayStartup, "GatewayStartup"},
        {E::UnknownDiagnosticResponse, "UnknownDiagnosticResponse"},
        {E::Ok, "Ok"},
        {E::Busy, "Busy"},
        {E::ProcessingCommand, "ProcessingCommand"},
        {E::InvalidCommandType, "InvalidCommandType"},
        {E::InvalidDiagRequestType, "InvalidDiagRequestType"},
        {E::InvalidTarget, "InvalidTarget"},
        {E::InvalidTargetAddress, "InvalidTargetAddress"},
        {E::InvalidMultipleEntities, "InvalidMultipleEntities"},
        {E::InvalidPayloadLength, "InvalidPayloadLength"},
        {E::InvalidParamOutOfRange, "InvalidParamOutOfRange"},
    });
};

// ================================================================ codes

// Faults a node reports in a failed diagnostics reply.
enum class DiagnosticFailureCodes : int {
    INVALID_PARAMETER = 0,
    NO_VALUE_SET = 1,
    INCORRECT_LENGTH = 2,
    MESSAGE_TOO_SHORT = 3,
    INVALID_ADDRESS = 4,
    DOWNLOAD_NOT_ACTIVE = 5,
    CHUNK_ID_OUT_OF_RANGE = 6,
    CHUNKS_MISSING = 7,
    IMAGE_CORRUPT = 8,
    SYSTEM_BUSY = 9,
    NOT_IMPLEMENTED = 0xFF,
    NO_FAILURE = 0x100,
};
template <>
struct EnumInfo<DiagnosticFailureCodes> {
    using E = DiagnosticFailureCodes;
    static constexpr std::string_view type_name = "DiagnosticFailureCodes";
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::INVALID_PARAMETER, "INVALID_PARAMETER"},
        {E::NO_VALUE_SET, "NO_VALUE_SET"},
        {E::INCORRECT_LENGTH, "INCORRECT_LENGTH"},
        {E::MESSAGE_TOO_SHORT, "MESSAGE_TOO_SHORT"},
        {E::INVALID_ADDRESS, "INVALID_ADDRESS"},
        {E::DOWNLOAD_NOT_ACTIVE, "DOWNLOAD_NOT_ACTIVE"},
        {E::CHUNK_ID_OUT_OF_RANGE, "CHUNK_ID_OUT_OF_RANGE"},
        {E::CHUNKS_MISSING, "CHUNKS_MISSING"},
        {E::IMAGE_CORRUPT, "IMAGE_CORRUPT"},
        {E::SYSTEM_BUSY, "SYSTEM_BUSY"},
        {E::NOT_IMPLEMENTED, "NOT_IMPLEMENTED"},
        {E::NO_FAILURE, "NO_FAILURE"},
    });
};

namespace krv3_uplink {
// This module's own failure-code error: a sibling of the library roots, distinct from
// korrivan::FailureCodeException (which the diagnostics responses raise). Nothing raises it.
class FailureCodeException : public Exception {
    using Exception::Exception;
};
}  // namespace krv3_uplink

// Common type of the enumerations that name the schema field a message class fills
// (CommandRequestType, EventRequestTypes, HostRequestTypes, GatewayResponseTypes) and of
// DiagnosticRequestTypes. It has no members of its own.
enum class ResponseMessageType : int {};
template <>
struct EnumInfo<ResponseMessageType> {
    static constexpr std::string_view type_name = "ResponseMessageType";
    static constexpr std::array<EnumMember<ResponseMessageType>, 0> members{};
};
// True for the enumerations that specialise ResponseMessageType.
template <class E>
inline constexpr bool is_response_message_type_v = false;

// To whom a host command goes.
enum class TargetType : int {
    gateway = pb::Command_TargetType_GATEWAY,
    unicast = pb::Command_TargetType_UNICAST,
    broadcast = pb::Command_TargetType_BROADCAST,
    groups = pb::Command_TargetType_GROUPS,
};
template <>
struct EnumInfo<TargetType> {
    using E = TargetType;
    static constexpr std::string_view type_name = "TargetType";
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::gateway, "gateway"},
        {E::unicast, "unicast"},
        {E::broadcast, "broadcast"},
        {E::groups, "groups"},
    });
};
inline constexpr TargetType gateway = TargetType::gateway;
inline constexpr TargetType unicast = TargetType::unicast;
inline constexpr TargetType broadcast = TargetType::broadcast;
inline constexpr TargetType groups = TargetType::groups;

// States a gateway reports in its status event.
enum class GatewayEventStates : int {
    NOT_READY = pb::EventGatewayStatus_GatewayState_NOT_READY,
    RADIO_ERROR = pb::EventGatewayStatus_GatewayState_RADIO_ERROR,
    STARTING = pb::EventGatewayStatus_GatewayState_STARTING,
    RUNNING = pb::EventGatewayStatus_GatewayState_RUNNING,
};
template <>
struct EnumInfo<GatewayEventStates> {
    using E = GatewayEventStates;
    static constexpr std::string_view type_name = "GatewayEventStates";
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::NOT_READY, "NOT_READY"},
        {E::RADIO_ERROR, "RADIO_ERROR"},
        {E::STARTING, "STARTING"},
        {E::RUNNING, "RUNNING"},
    });
};

// Outcome a gateway reports in a command response.
enum class CommandResponseCodes : int {
    OK = pb::CommandResponse_ResponseCode_OK,
    BUSY = pb::CommandResponse_ResponseCode_BUSY,
    PROCESSING_COMMAND = pb::CommandResponse_ResponseCode_PROCESSING_COMMAND,
    INVALID_COMMAND_TYPE = pb::CommandResponse_ResponseCode_INVALID_COMMAND_TYPE,
    INVALID_DIAG_REQUEST_TYPE = pb::CommandResponse_ResponseCode_INVALID_DIAG_REQUEST_TYPE,
    INVALID_TARGET = pb::CommandResponse_ResponseCode_INVALID_TARGET,
    INVALID_TARGET_ADDRESS = pb::CommandResponse_ResponseCode_INVALID_TARGET_ADDRESS,
    INVALID_MULTIPLE_ENTITIES = pb::CommandResponse_ResponseCode_INVALID_MULTIPLE_ENTITIES,
    INVALID_PAYLOAD_LENGTH = pb::CommandResponse_ResponseCode_INVALID_PAYLOAD_LENGTH,
    INVALID_PARAM_OUT_OF_RANGE = pb::CommandResponse_ResponseCode_INVALID_PARAM_OUT_OF_RANGE,
};
template <>
struct EnumInfo<CommandResponseCodes> {
    using E = CommandResponseCodes;
    static constexpr std::string_view type_name = "CommandResponseCodes";
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::OK, "OK"},
        {E::BUSY, "BUSY"},
        {E::PROCESSING_COMMAND, "PROCESSING_COMMAND"},
        {E::INVALID_COMMAND_TYPE, "INVALID_COMMAND_TYPE"},
        {E::INVALID_DIAG_REQUEST_TYPE, "INVALID_DIAG_REQUEST_TYPE"},
        {E::INVALID_TARGET, "INVALID_TARGET"},
        {E::INVALID_TARGET_ADDRESS, "INVALID_TARGET_ADDRESS"},
        {E::INVALID_MULTIPLE_ENTITIES, "INVALID_MULTIPLE_ENTITIES"},
        {E::INVALID_PAYLOAD_LENGTH, "INVALID_PAYLOAD_LENGTH"},
        {E::INVALID_PARAM_OUT_OF_RANGE, "INVALID_PARAM_OUT_OF_RANGE"},
    });
};

// ================================================================ diagnostics codes

// Remote diagnostics request types.
enum class DiagnosticRequestTypes : int {
    HARD_RESET = pb::CommandDiagnosticRequest_Type_HARD_RESET,
    NETWORK_RESET = pb::CommandDiagnosticRequest_Type_NETWORK_RESET,
    READ_PARAMETER = pb::CommandDiagnosticRequest_Type_READ_PARAMETER,
    WRITE_PARAMETER = pb::CommandDiagnosticRequest_Type_WRITE_PARAMETER,
    READ_MEMORY = pb::CommandDiagnosticRequest_Type_READ_MEMORY,
    WRITE_MEMORY = pb::CommandDiagnosticRequest_Type_WRITE_MEMORY,
    READ_FAULT = pb::CommandDiagnosticRequest_Type_READ_FAULT,
    CLEAR_FAULTS = pb::CommandDiagnosticRequest_Type_CLEAR_FAULTS,
    RADIO_COMMAND = pb::CommandDiagnosticRequest_Type_RADIO_COMMAND,
    ABORT_DOWNLOAD = pb::CommandDiagnosticRequest_Type_ABORT_DOWNLOAD,
    PREPARE_FOR_DOWNLOAD = pb::CommandDiagnosticRequest_Type_PREPARE_FOR_DOWNLOAD,
    TRANSFER_CHUNK = pb::CommandDiagnosticRequest_Type_TRANSFER_CHUNK,
    RUN_FLASH = pb::CommandDiagnosticRequest_Type_RUN_FLASH,
};
template <>
struct EnumInfo<DiagnosticRequestTypes> {
    using E = DiagnosticRequestTypes;
    static constexpr std::string_view type_name = "DiagnosticRequestTypes";
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::HARD_RESET, "HARD_RESET"},
        {E::NETWORK_RESET, "NETWORK_RESET"},
        {E::READ_PARAMETER, "READ_PARAMETER"},
        {E::WRITE_PARAMETER, "WRITE_PARAMETER"},
        {E::READ_MEMORY, "READ_MEMORY"},
        {E::WRITE_MEMORY, "WRITE_MEMORY"},
        {E::READ_FAULT, "READ_FAULT"},
        {E::CLEAR_FAULTS, "CLEAR_FAULTS"},
        {E::RADIO_COMMAND, "RADIO_COMMAND"},
        {E::ABORT_DOWNLOAD, "ABORT_DOWNLOAD"},
        {E::PREPARE_FOR_DOWNLOAD, "PREPARE_FOR_DOWNLOAD"},
        {E::TRANSFER_CHUNK, "TRANSFER_CHUNK"},
        {E::RUN_FLASH, "RUN_FLASH"},
    });
};
template <>
inline constexpr bool is_response_message_type_v<DiagnosticRequestTypes> = true;

// The request a response enumeration answers: DiagnosticResponseOf<DiagnosticClear>::request.
template <class E>
struct DiagnosticResponseOf;

// One two-member enumeration per request: the codes of its successful and failed response.
#define KORRIVAN_DIAGNOSTIC_RESPONSE(Enum, REQUEST)                                                      \
    enum class Enum : int {                                                                              \
        SUCCESS = pb::EventDiagnosticResponse_Type_##REQUEST##_SUCCESS,                                    \
        FAILURE = pb::EventDiagnosticResponse_Type_##REQUEST##_FAILURE,                                    \
    };                                                                                                   \
    template <>                                                                                          \
    struct EnumInfo<Enum> {                                                                              \
        static constexpr std::string_view type_name = #Enum;                                             \
        static constexpr auto members = std::to_array<EnumMember<Enum>>({{Enum::SUCCESS, "SUCCESS"}, {Enum::FAILURE, "FAILURE"}}); \
    };                                                                                                   \
    template <>                                                                                          \
    struct DiagnosticResponseOf<Enum> {                                                                  \
        static constexpr DiagnosticRequestTypes request = DiagnosticRequestTypes::REQUEST;               \
    };

KORRIVAN_DIAGNOSTIC_RESPONSE(DiagnosticHardReset, HARD_RESET)
KORRIVAN_DIAGNOSTIC_RESPONSE(DiagnosticNetworkReset, NETWORK_RESET)
KORRIVAN_DIAGNOSTIC_RESPONSE(DiagnosticReadPrarameter, READ_PARAMETER)
KORRIVAN_DIAGNOSTIC_RESPONSE(DiagnosticWriteParameter, WRITE_PARAMETER)
KORRIVAN_DIAGNOSTIC_RESPONSE(DiagnosticReadMemory, READ_MEMORY)
KORRIVAN_DIAGNOSTIC_RESPONSE(DiagnosticWriteMemory, WRITE_MEMORY)
KORRIVAN_DIAGNOSTIC_RESPONSE(DiagnosticReadFault, READ_FAULT)
KORRIVAN_DIAGNOSTIC_RESPONSE(DiagnosticClear, CLEAR_FAULTS)
KORRIVAN_DIAGNOSTIC_RESPONSE(DiagnosticRadioCommand, RADIO_COMMAND)
KORRIVAN_DIAGNOSTIC_RESPONSE(DiagnosticAbortDownload, ABORT_DOWNLOAD)
KORRIVAN_DIAGNOSTIC_RESPONSE(DiagnosticPrepareForDownload, PREPARE_FOR_DOWNLOAD)
KORRIVAN_DIAGNOSTIC_RESPONSE(DiagnosticTransferChunk, TRANSFER_CHUNK)
KORRIVAN_DIAGNOSTIC_RESPONSE(DiagnosticRunFlash, RUN_FLASH)
#undef KORRIVAN_DIAGNOSTIC_RESPONSE

// ================================================================ schema field numbers

// Field numbers of the schema message Command.
enum class CommandRequestType : int {
    TARGET_TYPE = pb::Command::kTargetTypeFieldNumber,
    TARGET_ADDRESS = pb::Command::kTargetAddressFieldNumber,
    SET_TIME = pb::Command::kSetTimeFieldNumber,
    GET_STATUS = pb::Command::kGetStatusFieldNumber,
    GET_SAMPLE = pb::Command::kGetSampleFieldNumber,
    GET_REPORTING_RATE = pb::Command::kGetReportingRateFieldNumber,
    SET_REPORTING_RATE = pb::Command::kSetReportingRateFieldNumber,
    SET_GROUP_MASK = pb::Command::kSetGroupMaskFieldNumber,
    GET_NETWORK_REPORTING_VARS = pb::Command::kGetNetworkReportingVarsFieldNumber,
    SET_NETWORK_REPORTING_VARS = pb::Command::kSetNetworkReportingVarsFieldNumber,
    GET_NETWORK_CONFIGURATION = pb::Command::kGetNetworkConfigurationFieldNumber,
    SET_NETWORK_CONFIGURATION = pb::Command::kSetNetworkConfigurationFieldNumber,
    PERFORM_HOST_CONNECTION = pb::Command::kPerformHostConnectionFieldNumber,
    DIAGNOSTIC_REQUEST = pb::Command::kDiagnosticRequestFieldNumber,
};
template <>
struct EnumInfo<CommandRequestType> {
    using E = CommandRequestType;
    static constexpr std::string_view type_name = "CommandRequestType";
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::TARGET_TYPE, "TARGET_TYPE"},
        {E::TARGET_ADDRESS, "TARGET_ADDRESS"},
        {E::SET_TIME, "SET_TIME"},
        {E::GET_STATUS, "GET_STATUS"},
        {E::GET_SAMPLE, "GET_SAMPLE"},
        {E::GET_REPORTING_RATE, "GET_REPORTING_RATE"},
        {E::SET_REPORTING_RATE, "SET_REPORTING_RATE"},
        {E::SET_GROUP_MASK, "SET_GROUP_MASK"},
        {E::GET_NETWORK_REPORTING_VARS, "GET_NETWORK_REPORTING_VARS"},
        {E::SET_NETWORK_REPORTING_VARS, "SET_NETWORK_REPORTING_VARS"},
        {E::GET_NETWORK_CONFIGURATION, "GET_NETWORK_CONFIGURATION"},
        {E::SET_NETWORK_CONFIGURATION, "SET_NETWORK_CONFIGURATION"},
        {E::PERFORM_HOST_CONNECTION, "PERFORM_HOST_CONNECTION"},
        {E::DIAGNOSTIC_REQUEST, "DIAGNOSTIC_REQUEST"},
    });
};
template <>
inline constexpr bool is_response_message_type_v<CommandRequestType> = true;

// Field numbers of the event kinds of the schema message Event.
enum class EventRequestTypes : int {
    REPORTING_RATE = pb::Event::kReportingRateFieldNumber,
    DATA_SAMPLE = pb::Event::kDataSampleFieldNumber,
    GATEWAY_STATUS = pb::Event::kGatewayStatusFieldNumber,
    NODE_PARENTS = pb::Event::kNodeParentsFieldNumber,
    DISCOVERED_NEIGHBOUR = pb::Event::kDiscoveredNeighbourFieldNumber,
    NEIGHBOUR_LINK = pb::Event::kNeighbourLinkFieldNumber,
    NETWORK_JOIN = pb::Event::kNetworkJoinFieldNumber,
    NODE_LOST = pb::Event::kNodeLostFieldNumber,
    NODE_STATUS = pb::Event::kNodeStatusFieldNumber,
    NETWORK_REPORTING = pb::Event::kNetworkReportingFieldNumber,
    NETWORK_CONFIGURATION = pb::Event::kNetworkConfigurationFieldNumber,
    VISTOR_CONNECTION_REPORT = pb::Event::kVistorConnectionReportFieldNumber,
    GATEWAY_STARTUP = pb::Event::kGatewayStartupFieldNumber,
    DIAGNOSTIC_RESPONSE = pb::Event::kDiagnosticResponseFieldNumber,
};
template <>
struct EnumInfo<EventRequestTypes> {
    using E = EventRequestTypes;
    static constexpr std::string_view type_name = "EventRequestTypes";
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::REPORTING_RATE, "REPORTING_RATE"},
        {E::DATA_SAMPLE, "DATA_SAMPLE"},
        {E::GATEWAY_STATUS, "GATEWAY_STATUS"},
        {E::NODE_PARENTS, "NODE_PARENTS"},
        {E::DISCOVERED_NEIGHBOUR, "DISCOVERED_NEIGHBOUR"},
        {E::NEIGHBOUR_LINK, "NEIGHBOUR_LINK"},
        {E::NETWORK_JOIN, "NETWORK_JOIN"},
        {E::NODE_LOST, "NODE_LOST"},
        {E::NODE_STATUS, "NODE_STATUS"},
        {E::NETWORK_REPORTING, "NETWORK_REPORTING"},
        {E::NETWORK_CONFIGURATION, "NETWORK_CONFIGURATION"},
        {E::VISTOR_CONNECTION_REPORT, "VISTOR_CONNECTION_REPORT"},
        {E::GATEWAY_STARTUP, "GATEWAY_STARTUP"},
        {E::DIAGNOSTIC_RESPONSE, "DIAGNOSTIC_RESPONSE"},
    });
};
template <>
inline constexpr bool is_response_message_type_v<EventRequestTypes> = true;

// Field numbers of the schema message HostMessage.
enum class HostRequestTypes : int {
    COMMAND = pb::HostMessage::kCommandFieldNumber,
    LOGIN_FAILURE = pb::HostMessage::kLoginFailureFieldNumber,
    GET_EVENTS = pb::HostMessage::kGetEventsFieldNumber,
};
template <>
struct EnumInfo<HostRequestTypes> {
    using E = HostRequestTypes;
    static constexpr std::string_view type_name = "HostRequestTypes";
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::COMMAND, "COMMAND"},
        {E::LOGIN_FAILURE, "LOGIN_FAILURE"},
        {E::GET_EVENTS, "GET_EVENTS"},
    });
};
template <>
inline constexpr bool is_response_message_type_v<HostRequestTypes> = true;

// Field numbers of the schema message GatewayMessage.
enum class GatewayResponseTypes : int {
    EVENT = pb::GatewayMessage::kEventFieldNumber,
    COMMAND_RESPONSE = pb::GatewayMessage::kCommandResponseFieldNumber,
    GATEWAY_LOGIN = pb::GatewayMessage::kGatewayLoginFieldNumber,
};
template <>
struct EnumInfo<GatewayResponseTypes> {
    using E = GatewayResponseTypes;
    static constexpr std::string_view type_name = "GatewayResponseTypes";
    static constexpr auto members = std::to_array<EnumMember<E>>({
        {E::EVENT, "EVENT"},
        {E::COMMAND_RESPONSE, "COMMAND_RESPONSE"},
        {E::GATEWAY_LOGIN, "GATEWAY_LOGIN"},
    });
};
template <>
inline constexpr bool is_response_message_type_v<GatewayResponseTypes> = true;

template <class E>
concept ResponseMessageTypeEnum = IntEnum<E> && is_response_message_type_v<E>;

// A member of any ResponseMessageType enumeration, kept with its enumeration's name:
// what a message class names as its TypeDesc.
struct MessageTypeDesc {
    std::string_view enum_name;
    std::string_view name;
    int value;

    template <ResponseMessageTypeEnum E>
    constexpr MessageTypeDesc(E e) : enum_name(EnumInfo<E>::type_name), name(), value(to_int(e)) {
        for (const auto& m : EnumInfo<E>::members)
            if (m.value == e) name = m.name;
    }
    friend constexpr bool operator==(const MessageTypeDesc&, const MessageTypeDesc&) = default;
};

// ================================================================ module constants

inline constexpr int RECORD_TERMINATOR = 0x7E;
inline constexpr int ESCAPE_CHARACTER = 0x7D;
inline constexpr int ESCAPE_XOR_MASK = 0x20;
inline constexpr int MESSAGE_CRC_SEED = 0xFFFF;
inline constexpr Int MAXIMUM_EVENT_ID = 9999999999999;

// ================================================================ message bases

// Options of the one-line text form; accepted for compatibility, none has an effect.
struct TextFormatOptions {
    bool as_utf8 = false;
    bool as_one_line = true;
    bool pointy_brackets = false;
    bool use_index_order = false;
    std::optional<std::string> float_format;
    bool use_field_number = false;
    const void* descriptor_pool = nullptr;
    int indent = 0;
};

// Selects the constructor that wraps a received envelope: every message class has one,
// T(from_envelope, envelope), and from_message<T>(envelope) calls it.
struct FromEnvelope {
    explicit constexpr FromEnvelope() = default;
};
inline constexpr FromEnvelope from_envelope{};

namespace detail {

// The unqualified name of a class, taken from the compiler's own spelling of it.
template <class T>
constexpr std::string_view unqualified_type_name() {
    constexpr std::string_view f = __PRETTY_FUNCTION__;  // "... [with T = korrivan::NodeJoin; ...]" or "[T = ...]"
    constexpr std::size_t start = f.find("T = ") + 4;
    constexpr std::string_view full = f.substr(start, f.find_first_of(";]", start) - start);
    constexpr std::size_t colons = full.rfind("::");
    return colons == std::string_view::npos ? full : full.substr(colons + 2);
}

// What both message bases share. A message is built (it made its own envelope; every
// conversion encodes first) or received (it wraps a parsed envelope, shared with the
// caller; conversions read the envelope unchanged and decode_message is called once).
template <class Raw>
class UplinkMessage {
public:
    using RawMessage = Raw;
    using UplinkBase = UplinkMessage;

    virtual ~UplinkMessage() = default;
    UplinkMessage(const UplinkMessage&) = delete;
    UplinkMessage& operator=(const UplinkMessage&) = delete;

    // The text form.
    virtual std::string str();
    // Copies the envelope into the object's values.
    virtual void decode_message();
    // Copies the object's values into the envelope; repeatable.
    virtual void encode_message();
    // Wire form of the envelope; EncodeError when a required field is unset.
    virtual Bytes message_to_binary();
    // "0x" and two lower-case hexadecimal digits per byte of message_to_binary().
    virtual std::string message_to_hex();
    // The envelope on one line (secrets masked); the options have no effect.
    virtual std::string message_to_string(const TextFormatOptions& options = {});

    // The name of the object's class, as the text forms show it. Supplied by MessageClass.
    virtual std::string_view class_name() const = 0;
    // The schema field the class fills; none for the bases and unknown messages.
    // Supplied by MessageClass.
    virtual std::optional<MessageTypeDesc> type_desc() const = 0;

    Raw& message() { return *_message; }
    const Raw& message() const { return *_message; }
    const std::shared_ptr<Raw>& message_ptr() const { return _message; }
    bool created_msg() const { return _created_msg; }

    // Whether the texts show no body bytes: the envelope holds a secret (carries_secret),
    // or the payload it was received from did in a record that parsing merged away.
    bool holds_secret() const;
    // Set by the stream decoders, before decode_message, when a record of the received
    // wire held a secret (host_wire_holds_secret, gateway_wire_holds_secret); `payload` is
    // that wire, kept to be sent again while the envelope is as received.
    void mark_secret_on_wire(std::span<const uint8_t> payload);
    bool secret_on_wire() const { return _secret_on_wire; }

protected:
    // Built: a new, empty envelope.
    UplinkMessage() : _created_msg(true), _message(std::make_shared<Raw>()) {}
    // Received: the parsed envelope itself, not a copy.
    UplinkMessage(FromEnvelope, std::shared_ptr<Raw> message);

    // What a relay compares before it sends a received message on: for a received object,
    // its own class decoded again from the envelope as it came (null for a built one). A
    // class that sends as received asks for it first thing in encode_message(), before
    // anything is written: until its first encoding the envelope is as received, so
    // decoding keeps nothing for a relay and only a relay pays for the copy.
    template <class Self>
    const Self* _as_decoded(const Self&) {
        return static_cast<const Self*>(_decoded_twin());
    }

public:
    // This object's class built on `envelope` and decoded (null for a class that cannot be
    // received); supplied by MessageClass.
    virtual std::unique_ptr<UplinkMessage> _decode_afresh(std::shared_ptr<Raw> envelope) const = 0;

protected:

    const bool _created_msg;
    bool _secret_on_wire = false;
    const std::shared_ptr<Raw> _message;

private:
    const UplinkMessage* _decoded_twin();

    std::unique_ptr<UplinkMessage> _decoded;
    // The payload received, when a record of it held a secret (with_records_as_received).
    std::shared_ptr<const Bytes> _received_payload;
};

extern template class UplinkMessage<RawProtoBuffGatewayMessage>;
extern template class UplinkMessage<RawProtoBuffHostMessage>;

[[noreturn]] void report_missing_message_class(const std::type_info& dynamic_type, std::string_view class_name);

template <auto... Desc>
struct TypeDescOf {
    static constexpr std::nullopt_t value = std::nullopt;
};
template <auto Desc>
struct TypeDescOf<Desc> {
    static constexpr auto value = Desc;
};

}  // namespace detail

// Every message class derives through this layer, naming itself and, where it fills a
// schema field, its TypeDesc member:
//
//   class NodeJoin : public MessageClass<NodeJoin, Event, EventRequestTypes::NETWORK_JOIN> {
//   public:
//       explicit NodeJoin(const Value& node_id = None, std::optional<Int> event_id = {}, const Value& time = None);
//       NodeJoin(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);
//   };
//
// class_name() is the class's own C++ name and type_desc() the member given here, so
// neither can be inherited from a parent by mistake: a class that derives from a message
// class without this layer raises TypeError from both.
template <class Derived, class Base, auto... Desc>
class MessageClass : public Base {
    static_assert(sizeof...(Desc) <= 1, "a message class fills at most one schema field");

public:
    using message_class = Derived;
    // The member naming the schema field the class fills, or std::nullopt.
    static constexpr auto TypeDesc = detail::TypeDescOf<Desc...>::value;

    std::string_view class_name() const override {
        check_layer();
        return detail::unqualified_type_name<Derived>();
    }
    std::optional<MessageTypeDesc> type_desc() const override {
        check_layer();
        if constexpr (sizeof...(Desc) == 1) return MessageTypeDesc(Desc...);
        else return std::nullopt;
    }
    std::unique_ptr<typename Base::UplinkBase> _decode_afresh(
        std::shared_ptr<typename Base::RawMessage> envelope) const override {
        check_layer();
        if constexpr (std::is_constructible_v<Derived, FromEnvelope, std::shared_ptr<typename Base::RawMessage>>) {
            auto object = std::make_unique<Derived>(from_envelope, std::move(envelope));
            object->decode_message();
            return object;
        } else {
            return nullptr;  // a class that cannot be received
        }
    }

protected:
    // Derived constructors hand their base's arguments through.
    template <class... A>
    explicit MessageClass(A&&... args) : Base(std::forward<A>(args)...) {}

private:
    void check_layer() const {
        if (typeid(*this) != typeid(Derived))
            detail::report_missing_message_class(typeid(*this), detail::unqualified_type_name<Derived>());
    }
};

// A message class wrapped around a received envelope; the caller then calls decode_message().
// A null envelope raises ValueError.
template <class T>
std::unique_ptr<T> from_message(std::shared_ptr<typename T::RawMessage> envelope) {
    static_assert(std::is_same_v<typename T::message_class, T>, "T must derive through MessageClass<T, ...>");
    return std::make_unique<T>(from_envelope, std::move(envelope));
}

// A message from a gateway to the host.
class GatewayMessage : public MessageClass<GatewayMessage, detail::UplinkMessage<RawProtoBuffGatewayMessage>> {
public:
    GatewayMessage();
    GatewayMessage(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);
};

// A message from the host to a gateway.
class HostMessage : public MessageClass<HostMessage, detail::UplinkMessage<RawProtoBuffHostMessage>> {
public:
    HostMessage();
    HostMessage(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);
};

// ================================================================ gateway direction

// Base of every event: event id, time and node id. An event class derives through
// MessageClass<Class, Event or its parent, EventRequestTypes::KIND>, marks its
// sub-message present when built (created_msg()), writes its fields and then calls its
// parent's encode_message, calls its parent's decode_message before reading its fields,
// and extends str() with " key=value" parts.
class Event : public MessageClass<Event, GatewayMessage, GatewayResponseTypes::EVENT> {
public:
    // node_id: none, a node id or MAC text. time: none (the current UTC time), text in
    // "%Y-%m-%dT%H:%M:%S" or a date-time; another kind raises TypeError.
    explicit Event(const Value& node_id = None, std::optional<Int> event_id = std::nullopt, const Value& time = None);
    // Received: event id and node id none, the time now, until decode_message.
    Event(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    std::optional<Int> node_id() const { return _node_id; }
    // MAC text (KorrivanNodeIdException when it does not read) or an integer; any other
    // value, none included, is ignored and the stored id stays.
    void set_node_id(const Value& node_id);

    void decode_message() override;
    void encode_message() override;
    // "{event_id} {time to the millisecond} {node id, 16 digits} {type}".
    std::string str() override;

    std::optional<Int> event_id;
    std::optional<DateTime> time;

protected:
    // The Event part's values, checked (ValueError out of range, the time's own errors):
    // a kind's encoding takes them before its first write and writes them last.
    struct EventFields {
        std::optional<uint64_t> event_id;
        std::optional<uint64_t> node_id;
        uint64_t time = 0;
    };
    EventFields _event_fields() const;
    void _write_event_fields(const EventFields& fields);
    // Puts back the event as `decoded` (this object as decoded) holds it, as it came, with
    // the Event part's values as they are now: as they came too while they are the decoded
    // ones. Every value is checked before the first write.
    void _put_back_event(const Event& decoded);

    // The raw event: read without marking it present, write through the mutable view.
    const pb::Event& _event() const { return _message->event(); }
    pb::Event& _event_mut() { return *_message->mutable_event(); }

    std::optional<Int> _node_id;

    // The text form's four parts without encoding first, ending in `type_part`.
    std::string event_text(std::string_view type_part) const;

private:
    void init(const Value& node_id, std::optional<Int> event_id, const Value& time);
};

// The gateway's answer to a host command.
class CommandResponse : public MessageClass<CommandResponse, GatewayMessage, GatewayResponseTypes::COMMAND_RESPONSE> {
public:
    explicit CommandResponse(const Value& response_success = true,
                             std::optional<CommandResponseCodes> response_code = std::nullopt,
                             std::optional<Int> last_event_id = std::nullopt);
    CommandResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    bool response_success() const { return _response_success; }
    void set_response_success(bool response_success) { _response_success = response_success; }
    // Only a Boolean is taken: TypeError "Should be of type: Boolean not {kind}".
    void set_response_success(const Value& response_success);
    template <class T>
        requires(!std::is_same_v<T, bool> && !ValueArg<T>)
    void set_response_success(T) = delete;

    // A received response whose values (_values()) are still the decoded ones goes out as
    // it came.
    void encode_message() override;
    void decode_message() override;
    // "Gateway command response: {CODE}[ last_event_id={id}]".
    std::string str() override;

    std::optional<Int> last_event_id;
    std::optional<CommandResponseCodes> response_code;

protected:
    const pb::CommandResponse& _command_response() const { return _message->command_response(); }
    pb::CommandResponse& _command_response_mut() { return *_message->mutable_command_response(); }

    bool _response_success = true;

public:
    // The values encoding reads.
    auto _values() const { return std::tie(_response_success, response_code, last_event_id); }
};

// The gateway's login: its node id and password. The password never appears in a text form.
class GatewayLogin : public MessageClass<GatewayLogin, GatewayMessage, GatewayResponseTypes::GATEWAY_LOGIN> {
public:
    explicit GatewayLogin(const Value& node_id = None, std::optional<Bytes> password = std::nullopt);
    GatewayLogin(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    std::optional<Int> node_id() const { return _node_id; }
    // MAC text or an integer; another kind raises TypeError "Node ID of unknown type: {kind}".
    void set_node_id(const Value& node_id);

    void decode_message() override;
    void encode_message() override;
    // "{class}: node_id={16 digits}".
    std::string str() override;

    std::optional<Bytes> password;

protected:
    const pb::GatewayLogin& _gateway_login() const { return _message->gateway_login(); }
    pb::GatewayLogin& _gateway_login_mut() { return *_message->mutable_gateway_login(); }

    std::optional<Int> _node_id;
};

// A received gateway message of no kind the library knows.
class UnknownGatewayMessage : public MessageClass<UnknownGatewayMessage, GatewayMessage> {
public:
    UnknownGatewayMessage() = default;
    UnknownGatewayMessage(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    void decode_message() override {}
    void encode_message() override {}
    // The time to the millisecond (or "no_time") followed by the envelope's one-line form.
    std::string str() override;

    std::optional<DateTime> time;
};

// A gateway message without payload.
class EmptyGatewayMessage : public MessageClass<EmptyGatewayMessage, GatewayMessage> {
public:
    EmptyGatewayMessage() = default;
    EmptyGatewayMessage(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    std::string message_to_string(const TextFormatOptions& options = {}) override;
    Bytes message_to_binary() override { return {}; }
    void encode_message() override {}
    void decode_message() override {}
    std::string message_to_hex() override { return {}; }
};

// ================================================================ host direction

// Base of every host command: its target type and address. A command class derives
// through MessageClass<Class, Command or its parent, CommandRequestType::KIND>, marks its
// kind sub-message present in _command_mut() when built, calls Command::encode_message
// before writing it and Command::decode_message before reading it, and extends str()
// with its own parts.
class Command : public MessageClass<Command, HostMessage, HostRequestTypes::COMMAND> {
public:
    // target_address: ignored for gateway and broadcast; a node id or MAC text for
    // unicast; a group mask (number, or hexadecimal text 0x0001..0xFFFF) for groups.
    // A bad address is reported when the command is encoded.
    explicit Command(std::optional<TargetType> target_type = std::nullopt, const Value& target_address = Value(""));
    // Received: no target until decode_message.
    Command(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    std::optional<TargetType> target_type() const { return _target_type; }
    void set_target_type(std::optional<TargetType> target_type) { _target_type = target_type; }
    const Value& target_address() const { return _target_address; }
    void set_target_address(const Value& target_address) { _target_address = target_address; }

    // Checks the target and turns the address into the form the raw command carries.
    void _process_target_info();

    void encode_message() override;
    void decode_message() override;
    // "{class} target_type={type}[ target_addr={address}]".
    std::string str() override;

protected:
    const pb::Command& _command() const { return _message->command(); }
    pb::Command& _command_mut() { return *_message->mutable_command(); }
    // Whether decode_message() has read this command from its envelope.
    bool _was_decoded() const { return _received_target.has_value(); }

    std::optional<TargetType> _target_type;
    Value _target_address = Value("");

private:
    // A received command's target, as decoded and as its fields came on the wire. While
    // the target it holds is the decoded one, encoding writes the wire fields again (an
    // address where none is needed kept, none added where it was missing); any other
    // target is written as it is now.
    struct ReceivedTarget {
        std::optional<TargetType> type;
        Value address;
        std::optional<pb::Command_TargetType> wire_type;
        std::optional<uint64_t> wire_address;
    };
    std::optional<ReceivedTarget> _received_target;
};

// Whether an address fits a target type: MAC text for unicast, a group mask
// 0x0001..0xFFFF (text or number) for groups, none for gateway and broadcast.
bool validate_target_address(TargetType target_type, const Value& target_address);
// None is no target type: TypeError "Target type should be of type TargetType not {kind}".
bool validate_target_address(std::optional<TargetType> target_type, const Value& target_address);

// Tells a gateway that its login was refused.
class LoginFailure : public MessageClass<LoginFailure, HostMessage, HostRequestTypes::LOGIN_FAILURE> {
public:
    LoginFailure();
    LoginFailure(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    void encode_message() override {}
    void decode_message() override {}
    std::string str() override { return std::string(class_name()); }
};

// Asks a gateway for stored events from a start to an end event id (unset: from the
// first, to the last).
class GetEvents : public MessageClass<GetEvents, HostMessage, HostRequestTypes::GET_EVENTS> {
public:
    // Each id: none, an integer, hexadecimal text "0x..." or decimal text.
    explicit GetEvents(const Value& start_event_id = None, const Value& end_event_id = None);
    GetEvents(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    std::optional<Int> start_event_id() const { return _start_event_id; }
    std::optional<Int> end_event_id() const { return _end_event_id; }
    // ValueError "Maximum event ID is 9999999999999" above the limit; the id is kept then.
    void set_start_event_id(const Value& start_event_id);
    void set_end_event_id(const Value& end_event_id);

    // A received request whose ids are still the decoded ones goes out as it came (no id
    // added where none was sent).
    void encode_message() override;
    void decode_message() override;
    // "GetEvents[ start_event_id: {id}][ end_event_id: {id}]" or "GetEvents ALL EVENTS".
    std::string str() override;

    const Int _MAXIMUM_EVENT_ID = MAXIMUM_EVENT_ID;

protected:
    const pb::GetEvents& _get_events() const { return _message->get_events(); }
    pb::GetEvents& _get_events_mut() { return *_message->mutable_get_events(); }

    std::optional<Int> _start_event_id;
    std::optional<Int> _end_event_id;

public:
    // The values encoding reads.
    auto _values() const { return std::tie(_start_event_id, _end_event_id); }
};

// A received host message of no kind the library knows.
class UnknownHostMessage : public MessageClass<UnknownHostMessage, HostMessage> {
public:
    UnknownHostMessage() = default;
    UnknownHostMessage(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    void encode_message() override {}
    void decode_message() override {}
    std::string str() override { return "Unknown Host Message"; }
};

// A host message without payload.
class EmptyHostMessage : public MessageClass<EmptyHostMessage, HostMessage> {
public:
    EmptyHostMessage() = default;
    EmptyHostMessage(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    void encode_message() override {}
    void decode_message() override {}
    std::string str() override { return "<EMPTY HOST MESSAGE>"; }
    Bytes message_to_binary() override { return {}; }
    std::string message_to_hex() override { return {}; }
};

}  // namespace korrivan
