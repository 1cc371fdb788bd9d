/*
 * Converts the node's own readings between physical units and raw counts, and implements their
 * decoders. Temperature and voltage follow one pattern. A setter rounds and holds the value;
 * encoding refuses an unset value and writes the converted count to the raw value before the base
 * encoding; decoding runs the base first and passes the converted raw value through the same
 * setter. Severity and the error word are held as integers in public fields. The error word is
 * reinterpreted between unsigned and signed 64 bits, and convert_error_data splits it into text
 * fields.
 */
#include "korrivan/krv3_datasamples/internal_sensors.hpp"

#include "korrivan/logging.hpp"

#include <fmt/format.h>

#include <limits>

#include "korrivan/krv3_datasamples/raw_values.hpp"

namespace korrivan::krv3_datasamples {

spdlog::logger& internal_sensors::SYSTEM_LOGGER() {
    // Built once, on the first call, and shared by later calls.
    static const std::shared_ptr<spdlog::logger> logger = module_logger("korrivan.krv3_datasamples.internal_sensors");
    return *logger;
}

// ---------------------------------------------------------------- conversions

double onboard_temperature_from_raw(int64_t raw) {
    // Raw 2345 gives 23.45; raw -512 gives -5.12.
    return py_round(static_cast<double>(raw) / 100.0, 2);
}

int64_t onboard_temperature_to_raw(double temperature) {
    // The product is truncated without rounding, so a product that floating point leaves just
    // below a whole number drops to the integer below.
    return detail::truncate_to_raw(temperature * 100);
}

double onboard_voltage_from_raw(int64_t raw) {
    // Raw 3312 gives 3.312 V.
    return py_round(static_cast<double>(raw) / 1000.0, 3);
}

int64_t onboard_voltage_to_raw(double voltage) {
    return detail::truncate_to_raw(voltage * 1000);
}

int64_t severity_from_raw(int64_t raw) {
    // Bits above the low 8 are dropped: raw 500 (0x1F4) gives 244 (0xF4).
    return raw & 255;
}

std::string convert_error_data(uint64_t error_data) {
    // Word 0x0310002800000050 traces as follows. Channel 0x03 is 3; reason code 1 is snr_error;
    // the noise field 0x002800 is 10240, and 10240 / 1024 = 10; the snr field 0x50 is 80, and 80 /
    // 16 = 5. Bits 51..48 are not read.
    const auto channel = static_cast<unsigned>(error_data >> 56);
    const auto reason_code = static_cast<unsigned>((error_data >> 52) & 0xF);
    // Any reason code other than 1 or 2 prints an empty reason.
    const std::string_view reason = reason_code == 1 ? "snr_error" : reason_code == 2 ? "debug_enabled" : "";
    // Both quotients are exact in a double; their shortest form is their exact value.
    const double noise_freq = static_cast<double>((error_data >> 24) & 0xFFFFFF) / 1024;
    const double snr = static_cast<double>(error_data & 0xFFFFFF) / 16;
    return fmt::format(" channel={} reason={} noise_freq={} snr={}", channel, reason, py_float_str(noise_freq),
                       py_float_str(snr));
}

namespace {

// The degree sign, placed before the C in the temperature text.
constexpr std::string_view DEGREES = "\u00B0";

// The raw value as the conversions take it: the base keeps it within the signed 64 bits.
int64_t raw_of(const RawDataSample& sample) {
    return static_cast<int64_t>(sample.raw_data_sample());
}

}  // namespace

// ---------------------------------------------------------------- OnboardTemp

OnboardTemp::OnboardTemp(const Value& source_address, std::optional<Int> event_id, const Value& event_time,
                         std::optional<Int> sample_no, std::optional<Int> port_id, std::optional<Int> channel_id,
                         std::optional<double> temperature)
    : MessageClass(source_address, event_id, event_time, sample_no, to_int(SensorType), port_id, channel_id) {
    // A temperature of none leaves the value unset, so encode_message and str raise TypeError
    // until one is set.
    set_temperature(temperature);
}

OnboardTemp::OnboardTemp(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void OnboardTemp::set_temperature(std::optional<double> temperature) {
    if (temperature) _temperature = py_round(*temperature, 2);
}

void OnboardTemp::set_data_sample(const Value& value) {
    set_temperature(detail::optional_real(value, "temperature"));
}

void OnboardTemp::encode_message() {
    // Raises before the raw value is touched, so a failed encoding leaves the raw value as it was.
    if (!_temperature) throw TypeError("temperature not set");
    set_raw_data_sample(Int(onboard_temperature_to_raw(*_temperature)));
    RawDataSample::encode_message();
}

void OnboardTemp::decode_message() {
    RawDataSample::decode_message();
    // The base decoding runs first and fills the raw value read here; data_sample then reflects
    // the new temperature.
    set_temperature(onboard_temperature_from_raw(raw_of(*this)));
}

std::string OnboardTemp::str() {
    std::string text = RawDataSample::str();
    if (!_temperature) throw TypeError("temperature not set");
    // Printed with 2 decimals, the precision the temperature is held at.
    text += fmt::format(" repno={} type=onboard_temp port={} channel={} temperature={:.2f}{}C",
                        detail::field_text(sample_number), detail::field_text(port_id),
                        detail::field_text(channel_id), *_temperature, DEGREES);
    return text;
}

// ---------------------------------------------------------------- OnboardBattVolt

OnboardBattVolt::OnboardBattVolt(const Value& source_address, std::optional<Int> event_id, const Value& event_time,
                                 std::optional<Int> sample_no, std::optional<Int> port_id,
                                 std::optional<Int> channel_id, std::optional<double> voltage)
    : MessageClass(source_address, event_id, event_time, sample_no, to_int(SensorType), port_id, channel_id) {
    // As with the temperature, a voltage of none leaves the value unset.
    set_voltage(voltage);
}

OnboardBattVolt::OnboardBattVolt(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void OnboardBattVolt::set_voltage(std::optional<double> voltage) {
    if (voltage) _voltage = py_round(*voltage, 3);
}

void OnboardBattVolt::set_data_sample(const Value& value) {
    set_voltage(detail::optional_real(value, "voltage"));
}

void OnboardBattVolt::encode_message() {
    if (!_voltage) throw TypeError("voltage not set");
    set_raw_data_sample(Int(onboard_voltage_to_raw(*_voltage)));
    RawDataSample::encode_message();
}

void OnboardBattVolt::decode_message() {
    RawDataSample::decode_message();
    set_voltage(onboard_voltage_from_raw(raw_of(*this)));
}

std::string OnboardBattVolt::str() {
    std::string text = RawDataSample::str();
    if (!_voltage) throw TypeError("voltage not set");
    // Printed with 2 decimals although held at 3, so 3.312 V shows as 3.31V.
    text += fmt::format(" repno={} type=onboard_batt port={} channel={} value={:.2f}V", detail::field_text(sample_number),
                        detail::field_text(port_id), detail::field_text(channel_id), *_voltage);
    return text;
}

// ---------------------------------------------------------------- ReferenceSensorSeverity

ReferenceSensorSeverity::ReferenceSensorSeverity(const Value& source_address, std::optional<Int> event_id,
                                                 const Value& event_time, std::optional<Int> sample_no,
                                                 std::optional<Int> port_id, std::optional<Int> channel_id,
                                                 std::optional<Int> severity)
    : MessageClass(source_address, event_id, event_time, sample_no, to_int(SensorType), port_id, channel_id),
      severity(severity) {
    // Decoding later writes only the severity field, so after a decode data_sample and severity
    // can differ.
    set_data_sample(Value(severity));
}

ReferenceSensorSeverity::ReferenceSensorSeverity(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void ReferenceSensorSeverity::encode_message() {
    // A severity of none keeps whatever raw value is already held. A value above 255 is sent whole
    // and comes back from decoding masked to its low 8 bits.
    if (severity) set_raw_data_sample(*severity);
    RawDataSample::encode_message();
}

void ReferenceSensorSeverity::decode_message() {
    RawDataSample::decode_message();
    severity = severity_from_raw(raw_of(*this));
}

std::string ReferenceSensorSeverity::str() {
    std::string text = RawDataSample::str();
    // A severity of none does not raise here, unlike the str of the other decoders in this file.
    text += fmt::format(" repno={} type=severity port={} channel={} value={}%", detail::field_text(sample_number),
                        detail::field_text(port_id), detail::field_text(channel_id), detail::field_text(severity));
    return text;
}

// ---------------------------------------------------------------- ErrorChannel

ErrorChannel::ErrorChannel(const Value& source_address, std::optional<Int> event_id, const Value& event_time,
                           std::optional<Int> sample_no, std::optional<Int> port_id, std::optional<Int> channel_id,
                           std::optional<Int> error_data)
    : MessageClass(source_address, event_id, event_time, sample_no, to_int(SensorType), port_id, channel_id),
      error_data(error_data) {
    set_data_sample(Value(error_data));
}

ErrorChannel::ErrorChannel(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void ErrorChannel::encode_message() {
    // The word is unsigned 64-bit: one of 2^63 or more (a channel of 128 or more) travels
    // as the raw value with the same 64 bits.
    if (error_data) {
        // Negative words are refused as well as words above 2^64-1, so every accepted word fits
        // the unsigned 64-bit cast below.
        if (*error_data < 0 || *error_data > Int(std::numeric_limits<uint64_t>::max()))
            throw KvxException(std::string(DATA_SAMPLE_RANGE_ERROR));
        // Casting through uint64_t and then int64_t keeps the bit pattern: 2^64-1 is stored as -1,
        // and 2^63 as the smallest int64_t.
        set_raw_data_sample(Int(static_cast<int64_t>(static_cast<uint64_t>(*error_data))));
    }
    RawDataSample::encode_message();
}

void ErrorChannel::decode_message() {
    RawDataSample::decode_message();
    // The reverse reinterpretation: a raw -1 gives back 2^64-1, so error_data is non-negative
    // after every decode.
    error_data = Int(static_cast<uint64_t>(static_cast<int64_t>(raw_data_sample())));
}

std::string ErrorChannel::str() {
    std::string text = RawDataSample::str();
    if (!error_data) throw TypeError("error_data not set");
    // {:016X} pads to 16 upper-case hex digits, one for each nibble of the 64-bit word.
    text += fmt::format(" repno={} type=error_data port={} channel={} error_data=0x{:016X}",
                        detail::field_text(sample_number), detail::field_text(port_id),
                        detail::field_text(channel_id), *error_data);
    return text;
}

}  // namespace korrivan::krv3_datasamples
