// Decoders of the two small-signal inputs: a bridge read in millivolts per volt and an
// RTD read as a resistance and a temperature. Both report a 24-bit converter count behind
// a gain stage: the gain in the raw value's first two hexadecimal digits, the signed
// count in the six after them.
#pragma once

#include <cstdint>

namespace korrivan::krv3_datasamples {

// ---------------------------------------------------------------- conversions

// The gain (0 read as 1) and the 24-bit two's complement count of a raw value.
struct GainAndCount {
    int64_t gain;
    int64_t count;
};
GainAndCount split_gain_and_count(int64_t raw);

struct BridgeReading {
    int64_t pga_gain;
    double mv_per_volt;  // rounded to 4 places
};
// (2 × count × 1000) / (gain × 2^24), rounded to 4 places.
BridgeReading mv_per_volt_from_raw(int64_t raw);
// gain × 2^24 + count, the count mv_per_volt × gain × 2^24 / 2000 rounded to the nearest
// whole number and taken modulo 2^24 when negative. A gain outside 1..255 or a ratio
// whose count does not fit 24 signed bits (NaN included) raises ValueError.
int64_t mv_per_volt_to_raw(double mv_per_volt, int64_t pga_gain);

struct RtdReading {
    int64_t adc_count;
    double resistance;   // ohms
    double temperature;  // degrees Celsius
};
// R = count / gain × 2 × 1650 / 2^23; T = 0.0012 R² + 2.3026 R − 242.9. Neither is rounded.
RtdReading rtd_from_raw(int64_t raw);

}  // namespace korrivan::krv3_datasamples
