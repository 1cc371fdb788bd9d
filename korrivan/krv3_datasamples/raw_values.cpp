/*
 * Turns reals into raw 64-bit sample values after a range check. It splits a raw value where its
 * eight-digit hexadecimal text would be cut after two characters. It also coerces and prints the
 * optional values the decoders hold.
 */
#include "korrivan/krv3_datasamples/raw_values.hpp"

#include <cmath>

#include <fmt/format.h>

namespace korrivan::krv3_datasamples::detail {

namespace {
// Every double in [-2^63, 2^63) truncates into int64_t; nothing outside does.
bool fits_raw(double x) {
    // Both bounds are exact doubles. The upper one is exclusive because 2^63 itself has no int64_t
    // value, and NaN fails both comparisons.
    return x >= -0x1p63 && x < 0x1p63;
}
}  // namespace

int64_t truncate_to_raw(double x) {
    // NaN and infinities are tested before the range, so they raise their own error types rather
    // than KvxException.
    if (std::isnan(x)) throw ValueError("cannot convert float NaN to integer");
    if (std::isinf(x)) throw OverflowError("cannot convert float infinity to integer");
    if (!fits_raw(x)) throw KvxException(std::string(DATA_SAMPLE_RANGE_ERROR));
    // The cast truncates toward zero: -2.7 gives -2.
    return static_cast<int64_t>(x);
}

int64_t real_to_raw(double x) {
    if (!fits_raw(x)) throw KvxException(std::string(DATA_SAMPLE_RANGE_ERROR));  // NaN fails too
    return static_cast<int64_t>(x);
}

LeadingSplit split_after_two_hex_digits(int64_t raw) {
    if (raw >= 0) {
        const auto value = static_cast<uint64_t>(raw);
        // The width grows past the eight-digit minimum until the value fits. Sixteen digits hold
        // any 64-bit value, and the cap keeps every shift below 64. For 0x123456789, digits ends
        // at 9, so the head is 0x12 and the tail 0x3456789.
        int digits = 8;
        while (digits < 16 && (value >> (4 * digits)) != 0) ++digits;
        const int tail_bits = 4 * (digits - 2);
        return {static_cast<int64_t>(value >> tail_bits),
                static_cast<int64_t>(value & ((uint64_t{1} << tail_bits) - 1))};
    }
    // Negative: the text is "-" and at least seven digits of the magnitude, so the head
    // is the sign with the first digit and the tail all the other digits.
    const uint64_t magnitude = uint64_t{0} - static_cast<uint64_t>(raw);
    // Negating as unsigned keeps INT64_MIN defined. For -0x10 the magnitude fits seven digits, so
    // the head is 0 and the tail is 0x10.
    int digits = 7;
    while (digits < 16 && (magnitude >> (4 * digits)) != 0) ++digits;
    const int tail_bits = 4 * (digits - 1);
    const auto first = static_cast<int64_t>(magnitude >> tail_bits);
    return {-first, static_cast<int64_t>(magnitude & ((uint64_t{1} << tail_bits) - 1))};
}

double real_value(const Value& value, std::string_view what) {
    if (const auto* i = value.get_if<Int>()) return static_cast<double>(*i);
    if (const auto* d = value.get_if<double>()) return *d;
    throw TypeError(fmt::format("{} must be a number, not {}", what, kind_name(value)));
}

std::optional<double> optional_real(const Value& value, std::string_view what) {
    if (value.is_none()) return std::nullopt;
    return real_value(value, what);
}

std::string field_text(const std::optional<Int>& field) {
    return field ? fmt::format("{}", *field) : std::string("None");
}

std::string fixed_text(const std::optional<double>& value, int decimals, std::string_view absent) {
    return value ? fmt::format("{:.{}f}", *value, decimals) : std::string(absent);
}

}  // namespace korrivan::krv3_datasamples::detail
