// Decoders of a vibrating-wire input: the wire's resonant frequency, carried as a
// Q-format count, and the gauge thermistor's temperature (Steinhart-Hart).
#pragma once

#include <cstdint>
#include <optional>

#include "korrivan/pytypes.hpp"

namespace korrivan::krv3_datasamples {

// ---------------------------------------------------------------- conversions

// The Q number (the raw value's first two hexadecimal digits, bits 31..24 below 2^32)
// and the Q-format count (the rest).
struct QFrequency {
    int64_t q_number;
    int64_t q_frequency;
};
QFrequency vw_split_raw(int64_t raw);
// count / 2^q_number, unrounded.
double vw_frequency_from_count(Int q_frequency, int64_t q_number);
// frequency × 2^q_number rounded to the nearest integer, ties to even (NaN raises
// ValueError, an infinite product OverflowError).
Int vw_count_from_frequency(double frequency, int64_t q_number);
// q_number × 2^24 + q_frequency. A Q number outside 1..255 or a count outside
// 0..0xFFFFFF has no place in the layout and raises ValueError.
int64_t vw_frequency_to_raw(int64_t q_number, Int q_frequency);

// The temperature of a thermistor count (3000 ohm bias, 3.0 V reference, full scale
// 65536), rounded to 2 places; none when the conversion divides by zero (a count of 0).
// A count that gives no positive resistance (65536 or more, or below 0) raises
// ValueError "math domain error".
std::optional<double> vw_temperature_from_raw(int64_t raw);
// The count whose temperature is `temperature` (degrees Celsius), by Cardano's formula,
// rounded to the nearest integer.
int64_t vw_temperature_to_raw(double temperature);

}  // namespace korrivan::krv3_datasamples
