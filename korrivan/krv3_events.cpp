#include "korrivan/krv3_events.hpp"

#include <cmath>

namespace korrivan {

namespace {

constexpr Int kInt64Min = std::numeric_limits<int64_t>::min();
constexpr Int kInt64Max = std::numeric_limits<int64_t>::max();

// An optional value as the text forms print it: the value, or None.
template <class T>
std::string opt_text(const std::optional<T>& v) {
    return v ? fmt::format("{}", *v) : std::string("None");
}

// A required schema field's value: TypeError when unset, ValueError outside the field's range.
template <class T>
T required_field(const std::optional<Int>& v) {
    if (!v) throw TypeError("int() argument must be a string, a bytes-like object or a real number, not 'NoneType'");
    return narrow_to<T>(*v);
}

[[noreturn]] void sample_out_of_range() {
    throw KvxException("Data Sample cannot be greater than 64 bits");
}

}  // namespace

// ================================================================ RawDataSample

RawDataSample::RawDataSample(const Value& node_id, std::optional<Int> event_id, const Value& event_time,
                             std::optional<Int> sample_no, std::optional<Int> sensor_type, std::optional<Int> port_id,
                             std::optional<Int> channel_id, const Value& data_sample)
    : MessageClass(node_id, event_id, event_time),
      sample_number(sample_no),
      sensor_type(sensor_type),
      port_id(port_id),
      channel_id(channel_id) {
    _sample_data_mut();  // a data sample event even before any field is set
    RawDataSample::set_data_sample(data_sample);
    set_raw_data_sample(data_sample);
}

RawDataSample::RawDataSample(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void RawDataSample::set_raw_data_sample(Int raw) {
    if (raw < kInt64Min || raw > kInt64Max) sample_out_of_range();
    _raw_data_sample = raw;
}

void RawDataSample::set_raw_data_sample(const Value& raw) {
    if (raw.is_none()) return;
    if (const auto* i = raw.get_if<Int>()) return set_raw_data_sample(*i);
    if (const auto* text = raw.get_if<std::string>()) {
        Int value = 0;
        try {
            value = int_from_text(*text, 16);
        } catch (const OverflowError&) {
            sample_out_of_range();  // more digits than any 64-bit value
        }
        return set_raw_data_sample(value);
    }
    if (const auto* real = raw.get_if<double>()) {
        // NaN and the infinities fail the range test like any other value outside it.
        if (!(*real >= -0x1p63 && *real < 0x1p63)) sample_out_of_range();
        return set_raw_data_sample(py_int(*real));
    }
    throw TypeError(fmt::format("Data sample must be an integer or hexadecimal text, not {}", kind_name(raw)));
}

void RawDataSample::set_data_sample(const Value& value) {
    if (!value.is_none()) _data_sample = value;
}

void RawDataSample::encode_message() {
    // Every value is checked before anything is written.
    const uint32_t number = required_field<uint32_t>(sample_number);
    const uint32_t type = required_field<uint32_t>(sensor_type);
    const uint32_t port = required_field<uint32_t>(port_id);
    const uint32_t channel = required_field<uint32_t>(channel_id);
    pb::EventDataSample& raw = _sample_data_mut();
    raw.set_sample_number(number);
    raw.set_sensor_type(type);
    raw.set_port_id(port);
    raw.set_channel_id(channel);
    raw.set_short_data(static_cast<uint64_t>(static_cast<int64_t>(raw_data_sample())));  // two's complement
    Event::encode_message();
}

void RawDataSample::decode_message() {
    Event::decode_message();
    const pb::EventDataSample& raw = _sample_data();
    sample_number = Int(raw.sample_number());
    sensor_type = Int(raw.sensor_type());
    port_id = Int(raw.port_id());
    channel_id = Int(raw.channel_id());
    if (raw.has_short_data()) set_raw_data_sample(Int(raw.short_data()));
}

// ================================================================ DataSample

std::string DataSample::str() {
    std::string text = Event::str();
    text += fmt::format(" sample_no={} type={} port={} channel={} value=0x{:0>16X}", opt_text(sample_number),
                        opt_text(sensor_type), opt_text(port_id), opt_text(channel_id), raw_data_sample());
    return text;
}

// ================================================================ diagnostic responses

namespace {

// Hexadecimal digit pairs, either case, to bytes; ValueError for an odd count or another character.
Bytes bytes_from_hex(std::string_view text) {
    auto digit = [&](std::size_t i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw ValueError(fmt::format("non-hexadecimal number found in fromhex() arg at position {}", i));
    };
    Bytes out;
    out.reserve(text.size() / 2);
    std::size_t i = 0;
    for (; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(digit(i) << 4 | digit(i + 1)));
    if (i < text.size()) {
        digit(i);  // a bad last character is named as such
        throw ValueError(fmt::format("non-hexadecimal number found in fromhex() arg at position {}", i));
    }
    return out;
}

// A failure code as the default body: its value in big-endian bytes, at least one.
Bytes failure_code_body(DiagnosticFailureCodes code) {
    const int value = to_int(code);
    if (value > 0xFF) return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
    return {static_cast<uint8_t>(value)};
}

// The schema's name of a response type code, or the number when the schema has none.
std::string schema_response_type_name(int value) {
    if (!pb::EventDiagnosticResponse_Type_IsValid(value)) return fmt::format("{}", value);
    return pb::EventDiagnosticResponse_Type_Name(static_cast<pb::EventDiagnosticResponse_Type>(value));
}

std::string lower_text(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

const DiagnosticResponseTraits kRawResponseTraits{std::nullopt, RawDiagnosticResponse::ErrorCodes};

}  // namespace

const DiagnosticResponseTraits UnknownDiagnosticResponse::traits{std::nullopt, UnknownDiagnosticResponse::ErrorCodes};

RawDiagnosticResponse::RawDiagnosticResponse(const Value& node_id, std::optional<Int> event_id, const Value& time,
                                             std::optional<int> response_type, const Value& response_body,
                                             std::optional<DiagnosticFailureCodes> failure_code)
    : RawDiagnosticResponse(kRawResponseTraits, node_id, event_id, time, response_type, response_body, failure_code) {}

RawDiagnosticResponse::RawDiagnosticResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : RawDiagnosticResponse(kRawResponseTraits, from_envelope, std::move(message)) {}

RawDiagnosticResponse::RawDiagnosticResponse(const DiagnosticResponseTraits& traits, const Value& node_id,
                                             std::optional<Int> event_id, const Value& time,
                                             std::optional<int> response_type, const Value& response_body,
                                             std::optional<DiagnosticFailureCodes> failure_code)
    : MessageClass(node_id, event_id, time), _traits(&traits) {
    init(response_body, response_type, failure_code, true);
}

RawDiagnosticResponse::RawDiagnosticResponse(const DiagnosticResponseTraits& traits, FromEnvelope,
                                             std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)), _traits(&traits) {
    init(None, std::nullopt, std::nullopt, false);
}

void RawDiagnosticResponse::init(const Value& response_body, std::optional<int> response_type,
                                 std::optional<DiagnosticFailureCodes> failure_code, bool created) {
    if (created) _diagnostic_response_mut();  // a diagnostic response even before any field is set
    this->response_type = response_type;
    this->response_body = response_body;
    set_failure_code(failure_code);
}

void RawDiagnosticResponse::set_failure_code(std::optional<DiagnosticFailureCodes> failure_code) {
    if (!failure_code) {
        _failure_code = std::nullopt;
        response_success = true;
        return;
    }
    set_failure_code(Int(to_int(*failure_code)));
}

void RawDiagnosticResponse::set_failure_code(Int failure_code) {
    for (DiagnosticFailureCodes code : error_codes()) {
        if (to_int(code) == failure_code) {
            _failure_code = code;
            response_success = false;
            return;
        }
    }
    throw KvxException(fmt::format("Unsupported error code: {}. Should be of type : {}", failure_code,
                                   members_repr(error_codes())));
}

void RawDiagnosticResponse::_decode_failure_code(Int failure_code) {
    for (DiagnosticFailureCodes code : error_codes())
        if (to_int(code) == failure_code) return set_failure_code(code);
    throw FailureCodeException(fmt::format("Unsupported failure error code: {}", failure_code));
}

void RawDiagnosticResponse::decode_message() {
    Event::decode_message();
    const pb::EventDiagnosticResponse& raw = _diagnostic_response();
    if (raw.has_response_body()) response_body = Bytes(raw.response_body().begin(), raw.response_body().end());
    const int type = raw.response_type();
    response_type = type;
    if (const auto& info = response_type_info()) {
        if (type == info->failure) response_success = false;
        else if (type == info->success) response_success = true;
        else throw ValueError(fmt::format("{} is not a valid {}", type, info->type_name));
    } else {
        response_success = !schema_response_type_name(type).ends_with("_FAILURE");
    }
}

void RawDiagnosticResponse::encode_message() {
    const auto& info = response_type_info();
    if (!info) throw TypeError(fmt::format("{} has no ResponseType to encode", class_name()));
    // The body is worked out before anything is written; a failure's default body is not kept.
    std::optional<Bytes> body;
    if (const auto* text = response_body.get_if<std::string>()) body = bytes_from_hex(*text);
    else if (const auto* given = response_body.get_if<Bytes>()) body = *given;
    else if (!response_body.is_none())
        throw TypeError(fmt::format("Response body must be hexadecimal text or bytes, not {}", kind_name(response_body)));
    if (!response_success && !body) {
        if (!_failure_code) throw ValueError("A failed response needs its failure code");
        body = failure_code_body(*_failure_code);
    }
    response_type = response_success ? info->success : info->failure;
    pb::EventDiagnosticResponse& raw = _diagnostic_response_mut();
    raw.set_response_type(static_cast<pb::EventDiagnosticResponse_Type>(*response_type));
    if (body) raw.set_response_body(body->data(), body->size());
    else raw.clear_response_body();  // nothing left over from an earlier encoding
    Event::encode_message();
}

std::string RawDiagnosticResponse::type_text() const {
    const auto desc = type_desc();
    return desc ? lower_text(desc->name) : std::string("diagnostic_response");
}

std::string RawDiagnosticResponse::outcome_text() const {
    if (response_success) return " SUCCESS";
    return fmt::format(" FAILURE={}", _failure_code ? name(*_failure_code) : std::string_view("None"));
}

std::string RawDiagnosticResponse::str() {
    if (_created_msg) encode_message();
    return event_text(type_text()) + outcome_text();
}

UnknownDiagnosticResponse::UnknownDiagnosticResponse(const Value& node_id, std::optional<Int> event_id,
                                                     const Value& time, std::optional<int> response_type,
                                                     const Value& response_body,
                                                     std::optional<DiagnosticFailureCodes> failure_code)
    : MessageClass(traits, node_id, event_id, time, response_type, response_body, failure_code) {}

UnknownDiagnosticResponse::UnknownDiagnosticResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(traits, from_envelope, std::move(message)) {}

std::string UnknownDiagnosticResponse::str() {
    if (_created_msg) encode_message();
    std::string text = event_text(type_text());
    if (!response_success) return text + outcome_text();
    text += fmt::format(" type={}", response_type ? schema_response_type_name(*response_type) : std::string("None"));
    if (const auto* body = response_body.get_if<Bytes>()) text += " body=" + hex_bytes(*body);
    else if (const auto* hex = response_body.get_if<std::string>()) text += " body=" + lower_text(*hex);
    else text += " body=None";
    return text;
}

}  // namespace korrivan
