/*
 * Converts vibrating-wire gauge samples of two kinds. A frequency is held as a Q-format count: the
 * raw value's first two hexadecimal digits give q_number, the rest give the count, and frequency =
 * count / 2^q_number. A temperature is read through a thermistor divider and the Steinhart-Hart
 * equation. Both decoders run the base decode before converting raw_data_sample, and store the raw
 * value before the base encode.
 */
#include "korrivan/krv3_datasamples/vw_sensors.hpp"

#include "korrivan/logging.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "korrivan/krv3_datasamples/raw_values.hpp"

namespace korrivan::krv3_datasamples {

spdlog::logger& vw_sensors::SYSTEM_LOGGER() {
    static const std::shared_ptr<spdlog::logger> logger = module_logger("korrivan.krv3_datasamples.vw_sensors");
    return *logger;
}

namespace {

// Steinhart-Hart coefficients of the gauge's thermistor.
constexpr double SH_A = 0.0014051;
constexpr double SH_B = 0.0002369;
constexpr double SH_C = 1.019e-07;
// SH_B / SH_C, the y of the cubic solved in vw_temperature_to_raw.
constexpr double SH_B_OVER_C = 2324.828263002944;
constexpr double KELVIN = 273.15;

constexpr double THERMISTOR_RES = 65536;  // full scale of the count
constexpr double THERMISTOR_BIAS = 3000.0;
constexpr double THERMISTOR_REF = 3.0;

// 2^q as a double; exponents far beyond the double range give 0 or infinity alike.
double power_of_two(Int q) {
    return std::ldexp(1.0, static_cast<int>(std::clamp<Int>(q, -4000, 4000)));
}

}  // namespace

QFrequency vw_split_raw(int64_t raw) {
    // For raw 0x0C320000, q_number is 12 and the count is 3276800, which gives 3276800 / 4096 =
    // 800.0 Hz.
    const auto [head, tail] = detail::split_after_two_hex_digits(raw);
    return {head, tail};
}

double vw_frequency_from_count(Int q_frequency, Int q_number) {
    return static_cast<double>(q_frequency) / power_of_two(q_number);
}

Int vw_count_from_frequency(double frequency, Int q_number) {
    // Rounded to the nearest count: 800.0 Hz at q_number 12 gives 3276800.
    return py_round(frequency * power_of_two(q_number));
}

int64_t vw_frequency_to_raw(Int q_number, Int q_frequency) {
    if (q_number < 1 || q_number > 0xFF) throw ValueError("q_number must be between 1 and 255");
    if (q_frequency < 0 || q_frequency > 0xFFFFFF) throw ValueError("q_frequency must be between 0 and 0xFFFFFF");
    // Both ranges are checked first, so the shift and the sum stay within 32 bits. For example,
    // (12, 3276800) packs to 0x0C320000.
    return static_cast<int64_t>(q_number << 24) + static_cast<int64_t>(q_frequency);
}

std::optional<double> vw_temperature_from_raw(int64_t raw) {
    const double v_out = (THERMISTOR_REF / THERMISTOR_RES) * static_cast<double>(raw);
    // A zero count gives no temperature instead of dividing by zero below.
    if (v_out == 0) return std::nullopt;
    const double res_out = THERMISTOR_BIAS * (THERMISTOR_REF / v_out - 1);
    // Counts of 65536 or more, and negative ones, give a resistance the logarithm cannot take.
    if (!(res_out > 0)) throw ValueError("math domain error");
    const double lnr = std::log(res_out);
    // Steinhart-Hart gives 1/T = A + B ln R + C (ln R)^3, in kelvin. Raw 32768 gives v_out = 1.5 V
    // and R = 3000 ohms. Then 1/T is about 0.0033541, which makes the temperature about 24.99 °C.
    const double denom = SH_A + SH_B * lnr + SH_C * std::pow(lnr, 3);
    if (denom == 0) return std::nullopt;
    return py_round(1 / denom - KELVIN, 2);
}

int64_t vw_temperature_to_raw(double temperature) {
    const double t = temperature + KELVIN;
    // At -273.15 °C the reciprocal below would divide by zero.
    if (t == 0) throw ZeroDivisionError("float division by zero");
    // Solves C u^3 + B u + (A − 1/T) = 0 for u = ln R by Cardano's formula. Because y^3/27 is
    // positive, b1 exceeds |a1|, so alpha is a real cube root. Beta, taken of the absolute value,
    // stands for the cube root of the negative a1 − b1.
    const double x = (SH_A - 1 / t) / SH_C;
    const double y = SH_B_OVER_C;
    const double a1 = -x / 2.0;
    const double a2 = std::pow(x, 2) / 4.0;
    const double a3 = std::pow(y, 3) / 27.0;
    const double b1 = std::pow(a2 + a3, 0.5);
    const double alpha = std::pow(a1 + b1, 0.3333333333333333);
    const double beta = std::pow(std::fabs(a1 - b1), 0.3333333333333333);
    // R = e^u, and the divider then maps R back to a count. About 3000 ohms near 25 °C gives v_out
    // = 1.5 V and a count of 32768.
    const double r = std::exp(alpha - beta);
    const double v_out = THERMISTOR_REF / (r / THERMISTOR_BIAS + 1);
    const double count = THERMISTOR_RES * v_out / THERMISTOR_REF;
    // A NaN temperature arrives here as a NaN count and raises before the rounding.
    if (std::isnan(count)) throw ValueError("cannot convert float NaN to integer");
    return static_cast<int64_t>(py_round(count));  // v_out lies in [0, 3]: the count in [0, 65536]
}

// ---------------------------------------------------------------- VibratingWireFreq

VibratingWireFreq::VibratingWireFreq(const Value& source_address, std::optional<Int> event_id,
                                     const Value& event_time, std::optional<Int> sample_no,
                                     std::optional<Int> port_id, std::optional<Int> channel_id,
                                     const Value& frequency, std::optional<Int> q_frequency, Int q_number)
    : MessageClass(source_address, event_id, event_time, sample_no, to_int(SensorType), port_id, channel_id),
      q_number(q_number) {
    // q_number is already set by the initializer. A frequency given as well is applied last and
    // overrides the count.
    set_q_frequency(q_frequency);
    set_frequency(frequency);
}

VibratingWireFreq::VibratingWireFreq(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void VibratingWireFreq::set_q_frequency(std::optional<Int> q_frequency) {
    if (!q_frequency) return;
    // Checked before anything is stored, so a failed call leaves the values as they were.
    if (q_number == 0) throw ValueError("q_number cannot be a zero value");
    // A zero count is taken as 0.0 Hz directly.
    _frequency = *q_frequency == 0 ? 0.0 : vw_frequency_from_count(*q_frequency, q_number);
    _q_frequency = q_frequency;
}

std::optional<double> VibratingWireFreq::frequency() const {
    if (!_frequency) return std::nullopt;
    // Held unrounded when derived from a count; rounded to 3 places on each read.
    return py_round(*_frequency, 3);
}

void VibratingWireFreq::set_frequency(const Value& frequency) {
    if (frequency.is_none()) return;
    // A two-element list sets q_number and the count as given, with no range check until encoding.
    if (const auto* pair = frequency.get_if<List>()) {
        if (pair->size() != 2) throw ValueError("Array size should be [q_number, qno_freq]");
        const auto* q = (*pair)[0].get_if<Int>();
        const auto* count = (*pair)[1].get_if<Int>();
        if (!q || !count) throw TypeError("q_number and qno_freq must be integers");
        q_number = *q;
        _q_frequency = *count;
        return;
    }
    if (!frequency.is_int() && !frequency.is_real()) throw ValueError("Un-supported frequency values");
    const double value = detail::real_value(frequency, "frequency");
    if (q_number == 0) throw ValueError("q_number cannot be a zero value");
    if (value == 0) throw ValueError("frequency cannot be a zero value");
    // The count uses the current q_number, while the stored frequency is the given value rounded.
    // So 800.0 Hz at q_number 12 stores 800.0 and 3276800.
    const Int count = vw_count_from_frequency(value, q_number);
    _frequency = py_round(value, 3);
    _q_frequency = count;
}

void VibratingWireFreq::encode_message() {
    if (!_q_frequency) throw ValueError("Check Q number and Q frequency are set");
    set_raw_data_sample(Int(vw_frequency_to_raw(q_number, *_q_frequency)));
    RawDataSample::encode_message();
}

void VibratingWireFreq::decode_message() {
    RawDataSample::decode_message();
    const QFrequency split = vw_split_raw(static_cast<int64_t>(raw_data_sample()));
    // q_number is set first because set_q_frequency divides the count by 2^q_number.
    q_number = split.q_number;
    set_q_frequency(split.q_frequency);
}

std::string VibratingWireFreq::str() {
    std::string text = RawDataSample::str();
    // raw_data prints as at least eight upper-case hexadecimal digits, with no 0x prefix.
    text += fmt::format(" sample_no={} type=vw_freq port={} channel={} raw_data={:0>8X} frequency=",
                        detail::field_text(sample_number), detail::field_text(port_id), detail::field_text(channel_id),
                        raw_bits());
    const auto f = frequency();
    text += f ? fmt::format("{:.3f}Hz", *f) : std::string("NaN");
    return text;
}

// ---------------------------------------------------------------- VibratingWireTemp

VibratingWireTemp::VibratingWireTemp(const Value& source_address, std::optional<Int> event_id,
                                     const Value& event_time, std::optional<Int> sample_no,
                                     std::optional<Int> port_id, std::optional<Int> channel_id,
                                     std::optional<double> temperature)
    : MessageClass(source_address, event_id, event_time, sample_no, to_int(SensorType), port_id, channel_id) {
    set_temperature(temperature);
}

VibratingWireTemp::VibratingWireTemp(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void VibratingWireTemp::set_temperature(std::optional<double> temperature) {
    if (temperature) _temperature = py_round(*temperature, 2);
}

void VibratingWireTemp::set_data_sample(const Value& value) {
    set_temperature(detail::optional_real(value, "temperature"));
}

void VibratingWireTemp::encode_message() {
    if (!_temperature) throw ValueError("Temperature not set");
    set_raw_data_sample(Int(vw_temperature_to_raw(*_temperature)));
    RawDataSample::encode_message();
}

void VibratingWireTemp::decode_message() {
    RawDataSample::decode_message();
    // A zero count decodes to none, which leaves any held temperature in place.
    set_temperature(vw_temperature_from_raw(static_cast<int64_t>(raw_data_sample())));
}

std::string VibratingWireTemp::str() {
    std::string text = RawDataSample::str();
    text += fmt::format(" sample_no={} type=vw_temp port={} channel={} temperature=", detail::field_text(sample_number),
                        detail::field_text(port_id), detail::field_text(channel_id));
    text += _temperature ? fmt::format("{:.2f}\u00B0C", *_temperature) : std::string("NaN");
    return text;
}

}  // namespace korrivan::krv3_datasamples
