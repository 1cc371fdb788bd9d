// Decoders of the two small-signal inputs: a bridge read in millivolts per volt and an
// RTD read as a resistance and a temperature. Both report a 24-bit converter count behind
// a gain stage: the gain in the raw value's first two hexadecimal digits, the signed
// count in the six after them.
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

namespace small_signal_sensors {
// The module's logger, "korrivan.krv3_datasamples.small_signal_sensors"; the decoders write nothing to it.
spdlog::logger& SYSTEM_LOGGER();
}  // namespace small_signal_sensors

// ---------------------------------------------------------------- conversions

// The gain (0 read as 1) and the 24-bit two's complement count of a raw value.
struct GainAndCount {
    int64_t gain;
    int64_t count;
};
GainAndCount split_gain_and_count(int64_t raw);

struct BridgeReading {
    int64_t pga_gain;
    double mv_per_volt;  // rounded to 4 places
};
// (2 × count × 1000) / (gain × 2^24), rounded to 4 places.
BridgeReading mv_per_volt_from_raw(int64_t raw);
// gain × 2^24 + count, the count mv_per_volt × gain × 2^24 / 2000 rounded to the nearest
// whole number and taken modulo 2^24 when negative. A gain outside 1..255 or a ratio
// whose count does not fit 24 signed bits (NaN included) raises ValueError.
int64_t mv_per_volt_to_raw(double mv_per_volt, Int pga_gain);

struct RtdReading {
    int64_t adc_count;
    double resistance;   // ohms
    double temperature;  // degrees Celsius
};
// R = count / gain × 2 × 1650 / 2^23; T = 0.0012 R² + 2.3026 R − 242.9. Neither is rounded.
RtdReading rtd_from_raw(int64_t raw);

// ---------------------------------------------------------------- decoders

// The bridge: a ratio in millivolts per volt of a 5 V supply. data_sample is the ratio.
class MiliVoltPerVolt : public MessageClass<MiliVoltPerVolt, RawDataSample, EventRequestTypes::DATA_SAMPLE> {
public:
    static constexpr korrivan::SensorType SensorType = korrivan::SensorType::MVPV_Counts;

    explicit MiliVoltPerVolt(const Value& source_address = None, std::optional<Int> event_id = std::nullopt,
                             const Value& event_time = None, std::optional<Int> sample_no = std::nullopt,
                             std::optional<Int> port_id = std::nullopt, std::optional<Int> channel_id = std::nullopt,
                             std::optional<double> mv_per_volt = std::nullopt);
    MiliVoltPerVolt(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message);

    // The ratio in mV/V, held rounded to 4 places; none keeps the held value.
    std::optional<double> mv_per_volt() const { return _mv_per_volt; }
    void set_mv_per_volt(std::optional<double> mv_per_volt);
    // The output in millivolts: the ratio times the supply voltage, unrounded.
    std::optional<double> mv() const;
    // Sets the ratio to mv / the supply voltage; none keeps the held value.
    void set_mv(std::optional<double> mv);

    Value data_sample() const override { return Value(_mv_per_volt); }
    void set_data_sample(const Value& value) override;

    // ValueError "mv_per_volt or pga_gain not set" while either is none; a gain outside
    // 1..255 or a ratio beyond the converter's range raises ValueError too.
    void encode_message() override;
    void decode_message() override;
    // " repno={} type=milivolts_per_volt port={} channel={} raw_value=0x{:08X}
    // voltage={:.4f}mV voltage_ratio={:.4f}mV/V", NaN for an absent value.
    std::string str() override;

    // The converter's resolution in bits, its number of codes and the supply in volts.
    const int _adc_res = 24;
    const int64_t _no_bits = int64_t{1} << 24;
    const double _volt_ref = 5.0;
    // Assigned directly; decoding sets it from the raw value.
    std::optional<Int> pga_gain = 10;

private:
    std::optional<double> _mv_per_volt;
};

// The RTD: a resistance in ohms and a temperature in degrees Celsius. Decoding sets
// data_sample to the temperature; there is no encoding of its own, and a sender passes
// the sensor type.
class RTDCounts : public MessageClass<RTDCounts, RawDataSample, EventRequestTypes::DATA_SAMPLE> {
public:
    static constexpr korrivan::SensorType SensorType = korrivan::SensorType::RTD_Counts;

    explicit RTDCounts(const Value& node_id = None, std::optional<Int> event_id = std::nullopt,
                       const Value& event_time = None, std::optional<Int> sample_no = std::nullopt,
                       std::optional<Int> sensor_type = std::nullopt, std::optional<Int> port_id = std::nullopt,
                       std::optional<Int> channel_id = std::nullopt, const Value& data_sample = None)
        : MessageClass(node_id, event_id, event_time, sample_no, sensor_type, port_id, channel_id, data_sample) {}
    RTDCounts(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
        : MessageClass(from_envelope, std::move(message)) {}

    void decode_message() override;
    // " repno={} type=rtd_temperature port={} channel={} adc_counts={} resistance={:.3f}Ohm"
    // and " temperature={:.2f}°C", or " value=NaN" while there is no temperature.
    std::string str() override;

    // The count at full scale (2^no_bits) and the reference resistance in ohms.
    const int no_bits = 23;
    const int64_t bits = int64_t{1} << 23;
    const double r_ref = 1650.0;
    // Set by decoding: the gain, the signed count, the resistance and the temperature.
    std::optional<Int> pga_gain;
    std::optional<Int> adc_count;
    std::optional<double> resistance;
    std::optional<double> temperature;
};

}  // namespace korrivan::krv3_datasamples
