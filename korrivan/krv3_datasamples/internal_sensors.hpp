// Decoders of the node's own measurements: on-board temperature and battery voltage,
// the reference severity and the error channel.
#pragma once

#include <cstdint>
#include <string>

#include "korrivan/pytypes.hpp"

namespace korrivan::krv3_datasamples {

// ---------------------------------------------------------------- conversions

// Hundredths of a degree Celsius to degrees, rounded to 2 places.
double onboard_temperature_from_raw(int64_t raw);
// Degrees to hundredths, truncated toward zero (0.29 gives 28).
int64_t onboard_temperature_to_raw(double temperature);
// Millivolts to volts, rounded to 3 places.
double onboard_voltage_from_raw(int64_t raw);
// Volts to millivolts, truncated toward zero (1.005 gives 1004).
int64_t onboard_voltage_to_raw(double voltage);
// The severity in percent: the low 8 bits of the raw value.
int64_t severity_from_raw(int64_t raw);

// " channel={} reason={} noise_freq={} snr={}" of an error word: the channel in bits
// 63..56, the reason code in bits 55..52 (1 snr_error, 2 debug_enabled), the noise
// frequency in bits 47..24 (10 fraction bits) and the signal-to-noise ratio in bits 23..0
// (4 fraction bits).
std::string convert_error_data(uint64_t error_data);

}  // namespace korrivan::krv3_datasamples
