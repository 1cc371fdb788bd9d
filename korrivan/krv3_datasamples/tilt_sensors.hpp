// Decoders of the tilt sensors: the inclinometer (X, Y), the high-resolution
// inclinometer (X, Y, Z) and the inclinometer's check sensor (X, Y, Z), which reports
// acceleration. The eight differ only in the parameters of TILT_AXES.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "korrivan/node_info.hpp"

namespace korrivan::krv3_datasamples {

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
inline constexpr std::array<TiltAxis, 8> TILT_AXES{{
    {SensorType::InclinometerCheckSensor_X, "InclinometerCheckSensorX", true, 16, 16384, "checkX-tilt", 3, "g-force"},
    {SensorType::InclinometerCheckSensor_Y, "InclinometerCheckSensorY", true, 16, 16384, "checkY-tilt", 3, "g-force"},
    {SensorType::InclinometerCheckSensor_Z, "InclinometerCheckSensorZ", true, 16, 16384, "checkZ-tilt", 3, "g-force"},
    {SensorType::InclinometerM_X, "InclinometerMX", false, 16, 1000, "incMX-tilt", 2, "Degs"},
    {SensorType::InclinometerM_Y, "InclinometerMY", false, 16, 1000, "incMY-tilt", 2, "Degs"},
    {SensorType::InclinometerHighRes_X, "InclinometerHighResX", false, 24, 10000, "highResX-tilt", 3, "Degs"},
    {SensorType::InclinometerHighRes_Y, "InclinometerHighResY", false, 24, 10000, "highResY-tilt", 3, "Degs"},
    {SensorType::InclinometerHighRes_Z, "InclinometerHighResZ", false, 24, 10000, "highResZ-tilt", 3, "Degs"},
}};

// ---------------------------------------------------------------- conversions

// The raw value, less 2^int_size once when it is 2^(int_size-1) or more (higher bits are
// kept), divided by the divisor.
double tilt_from_raw(int64_t raw, const TiltAxis& axis);
// value × divisor, plus 2^int_size for a negative value, truncated toward zero; NaN,
// infinities and products beyond the signed 64-bit range raise KvxException.
int64_t tilt_to_raw(double value, const TiltAxis& axis);
// " {label}={value} {unit}" with the value to the axis's decimals.
std::string tilt_value_text(double value, const TiltAxis& axis);

}  // namespace korrivan::krv3_datasamples
