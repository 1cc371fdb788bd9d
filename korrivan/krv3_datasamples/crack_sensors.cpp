/*
 * Converts crack sensor displacements between millimetres and raw counts, and implements the
 * encode, decode and text steps the four crack models share. Each model's multiplier is copied
 * from its CRACK_MODELS row at construction and scales both conversions. Encoding turns the held
 * displacement into the raw value. Decoding turns the raw value back into a displacement rounded
 * to 3 places.
 */
#include "korrivan/krv3_datasamples/crack_sensors.hpp"

#include "korrivan/logging.hpp"

#include <fmt/format.h>

#include "korrivan/krv3_datasamples/raw_values.hpp"
#include "korrivan/pytypes.hpp"

namespace korrivan::krv3_datasamples {

// Built once, on the first call; later calls return the same logger.
spdlog::logger& crack_sensors::SYSTEM_LOGGER() {
    static const std::shared_ptr<spdlog::logger> logger = module_logger("korrivan.krv3_datasamples.crack_sensors");
    return *logger;
}

double crack_displacement_from_raw(int64_t raw, double multiplier) {
    // With multiplier 25, raw 32767 gives 25 × 0.4999924 = 12.4998, which rounds to 12.5.
    return py_round(multiplier * (static_cast<double>(raw) / 65535.0), 3);
}

int64_t crack_displacement_to_raw(double displacement, double multiplier) {
    // Displacement 12.5 with multiplier 25 gives 0.5 × 65535 = 32767.5, which truncates to 32767.
    return detail::truncate_to_raw(displacement / multiplier * 65535.0);
}

namespace detail {

CrackSensor::CrackSensor(const CrackModel& model, const Value& source_address, std::optional<Int> event_id,
                         const Value& event_time, std::optional<Int> sample_no, std::optional<Int> port_id,
                         std::optional<Int> channel_id, std::optional<double> displacement)
    : RawDataSample(source_address, event_id, event_time, sample_no, to_int(model.sensor_type), port_id, channel_id),
      multiplier(model.multiplier) {
    // A displacement of none leaves the value unset, so encode_message and str raise TypeError
    // until one is given.
    set_displacement(displacement);
}

CrackSensor::CrackSensor(const CrackModel& model, FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : RawDataSample(from_envelope, std::move(message)), multiplier(model.multiplier) {}

void CrackSensor::set_displacement(std::optional<double> displacement) {
    if (displacement) _displacement = py_round(*displacement, 3);
}

void CrackSensor::set_data_sample(const Value& value) {
    set_displacement(optional_real(value, "displacement"));
}

void CrackSensor::encode_message() {
    // multiplier is a public field and can be cleared after construction, so it is checked here
    // too; the check comes before the raw value is touched.
    if (!_displacement || !multiplier) throw TypeError("displacement or multiplier not set");
    set_raw_data_sample(Int(crack_displacement_to_raw(*_displacement, *multiplier)));
    RawDataSample::encode_message();
}

void CrackSensor::decode_message() {
    RawDataSample::decode_message();
    if (!multiplier) throw TypeError("multiplier not set");
    set_displacement(crack_displacement_from_raw(static_cast<int64_t>(raw_data_sample()), *multiplier));
}

std::string CrackSensor::str() {
    std::string text = RawDataSample::str();
    if (!_displacement) throw TypeError("displacement not set");
    text += fmt::format(" repno={} type={} port={} channel={} displacement={:.3f}mm", field_text(sample_number),
                        field_text(sensor_type), field_text(port_id), field_text(channel_id), *_displacement);
    return text;
}

}  // namespace detail
}  // namespace korrivan::krv3_datasamples
