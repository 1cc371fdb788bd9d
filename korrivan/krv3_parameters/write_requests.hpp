// Write-parameter requests: diagnostics requests of type WRITE_PARAMETER whose body is the
// parameter id followed by the value in that parameter's layout. Each value is checked by
// its setter, at construction and on every later assignment; the body is built when the
// request is encoded. The text form is the command's alone: values never show in it, and
// the one-line form of the keyed requests masks their body. A received request reads none
// of its values: encoded again before one is assigned, it goes out as it came.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <string_view>

#include "korrivan/krv3_commands.hpp"
#include "korrivan/krv3_parameters/common.hpp"

namespace korrivan::krv3_parameters {

// Base of every write request. Built directly it sends the hexadecimal body text given
// (blanks removed), parameter id first; the request type argument is ignored.
class WriteDiagnosticRequest
    : public MessageClass<WriteDiagnosticRequest, korrivan::detail::RawDiagnosticRequest,
                          CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr DiagnosticRequestTypes RequestType = DiagnosticRequestTypes::WRITE_PARAMETER;

    explicit WriteDiagnosticRequest(std::optional<TargetType> target_type = std::nullopt,
                                    const Value& target_address = None,
                                    const korrivan::detail::RequestTypeValue& request_type = {},
                                    const Value& request_body = None);
    WriteDiagnosticRequest(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

protected:
    // A write class: its parameter id (when fixed) becomes the body until it is encoded.
    WriteDiagnosticRequest(std::optional<int> parameter_type, std::optional<TargetType> target_type,
                           const Value& target_address);
    WriteDiagnosticRequest(std::optional<int> parameter_type, FromEnvelope,
                           std::shared_ptr<RawProtoBuffHostMessage> message);
};

// The gateway's GPRS host port: body 32, the port as five decimal characters, 00.
class WriteGPRSHostPort : public MessageClass<WriteGPRSHostPort, WriteDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr GatewayParameterTypes ParameterType = GatewayParameterTypes::GPRS_HOST_PORT;

    explicit WriteGPRSHostPort(std::optional<TargetType> target_type = std::nullopt,
                               const Value& target_address = None, const Value& port_number = None);
    // Received: no value until one is assigned.
    WriteGPRSHostPort(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    std::optional<Int> port_number() const { return _port_number; }
    // An integer 1..65535, else KvxException "param_val needs to an integer between 1-65535";
    // none keeps the stored port.
    void set_port_number(const Value& port_number);

    // ParameterException "Parameter value not set" without a port.
    void encode_message() override;

    // The values encoding reads; decoding reads none of them.
    auto _values() const { return std::tie(_port_number); }

private:
    std::optional<Int> _port_number;
};

// A node's network id slot (0 to 7) and its 16-bit network key: body 0x10 + slot, the key
// most significant byte first. A gateway has slot 0 only. The key is a secret.
class WriteNetworkID : public MessageClass<WriteNetworkID, WriteDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    // KvxException "Cannot set gateway Network ID's greater than 0" for a gateway and a
    // slot above 0, before anything else is checked.
    WriteNetworkID(std::optional<TargetType> target_type, const Value& target_address, const Value& network_no,
                   const Value& network_key);
    // Received: no value until one is assigned.
    WriteNetworkID(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    // The slot's parameter id: slot 3 reads back as NETWORK_ID_3.
    std::optional<NodeParameterTypes> network_no() const { return _network_no; }
    // A plain integer 0..7, else KvxException "Network number needs to be between 0 and 7".
    void set_network_no(const Value& network_no);
    template <IntEnum E>
    void set_network_no(E) = delete;  // a table member is no slot number

    std::optional<Int> network_key() const { return _network_key; }
    // Hexadecimal text or an integer 0..0xFFFF. KvxException "Network key need to be either
    // a hex string or number" for another kind, "Network Key needs to be between 0x0 and
    // 0xFFFF" outside the range; ValueError for text that is not hexadecimal. No error
    // text shows the key.
    void set_network_key(const Value& network_key);

    // ParameterException "Parameter value not set" when a value is missing.
    void encode_message() override;

    // The values encoding reads; decoding reads none of them.
    auto _values() const { return std::tie(_network_no, _network_key); }

private:
    std::optional<NodeParameterTypes> _network_no;
    std::optional<Int> _network_key;
};

// A node's search, join and blacklist periods in seconds: body 18, each period as 16 bits,
// most significant byte first.
class WriteNetworkConnectionPeriod : public MessageClass<WriteNetworkConnectionPeriod, WriteDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr NodeParameterTypes ParameterType = NodeParameterTypes::NETWORK_CONNECTION_PERIODS;

    WriteNetworkConnectionPeriod(std::optional<TargetType> target_type, const Value& target_address,
                                 const Value& search_period, const Value& join_period, const Value& blacklist_period);
    // Received: no value until one is assigned.
    WriteNetworkConnectionPeriod(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    std::optional<Int> search_period() const { return _search_peroid; }
    std::optional<Int> join_period() const { return _join_period; }
    std::optional<Int> blacklist_period() const { return _blacklist_period; }
    // Hexadecimal text ("60" is 96) or an integer, 0..0xFFFF. TypeError "Should be of type:
    // hex string or number not {kind}" for another kind; ValueError "{name} needs to be
    // between 0x0 and 0xFFFF" for a period the 16-bit field cannot hold.
    void set_search_period(const Value& period);
    void set_join_period(const Value& period);
    void set_blacklist_period(const Value& period);

    // ParameterException "Parameter value not set" when a value is missing.
    void encode_message() override;

    // The values encoding reads; decoding reads none of them.
    auto _values() const { return std::tie(_search_peroid, _join_period, _blacklist_period); }

private:
    std::optional<Int> _search_peroid;
    std::optional<Int> _blacklist_period;
    std::optional<Int> _join_period;
};

// The network join key: body 21 and the key's digit pairs in the order written (an odd
// last digit is not sent). The key is a secret.
class WriteJoinKey : public MessageClass<WriteJoinKey, WriteDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr NodeParameterTypes ParameterType = NodeParameterTypes::JOIN_KEY;

    explicit WriteJoinKey(std::optional<TargetType> target_type = std::nullopt, const Value& target_address = None,
                          const Value& join_key = None);
    // Received: no value until one is assigned.
    WriteJoinKey(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    const std::optional<std::string>& join_key() const { return _join_key; }
    // 1 to 32 hexadecimal digits, kept as given. KvxException "Invalid Join Key size" above
    // 32 characters, then "Invalid Join Key format"; none keeps the stored key.
    void set_join_key(const Value& join_key);

    // ParameterException "Parameter value not set" without a key.
    void encode_message() override;

    // The values encoding reads; decoding reads none of them.
    auto _values() const { return std::tie(_join_key); }

private:
    std::optional<std::string> _join_key;
};

// A device's MAC address: body 20 and the eight address bytes, most significant first.
class WriteMACAddress : public MessageClass<WriteMACAddress, WriteDiagnosticRequest, CommandRequestType::DIAGNOSTIC_REQUEST> {
public:
    static constexpr NodeParameterTypes ParameterType = NodeParameterTypes::MAC_ADDRESS;

    // ValueError "Write MAC address target type can only be gateway or unicast" for any other
    // target type (none included), before anything else is checked.
    explicit WriteMACAddress(std::optional<TargetType> target_type = std::nullopt, const Value& target_address = None,
                             const Value& mac_address = None);
    // Received: no value until one is assigned.
    WriteMACAddress(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message);

    // 16 upper-case hexadecimal digits, or none.
    std::optional<std::string> mac_address() const;
    // MAC text (KorrivanNodeIdException when it is not one) or an integer below 2^64 (a
    // negative one is sent as its 64-bit two's complement); another value raises
    // KvxException "MAC address is invalid". None keeps the stored address.
    void set_mac_address(const Value& mac_address);

    // ParameterException "MAC address parameter has not been set" without an address.
    void encode_message() override;

    // The values encoding reads; decoding reads none of them.
    auto _values() const { return std::tie(_mac_address); }

private:
    std::optional<Int> _mac_address;
};

}  // namespace korrivan::krv3_parameters
