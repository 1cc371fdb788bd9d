// Decoders of the crack sensors: a count in which 65535 stands for the model's
// full-scale displacement. The four models differ only in their row of CRACK_MODELS.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korrivan/krv3_events.hpp"
#include "korrivan/node_info.hpp"

namespace spdlog {
class logger;
}

namespace korrivan::krv3_datasamples {

namespace crack_sensors {
// The module's logger, "korrivan.krv3_datasamples.crack_sensors"; the decoders write nothing to it.
spdlog::logger& SYSTEM_LOGGER();
}  // namespace crack_sensors

// ---------------------------------------------------------------- conversions

// multiplier × (raw / 65535) millimetres, rounded to 3 places; no range check.
double crack_displacement_from_raw(int64_t raw, double multiplier);
// (displacement / multiplier) × 65535, truncated toward zero; no clamping.
int64_t crack_displacement_to_raw(double displacement, double multiplier);

// ---------------------------------------------------------------- decoders

struct CrackModel {
    SensorType sensor_type;
    std::string_view class_name;
    double multiplier;  // the displacement in millimetres that the count 65535 stands for
};

inline constexpr auto CRACK_MODELS = std::to_array<CrackModel>({
    {SensorType::CrackSensor_SLS190_25, "CrackSensor_SLS190_25", 25.0},
    {SensorType::CrackSensor_SLS190_125, "CrackSensor_SLS190_125", 125.0},
    {SensorType::CrackSensor_SLS095_10, "CrackSensor_SLS095_10", 10.0},
    {SensorType::CrackSensor_WDS150_P60, "CrackSensor_WDS150_P60", 150.0},
});

// A crack sensor of no known model: the raw value is all it has. Not among the decoders
// that the lookup searches.
class UnknowCrackSensor : public MessageClass<UnknowCrackSensor, RawDataSample, EventRequestTypes::DATA_SAMPLE> {
public:
    static constexpr korrivan::SensorType SensorType = korrivan::SensorType::CrackSensor_Unknown;

    explicit UnknowCrackSensor(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                               const Value& event_time = None, std::optional<Int> sample_no = std::nullopt,
                               std::optional<Int> sensor_type = std::nullopt, std::optional<Int> port_id = std::nullopt,
                               std::optional<Int> channel_id = std::nullopt, const Value& data_sample = None)
        : MessageClass(node_id, event_id, event_time, sample_no, sensor_type, port_id, channel_id, data_sample) {}
    UnknowCrackSensor(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
        : MessageClass(from_envelope, std::move(message)) {}
};

namespace detail {

// What the four models share. data_sample is the displacement.
class CrackSensor : public RawDataSample {
public:
    // Millimetres, held rounded to 3 places (never clamped); none keeps the held value.
    std::optional<double> displacement() const { return _displacement; }
    void set_displacement(std::optional<double> displacement);

    Value data_sample() const override { return Value(_displacement); }
    void set_data_sample(const Value& value) override;

    // The raw value is the displacement over the multiplier times 65535, truncated;
    // TypeError while the displacement is none.
    void encode_message() override;
    void decode_message() override;
    // " repno={} type={} port={} channel={} displacement={:.3f}mm".
    std::string str() override;

    // The displacement that the count 65535 stands for.
    std::optional<double> multiplier;

protected:
    CrackSensor(const CrackModel& model, const Value& source_address, std::optional<Int> event_id,
                const Value& event_time, std::optional<Int> sample_no, std::optional<Int> port_id,
                std::optional<Int> channel_id, std::optional<double> displacement);
    CrackSensor(const CrackModel& model, FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

private:
    std::optional<double> _displacement;
};

}  // namespace detail

// One crack sensor model: its class name, sensor type and multiplier come from
// CRACK_MODELS[Index].
#define KORRIVAN_CRACK_SENSOR(Name, Index)                                                                       \
    class Name : public MessageClass<Name, detail::CrackSensor, EventRequestTypes::DATA_SAMPLE> {                \
    public:                                                                                                       \
        static_assert(CRACK_MODELS[Index].class_name == #Name);                                                   \
        static constexpr korrivan::SensorType SensorType = CRACK_MODELS[Index].sensor_type;                       \
                                                                                                                  \
        explicit Name(const Value& source_address = None, std::optional<Int> event_id = std::nullopt,             \
                      const Value& event_time = None, std::optional<Int> sample_no = std::nullopt,                \
                      std::optional<Int> port_id = std::nullopt, std::optional<Int> channel_id = std::nullopt,    \
                      std::optional<double> displacement = std::nullopt)                                          \
            : MessageClass(CRACK_MODELS[Index], source_address, event_id, event_time, sample_no, port_id,         \
                           channel_id, displacement) {}                                                           \
        Name(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)                                   \
            : MessageClass(CRACK_MODELS[Index], from_envelope, std::move(message)) {}                             \
    };

KORRIVAN_CRACK_SENSOR(CrackSensor_SLS190_25, 0)
KORRIVAN_CRACK_SENSOR(CrackSensor_SLS190_125, 1)
KORRIVAN_CRACK_SENSOR(CrackSensor_SLS095_10, 2)
KORRIVAN_CRACK_SENSOR(CrackSensor_WDS150_P60, 3)
#undef KORRIVAN_CRACK_SENSOR

}  // namespace korrivan::krv3_datasamples
