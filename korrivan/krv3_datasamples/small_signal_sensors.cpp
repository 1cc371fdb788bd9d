#include "korrivan/krv3_datasamples/small_signal_sensors.hpp"

#include <cmath>

#include "korrivan/krv3_datasamples/raw_values.hpp"
#include "korrivan/pytypes.hpp"

namespace korrivan::krv3_datasamples {

namespace {
constexpr int ADC_RES = 24;
constexpr int64_t NO_BITS = int64_t{1} << ADC_RES;
constexpr double RTD_R_REF = 1650.0;
constexpr int64_t RTD_BITS = int64_t{1} << 23;
}  // namespace

GainAndCount split_gain_and_count(int64_t raw) {
    const auto [head, tail] = detail::split_after_two_hex_digits(raw);
    int64_t count = tail;
    if (count >= NO_BITS / 2) count -= NO_BITS;
    return {head == 0 ? 1 : head, count};
}

BridgeReading mv_per_volt_from_raw(int64_t raw) {
    const auto [gain, count] = split_gain_and_count(raw);
    const double ratio = static_cast<double>(count) * 2 * 1000 / static_cast<double>(gain * NO_BITS);
    return {gain, py_round(ratio, 4)};
}

int64_t mv_per_volt_to_raw(double mv_per_volt, int64_t pga_gain) {
    if (pga_gain < 1 || pga_gain > 255) throw ValueError("pga_gain must be between 1 and 255");
    const double count = mv_per_volt * static_cast<double>(pga_gain) * static_cast<double>(NO_BITS) / 2000;
    // Checked as a real first: NaN and anything that cannot round into 24 signed bits.
    if (!(count > -0x1p23 - 0.5 && count < 0x1p23 - 0.5))
        throw ValueError("mv_per_volt does not fit the converter's range at this pga_gain");
    auto whole = static_cast<int64_t>(py_round(count));
    if (whole < 0) whole += NO_BITS;
    return pga_gain * NO_BITS + whole;
}

RtdReading rtd_from_raw(int64_t raw) {
    const auto [gain, count] = split_gain_and_count(raw);
    const double resistance = static_cast<double>(count) / static_cast<double>(gain) * 2.0 * RTD_R_REF /
                              (1.0 * static_cast<double>(RTD_BITS));
    const double temperature = 0.0012 * std::pow(resistance, 2) + 2.3026 * resistance - 242.9;
    return {count, resistance, temperature};
}

}  // namespace korrivan::krv3_datasamples
