// Decoder of the displacement sensor that counts tenths of a millimetre.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "korrivan/krv3_events.hpp"
#include "korrivan/node_info.hpp"

namespace spdlog {
class logger;
}

namespace korrivan::krv3_datasamples {

namespace displacement_sensors {
// The module's logger, "korrivan.krv3_datasamples.displacement_sensors"; the decoders write nothing to it.
spdlog::logger& SYSTEM_LOGGER();
}  // namespace displacement_sensors

// ---------------------------------------------------------------- conversions

// Tenths of a millimetre to millimetres, unrounded.
inline double displacement_0mm1_from_raw(int64_t raw) {
    return static_cast<double>(raw) / 10.0;
}

// ---------------------------------------------------------------- decoder

// Decoding stores the displacement in millimetres in data_sample. There is no encoding of
// its own: a sender sets raw_data_sample to the count, and passes the sensor type.
class Displacement_0mm1 : public MessageClass<Displacement_0mm1, RawDataSample, EventRequestTypes::DATA_SAMPLE> {
public:
    static constexpr korrivan::SensorType SensorType = korrivan::SensorType::Displacement_0mm1;

    explicit Displacement_0mm1(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                               const Value& event_time = None, std::optional<Int> sample_no = std::nullopt,
                               std::optional<Int> sensor_type = std::nullopt, std::optional<Int> port_id = std::nullopt,
                               std::optional<Int> channel_id = std::nullopt, const Value& data_sample = None)
        : MessageClass(node_id, event_id, event_time, sample_no, sensor_type, port_id, channel_id, data_sample) {}
    Displacement_0mm1(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
        : MessageClass(from_envelope, std::move(message)) {}

    void decode_message() override;
    // " repno={} type={} port={} channel={} displacement={:.3f}mm"; TypeError while
    // data_sample holds no number.
    std::string str() override;
};

}  // namespace korrivan::krv3_datasamples
