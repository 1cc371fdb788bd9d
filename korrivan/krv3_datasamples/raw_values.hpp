// Helpers shared by the sample decoders: turning a real into a raw sample value with its
// range checked first, splitting a raw value into its leading byte and the rest, taking
// engineering values and printing fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korrivan/pytypes.hpp"

namespace korrivan::krv3_datasamples {

// The error a raw value outside the signed 64-bit range gets.
inline constexpr std::string_view DATA_SAMPLE_RANGE_ERROR = "Data Sample cannot be greater than 64 bits";

namespace detail {

// int(x) taken as a raw value: NaN raises ValueError, an infinity OverflowError (the
// integer conversion fails first); a finite value whose integer part leaves the signed
// 64-bit range raises KvxException.
int64_t truncate_to_raw(double x);

// A real stored as the raw value and read back as its integer part: NaN, infinities and
// values outside the signed 64-bit range all raise KvxException.
int64_t real_to_raw(double x);

// A raw value written as "{:08x}" (at least eight lower-case hexadecimal digits, a sign
// in front when negative) and cut after its first two characters: the leading field
// (bits 31..24 for a value below 2^32) and the rest (bits 23..0). Longer values shift the
// cut to their own first two digits.
struct LeadingSplit {
    int64_t head;
    int64_t tail;
};
LeadingSplit split_after_two_hex_digits(int64_t raw);

// A number given where an engineering value is wanted: an integer or a real, as a double.
// Other kinds (a Boolean included) raise TypeError naming `what`.
double real_value(const Value& value, std::string_view what);
// The same, none giving none.
std::optional<double> optional_real(const Value& value, std::string_view what);

// A sample field as the text forms print it: its number, or None.
std::string field_text(const std::optional<Int>& field);
// A real to `decimals` places, correctly rounded from its exact value; `absent` when none.
std::string fixed_text(const std::optional<double>& value, int decimals, std::string_view absent);

}  // namespace detail
}  // namespace korrivan::krv3_datasamples
