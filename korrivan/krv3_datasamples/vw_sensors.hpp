// Decoders of a vibrating-wire input: the wire's resonant frequency, carried as a
// Q-format count, and the gauge thermistor's temperature (Steinhart-Hart).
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

namespace vw_sensors {
// The module's logger, "korrivan.krv3_datasamples.vw_sensors"; the decoders write nothing to it.
spdlog::logger& SYSTEM_LOGGER();
}  // namespace vw_sensors

// ---------------------------------------------------------------- conversions

// The Q number (the raw value's first two hexadecimal digits, bits 31..24 below 2^32)
// and the Q-format count (the rest).
struct QFrequency {
    int64_t q_number;
    int64_t q_frequency;
};
QFrequency vw_split_raw(int64_t raw);
// count / 2^q_number, unrounded.
double vw_frequency_from_count(Int q_frequency, Int q_number);
// frequency × 2^q_number rounded to the nearest integer, ties to even (NaN raises
// ValueError, an infinite product OverflowError).
Int vw_count_from_frequency(double frequency, Int q_number);
// q_number × 2^24 + q_frequency. A Q number outside 1..255 or a count outside
// 0..0xFFFFFF has no place in the layout and raises ValueError.
int64_t vw_frequency_to_raw(Int q_number, Int q_frequency);

// The temperature of a thermistor count (3000 ohm bias, 3.0 V reference, full scale
// 65536), rounded to 2 places; none when the conversion divides by zero (a count of 0).
// A count that gives no positive resistance (65536 or more, or below 0) raises
// ValueError "math domain error".
std::optional<double> vw_temperature_from_raw(int64_t raw);
// The count whose temperature is `temperature` (degrees Celsius), by Cardano's formula,
// rounded to the nearest integer.
int64_t vw_temperature_to_raw(double temperature);

// ---------------------------------------------------------------- decoders

// The wire's resonant frequency: a count with q_number fraction bits. data_sample is the
// frequency.
class VibratingWireFreq : public MessageClass<VibratingWireFreq, RawDataSample, EventRequestTypes::DATA_SAMPLE> {
public:
    static constexpr korrivan::SensorType SensorType = korrivan::SensorType::VibratingWire_Freq;

    // A frequency given here is converted with the q_number given with it; it replaces a
    // q_frequency given beside it.
    explicit VibratingWireFreq(const Value& source_address = None, std::optional<Int> event_id = std::nullopt,
                               const Value& event_time = None, std::optional<Int> sample_no = std::nullopt,
                               std::optional<Int> port_id = std::nullopt, std::optional<Int> channel_id = std::nullopt,
                               const Value& frequency = None, std::optional<Int> q_frequency = std::nullopt,
                               Int q_number = 10);
    VibratingWireFreq(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // The Q-format count. Setting it: none changes nothing; ValueError "q_number cannot be
    // a zero value" while q_number is 0; otherwise the frequency follows (0 for 0).
    std::optional<Int> q_frequency() const { return _q_frequency; }
    void set_q_frequency(std::optional<Int> q_frequency);
    // The frequency in Hz, rounded to 3 places.
    std::optional<double> frequency() const;
    // None changes nothing. A number (not 0, and q_number not 0) sets the frequency and
    // the count at q_number. A list [q_number, qno_freq] sets those two and leaves the
    // frequency. Anything else raises ValueError. A failing setter changes nothing.
    void set_frequency(const Value& frequency);

    Value data_sample() const override { return Value(frequency()); }
    void set_data_sample(const Value& value) override { set_frequency(value); }

    // ValueError "Check Q number and Q frequency are set" without a count; a Q number
    // outside 1..255 or a count outside 0..0xFFFFFF has no raw form and raises ValueError.
    void encode_message() override;
    void decode_message() override;
    // " sample_no={} type=vw_freq port={} channel={} raw_data={:0>8X} frequency={:.3f}Hz",
    // " frequency=NaN" without a frequency.
    std::string str() override;

    // Assigned directly; decoding sets it from the raw value.
    Int q_number = 10;

private:
    std::optional<Int> _q_frequency;
    std::optional<double> _frequency;
};

// The gauge thermistor's temperature. data_sample is the temperature.
class VibratingWireTemp : public MessageClass<VibratingWireTemp, RawDataSample, EventRequestTypes::DATA_SAMPLE> {
public:
    static constexpr korrivan::SensorType SensorType = korrivan::SensorType::VibratingWire_Temp;

    explicit VibratingWireTemp(const Value& source_address = None, std::optional<Int> event_id = std::nullopt,
                               const Value& event_time = None, std::optional<Int> sample_no = std::nullopt,
                               std::optional<Int> port_id = std::nullopt, std::optional<Int> channel_id = std::nullopt,
                               std::optional<double> temperature = std::nullopt);
    VibratingWireTemp(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // Degrees Celsius, held rounded to 2 places; none keeps the held value.
    std::optional<double> temperature() const { return _temperature; }
    void set_temperature(std::optional<double> temperature);

    Value data_sample() const override { return Value(_temperature); }
    void set_data_sample(const Value& value) override;

    // ValueError "Temperature not set" without a temperature.
    void encode_message() override;
    // A raw value of 0 leaves the temperature as it was; 65536 or more raises ValueError.
    void decode_message() override;
    // " sample_no={} type=vw_temp port={} channel={} temperature={:.2f}°C", or
    // " temperature=NaN".
    std::string str() override;

    // Full scale of the count, the bias resistor in ohms and the reference in volts.
    const int64_t _res = 65536;
    const double _bias = 3000.0;
    const double _ref = 3.0;

private:
    std::optional<double> _temperature;
};

}  // namespace korrivan::krv3_datasamples
