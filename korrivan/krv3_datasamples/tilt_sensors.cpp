/*
 * Converts tilt and acceleration samples between two's complement words and scaled values. It also
 * implements the shared decoder, which takes every scale, width and label from its TiltAxis entry.
 */
#include "korrivan/krv3_datasamples/tilt_sensors.hpp"

#include "korrivan/logging.hpp"

#include <cmath>

#include <fmt/format.h>

#include "korrivan/krv3_datasamples/raw_values.hpp"

namespace korrivan::krv3_datasamples {

spdlog::logger& tilt_sensors::SYSTEM_LOGGER() {
    static const std::shared_ptr<spdlog::logger> logger = module_logger("korrivan.krv3_datasamples.tilt_sensors");
    return *logger;
}

double tilt_from_raw(int64_t raw, const TiltAxis& axis) {
    // For a 16-bit axis with divisor 1000, raw 0xFFFF = 65535 reaches 2^15, becomes -1 and reads
    // as -0.001 degrees.
    const int64_t word = int64_t{1} << axis.int_size;
    if (raw >= word / 2) raw -= word;  // raw <= 2^63-1, so this cannot wrap
    return static_cast<double>(raw) / static_cast<double>(axis.divisor);
}

int64_t tilt_to_raw(double value, const TiltAxis& axis) {
    double product = value * static_cast<double>(axis.divisor);
    // This is the inverse: -0.001 × 1000 + 65536 = 65535. real_to_raw truncates toward zero, so a
    // product a hair below a whole number loses one count.
    if (value < 0) product += std::ldexp(1.0, axis.int_size);
    return detail::real_to_raw(product);
}

std::string tilt_value_text(double value, const TiltAxis& axis) {
    return fmt::format(" {}={:.{}f} {}", axis.label, value, axis.decimals, axis.unit);
}

namespace detail {

// The axis is held by reference; the tilt classes pass their TILT_AXES entries.
TiltSensor::TiltSensor(const TiltAxis& axis, const Value& node_id, std::optional<Int> event_id,
                       const Value& event_time, std::optional<Int> sample_no, std::optional<Int> sensor_type,
                       std::optional<Int> port_id, std::optional<Int> channel_id, const Value& data_sample)
    : RawDataSample(node_id, event_id, event_time, sample_no, sensor_type, port_id, channel_id, data_sample),
      _divisor(axis.divisor),
      _int_size(axis.int_size),
      _axis(axis) {}

TiltSensor::TiltSensor(const TiltAxis& axis, FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : RawDataSample(from_envelope, std::move(message)), _divisor(axis.divisor), _int_size(axis.int_size), _axis(axis) {}

void TiltSensor::encode_message() {
    // The message follows the axis: check sensors report acceleration, the rest report a tilt
    // angle.
    if (!_value) throw ValueError(_axis.force ? "Acceleration is not set" : "Tilt angle not set");
    // The raw value is stored before the base encode runs so that the new value is the one
    // encoded.
    set_raw_data_sample(Int(tilt_to_raw(*_value, _axis)));
    RawDataSample::encode_message();
}

void TiltSensor::decode_message() {
    RawDataSample::decode_message();
    // Overwrites the value that acceleration and tilt_angle refer to.
    _value = tilt_from_raw(static_cast<int64_t>(raw_data_sample()), _axis);
}

std::string TiltSensor::str() {
    std::string text = RawDataSample::str();
    text += fmt::format(" repno={} type={} port={} channel={} raw_value=0x{:06X}", field_text(sample_number),
                        field_text(sensor_type), field_text(port_id), field_text(channel_id), raw_bits());
    text += _value ? tilt_value_text(*_value, _axis) : fmt::format(" {}=NaN {}", _axis.label, _axis.unit);
    return text;
}

}  // namespace detail
}  // namespace korrivan::krv3_datasamples
