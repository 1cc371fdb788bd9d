#pragma once
// Checking and encoding of the parameter edits the window hands over: pure
// functions, no state, any thread.

#include <optional>
#include <string>
#include <string_view>

#include "app/ParameterTypes.hpp"
#include "app/Platform.hpp"

namespace app {

// `error` is set only when `valid` is false.
struct ValidationResult {
    bool valid = true;
    std::optional<std::string> error;
    bool operator==(const ValidationResult&) const = default;
};

// A whole-text integer: optional ASCII white space around, an optional sign,
// digits with single underscores between them. The hexadecimal form also
// takes a 0x/0X prefix (an underscore may follow it). The magnitude
// saturates at the type's maximum; nothing for any other text.
__extension__ typedef unsigned __int128 Uint128;
struct ParsedNumber {
    bool negative = false;
    Uint128 magnitude = 0;
    bool saturated = false;
};
std::optional<ParsedNumber> parse_hex_number_text(std::string_view text);
std::optional<ParsedNumber> parse_decimal_number_text(std::string_view text);

// `platform` is that of the node shown, when known: it decides whether id 18
// is NET_ID_2 (Korrivan) or PRESET (Tesqua); without it the text's length does.
ValidationResult valid_parameter(const ParameterChange& record, std::optional<Platform> platform = std::nullopt);
// The argument bytes after the id; only for a record valid_parameter accepted
// (throws std::invalid_argument otherwise).
Bytes encode_parameter(const ParameterChange& record, std::optional<Platform> platform = std::nullopt);
Bytes encode_reprate_offset(std::string_view rep_rate, std::string_view offset);

}  // namespace app
