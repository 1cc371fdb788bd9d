#include "korrivan/krv3_datasamples/vw_sensors.hpp"

#include <algorithm>
#include <cmath>

#include "korrivan/krv3_datasamples/raw_values.hpp"

namespace korrivan::krv3_datasamples {

namespace {

// Steinhart-Hart coefficients of the gauge's thermistor.
constexpr double SH_A = 0.0014051;
constexpr double SH_B = 0.0002369;
constexpr double SH_C = 1.019e-07;
constexpr double SH_B_OVER_C = 2324.828263002944;
constexpr double KELVIN = 273.15;

constexpr double THERMISTOR_RES = 65536;  // full scale of the count
constexpr double THERMISTOR_BIAS = 3000.0;
constexpr double THERMISTOR_REF = 3.0;

// 2^q as a double; exponents far beyond the double range give 0 or infinity alike.
double power_of_two(int64_t q) {
    return std::ldexp(1.0, static_cast<int>(std::clamp<int64_t>(q, -4000, 4000)));
}

}  // namespace

QFrequency vw_split_raw(int64_t raw) {
    const auto [head, tail] = detail::split_after_two_hex_digits(raw);
    return {head, tail};
}

double vw_frequency_from_count(Int q_frequency, int64_t q_number) {
    return static_cast<double>(q_frequency) / power_of_two(q_number);
}

Int vw_count_from_frequency(double frequency, int64_t q_number) {
    return py_round(frequency * power_of_two(q_number));
}

int64_t vw_frequency_to_raw(int64_t q_number, Int q_frequency) {
    if (q_number < 1 || q_number > 0xFF) throw ValueError("q_number must be between 1 and 255");
    if (q_frequency < 0 || q_frequency > 0xFFFFFF) throw ValueError("q_frequency must be between 0 and 0xFFFFFF");
    return (q_number << 24) + static_cast<int64_t>(q_frequency);
}

std::optional<double> vw_temperature_from_raw(int64_t raw) {
    const double v_out = (THERMISTOR_REF / THERMISTOR_RES) * static_cast<double>(raw);
    if (v_out == 0) return std::nullopt;
    const double res_out = THERMISTOR_BIAS * (THERMISTOR_REF / v_out - 1);
    if (!(res_out > 0)) throw ValueError("math domain error");
    const double lnr = std::log(res_out);
    const double denom = SH_A + SH_B * lnr + SH_C * std::pow(lnr, 3);
    if (denom == 0) return std::nullopt;
    return py_round(1 / denom - KELVIN, 2);
}

int64_t vw_temperature_to_raw(double temperature) {
    const double t = temperature + KELVIN;
    if (t == 0) throw ZeroDivisionError("float division by zero");
    const double x = (SH_A - 1 / t) / SH_C;
    const double y = SH_B_OVER_C;
    const double a1 = -x / 2.0;
    const double a2 = std::pow(x, 2) / 4.0;
    const double a3 = std::pow(y, 3) / 27.0;
    const double b1 = std::pow(a2 + a3, 0.5);
    const double alpha = std::pow(a1 + b1, 0.3333333333333333);
    const double beta = std::pow(std::fabs(a1 - b1), 0.3333333333333333);
    const double r = std::exp(alpha - beta);
    const double v_out = THERMISTOR_REF / (r / THERMISTOR_BIAS + 1);
    const double count = THERMISTOR_RES * v_out / THERMISTOR_REF;
    if (std::isnan(count)) throw ValueError("cannot convert float NaN to integer");
    return static_cast<int64_t>(py_round(count));  // v_out lies in [0, 3]: the count in [0, 65536]
}

}  // namespace korrivan::krv3_datasamples
