/*
 * Implements the node-id, MAC, network-time and number conversions declared in the header, plus
 * the flattening of export name lists. Each typed function does the conversion itself. Each
 * detail::*_value function checks the Value's kind with get_if, throws that conversion's fixed
 * exception when the kind does not match, and otherwise forwards to the typed function. No state
 * is shared between the functions.
 */
#include "korrivan/library_tools.hpp"

#include <algorithm>

namespace korrivan {

namespace chr = std::chrono;

// ---------------------------------------------------------------- node id and MAC text

std::string node_id_to_mac(Int node_id, bool colons) {
    // Only the low 64 bits count; a negative id shows as its two's complement.
    const uint64_t bits = static_cast<uint64_t>(static_cast<UInt>(node_id));
    // The top byte is written alone, so the loop puts a separator before each of the other seven.
    // For example, id 266 gives "00:00:00:00:00:00:01:0A".
    std::string out = fmt::format("{:02X}", (bits >> 56) & 0xFF);
    for (int shift = 48; shift >= 0; shift -= 8)
        out += colons ? fmt::format(":{:02X}", (bits >> shift) & 0xFF) : fmt::format("{:02X}", (bits >> shift) & 0xFF);
    return out;
}

std::string detail::node_id_to_mac_value(const Value& node_id, const Value& colons) {
    const Int* id = node_id.get_if<Int>();
    if (!id)
        throw KorrivanNodeIdException(
            fmt::format("Node ID must be of type int or long, received: {}", kind_name(node_id)));
    // `colons` goes through truthy, so a value of any kind is accepted for it.
    return node_id_to_mac(*id, truthy(colons));
}

uint64_t mac_to_node_id(std::string_view mac) {
    char digits[16];
    std::size_t n = 0;      // bytes kept
    std::size_t chars = 0;  // the length limit counts characters: UTF-8 continuation bytes add none
    for (char c : mac) {
        if (c == ':') continue;
        // A byte of the form 10xxxxxx starts no new character. The 17th counted character throws
        // the length error at once, before any digit is checked.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++chars > sizeof digits)
            throw KorrivanNodeIdException("Invalid MAC address length");
        // Extra bytes are still counted in n but not stored. Multi-byte characters can therefore
        // keep chars within 16 while pushing n past 16.
        if (n < sizeof digits) digits[n] = c;
        ++n;
    }
    uint64_t id = 0;
    // Fewer than 16 bytes, or more than 16 because of multi-byte characters, both end here.
    if (n != sizeof digits) throw KorrivanNodeIdException("Invalid MAC address format");
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else throw KorrivanNodeIdException("Invalid MAC address format");
        // Each digit shifts in 4 bits, and exactly 16 digits fill 64 bits without overflow;
        // "0000:0000:0000:010A" gives 266.
        id = (id << 4) | static_cast<uint64_t>(d);
    }
    return id;
}

uint64_t detail::mac_to_node_id_value(const Value& mac) {
    const std::string* text = mac.get_if<std::string>();
    if (!text)
        throw KorrivanNodeIdException(
            fmt::format("MAC address must be of type string, received: {}", kind_name(mac)));
    return mac_to_node_id(std::string_view(*text));
}

// ---------------------------------------------------------------- network time

uint64_t convert_to_korrivan_time(DateTime time) {
    const int64_t micros = (time - KR3_TIME_EPOCH).count();
    // Exact microseconds over 10^6, correctly rounded, then milliseconds as a double:
    // the rounding below sees the same double for every date-time up to year 9999.
    const double seconds = true_divide(micros, 1'000'000);
    // Only a time before KR3_TIME_EPOCH makes this negative.
    if (seconds < 0)
        throw KorrivanTimeException(fmt::format("Time cannot be before 2013-01-01, received: {}",
                                                format_datetime(time, "%Y-%m-%dT%H:%M:%S.%f")));
    // For example, one day after the epoch gives 86400.0 seconds, which becomes 86400000.
    return static_cast<uint64_t>(py_round(seconds * 1000.0));
}

DateTime convert_from_korrivan_time(Int time) {
    if (time < 0)
        throw KorrivanTimeException(fmt::format("Korrivan time cannot be a negative number, recived: {}", time));
    // The count splits into whole days, seconds within the day and leftover milliseconds. For
    // example, 90061001 gives 1 ms, 3661 s and 1 day, which is 2013-01-02 01:01:01.001.
    const Int millis = time % 1000;
    const Int total_seconds = time / 1000;
    const Int seconds = total_seconds % 86400;
    const Int days = total_seconds / 86400;
    // The magnitude limit is checked first, so very large counts get this message rather than the
    // range one below.
    if (days > MAX_DURATION_DAYS)
        throw OverflowError(fmt::format("days={}; must have magnitude <= {}", days, MAX_DURATION_DAYS));
    // The limit is the whole-day distance from the epoch to MAX_KORRIVAN_DATETIME.
    const int64_t max_days = (chr::floor<chr::days>(MAX_KORRIVAN_DATETIME) - chr::floor<chr::days>(KR3_TIME_EPOCH)).count();
    if (days > max_days) throw OverflowError("date value out of range");
    const DateTime result = KR3_TIME_EPOCH + chr::days{static_cast<int64_t>(days)} +
                            chr::seconds{static_cast<int64_t>(seconds)} + chr::milliseconds{static_cast<int64_t>(millis)};
    return result;
}

uint64_t detail::convert_to_korrivan_time_value(const Value& time) {
    const DateTime* t = time.get_if<DateTime>();
    if (!t)
        throw KorrivanTimeException(fmt::format("Time must be of type datetime, received: {}", kind_name(time)));
    return convert_to_korrivan_time(*t);
}

DateTime detail::convert_from_korrivan_time_value(const Value& time) {
    const Int* t = time.get_if<Int>();
    if (!t)
        throw KorrivanTimeException(fmt::format("Time must be of type int or long, received: {}", kind_name(time)));
    return convert_from_korrivan_time(*t);
}

// ---------------------------------------------------------------- number input

Int process_input_number(std::string_view raw_number) {
    // Only a lower-case "0x" selects base 16, so "0X1F" goes to the decimal read.
    if (raw_number.starts_with("0x")) return int_from_text(raw_number, 16);
    return int_from_text(raw_number, 10);
}

Int process_input_number(Int raw_number) {
    return raw_number;
}

Int hex_to_int(std::string_view hex_val) {
    std::string text(hex_val);
    // Only ASCII letters are lowered, one byte at a time.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    std::string stripped;
    stripped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every "0x" pair is dropped, not only a leading one. For example, "10x5" becomes "15",
        // which reads as 21.
        if (text[i] == '0' && i + 1 < text.size() && text[i + 1] == 'x') {
            // This skips the 'x', and the loop's ++i then skips past the '0'.
            ++i;
            continue;
        }
        stripped += text[i];
    }
    return int_from_text(stripped, 16);
}

Int hex_to_int(Int hex_val) {
    return hex_val;
}

Int detail::process_input_number_value(const Value& raw_number) {
    if (const auto* text = raw_number.get_if<std::string>()) return process_input_number(std::string_view(*text));
    // An integer is returned as is, which is the same result as the Int overload gives.
    if (const auto* i = raw_number.get_if<Int>()) return *i;
    throw TypeError(fmt::format("Type should be hex string or integer not {}", kind_name(raw_number)));
}

Int detail::hex_to_int_value(const Value& hex_val) {
    if (const auto* text = hex_val.get_if<std::string>()) return hex_to_int(std::string_view(*text));
    if (const auto* i = hex_val.get_if<Int>()) return *i;
    throw ValueError("Value needs to be either and integer or hex string");
}

// ---------------------------------------------------------------- export lists

DynamicClassExporter::DynamicClassExporter(std::initializer_list<std::vector<std::string>> class_lists) {
    // Lists are appended in the order given, and duplicates are kept.
    for (const auto& list : class_lists)
        export_data_samples.insert(export_data_samples.end(), list.begin(), list.end());
}

DynamicClassExporter::DynamicClassExporter(const std::vector<std::vector<std::string>>& class_lists) {
    for (const auto& list : class_lists)
        export_data_samples.insert(export_data_samples.end(), list.begin(), list.end());
}

}  // namespace korrivan
