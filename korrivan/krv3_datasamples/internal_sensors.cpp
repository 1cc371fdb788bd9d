#include "korrivan/krv3_datasamples/internal_sensors.hpp"

#include <fmt/format.h>

#include "korrivan/krv3_datasamples/raw_values.hpp"

namespace korrivan::krv3_datasamples {

double onboard_temperature_from_raw(int64_t raw) {
    return py_round(static_cast<double>(raw) / 100.0, 2);
}

int64_t onboard_temperature_to_raw(double temperature) {
    return detail::truncate_to_raw(temperature * 100);
}

double onboard_voltage_from_raw(int64_t raw) {
    return py_round(static_cast<double>(raw) / 1000.0, 3);
}

int64_t onboard_voltage_to_raw(double voltage) {
    return detail::truncate_to_raw(voltage * 1000);
}

int64_t severity_from_raw(int64_t raw) {
    return raw & 255;
}

std::string convert_error_data(uint64_t error_data) {
    const auto channel = static_cast<unsigned>(error_data >> 56);
    const auto reason_code = static_cast<unsigned>((error_data >> 52) & 0xF);
    const std::string_view reason = reason_code == 1 ? "snr_error" : reason_code == 2 ? "debug_enabled" : "";
    // Both quotients are exact in a double; their shortest form is their exact value.
    const double noise_freq = static_cast<double>((error_data >> 24) & 0xFFFFFF) / 1024;
    const double snr = static_cast<double>(error_data & 0xFFFFFF) / 16;
    return fmt::format(" channel={} reason={} noise_freq={} snr={}", channel, reason, py_float_str(noise_freq),
                       py_float_str(snr));
}

}  // namespace korrivan::krv3_datasamples
