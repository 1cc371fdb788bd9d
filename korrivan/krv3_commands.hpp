// Host commands of the uplink: one class per sub-message of the schema's Command, and
// the two bases of every diagnostics request.
//
// Writing a diagnostics request class (parameter and remote diagnostics requests):
//   - derive through MessageClass<Class, detail::RawDiagnosticRequest (or a request class
//     built on it), CommandRequestType::DIAGNOSTIC_REQUEST> and declare the class constants
//       static constexpr DiagnosticRequestTypes RequestType = DiagnosticRequestTypes::...;
//       static constexpr <a parameter table> ParameterType = ...;   // only with a fixed parameter
//     then hand them to the base through its protected constructors (a C++ base cannot see
//     the derived class's constants):
//       Class(target_type, target_address, ...)
//           : MessageClass(ClassConstants{RequestType, to_int(ParameterType)}, target_type,
//                          target_address, request_type, request_body) {...}
//       Class(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
//           : MessageClass(ClassConstants{RequestType, std::nullopt}, from_envelope, std::move(message)) {}
//     A fixed RequestType makes the request type argument ignored; a ParameterType makes the
//     body its id as "{:02X}".
//   - build the body in encode_message(): set request_body to hexadecimal text (digit pairs,
//     most significant byte first; hex_field() refuses a value that does not fit its width,
//     so that a body never shifts), then call RawDiagnosticRequest::encode_message(), which
//     checks the request type, the target and the body before anything is written and turns
//     the leading run of digit pairs into the body bytes.
//   - decoding: RawDiagnosticRequest::decode_message() leaves the received body bytes in
//     request_body (Bytes); read them from there.
//   - a received request goes out as it came while every value its encoding reads is the
//     decoded one: list them in a public `auto _values() const { return std::tie(...); }`
//     and begin encode_message() with
//       if (_send_as_received(*this)) return;
//   - a class that encodes as the open request does (the radio command) calls
//     _encode_request(BodyRule::open) instead.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korrivan/krv3_errors.hpp"
#include "korrivan/krv3_uplink.hpp"
#include "korrivan/pytypes.hpp"

namespace korrivan {

namespace krv3_commands {
// A required value of a command is unset; the text is the value's label.
class CommandParameterNotSet : public Exception {
    using Exception::Exception;
};
}  // namespace krv3_commands

// ================================================================ SetTime

// Sets the target's clock.
class SetTime : public MessageClass<SetTime, Command, CommandRequestType::SET_TIME> {
public:
    // time: a date-time (UTC); none gives the current time. Checked when encoding.
    explicit SetTime(std::optional<TargetType> target_type = std::nullopt, const Value& target_address = Value(""),
                     const Value& time = None);
    // Received: holds the current time until decode_message.
    SetTime(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    void encode_message() override;
    void decode_message() override;
    // Command's text, then " set_time=%Y-%m-%dT%H:%M:%S".
    std::string str() override;

    // Any value may be assigned; encoding takes only a date-time not before 2013.
    Value time;
};

// ================================================================ commands without a body

namespace detail {

// A command whose sub-message has no fields: building it marks the sub-message present.
template <class Derived, CommandRequestType Type, auto MutableField>
class EmptyBodyCommand : public MessageClass<Derived, Command, Type> {
    using Layer = MessageClass<Derived, Command, Type>;

public:
    explicit EmptyBodyCommand(std::optional<TargetType> target_type = std::nullopt,
                              const Value& target_address = Value(""))
        : Layer(target_type, target_address) {
        (this->_command_mut().*MutableField)();
    }
    EmptyBodyCommand(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
        : Layer(from_envelope, std::move(message)) {}
};

}  // namespace detail

// Asks for the network reporting variables.
class GetNetworkReporting : public detail::EmptyBodyCommand<GetNetworkReporting, CommandRequestType::GET_NETWORK_REPORTING_VARS,
                                                   &pb::Command::mutable_get_network_reporting_vars> {
public:
    using EmptyBodyCommand::EmptyBodyCommand;
};

// Asks for the device's status.
class GetStatus : public detail::EmptyBodyCommand<GetStatus, CommandRequestType::GET_STATUS,
                                                   &pb::Command::mutable_get_status> {
public:
    using EmptyBodyCommand::EmptyBodyCommand;
};

// Asks a node to take a sample now.
class GetSample : public detail::EmptyBodyCommand<GetSample, CommandRequestType::GET_SAMPLE,
                                                   &pb::Command::mutable_get_sample> {
public:
    using EmptyBodyCommand::EmptyBodyCommand;
};

// Asks for the reporting rate and offset.
class GetReportingRate : public detail::EmptyBodyCommand<GetReportingRate, CommandRequestType::GET_REPORTING_RATE,
                                                   &pb::Command::mutable_get_reporting_rate> {
public:
    using EmptyBodyCommand::EmptyBodyCommand;
};

// Asks a gateway to connect to the host.
class PerformHostConnection : public detail::EmptyBodyCommand<PerformHostConnection, CommandRequestType::PERFORM_HOST_CONNECTION,
                                                   &pb::Command::mutable_perform_host_connection> {
public:
    using EmptyBodyCommand::EmptyBodyCommand;
};

// Asks for the network configuration.
class GetNetworkConfiguration : public detail::EmptyBodyCommand<GetNetworkConfiguration, CommandRequestType::GET_NETWORK_CONFIGURATION,
                                                   &pb::Command::mutable_get_network_configuration> {
public:
    using EmptyBodyCommand::EmptyBodyCommand;
};

// ================================================================ group mask and reporting

// Sets the target's group mask.
class SetGroupMask : public MessageClass<SetGroupMask, Command, CommandRequestType::SET_GROUP_MASK> {
public:
    // group_mask: an integer, "0x" hexadecimal text or decimal text.
    explicit SetGroupMask(std::optional<TargetType> target_type = std::nullopt,
                          const Value& target_address = Value(""), const Value& group_mask = None);
    SetGroupMask(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    std::optional<Int> group_mask() const { return _group_mask; }
    // None keeps the stored mask; other kinds raise TypeError.
    void set_group_mask(const Value& group_mask);

    // CommandParameterNotSet "Group mask" without a mask, unless received: decoding reads
    // no mask, and a received command given none goes out as it came. ValueError outside
    // 32 bits.
    void encode_message() override;
    // Command's text, then " set_group_mask={mask}".
    std::string str() override;

private:
    std::optional<Int> _group_mask;
};

// Sets the reporting interval and offset, in seconds.
class SetReportingRate : public MessageClass<SetReportingRate, Command, CommandRequestType::SET_REPORTING_RATE> {
public:
    explicit SetReportingRate(std::optional<TargetType> target_type = std::nullopt,
                              const Value& target_address = Value(""), const Value& reporting_rate = None,
                              const Value& offset = None);
    SetReportingRate(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    std::optional<Int> reporting_rate() const { return _reporting_rate; }
    std::optional<Int> reporting_offset() const { return _reporting_offset; }
    // Number input as for the group mask; none keeps the stored value.
    void set_reporting_rate(const Value& reporting_rate);
    void set_reporting_offset(const Value& reporting_offset);

    // Sends a rate of at least 1 and an offset of at least 0 (the stored values stay);
    // CommandParameterNotSet "reporting_rate" without a rate, unless received and given
    // neither value, when it goes out as it came.
    void encode_message() override;
    // Command's text, then " reporting_rate={rate}" and, with an offset, " offset={offset}".
    std::string str() override;

private:
    std::optional<Int> _reporting_rate;
    std::optional<Int> _reporting_offset;
};

// Sets the network reporting variables: the seven-row reporting table, the reference sensor
// and the report offset. The four values are plain and checked only when encoding.
class SetNetworkReporting : public MessageClass<SetNetworkReporting, Command, CommandRequestType::SET_NETWORK_REPORTING_VARS> {
public:
    // Field name of CommandSetNetworkReporting -> value, written in this order.
    using FieldTable = std::vector<std::pair<std::string, Value>>;

    explicit SetNetworkReporting(std::optional<TargetType> target_type = std::nullopt,
                                 const Value& target_address = Value(""), Value nptbl = None,
                                 Value reference_tuple = None, Value offset = None,
                                 std::optional<FieldTable> vardict = std::nullopt);
    // Received: the four values stay unset (decoding reads the target only).
    SetNetworkReporting(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    // Order of checks: the target; nptbl set (NotImplementedError); the reference (a list
    // of at least two integers) and the offset; vardict unset (CommandParameterNotSet
    // "set_network_reporting"); each table entry (its name a field of the sub-message, its
    // value an integer that fits). Nothing is written unless all pass; the sub-message is
    // then rewritten whole, the table last. A received command given none of the four
    // values goes out as it came.
    void encode_message() override;

    // The node's reporting table as little-endian bytes: not supported.
    Value nptbl;
    // [reference port, reference channel].
    Value reference_tuple;
    // Report offset in seconds.
    Value offset;
    std::optional<FieldTable> vardict;
};

// ================================================================ network configuration

// Gives a gateway or a node its customer key, network id and up to seven backup ids.
// The key never appears in a text form.
class SetNetworkConfiguration : public MessageClass<SetNetworkConfiguration, Command, CommandRequestType::SET_NETWORK_CONFIGURATION> {
public:
    explicit SetNetworkConfiguration(std::optional<TargetType> target_type = std::nullopt,
                                     const Value& target_address = Value(""), const Value& customer_key = None,
                                     const Value& network_id = None, const Value& backup_network_ids = None);
    // Received: decoding reads the target only; the three values stay unset.
    SetNetworkConfiguration(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    const int max_number_backup_ids = 7;

    const std::optional<std::string>& customer_key() const { return _customer_key; }
    std::optional<Int> network_id() const { return _network_id; }
    const std::optional<std::vector<Int>>& backup_network_ids() const { return _backup_network_ids; }

    // Text is held in upper case; an integer as at least 21 upper-case hexadecimal digits.
    // None keeps the held key; other kinds: TypeError "customer key must be either string or integer".
    void set_customer_key(const Value& customer_key);
    // Hexadecimal text or an integer. None keeps the held id; other kinds:
    // TypeError "network id must be either string or integer".
    void set_network_id(const Value& network_id);
    // A list of at most 7 ids, each as a network id. None keeps the held list.
    void set_backup_network_ids(const Value& backup_network_ids);

    // Writes the held values and clears the fields of those not held; ValueError for an
    // id outside 32 bits, before anything is written.
    void encode_message() override;
    // Command's text, " set_network_configuration", then " customer_key=***",
    // " network_id={:04X}" and " backup_network_ids=[...]" for the values held.
    std::string str() override;

private:
    std::optional<std::string> _customer_key;
    std::optional<Int> _network_id;
    std::optional<std::vector<Int>> _backup_network_ids;
};

// ================================================================ diagnostics requests

namespace detail {

// A request type argument: an integer, none, a member of a named integer enumeration
// (kept with its enumeration's name), or any other value, refused by the setters.
struct RequestTypeValue {
    Value value;
    std::string_view enum_name;  // set for an enumeration member

    RequestTypeValue() = default;
    template <IntEnum E>
    RequestTypeValue(E member) : value(Int(to_int(member))), enum_name(EnumInfo<E>::type_name) {}
    template <class T>
        requires(!IntEnum<std::remove_cvref_t<T>> && std::is_constructible_v<Value, T &&>)
    RequestTypeValue(T&& v) : value(std::forward<T>(v)) {}
};

// The body rule: the leading run of hexadecimal digit pairs (either case) as bytes, first
// pair first; whatever follows (an odd digit, a blank, any other character) is dropped.
// None when the text does not start with a pair.
std::optional<Bytes> leading_hex_pairs(std::string_view text);

// `value` as exactly `digits` upper-case hexadecimal digits; ValueError
// "{label} does not fit in {digits / 2} bytes" when it is negative or too large, so that
// a body never shifts. The text names no value, so secrets may pass through it.
std::string hex_field(Int value, int digits, std::string_view label);

enum class BodyRule {
    strict,  // a body that does not start with a digit pair: ValueError "Invalide"; one
             // with anything after its pairs: ValueError (nothing is cut off)
    open,    // the open request's: a body that is not whole digit pairs raises one
             // ValueError that quotes nothing; trailing blanks are dropped
};

// Base of every request with a fixed request type (parameter and remote diagnostics
// requests): a request type and a body of hexadecimal text sent as bytes.
class RawDiagnosticRequest
    : public MessageClass<RawDiagnosticRequest, Command, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr std::optional<DiagnosticRequestTypes> RequestType = std::nullopt;
    static constexpr std::optional<int> ParameterType = std::nullopt;
    static constexpr int MaxDataSize = 64;

    explicit RawDiagnosticRequest(std::optional<TargetType> target_type = std::nullopt,
                                  const Value& target_address = None, const RequestTypeValue& request_type = {},
                                  const Value& request_body = None);
    RawDiagnosticRequest(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    // The stored request type, else the class's RequestType, else none.
    std::optional<Int> request_type() const;
    // An integer or enumeration member is stored as its value, none clears; another kind
    // raises ValueError "Type should be of types: IntEnum, long, int. Not {kind}".
    void set_request_type(const RequestTypeValue& request_type);

    // CommandParameterNotSet "Request type" without a request type; the target, the request
    // type (it must be one the schema lists) and the body are checked before anything is
    // written. An absent or empty body clears the body field, except a received body still
    // held as it was decoded, which goes out as it came (absent, or present and empty).
    void encode_message() override;
    // The target, the request type and the body bytes (empty when the field is absent).
    void decode_message() override;

    // Hexadecimal text to send (blanks removed by the constructor), or after decoding the
    // received bytes. Bytes assigned here are sent unchanged.
    Value request_body;

protected:
    // What a request class declares: its request type and its fixed parameter id.
    struct ClassConstants {
        std::optional<DiagnosticRequestTypes> request_type;
        std::optional<int> parameter_type;
    };
    RawDiagnosticRequest(const ClassConstants& constants, std::optional<TargetType> target_type,
                         const Value& target_address, const RequestTypeValue& request_type,
                         const Value& request_body);
    RawDiagnosticRequest(const ClassConstants& constants, FromEnvelope,
                         std::shared_ptr<RawProtoBuffHostMessage> message);

    void _encode_request(BodyRule rule);
    // The first step of encode_message() of a class that sends as received: a received
    // request whose values that its encoding reads (self._values()) are the decoded ones
    // goes out with its body as it came, its type and target as they are now; false,
    // nothing written, for a built one or once one of them has changed.
    template <class Self>
    bool _send_as_received(const Self& self) {
        const Self* decoded = _as_decoded(self);
        return decoded && self._values() == decoded->_values() && _send_received(*decoded);
    }
    bool _send_received(const RawDiagnosticRequest& decoded);

public:
    // What the encoding reads of a class that sends request_body as it is: the body.
    auto _values() const { return std::tie(request_body); }

private:
    void init(const RequestTypeValue& request_type, const Value& request_body);

protected:

    const pb::CommandDiagnosticRequest& _diagnostic_request() const { return _command().diagnostic_request(); }

    const ClassConstants _constants;
    std::optional<Int> _request_type;
};

}  // namespace detail

// The open diagnostics request: the caller gives the request type and the body.
class DiagnosticRequest : public MessageClass<DiagnosticRequest, Command, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr std::optional<DiagnosticRequestTypes> RequestType = std::nullopt;
    static constexpr std::optional<int> ParameterType = std::nullopt;
    static constexpr int MaxDataSize = 64;

    // A one-character body text gets a "0" in front.
    explicit DiagnosticRequest(std::optional<TargetType> target_type = std::nullopt,
                               const Value& target_address = None, const detail::RequestTypeValue& request_type = {},
                               const Value& request_body = None);
    // Received: decoding reads the target only.
    DiagnosticRequest(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    std::optional<Int> request_type() const { return _request_type; }
    // An integer, a DiagnosticRequestTypes member or none; another kind (members of other
    // enumerations included) raises TypeError "Type should be of types: IntEnum, long, int. Not {kind}".
    void set_request_type(const detail::RequestTypeValue& request_type);

    // As the raw request's, except that every body that cannot be sent whole (a character
    // that is no digit, a blank inside, an odd digit) raises ValueError "Request body is
    // not whole pairs of hexadecimal digits"; trailing blanks are dropped. A received
    // request given neither a type nor a body goes out as it came.
    void encode_message() override;
    // Command's text, then " request_type={type} request_body={body}"; a body that holds a
    // secret prints as "***".
    std::string str() override;

    Value request_body;

private:
    std::optional<Int> _request_type;
};

}  // namespace korrivan
