#include "korrivan/krv3_datasamples/tilt_sensors.hpp"

#include <cmath>

#include <fmt/format.h>

#include "korrivan/krv3_datasamples/raw_values.hpp"

namespace korrivan::krv3_datasamples {

double tilt_from_raw(int64_t raw, const TiltAxis& axis) {
    const int64_t word = int64_t{1} << axis.int_size;
    if (raw >= word / 2) raw -= word;  // raw <= 2^63-1, so this cannot wrap
    return static_cast<double>(raw) / static_cast<double>(axis.divisor);
}

int64_t tilt_to_raw(double value, const TiltAxis& axis) {
    double product = value * static_cast<double>(axis.divisor);
    if (value < 0) product += std::ldexp(1.0, axis.int_size);
    return detail::real_to_raw(product);
}

std::string tilt_value_text(double value, const TiltAxis& axis) {
    return fmt::format(" {}={:.{}f} {}", axis.label, value, axis.decimals, axis.unit);
}

}  // namespace korrivan::krv3_datasamples
