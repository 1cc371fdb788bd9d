/*
 * Converts the raw values of the bridge and RTD inputs and implements their two decoders. Both
 * split the raw value into a gain and a signed 24-bit count through split_gain_and_count, then
 * scale the count. Decoding runs the base decode first, so raw_data_sample holds the received
 * value before it is converted. Encoding stores the raw value first, so the base encode that
 * follows sees it.
 */
#include "korrivan/krv3_datasamples/small_signal_sensors.hpp"

#include "korrivan/logging.hpp"

#include <cmath>

#include <fmt/format.h>

#include "korrivan/krv3_datasamples/raw_values.hpp"
#include "korrivan/pytypes.hpp"

namespace korrivan::krv3_datasamples {

spdlog::logger& small_signal_sensors::SYSTEM_LOGGER() {
    static const std::shared_ptr<spdlog::logger> logger = module_logger("korrivan.krv3_datasamples.small_signal_sensors");
    return *logger;
}

namespace {
constexpr int ADC_RES = 24;
// 2^24 = 16777216 converter codes; RTD_BITS is half of that.
constexpr int64_t NO_BITS = int64_t{1} << ADC_RES;
constexpr double RTD_R_REF = 1650.0;
constexpr int64_t RTD_BITS = int64_t{1} << 23;
}  // namespace

GainAndCount split_gain_and_count(int64_t raw) {
    const auto [head, tail] = detail::split_after_two_hex_digits(raw);
    int64_t count = tail;
    // Sign extension of the 24-bit count: a tail of 0xFFFFFF becomes -1.
    if (count >= NO_BITS / 2) count -= NO_BITS;
    // A gain of 0 is read as 1, so neither formula divides by zero.
    return {head == 0 ? 1 : head, count};
}

BridgeReading mv_per_volt_from_raw(int64_t raw) {
    const auto [gain, count] = split_gain_and_count(raw);
    // For raw 0x0A400000 the gain is 10 and the count is 4194304, a quarter of full scale. The
    // ratio is then 4194304 × 2000 / (10 × 16777216) = 50.0 mV/V.
    const double ratio = static_cast<double>(count) * 2 * 1000 / static_cast<double>(gain * NO_BITS);
    return {gain, py_round(ratio, 4)};
}

int64_t mv_per_volt_to_raw(double mv_per_volt, Int pga_gain_value) {
    // The gain is checked before the cast and ends up in bits 31..24 of the result.
    if (pga_gain_value < 1 || pga_gain_value > 255) throw ValueError("pga_gain must be between 1 and 255");
    const auto pga_gain = static_cast<int64_t>(pga_gain_value);
    const double count = mv_per_volt * static_cast<double>(pga_gain) * static_cast<double>(NO_BITS) / 2000;
    // Checked as a real first: NaN and anything that cannot round into 24 signed bits.
    if (!(count > -0x1p23 - 0.5 && count < 0x1p23 - 0.5))
        throw ValueError("mv_per_volt does not fit the converter's range at this pga_gain");
    auto whole = static_cast<int64_t>(py_round(count));
    // A negative count is stored as its 24-bit two's complement, so -1 becomes 0xFFFFFF. With 50.0
    // mV/V at gain 10 the count is 4194304 and the raw value is 0x0A400000.
    if (whole < 0) whole += NO_BITS;
    return pga_gain * NO_BITS + whole;
}

RtdReading rtd_from_raw(int64_t raw) {
    const auto [gain, count] = split_gain_and_count(raw);
    // With gain 1 and count 0x400000, R = 4194304 × 3300 / 8388608 = 1650 ohms, the reference
    // resistance.
    const double resistance = static_cast<double>(count) / static_cast<double>(gain) * 2.0 * RTD_R_REF /
                              (1.0 * static_cast<double>(RTD_BITS));
    const double temperature = 0.0012 * std::pow(resistance, 2) + 2.3026 * resistance - 242.9;
    return {count, resistance, temperature};
}

// ---------------------------------------------------------------- MiliVoltPerVolt

MiliVoltPerVolt::MiliVoltPerVolt(const Value& source_address, std::optional<Int> event_id, const Value& event_time,
                                 std::optional<Int> sample_no, std::optional<Int> port_id,
                                 std::optional<Int> channel_id, std::optional<double> mv_per_volt)
    : MessageClass(source_address, event_id, event_time, sample_no, to_int(SensorType), port_id, channel_id) {
    // Passed through set_mv_per_volt so the value is rounded; none leaves the ratio unset.
    set_mv_per_volt(mv_per_volt);
}

MiliVoltPerVolt::MiliVoltPerVolt(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void MiliVoltPerVolt::set_mv_per_volt(std::optional<double> mv_per_volt) {
    if (mv_per_volt) _mv_per_volt = py_round(*mv_per_volt, 4);
}

std::optional<double> MiliVoltPerVolt::mv() const {
    if (!_mv_per_volt) return std::nullopt;
    return *_mv_per_volt * _volt_ref;
}

void MiliVoltPerVolt::set_mv(std::optional<double> mv) {
    if (mv) set_mv_per_volt(*mv / _volt_ref);
}

void MiliVoltPerVolt::set_data_sample(const Value& value) {
    set_mv_per_volt(detail::optional_real(value, "mv_per_volt"));
}

void MiliVoltPerVolt::encode_message() {
    // pga_gain starts at 10, so unless it was assigned none, only a missing ratio raises here.
    if (!_mv_per_volt || !pga_gain) throw ValueError("mv_per_volt or pga_gain not set");
    set_raw_data_sample(Int(mv_per_volt_to_raw(*_mv_per_volt, *pga_gain)));
    RawDataSample::encode_message();
}

void MiliVoltPerVolt::decode_message() {
    RawDataSample::decode_message();
    const BridgeReading reading = mv_per_volt_from_raw(static_cast<int64_t>(raw_data_sample()));
    // The gain read from the raw value replaces any assigned gain.
    pga_gain = reading.pga_gain;
    set_mv_per_volt(reading.mv_per_volt);
}

std::string MiliVoltPerVolt::str() {
    std::string text = RawDataSample::str();
    text += fmt::format(" repno={} type=milivolts_per_volt port={} channel={} raw_value=0x{:08X} voltage={}",
                        detail::field_text(sample_number), detail::field_text(port_id), detail::field_text(channel_id),
                        raw_bits(), detail::fixed_text(mv(), 4, "NaN"));
    // Units follow only a present value, so an absent one prints as a bare NaN.
    if (_mv_per_volt) text += "mV";
    text += " voltage_ratio=" + detail::fixed_text(_mv_per_volt, 4, "NaN");
    if (_mv_per_volt) text += "mV/V";
    return text;
}

// ---------------------------------------------------------------- RTDCounts

void RTDCounts::decode_message() {
    RawDataSample::decode_message();
    const int64_t raw = static_cast<int64_t>(raw_data_sample());
    const RtdReading reading = rtd_from_raw(raw);
    // The reading does not carry the gain, so the raw value is split a second time to get it.
    pga_gain = split_gain_and_count(raw).gain;
    adc_count = reading.adc_count;
    resistance = reading.resistance;
    temperature = reading.temperature;
    // data_sample is set to the unrounded temperature through the setter.
    set_data_sample(Value(reading.temperature));
}

std::string RTDCounts::str() {
    std::string text = RawDataSample::str();
    text += fmt::format(" repno={} type=rtd_temperature port={} channel={} adc_counts={} resistance={}",
                        detail::field_text(sample_number), detail::field_text(port_id), detail::field_text(channel_id),
                        detail::field_text(adc_count), detail::fixed_text(resistance, 3, "NaN"));
    if (resistance) text += "Ohm";
    // The temperature prints only while both data_sample and the decoded temperature are present.
    if (!data_sample().is_none() && temperature)
        text += fmt::format(" temperature={:.2f}\u00B0C", *temperature);
    else
        text += " value=NaN";
    return text;
}

}  // namespace korrivan::krv3_datasamples
