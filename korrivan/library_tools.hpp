// Conversions shared by the uplink library and the tool: node id <-> MAC text,
// date-time <-> network time (milliseconds since 2013-01-01 UTC), number input,
// and export name lists.
//
// Each conversion has a typed overload for callers that know the kind of their value,
// and a Value overload for input whose kind is only known at run time (keyed records):
// the Value overload raises the library's type errors with their fixed texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "korrivan/krv3_errors.hpp"
#include "korrivan/pytypes.hpp"

namespace korrivan {

// Kinds that are never taken where an integer is wanted: a Boolean is not an integer,
// and a real is not one either.
template <class T>
concept NotAnInteger = std::is_same_v<std::remove_cvref_t<T>, bool> || std::is_floating_point_v<std::remove_cvref_t<T>>;

// ---------------------------------------------------------------- node id and MAC text

// The eight bytes of the low 64 bits of `node_id`, most significant first, as two
// upper-case hexadecimal digits each; ":" between them when `colons`.
std::string node_id_to_mac(Int node_id, bool colons = true);
template <NotAnInteger T>
std::string node_id_to_mac(T node_id, bool colons = true) = delete;
namespace detail {
std::string node_id_to_mac_value(const Value& node_id, const Value& colons);
uint64_t mac_to_node_id_value(const Value& mac);
}  // namespace detail
// Only an integer is taken; any other kind raises KorrivanNodeIdException
// "Node ID must be of type int or long, received: {kind}". `colons` by its truth value.
template <ValueArg V>
std::string node_id_to_mac(const V& node_id, const Value& colons = Value(true)) {
    return detail::node_id_to_mac_value(node_id, colons);
}

// 16 hexadecimal digits in either case once every ":" is removed; raises
// KorrivanNodeIdException "Invalid MAC address length" (more than 16 left) or
// "Invalid MAC address format".
uint64_t mac_to_node_id(std::string_view mac);
// Only text is taken; another kind raises KorrivanNodeIdException
// "MAC address must be of type string, received: {kind}".
template <ValueArg V>
uint64_t mac_to_node_id(const V& mac) {
    return detail::mac_to_node_id_value(mac);
}

// ---------------------------------------------------------------- network time

inline constexpr DateTime KR3_TIME_EPOCH{std::chrono::sys_days{std::chrono::year{2013} / 1 / 1}};
inline constexpr int64_t MAX_DURATION_DAYS = 999999999;
inline constexpr DateTime MIN_KORRIVAN_DATETIME = KR3_TIME_EPOCH;
inline constexpr DateTime MAX_KORRIVAN_DATETIME = MAX_DATETIME;
inline constexpr Int MIN_KORRIVAN_COUNT = 0;
inline constexpr Int MAX_KORRIVAN_COUNT = static_cast<Int>(1) << 64;

// Milliseconds from KR3_TIME_EPOCH to `time`: the seconds are the exact microseconds
// divided by 10^6 as a double, times 1000, rounded with ties to even.
// KorrivanTimeException "Time cannot be before 2013-01-01, received: {time}" before the epoch.
uint64_t convert_to_korrivan_time(DateTime time);
// The date-time `time` milliseconds after KR3_TIME_EPOCH.
// KorrivanTimeException "Korrivan time cannot be a negative number, recived: {time}" below 0;
// OverflowError past MAX_KORRIVAN_DATETIME (the largest count is 252045302399999).
DateTime convert_from_korrivan_time(Int time);
template <NotAnInteger T>
DateTime convert_from_korrivan_time(T time) = delete;
namespace detail {
uint64_t convert_to_korrivan_time_value(const Value& time);
DateTime convert_from_korrivan_time_value(const Value& time);
}  // namespace detail
// Only a date-time is taken: KorrivanTimeException "Time must be of type datetime, received: {kind}".
template <ValueArg V>
uint64_t convert_to_korrivan_time(const V& time) {
    return detail::convert_to_korrivan_time_value(time);
}
// Only an integer is taken: KorrivanTimeException "Time must be of type int or long, received: {kind}".
template <ValueArg V>
DateTime convert_from_korrivan_time(const V& time) {
    return detail::convert_from_korrivan_time_value(time);
}

// ---------------------------------------------------------------- number input

// Text beginning with "0x" (lower-case x) is read as hexadecimal, other text as a signed
// decimal; ValueError for text that is neither. An integer is returned unchanged.
Int process_input_number(std::string_view raw_number);
Int process_input_number(Int raw_number);
template <NotAnInteger T>
Int process_input_number(T raw_number) = delete;
// Hexadecimal text, lower-cased with every "0x" removed (optional leading sign); ValueError
// when it does not read. An integer is returned unchanged.
Int hex_to_int(std::string_view hex_val);
Int hex_to_int(Int hex_val);
template <NotAnInteger T>
Int hex_to_int(T hex_val) = delete;
namespace detail {
Int process_input_number_value(const Value& raw_number);
Int hex_to_int_value(const Value& hex_val);
}  // namespace detail
// Other kinds: TypeError "Type should be hex string or integer not {kind}".
template <ValueArg V>
Int process_input_number(const V& raw_number) {
    return detail::process_input_number_value(raw_number);
}
// Other kinds: ValueError "Value needs to be either and integer or hex string".
template <ValueArg V>
Int hex_to_int(const V& hex_val) {
    return detail::hex_to_int_value(hex_val);
}

// ---------------------------------------------------------------- export lists

// The names a package exports, gathered from lists of class names in order
// (duplicates kept).
class DynamicClassExporter {
public:
    explicit DynamicClassExporter(std::initializer_list<std::vector<std::string>> class_lists = {});
    explicit DynamicClassExporter(const std::vector<std::vector<std::string>>& class_lists);

    std::vector<std::string> export_data_samples;

    auto begin() const { return export_data_samples.begin(); }
    auto end() const { return export_data_samples.end(); }
};

}  // namespace korrivan
