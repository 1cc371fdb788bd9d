// Shared value helpers of the uplink library: the integer, byte and date-time types,
// the Value variant for keyed records, Python-compatible rounding and number text,
// strict number parsers, checked narrowing and named integer enumerations.
//
// Every helper here is pure and locale-independent (numbers go through libfmt and
// <charconv>), so the library formats the same under any C locale.
#pragma once

#include <array>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "korrivan/krv3_errors.hpp"

namespace korrivan {

// ---------------------------------------------------------------- basic types

// Unbounded-integer stand-in: wide enough for every 64-bit value of either sign,
// for 2^64 itself, and for the out-of-range values that must be reported, not wrapped.
__extension__ typedef __int128 Int;
__extension__ typedef unsigned __int128 UInt;

inline constexpr Int INT_MAX_VALUE = static_cast<Int>(~static_cast<UInt>(0) >> 1);
inline constexpr Int INT_MIN_VALUE = -INT_MAX_VALUE - 1;

using Bytes = std::vector<uint8_t>;

// A UTC date-time with microseconds; the library never uses local time.
using DateTime = std::chrono::sys_time<std::chrono::microseconds>;

struct NoneType {
    friend constexpr bool operator==(NoneType, NoneType) { return true; }
};
inline constexpr NoneType None{};

// ---------------------------------------------------------------- Value

struct Value;
using List = std::vector<Value>;

// A dynamically typed value, as found in keyed records and in arguments that accept
// several kinds (a node id as number or text, a time as text or date-time).
// A Boolean is never an integer here.
struct Value {
    using Storage = std::variant<NoneType, bool, Int, double, std::string, Bytes, DateTime, List>;
    Storage data;

    Value() = default;
    Value(NoneType) {}
    Value(bool b) : data(b) {}
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    Value(T v) : data(static_cast<Int>(v)) {}
    Value(Int v) : data(v) {}
    Value(UInt v) = delete;  // ambiguous magnitude; convert explicitly
    Value(double d) : data(d) {}
    Value(const char* s) : data(std::string(s)) {}
    Value(std::string s) : data(std::move(s)) {}
    Value(std::string_view s) : data(std::string(s)) {}
    Value(Bytes b) : data(std::move(b)) {}
    Value(DateTime t) : data(t) {}
    Value(List l) : data(std::move(l)) {}
    template <class T>
    Value(const std::optional<T>& o) {
        if (o) *this = Value(*o);
    }

    bool is_none() const { return std::holds_alternative<NoneType>(data); }
    bool is_bool() const { return std::holds_alternative<bool>(data); }
    bool is_int() const { return std::holds_alternative<Int>(data); }
    bool is_real() const { return std::holds_alternative<double>(data); }
    bool is_text() const { return std::holds_alternative<std::string>(data); }
    bool is_bytes() const { return std::holds_alternative<Bytes>(data); }
    bool is_datetime() const { return std::holds_alternative<DateTime>(data); }
    bool is_list() const { return std::holds_alternative<List>(data); }

    template <class T>
    const T* get_if() const { return std::get_if<T>(&data); }
    template <class T>
    const T& get() const { return std::get<T>(data); }

    friend bool operator==(const Value&, const Value&) = default;
};

using Record = std::map<std::string, Value, std::less<>>;

// Selects the overloads that take a Value as such, so that texts and integers keep
// going to their own typed overloads.
template <class V>
concept ValueArg = std::same_as<std::remove_cvref_t<V>, Value>;

// Type name of a value as the library's error texts show it, e.g. "<class 'float'>".
std::string kind_name(const Value& v);
// Text form (str()) and printable form (repr()) of a value.
std::string py_str(const Value& v);
std::string py_repr(std::string_view text);
namespace detail {
std::string py_repr_value(const Value& v);
}
template <ValueArg V>
std::string py_repr(const V& v) {
    return detail::py_repr_value(v);
}
// Truth value: none, false, 0, 0.0 and empty text, bytes or list are false.
bool truthy(const Value& v);

// Two lower-case hexadecimal digits per byte, no separators.
std::string hex_bytes(const Bytes& bytes);

// ---------------------------------------------------------------- numbers

// round(x, ndigits) of Python: correctly rounded, exact ties to even. ndigits >= 0.
double py_round(double x, int ndigits);
// round(x) of Python for a float: nearest integer, ties to even (NaN/inf raise as int()).
Int py_round(double x);
// int(x) of Python for a float: truncation; NaN raises ValueError, infinities OverflowError.
Int py_int(double x);
// repr() of a Python float: shortest round-trip text, "1.0" rather than "1".
std::string py_float_str(double x);
// num / den correctly rounded to the nearest double (ties to even), as Python's
// true division of two integers; den > 0.
double true_divide(int64_t num, int64_t den);

// Strict integer reader: the whole text is an optional '+' or '-' and one or more digits
// of `base` (2..36, either case). No blanks, underscores or base prefix. Empty on a bad
// text or on a value beyond Int.
std::optional<Int> parse_int(std::string_view text, int base = 10);
// As parse_int, and the value must fit T.
template <class T>
    requires std::is_integral_v<T>
std::optional<T> parse_number(std::string_view text, int base = 10) {
    auto v = parse_int(text, base);
    if (!v || *v < static_cast<Int>(std::numeric_limits<T>::min()) ||
        *v > static_cast<Int>(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(*v);
}
// Strict real reader (decimal or exponent form, optional sign); the whole text must match.
std::optional<double> parse_double(std::string_view text);
// int(text, base) with the leniency cut down: optional sign, for base 16 an optional
// "0x"/"0X" after it, then digits. Raises ValueError with the "invalid literal" text,
// OverflowError beyond Int.
Int int_from_text(std::string_view text, int base);

// Checked narrowing before a protobuf setter (C++ setters would wrap silently):
// raises ValueError "Value out of range: {v}".
template <class T>
    requires std::is_integral_v<T>
T narrow_to(Int v) {
    if (v < static_cast<Int>(std::numeric_limits<T>::min()) ||
        v > static_cast<Int>(std::numeric_limits<T>::max()))
        throw ValueError(fmt::format("Value out of range: {}", v));
    return static_cast<T>(v);
}

// ---------------------------------------------------------------- date-time

struct CivilTime {
    int year, month, day, hour, minute, second, microsecond;
};

// Valid range of a date-time: year 1 to 9999.
inline constexpr DateTime MIN_DATETIME{std::chrono::sys_days{std::chrono::year{1} / 1 / 1}};
inline constexpr DateTime MAX_DATETIME{
    std::chrono::sys_days{std::chrono::year{9999} / 12 / 31} + std::chrono::hours{23} +
    std::chrono::minutes{59} + std::chrono::seconds{59} + std::chrono::microseconds{999999}};

// Builds a date-time from its fields; each field is checked with the standard texts
// ("month must be in 1..12", "day is out of range for month", ...), ValueError.
DateTime make_datetime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                       int microsecond = 0);
CivilTime to_civil(DateTime t);
// strftime-like formatting, UTC. Directives: %Y %m %d %H %M %S %f %%.
std::string format_datetime(DateTime t, std::string_view pattern);
// strptime-like reading with the same directives (%f takes 1 to 6 digits). Raises
// ValueError "time data '...' does not match format '...'" or
// "unconverted data remains: ..." as the standard reader does.
DateTime parse_datetime(std::string_view text, std::string_view pattern);
// str() of a date-time: "YYYY-MM-DD HH:MM:SS", with ".ffffff" when microseconds are set.
std::string datetime_str(DateTime t);
// The current UTC time, to the microsecond.
DateTime utc_now();

// ---------------------------------------------------------------- named integer enumerations

// An enumeration E is a named integer enumeration when EnumInfo<E> is specialised with
//   static constexpr std::string_view type_name;
//   static constexpr std::array<EnumMember<E>, N> members;   // declaration order
template <class E>
struct EnumMember {
    E value;
    std::string_view name;
};
template <class E>
struct EnumInfo;

template <class E>
concept IntEnum = std::is_enum_v<E> && requires {
    EnumInfo<E>::type_name;
    EnumInfo<E>::members;
};

template <IntEnum E>
constexpr int to_int(E e) {
    return static_cast<int>(static_cast<std::underlying_type_t<E>>(e));
}
template <IntEnum E>
constexpr const auto& members() {
    return EnumInfo<E>::members;
}
template <IntEnum E>
constexpr std::optional<E> try_from_int(Int v) {
    for (const auto& m : EnumInfo<E>::members)
        if (static_cast<Int>(to_int(m.value)) == v) return m.value;
    return std::nullopt;
}
template <IntEnum E>
constexpr bool is_member_value(Int v) {
    return try_from_int<E>(v).has_value();
}
// The member with value v; ValueError "{v} is not a valid {Type}" otherwise.
template <IntEnum E>
E from_int(Int v) {
    if (auto e = try_from_int<E>(v)) return *e;
    throw ValueError(fmt::format("{} is not a valid {}", v, EnumInfo<E>::type_name));
}
// The member's name; a value outside the table (only reachable through a cast) raises.
template <IntEnum E>
std::string_view name(E e) {
    for (const auto& m : EnumInfo<E>::members)
        if (m.value == e) return m.name;
    throw ValueError(fmt::format("{} is not a valid {}", to_int(e), EnumInfo<E>::type_name));
}
// An enumeration may list second names of its members in EnumInfo<E>::aliases: they
// are found by name but are not members of their own.
template <class E>
concept HasEnumAliases = requires { EnumInfo<E>::aliases; };

// The member called `member_name` (an alias included); KeyError otherwise.
template <IntEnum E>
E from_name(std::string_view member_name) {
    for (const auto& m : EnumInfo<E>::members)
        if (m.name == member_name) return m.value;
    if constexpr (HasEnumAliases<E>)
        for (const auto& m : EnumInfo<E>::aliases)
            if (m.name == member_name) return m.value;
    throw KeyError(py_repr(member_name));
}
template <IntEnum E>
constexpr std::string_view enum_type_name() {
    return EnumInfo<E>::type_name;
}

// A member as it shows inside the text form of a list: "<DiagnosticFailureCodes.NO_VALUE_SET: 1>".
template <IntEnum E>
std::string member_repr(E e) {
    return fmt::format("<{}.{}: {}>", EnumInfo<E>::type_name, name(e), to_int(e));
}
// The text form of a list of members: "[<E.A: 0>, <E.B: 255>]"; "[]" when empty.
template <std::ranges::input_range R>
    requires IntEnum<std::ranges::range_value_t<R>>
std::string members_repr(const R& list) {
    std::string out = "[";
    for (const auto& e : list) {
        if (out.size() > 1) out += ", ";
        out += member_repr(e);
    }
    return out + "]";
}
template <IntEnum E>
std::string members_repr(std::initializer_list<E> list) {
    return members_repr(std::span<const E>(list.begin(), list.size()));
}

// Compile-time check of a table: names set and unique, values unique.
template <IntEnum E>
consteval bool enum_table_is_sound() {
    const auto& m = EnumInfo<E>::members;
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (m[i].name.empty()) return false;
        for (std::size_t j = i + 1; j < m.size(); ++j)
            if (m[i].value == m[j].value || m[i].name == m[j].name) return false;
    }
    return true;
}

}  // namespace korrivan
