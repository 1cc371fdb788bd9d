/*
 * Checks the texts of edited parameters and turns accepted ones into the argument bytes of a
 * write. rule_of picks one check per record from the parameter id, and for the id shared by
 * NET_ID_2 and PRESET also from the node's platform or the text length. valid_parameter runs that
 * check, and encode_parameter runs it again before encoding, so it encodes only records the check
 * accepts. Numbers go through parse_number_text, which keeps a 128-bit magnitude and a separate
 * sign, so each check decides its own range.
 */
#include "app/ParameterValidation.hpp"

#include <fmt/format.h>

#include <limits>
#include <stdexcept>

#include "korrivan/big_endian.hpp"

namespace app {

namespace {

using nfc::DiagParameter;

// Inclusive upper limit for the reporting rate and offset: 43200 passes and 43201 is refused.
constexpr long long kMaxSeconds = 43200;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int digit_value(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Trims white space, reads an optional sign, then takes digits in base 10 or 16. Example in hex: "
// -0x_1F " is trimmed, the sign sets negative, the prefix is skipped, one underscore is allowed,
// and 1 then F give magnitude 31. "1__2" and "12_" fail on the doubled or trailing underscore. In
// decimal, "_1" fails because an underscore may only follow a digit.
std::optional<ParsedNumber> parse_number_text(std::string_view text, bool hex) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_space(text[begin])) ++begin;
    while (end > begin && is_space(text[end - 1])) --end;
    text = text.substr(begin, end - begin);

    ParsedNumber number;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
    // An underscore may stand between the prefix and the first digit.
    bool underscore_allowed = false;
    // The prefix test needs two characters, so "0x" alone is consumed and then fails for having no
    // digit.
    if (hex && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
        underscore_allowed = true;
    }
    const unsigned base = hex ? 16 : 10;
    constexpr auto kMax = std::numeric_limits<Uint128>::max();
    bool any_digit = false;
    bool last_underscore = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            if (!underscore_allowed || last_underscore) return std::nullopt;
            last_underscore = true;
            continue;
        }
        const int d = digit_value(c, hex);
        if (d < 0) return std::nullopt;
        // Tests for overflow before multiplying. When magnitude*base+d would pass the 128-bit
        // maximum, the value pins at the maximum and saturated stays set, so later digits leave it
        // there.
        if (number.magnitude > (kMax - static_cast<unsigned>(d)) / base) {
            number.magnitude = kMax;
            number.saturated = true;
        } else if (!number.saturated) {
            number.magnitude = number.magnitude * base + static_cast<unsigned>(d);
        }
        any_digit = true;
        last_underscore = false;
        underscore_allowed = true;
    }
    if (!any_digit || last_underscore) return std::nullopt;
    return number;
}

// Characters of a UTF-8 text, as the window's texts count them.
std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte "é"
        // counts as 1 and the length limits count characters rather than bytes.
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

enum class Rule { NetworkId, NetworkKey, RepRateOffset, SampleStorage, Preset, None };

const std::string* text_of(const ParameterChange& record) { return std::get_if<std::string>(&record.value); }

// The order matters. With a platform, NET_ID_2's id goes by platform alone. Without one, an id
// from NET_ID_0 to NET_ID_7 is a network id, except NET_ID_2's id with a text of at most one
// character, which falls through to the PRESET test. A RepRateOffset pair has no text, so
// short_text is false for it.
Rule rule_of(const ParameterChange& record, std::optional<Platform> platform) {
    const int id = nfc::to_int(record.parameter);
    const std::string* text = text_of(record);
    const bool short_text = text && char_count(*text) <= 1;
    if (id == nfc::to_int(DiagParameter::NET_ID_2) && platform) {
        return *platform == Platform::KORRIVAN ? Rule::NetworkId : Rule::Preset;
    }
    if (id >= nfc::to_int(DiagParameter::NET_ID_0) && id <= nfc::to_int(DiagParameter::NET_ID_7) &&
        !(id == nfc::to_int(DiagParameter::NET_ID_2) && short_text)) {
        return Rule::NetworkId;
    }
    if (id == nfc::to_int(DiagParameter::NET_KEY)) return Rule::NetworkKey;
    if (id == nfc::to_int(DiagParameter::REPRATE_OFFSET)) return Rule::RepRateOffset;
    if (id == nfc::to_int(DiagParameter::SAMPLE_STORAGE)) return Rule::SampleStorage;
    if (id == nfc::to_int(DiagParameter::PRESET) && short_text) return Rule::Preset;
    return Rule::None;
}

ValidationResult refuse(std::string text) { return {false, std::move(text)}; }

// A signed value clamped into long long, for the seconds checks.
long long seconds_value(const ParsedNumber& n) {
    constexpr auto kLimit = static_cast<Uint128>(std::numeric_limits<long long>::max());
    const long long magnitude = n.magnitude > kLimit ? std::numeric_limits<long long>::max()
                                                     : static_cast<long long>(n.magnitude);
    return n.negative ? -magnitude : magnitude;
}

// A one-byte value of the preset or sample storage rows.
std::optional<uint8_t> byte_value(const std::string* text) {
    if (!text) return std::nullopt;
    const auto n = parse_hex_number_text(*text);
    // A minus sign passes only on zero, so "-0" gives 0. The text is read as hexadecimal, so "10"
    // gives 16, and "0x100" (256) is refused.
    if (!n || (n->negative && n->magnitude != 0) || n->magnitude > 0xFF) return std::nullopt;
    return static_cast<uint8_t>(n->magnitude);
}

ValidationResult valid_network_id(const ParameterChange& record) {
    const int net = nfc::to_int(record.parameter) - nfc::to_int(DiagParameter::NET_ID_0);
    const std::string* text = text_of(record);
    // The length is checked on the raw text before parsing, so a sign, prefix or underscore uses
    // one of the four characters: "0x1F" passes with value 31.
    if (!text || char_count(*text) != 4) {
        return refuse(fmt::format(
            "Incorrect format! Enter a valid 4-character hexadecimal value for Net_Id_{} to continue.", net));
    }
    const auto n = parse_hex_number_text(*text);
    if (!n || (n->negative && n->magnitude != 0)) {
        return refuse(
            fmt::format("Incorrect format! Enter a 4-character hexadecimal value for Net_Id_{} to continue.", net));
    }
    return {};
}

ValidationResult valid_network_key(const ParameterChange& record) {
    const std::string* text = text_of(record);
    // The same two steps as the network id, with 32 characters. Since 32 hex digits fit 128 bits
    // exactly, the magnitude never saturates here.
    if (!text || char_count(*text) != 32) {
        return refuse("Incorrect Customer Key! Enter a 32-character hexadecimal value to continue.");
    }
    const auto n = parse_hex_number_text(*text);
    if (!n || (n->negative && n->magnitude != 0)) {
        return refuse("Incorrect Customer Key format! Enter a 32-character hexadecimal value to continue.");
    }
    return {};
}

ValidationResult valid_reprate_offset(const ParameterChange& record) {
    const auto* texts = std::get_if<RepRateOffset>(&record.value);
    if (!texts) return refuse("Reporting Rate must be a number! Enter a number to continue.");
    const auto rate = parse_decimal_number_text(texts->rep_rate);
    if (!rate) return refuse("Reporting Rate must be a number! Enter a number to continue.");
    const long long rate_s = seconds_value(*rate);
    // Example: rate "60" with offset "30" passes. Offset "90" passes the range checks but is
    // refused below for exceeding the rate. A saturated rate clamps to the long long maximum and
    // is refused here.
    if (rate_s > kMaxSeconds) {
        return refuse("Invalid Reporting Rate! Enter a number less than 43200 seconds to continue.");
    }
    // The two 16-bit fields hold no negative number.
    if (rate_s < 0) return refuse("Invalid Reporting Rate! Enter a number from 0 to 43200 seconds to continue.");
    const auto offset = parse_decimal_number_text(texts->offset);
    if (!offset) return refuse("Reporting Offset must be a number! Enter a number to continue.");
    const long long offset_s = seconds_value(*offset);
    if (offset_s > kMaxSeconds) {
        return refuse("Invalid Offset! Enter a Reporting Offset less than 43200 seconds to continue.");
    }
    if (offset_s < 0) {
        return refuse("Invalid Offset! Enter a Reporting Offset from 0 to 43200 seconds to continue.");
    }
    if (offset_s > rate_s) return refuse("Invalid Offset! Enter a number less than the Reporting Rate to continue.");
    return {};
}

}  // namespace

std::optional<ParsedNumber> parse_hex_number_text(std::string_view text) { return parse_number_text(text, true); }

std::optional<ParsedNumber> parse_decimal_number_text(std::string_view text) {
    return parse_number_text(text, false);
}

// A record that matches no rule, whatever its id, ends in the refusal after the switch, which
// names the id's number.
ValidationResult valid_parameter(const ParameterChange& record, std::optional<Platform> platform) {
    switch (rule_of(record, platform)) {
        case Rule::NetworkId:
            return valid_network_id(record);
        case Rule::NetworkKey:
            return valid_network_key(record);
        case Rule::RepRateOffset:
            return valid_reprate_offset(record);
        case Rule::SampleStorage:
            if (!byte_value(text_of(record))) {
                return refuse("Incorrect format! Choose ENABLED or DISABLED for Sample Storage to continue.");
            }
            return {};
        case Rule::Preset:
            if (!byte_value(text_of(record))) return refuse("Incorrect format! Choose a Preset to continue.");
            return {};
        case Rule::None:
            break;
    }
    return refuse(fmt::format("Parameter {} cannot be written.", nfc::to_int(record.parameter)));
}

Bytes encode_reprate_offset(std::string_view rep_rate, std::string_view offset) {
    const auto rate = parse_decimal_number_text(rep_rate);
    const auto off = parse_decimal_number_text(offset);
    // Checks only that each value is non-negative and fits 16 bits; the 43200-second limit is
    // applied by valid_parameter, not here.
    if (!rate || !off || rate->negative || off->negative || rate->magnitude > 0xFFFF || off->magnitude > 0xFFFF) {
        throw std::invalid_argument("reporting rate or offset out of range");
    }
    // The result is four bytes: the rate's two bytes, then the offset's two.
    Bytes out = korrivan::big_endian_bytes(rate->magnitude, 2);
    const Bytes tail = korrivan::big_endian_bytes(off->magnitude, 2);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes encode_parameter(const ParameterChange& record, std::optional<Platform> platform) {
    // Because validation passed, the dereferences below hold: every text rule has a string, and
    // that string parses.
    if (!valid_parameter(record, platform).valid) throw std::invalid_argument("parameter refused");
    const std::string* text = text_of(record);
    switch (rule_of(record, platform)) {
        case Rule::NetworkId:
            return korrivan::big_endian_bytes(parse_hex_number_text(*text)->magnitude, 2);
        case Rule::NetworkKey:
            return korrivan::big_endian_bytes(parse_hex_number_text(*text)->magnitude, 16);
        case Rule::RepRateOffset: {
            const auto& texts = std::get<RepRateOffset>(record.value);
            return encode_reprate_offset(texts.rep_rate, texts.offset);
        }
        case Rule::SampleStorage:
        case Rule::Preset:
            // Both one-byte rows send the single byte that byte_value parsed; for example, "0x01"
            // gives one byte of value 1.
            return Bytes{*byte_value(text)};
        case Rule::None:
            break;
    }
    throw std::invalid_argument("parameter refused");
}

}  // namespace app
