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

}  // namespace korrivan
