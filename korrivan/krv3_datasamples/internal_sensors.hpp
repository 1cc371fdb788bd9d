// Decoders of the node's own measurements: on-board temperature and battery voltage,
// the reference severity and the error channel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "korrivan/krv3_events.hpp"
#include "korrivan/node_info.hpp"
#include "korrivan/pytypes.hpp"

namespace spdlog {
class logger;
}

namespace korrivan::krv3_datasamples {

namespace internal_sensors {
// The module's logger, "korrivan.krv3_datasamples.internal_sensors"; the decoders write nothing to it.
spdlog::logger& SYSTEM_LOGGER();
}  // namespace internal_sensors

// ---------------------------------------------------------------- conversions

// Hundredths of a degree Celsius to degrees, rounded to 2 places.
double onboard_temperature_from_raw(int64_t raw);
// Degrees to hundredths, truncated toward zero (0.29 gives 28).
int64_t onboard_temperature_to_raw(double temperature);
// Millivolts to volts, rounded to 3 places.
double onboard_voltage_from_raw(int64_t raw);
// Volts to millivolts, truncated toward zero (1.005 gives 1004).
int64_t onboard_voltage_to_raw(double voltage);
// The severity in percent: the low 8 bits of the raw value.
int64_t severity_from_raw(int64_t raw);

// " channel={} reason={} noise_freq={} snr={}" of an error word: the channel in bits
// 63..56, the reason code in bits 55..52 (1 snr_error, 2 debug_enabled), the noise
// frequency in bits 47..24 (10 fraction bits) and the signal-to-noise ratio in bits 23..0
// (4 fraction bits).
std::string convert_error_data(uint64_t error_data);

// ---------------------------------------------------------------- decoders

// The node's temperature, from hundredths of a degree. data_sample is the temperature.
class OnboardTemp : public MessageClass<OnboardTemp, RawDataSample, EventRequestTypes::DATA_SAMPLE> {
public:
    static constexpr korrivan::SensorType SensorType = korrivan::SensorType::OnboardTemp;

    explicit OnboardTemp(const Value& source_address = None, std::optional<Int> event_id = std::nullopt,
                         const Value& event_time = None, std::optional<Int> sample_no = std::nullopt,
                         std::optional<Int> port_id = std::nullopt, std::optional<Int> channel_id = std::nullopt,
                         std::optional<double> temperature = std::nullopt);
    OnboardTemp(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // Degrees Celsius, held rounded to 2 places; none keeps the held value.
    std::optional<double> temperature() const { return _temperature; }
    void set_temperature(std::optional<double> temperature);

    Value data_sample() const override { return Value(_temperature); }
    void set_data_sample(const Value& value) override;

    void encode_message() override;
    void decode_message() override;
    // " repno={} type=onboard_temp port={} channel={} temperature={:.2f}°C".
    std::string str() override;

private:
    std::optional<double> _temperature;
};

// The node's battery voltage, from millivolts. data_sample is the voltage.
class OnboardBattVolt : public MessageClass<OnboardBattVolt, RawDataSample, EventRequestTypes::DATA_SAMPLE> {
public:
    static constexpr korrivan::SensorType SensorType = korrivan::SensorType::OnboardBattVolt;

    explicit OnboardBattVolt(const Value& source_address = None, std::optional<Int> event_id = std::nullopt,
                             const Value& event_time = None, std::optional<Int> sample_no = std::nullopt,
                             std::optional<Int> port_id = std::nullopt, std::optional<Int> channel_id = std::nullopt,
                             std::optional<double> voltage = std::nullopt);
    OnboardBattVolt(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // Volts, held rounded to 3 places; none keeps the held value.
    std::optional<double> voltage() const { return _voltage; }
    void set_voltage(std::optional<double> voltage);

    Value data_sample() const override { return Value(_voltage); }
    void set_data_sample(const Value& value) override;

    void encode_message() override;
    void decode_message() override;
    // " repno={} type=onboard_batt port={} channel={} value={:.2f}V".
    std::string str() override;

private:
    std::optional<double> _voltage;
};

// A reference severity in percent, in the raw value's low 8 bits. data_sample keeps what
// the constructor gave it.
class ReferenceSensorSeverity
    : public MessageClass<ReferenceSensorSeverity, RawDataSample, EventRequestTypes::DATA_SAMPLE> {
public:
    static constexpr korrivan::SensorType SensorType = korrivan::SensorType::ReferenceSensorSeverity;

    explicit ReferenceSensorSeverity(const Value& source_address = None, std::optional<Int> event_id = std::nullopt,
                                     const Value& event_time = None, std::optional<Int> sample_no = std::nullopt,
                                     std::optional<Int> port_id = std::nullopt,
                                     std::optional<Int> channel_id = std::nullopt,
                                     std::optional<Int> severity = std::nullopt);
    ReferenceSensorSeverity(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // Encoded unchanged (no masking).
    void encode_message() override;
    void decode_message() override;
    // " repno={} type=severity port={} channel={} value={}%".
    std::string str() override;

    std::optional<Int> severity;
};

// The error word a node reports for one of its channels, kept whole.
class ErrorChannel : public MessageClass<ErrorChannel, RawDataSample, EventRequestTypes::DATA_SAMPLE> {
public:
    static constexpr korrivan::SensorType SensorType = korrivan::SensorType::ErrorCode;

    explicit ErrorChannel(const Value& source_address = None, std::optional<Int> event_id = std::nullopt,
                          const Value& event_time = None, std::optional<Int> sample_no = std::nullopt,
                          std::optional<Int> port_id = std::nullopt, std::optional<Int> channel_id = std::nullopt,
                          std::optional<Int> error_data = std::nullopt);
    ErrorChannel(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // The fields of an error word as text; reads nothing of the object.
    static std::string convert_error_data(uint64_t error_data) { return krv3_datasamples::convert_error_data(error_data); }

    // The word travels as the raw value with its 64 bits; one outside 0..2^64-1 raises
    // KvxException "Data Sample cannot be greater than 64 bits".
    void encode_message() override;
    void decode_message() override;
    // " repno={} type=error_data port={} channel={} error_data=0x{:016X}"; TypeError while
    // error_data is none.
    std::string str() override;

    std::optional<Int> error_data;
};

}  // namespace korrivan::krv3_datasamples
