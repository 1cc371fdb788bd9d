// Decoders of the tilt sensors: the inclinometer (X, Y), the high-resolution
// inclinometer (X, Y, Z) and the inclinometer's check sensor (X, Y, Z), which reports
// acceleration. The eight differ only in the parameters of TILT_AXES.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "korrivan/krv3_events.hpp"
#include "korrivan/node_info.hpp"

namespace spdlog {
class logger;
}

namespace korrivan::krv3_datasamples {

namespace tilt_sensors {
// The module's logger, "korrivan.krv3_datasamples.tilt_sensors"; the decoders write nothing to it.
spdlog::logger& SYSTEM_LOGGER();
}  // namespace tilt_sensors

// What one tilt decoder reads: a signed word of int_size bits counting divisor per unit.
struct TiltAxis {
    SensorType sensor_type;
    std::string_view class_name;
    bool force;              // acceleration in g (check sensor), else a tilt angle in degrees
    int int_size;            // bits of the two's complement word
    int64_t divisor;         // counts per unit
    std::string_view label;  // text form: " {label}={value:.{decimals}f} {unit}"
    int decimals;
    std::string_view unit;
};

// The eight tilt decoders, in the order of the decoder list.
inline constexpr auto TILT_AXES = std::to_array<TiltAxis>({
    {SensorType::InclinometerCheckSensor_X, "InclinometerCheckSensorX", true, 16, 16384, "checkX-tilt", 3, "g-force"},
    {SensorType::InclinometerCheckSensor_Y, "InclinometerCheckSensorY", true, 16, 16384, "checkY-tilt", 3, "g-force"},
    {SensorType::InclinometerCheckSensor_Z, "InclinometerCheckSensorZ", true, 16, 16384, "checkZ-tilt", 3, "g-force"},
    {SensorType::InclinometerM_X, "InclinometerMX", false, 16, 1000, "incMX-tilt", 2, "Degs"},
    {SensorType::InclinometerM_Y, "InclinometerMY", false, 16, 1000, "incMY-tilt", 2, "Degs"},
    {SensorType::InclinometerHighRes_X, "InclinometerHighResX", false, 24, 10000, "highResX-tilt", 3, "Degs"},
    {SensorType::InclinometerHighRes_Y, "InclinometerHighResY", false, 24, 10000, "highResY-tilt", 3, "Degs"},
    {SensorType::InclinometerHighRes_Z, "InclinometerHighResZ", false, 24, 10000, "highResZ-tilt", 3, "Degs"},
});

// ---------------------------------------------------------------- conversions

// The raw value, less 2^int_size once when it is 2^(int_size-1) or more (higher bits are
// kept), divided by the divisor.
double tilt_from_raw(int64_t raw, const TiltAxis& axis);
// value × divisor, plus 2^int_size for a negative value, truncated toward zero; NaN,
// infinities and products beyond the signed 64-bit range raise KvxException.
int64_t tilt_to_raw(double value, const TiltAxis& axis);
// " {label}={value} {unit}" with the value to the axis's decimals.
std::string tilt_value_text(double value, const TiltAxis& axis);

// ---------------------------------------------------------------- decoders

namespace detail {

// What the tilt decoders share; the axis gives the word and the scale. The sample's
// sensor_type comes from the constructor or the received message, not from the axis.
class TiltSensor : public RawDataSample {
public:
    // Counts per unit and the word's width in bits.
    const int64_t _divisor;
    const int _int_size;

    // ValueError "Acceleration is not set" / "Tilt angle not set" while the value is none.
    void encode_message() override;
    void decode_message() override;
    // " repno={} type={} port={} channel={} raw_value=0x{:06X}" and the axis's value part
    // (the value shows as NaN before a received sample is decoded).
    std::string str() override;

protected:
    TiltSensor(const TiltAxis& axis, const Value& node_id, std::optional<Int> event_id, const Value& event_time,
               std::optional<Int> sample_no, std::optional<Int> sensor_type, std::optional<Int> port_id,
               std::optional<Int> channel_id, const Value& data_sample);
    TiltSensor(const TiltAxis& axis, FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    const TiltAxis& _axis;
    std::optional<double> _value;
};

// The check sensors: acceleration in g.
class ForceSensor : public TiltSensor {
public:
    // Read and assigned directly.
    std::optional<double>& acceleration = _value;

protected:
    using TiltSensor::TiltSensor;
};

// The inclinometers: a tilt angle in degrees.
class InclinometerSensor : public TiltSensor {
public:
    // Read and assigned directly.
    std::optional<double>& tilt_angle = _value;

protected:
    using TiltSensor::TiltSensor;
};

}  // namespace detail

// One tilt decoder: its class name, sensor type and scale come from TILT_AXES[Index].
#define KORRIVAN_TILT_SENSOR(Name, Base, Index)                                                                  \
    class Name : public MessageClass<Name, detail::Base, EventRequestTypes::DATA_SAMPLE> {                       \
    public:                                                                                                       \
        static_assert(TILT_AXES[Index].class_name == #Name);                                                      \
        static_assert(TILT_AXES[Index].force == std::is_same_v<detail::Base, detail::ForceSensor>);               \
        static constexpr korrivan::SensorType SensorType = TILT_AXES[Index].sensor_type;                          \
                                                                                                                  \
        explicit Name(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,                    \
                      const Value& event_time = None, std::optional<Int> sample_no = std::nullopt,                \
                      std::optional<Int> sensor_type = std::nullopt, std::optional<Int> port_id = std::nullopt,   \
                      std::optional<Int> channel_id = std::nullopt, const Value& data_sample = None)              \
            : MessageClass(TILT_AXES[Index], node_id, event_id, event_time, sample_no, sensor_type, port_id,      \
                           channel_id, data_sample) {}                                                            \
        Name(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)                                   \
            : MessageClass(TILT_AXES[Index], from_envelope, std::move(message)) {}                                \
    };

KORRIVAN_TILT_SENSOR(InclinometerCheckSensorX, ForceSensor, 0)
KORRIVAN_TILT_SENSOR(InclinometerCheckSensorY, ForceSensor, 1)
KORRIVAN_TILT_SENSOR(InclinometerCheckSensorZ, ForceSensor, 2)
KORRIVAN_TILT_SENSOR(InclinometerMX, InclinometerSensor, 3)
KORRIVAN_TILT_SENSOR(InclinometerMY, InclinometerSensor, 4)
KORRIVAN_TILT_SENSOR(InclinometerHighResX, InclinometerSensor, 5)
KORRIVAN_TILT_SENSOR(InclinometerHighResY, InclinometerSensor, 6)
KORRIVAN_TILT_SENSOR(InclinometerHighResZ, InclinometerSensor, 7)
#undef KORRIVAN_TILT_SENSOR

}  // namespace korrivan::krv3_datasamples
