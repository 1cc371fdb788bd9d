/*
 * Decodes the displacement sensor that counts tenths of a millimetre. Decoding converts the raw
 * count into millimetres held in data_sample, and str prints that value to 3 decimals.
 */
#include "korrivan/krv3_datasamples/displacement_sensors.hpp"

#include "korrivan/logging.hpp"

#include <fmt/format.h>

#include "korrivan/krv3_datasamples/raw_values.hpp"

namespace korrivan::krv3_datasamples {

spdlog::logger& displacement_sensors::SYSTEM_LOGGER() {
    static const std::shared_ptr<spdlog::logger> logger = module_logger("korrivan.krv3_datasamples.displacement_sensors");
    return *logger;
}

void Displacement_0mm1::decode_message() {
    RawDataSample::decode_message();
    // Runs after the base decoding, whose raw value it converts: raw 1234 gives 123.4 mm,
    // unrounded.
    set_data_sample(Value(displacement_0mm1_from_raw(static_cast<int64_t>(raw_data_sample()))));
}

std::string Displacement_0mm1::str() {
    std::string text = RawDataSample::str();
    // Read before formatting, so a missing value raises before any text is returned.
    const double displacement = detail::real_value(data_sample(), "displacement");
    text += fmt::format(" repno={} type={} port={} channel={} displacement={:.3f}mm", detail::field_text(sample_number),
                        detail::field_text(sensor_type), detail::field_text(port_id), detail::field_text(channel_id),
                        displacement);
    return text;
}

}  // namespace korrivan::krv3_datasamples
