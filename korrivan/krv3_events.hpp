// Network events: one class per event kind that a gateway or a node reports, each filling
// its own sub-message of the schema's Event. Built events encode their fields on every
// conversion; received ones (from_message) wrap the parsed envelope and read it once in
// decode_message.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "korrivan/krv3_uplink.hpp"

namespace korrivan {

// ================================================================ data samples

// Base of every sample decoder: the sample's number, sensor type, port and channel, and
// its raw 64-bit value as carried in short_data. A decoder keeps its engineering value
// beside it, turns it into raw_data_sample before calling RawDataSample::encode_message,
// and computes it from raw_data_sample after RawDataSample::decode_message.
class RawDataSample : public MessageClass<RawDataSample, Event, EventRequestTypes::DATA_SAMPLE> {
public:
    // data_sample goes to both the data_sample and the raw_data_sample properties, so it
    // must be a raw value the latter takes.
    explicit RawDataSample(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                           const Value& event_time = None, std::optional<Int> sample_no = std::nullopt,
                           std::optional<Int> sensor_type = std::nullopt, std::optional<Int> port_id = std::nullopt,
                           std::optional<Int> channel_id = std::nullopt, const Value& data_sample = None);
    RawDataSample(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // The raw value; 0 when none is stored.
    Int raw_data_sample() const { return _raw_data_sample.value_or(0); }
    // An integer or hexadecimal text (optional sign and "0x"); a real is truncated. None
    // keeps the stored value. Outside the signed 64-bit range: KvxException "Data Sample
    // cannot be greater than 64 bits"; text that does not read: ValueError; other kinds:
    // TypeError. The stored value is kept on every failure.
    void set_raw_data_sample(const Value& raw);
    void set_raw_data_sample(Int raw);
    template <class T>
        requires std::same_as<T, bool>
    void set_raw_data_sample(T) = delete;

    // The engineering value; none when unset. A decoder may keep it in a member of its own
    // and override both.
    virtual Value data_sample() const { return _data_sample; }
    // None keeps the stored value; any other value is stored unchanged.
    virtual void set_data_sample(const Value& value);

    // Writes the four sample fields (TypeError when one is unset, ValueError outside
    // 0..4294967295) and the raw value's low 64 bits, then the Event part.
    void encode_message() override;
    // Reads the Event part, the four sample fields and, when carried, short_data.
    void decode_message() override;

    std::optional<Int> sample_number;
    std::optional<Int> sensor_type;
    std::optional<Int> port_id;
    std::optional<Int> channel_id;

protected:
    // The data_sample sub-message; read without marking it present.
    const pb::EventDataSample& _sample_data() const { return _event().data_sample(); }
    pb::EventDataSample& _sample_data_mut() { return *_event_mut().mutable_data_sample(); }

    std::optional<Int> _raw_data_sample;
    Value _data_sample;
};

// A sample without a decoder of its own: its value is the raw sample.
class DataSample : public MessageClass<DataSample, RawDataSample, EventRequestTypes::DATA_SAMPLE> {
public:
    explicit DataSample(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                        const Value& event_time = None, std::optional<Int> sample_no = std::nullopt,
                        std::optional<Int> sensor_type = std::nullopt, std::optional<Int> port_id = std::nullopt,
                        std::optional<Int> channel_id = std::nullopt, const Value& data_sample = None)
        : MessageClass(node_id, event_id, event_time, sample_no, sensor_type, port_id, channel_id, data_sample) {}
    DataSample(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
        : MessageClass(from_envelope, std::move(message)) {}

    // Event part, then " sample_no={} type={} port={} channel={} value=0x{:0>16X}".
    std::string str() override;
};

// ================================================================ diagnostic responses

// What a diagnostic response class declares besides its TypeDesc: its two-member response
// enumeration (none for the generic classes) and the failure codes it accepts.
struct DiagnosticResponseTraits {
    struct ResponseType {
        std::string_view type_name;  // "DiagnosticHardReset"
        int success;                 // the SUCCESS member's value
        int failure;                 // the FAILURE member's value
    };
    std::optional<ResponseType> response_type;
    std::span<const DiagnosticFailureCodes> error_codes;
};

// The ResponseType entry of a two-member response enumeration.
template <IntEnum R>
constexpr DiagnosticResponseTraits::ResponseType response_type_of() {
    return {EnumInfo<R>::type_name, to_int(R::SUCCESS), to_int(R::FAILURE)};
}

// Base of every diagnostic response: the response type code (request code + 0x80 for a
// success, + 0xC0 for a failure), an optional body and, for a failure, a failure code that
// the class accepts. Response classes derive through DiagnosticResponseClass.
class RawDiagnosticResponse : public MessageClass<RawDiagnosticResponse, Event> {
public:
    static constexpr std::array<DiagnosticFailureCodes, 2> ErrorCodes{DiagnosticFailureCodes::INVALID_PARAMETER,
                                                                      DiagnosticFailureCodes::NOT_IMPLEMENTED};

    // response_body: none, hexadecimal text (sending side) or bytes. A failure code the
    // class does not accept raises KvxException "Unsupported error code: ...".
    explicit RawDiagnosticResponse(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                                   const Value& time = None, std::optional<int> response_type = std::nullopt,
                                   const Value& response_body = None,
                                   std::optional<DiagnosticFailureCodes> failure_code = std::nullopt);
    RawDiagnosticResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // The failure code of a failed response; none for a successful one.
    std::optional<DiagnosticFailureCodes> failure_code() const { return _failure_code; }
    // A code the class accepts makes the response a failure; none makes it a success.
    // Another code raises KvxException "Unsupported error code: {n}. Should be of type : [...]"
    // and changes nothing.
    void set_failure_code(std::optional<DiagnosticFailureCodes> failure_code);
    // By number, as the codes compare.
    void set_failure_code(Int failure_code);
    // A failure code read from a received body: FailureCodeException "Unsupported failure
    // error code: {n}" when the class does not accept it.
    void _decode_failure_code(Int failure_code);

    // The codes this object's class accepts, and its response enumeration (none for the
    // generic classes).
    std::span<const DiagnosticFailureCodes> error_codes() const { return _traits->error_codes; }
    const std::optional<DiagnosticResponseTraits::ResponseType>& response_type_info() const {
        return _traits->response_type;
    }

    // Reads the Event part, the body when carried, the response type and the success flag.
    // The failure code is left to the response class (_decode_failure_code).
    void decode_message() override;
    // Writes the response type of the success flag and the body (for a failure without
    // body, the failure code), then the Event part. The object's values are not changed.
    void encode_message() override;
    // Event part, then " SUCCESS" or " FAILURE={code name}".
    std::string str() override;

    std::optional<int> response_type;
    Value response_body;
    bool response_success = true;

protected:
    RawDiagnosticResponse(const DiagnosticResponseTraits& traits, const Value& node_id, std::optional<Int> event_id,
                          const Value& time, std::optional<int> response_type, const Value& response_body,
                          std::optional<DiagnosticFailureCodes> failure_code);
    RawDiagnosticResponse(const DiagnosticResponseTraits& traits, FromEnvelope,
                          std::shared_ptr<RawProtoBuffGatewayMessage> message);

    const pb::EventDiagnosticResponse& _diagnostic_response() const { return _event().diagnostic_response(); }
    pb::EventDiagnosticResponse& _diagnostic_response_mut() { return *_event_mut().mutable_diagnostic_response(); }

    // The type part of the Event text: the TypeDesc name, or the field's own name.
    std::string type_text() const;
    // " SUCCESS" or " FAILURE={name}".
    std::string outcome_text() const;

private:
    void init(const Value& response_body, std::optional<int> response_type,
              std::optional<DiagnosticFailureCodes> failure_code, bool created);

    const DiagnosticResponseTraits* _traits;
    std::optional<DiagnosticFailureCodes> _failure_code;
};

// A response class: its ResponseType gives its TypeDesc (the request it answers), and
// Codes are the failure codes it accepts.
//
//   class HardResetResponse
//       : public DiagnosticResponseClass<HardResetResponse, RawDiagnosticResponse, DiagnosticHardReset,
//                                        DiagnosticFailureCodes::INVALID_PARAMETER> {
//   public:
//       explicit HardResetResponse(const Value& node_id = None, std::optional<Int> event_id = {},
//                                  const Value& time = None, std::optional<DiagnosticFailureCodes> code = {})
//           : DiagnosticResponseClass(node_id, event_id, time, std::nullopt, None, code) {}
//       HardResetResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> m)
//           : DiagnosticResponseClass(from_envelope, std::move(m)) {}
//   };
//
// Base is RawDiagnosticResponse or a class derived from it that forwards its protected
// constructors (traits first).
template <class Derived, class Base, IntEnum ResponseEnum, DiagnosticFailureCodes... Codes>
class DiagnosticResponseClass : public MessageClass<Derived, Base, DiagnosticResponseOf<ResponseEnum>::request> {
    using Layer = MessageClass<Derived, Base, DiagnosticResponseOf<ResponseEnum>::request>;

public:
    using ResponseType = ResponseEnum;
    static constexpr std::array<DiagnosticFailureCodes, sizeof...(Codes)> ErrorCodes{Codes...};

protected:
    DiagnosticResponseClass(const Value& node_id, std::optional<Int> event_id, const Value& time,
                            std::optional<int> response_type, const Value& response_body,
                            std::optional<DiagnosticFailureCodes> failure_code)
        : Layer(traits, node_id, event_id, time, response_type, response_body, failure_code) {}
    DiagnosticResponseClass(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
        : Layer(traits, from_envelope, std::move(message)) {}

private:
    static constexpr DiagnosticResponseTraits traits{response_type_of<ResponseEnum>(), ErrorCodes};
};

// A response of a type the library has no class for: it accepts every failure code.
class UnknownDiagnosticResponse : public MessageClass<UnknownDiagnosticResponse, RawDiagnosticResponse> {
public:
    static constexpr std::array<DiagnosticFailureCodes, 12> ErrorCodes{
        DiagnosticFailureCodes::INVALID_PARAMETER,     DiagnosticFailureCodes::NO_VALUE_SET,
        DiagnosticFailureCodes::INCORRECT_LENGTH,      DiagnosticFailureCodes::MESSAGE_TOO_SHORT,
        DiagnosticFailureCodes::INVALID_ADDRESS,       DiagnosticFailureCodes::DOWNLOAD_NOT_ACTIVE,
        DiagnosticFailureCodes::CHUNK_ID_OUT_OF_RANGE, DiagnosticFailureCodes::CHUNKS_MISSING,
        DiagnosticFailureCodes::IMAGE_CORRUPT,         DiagnosticFailureCodes::SYSTEM_BUSY,
        DiagnosticFailureCodes::NOT_IMPLEMENTED,       DiagnosticFailureCodes::NO_FAILURE};

    explicit UnknownDiagnosticResponse(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                                       const Value& time = None, std::optional<int> response_type = std::nullopt,
                                       const Value& response_body = None,
                                       std::optional<DiagnosticFailureCodes> failure_code = std::nullopt);
    UnknownDiagnosticResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // Event part, then " type={schema name} body={hex or None}" for a success, or
    // " FAILURE={code name}".
    std::string str() override;

private:
    static const DiagnosticResponseTraits traits;
};

namespace krv3_events {

// A generic response for requests whose body needs no reading of its own.
class DiagnosticResponse : public MessageClass<DiagnosticResponse, RawDiagnosticResponse> {
public:
    explicit DiagnosticResponse(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                                const Value& time = None, std::optional<int> response_type = std::nullopt,
                                const Value& response_body = None,
                                std::optional<DiagnosticFailureCodes> failure_code = std::nullopt)
        : MessageClass(node_id, event_id, time, response_type, response_body, failure_code) {}
    DiagnosticResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
        : MessageClass(from_envelope, std::move(message)) {}
};

}  // namespace krv3_events

}  // namespace korrivan
