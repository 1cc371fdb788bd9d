#include "korrivan/krv3_datasamples/crack_sensors.hpp"

#include "korrivan/krv3_datasamples/raw_values.hpp"
#include "korrivan/pytypes.hpp"

namespace korrivan::krv3_datasamples {

double crack_displacement_from_raw(int64_t raw, double multiplier) {
    return py_round(multiplier * (static_cast<double>(raw) / 65535.0), 3);
}

int64_t crack_displacement_to_raw(double displacement, double multiplier) {
    return detail::truncate_to_raw(displacement / multiplier * 65535.0);
}

}  // namespace korrivan::krv3_datasamples
