/*
 * Validates and encodes the values of write-parameter requests. Each class's setters check and
 * store one value each, throwing on bad input, and its constructor runs them in a fixed order, so
 * the first bad argument is the one reported. encode_message does one of three things: it returns
 * early through _send_as_received, raises ParameterException when a needed value is unset, or
 * builds the hexadecimal body as the id followed by the values and hands off to
 * WriteDiagnosticRequest::encode_message. Constructors receiving an envelope set no values and run
 * neither the setters nor the target checks.
 */
#include "korrivan/krv3_parameters/write_requests.hpp"

#include <array>

#include "korrivan/library_tools.hpp"

namespace korrivan::krv3_parameters {

using korrivan::detail::hex_field;
using korrivan::detail::RequestTypeValue;

namespace {

// Slot number to parameter id for WriteNetworkID, 0..7.
constexpr auto NETWORK_ID_SLOTS = std::to_array<NodeParameterTypes>({
    NodeParameterTypes::NETWORK_ID_0, NodeParameterTypes::NETWORK_ID_1, NodeParameterTypes::NETWORK_ID_2,
    NodeParameterTypes::NETWORK_ID_3, NodeParameterTypes::NETWORK_ID_4, NodeParameterTypes::NETWORK_ID_5,
    NodeParameterTypes::NETWORK_ID_6, NodeParameterTypes::NETWORK_ID_7,
});

// Shared by the type failure and the range failure of set_network_no, which both raise
// KvxException with it.
constexpr std::string_view NETWORK_NUMBER_RANGE = "Network number needs to be between 0 and 7";

// Accepts upper and lower case digits; empty text passes here, so callers reject it themselves.
bool is_hex_text(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// Characters of UTF-8 text (continuation bytes not counted).
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    // A byte counts unless its top two bits are 10: "é" takes two bytes but counts as one
    // character.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// A period: hexadecimal text or an integer that the 16-bit field holds.
Int period_value(const Value& period, std::string_view name) {
    // The field name passed in becomes part of every range message, e.g. "join_period needs to be
    // between 0x0 and 0xFFFF".
    const std::string range = fmt::format("{} needs to be between 0x0 and 0xFFFF", name);
    Int value = 0;
    if (const auto* text = period.get_if<std::string>()) {
        // Only an OverflowError from hex_to_int is turned into the range error; any other
        // exception from it passes through as is.
        try {
            value = hex_to_int(std::string_view(*text));
        } catch (const OverflowError&) {
            throw ValueError(range);
        }
    } else if (const auto* number = period.get_if<Int>()) {
        value = *number;
    } else {
        // Anything but text or an Int, None included, is a TypeError naming its kind, so no period
        // can be left out.
        throw TypeError(fmt::format("Should be of type: hex string or number not {}", kind_name(period)));
    }
    // A wider value would shift every byte after it.
    if (value < 0 || value > 0xFFFF) throw ValueError(range);
    return value;
}

}  // namespace

WriteDiagnosticRequest::WriteDiagnosticRequest(std::optional<TargetType> target_type, const Value& target_address,
                                               const RequestTypeValue& request_type, const Value& request_body)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, target_type, target_address, request_type,
                   request_body) {}

WriteDiagnosticRequest::WriteDiagnosticRequest(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(ClassConstants{RequestType, std::nullopt}, from_envelope, std::move(message)) {}

// Used by the subclasses: the request type is left default and the body empty, since each
// subclass's encode_message writes the body.
WriteDiagnosticRequest::WriteDiagnosticRequest(std::optional<int> parameter_type,
                                               std::optional<TargetType> target_type, const Value& target_address)
    : MessageClass(ClassConstants{RequestType, parameter_type}, target_type, target_address, RequestTypeValue{},
                   None) {}

WriteDiagnosticRequest::WriteDiagnosticRequest(std::optional<int> parameter_type, FromEnvelope,
                                               std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(ClassConstants{RequestType, parameter_type}, from_envelope, std::move(message)) {}

// ---------------------------------------------------------------- WriteGPRSHostPort

WriteGPRSHostPort::WriteGPRSHostPort(std::optional<TargetType> target_type, const Value& target_address,
                                     const Value& port_number)
    : MessageClass(to_int(ParameterType), target_type, target_address) {
    set_port_number(port_number);
}

WriteGPRSHostPort::WriteGPRSHostPort(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(to_int(ParameterType), from_envelope, std::move(message)) {}

void WriteGPRSHostPort::set_port_number(const Value& port_number) {
    if (port_number.is_none()) return;
    const Int* port = port_number.get_if<Int>();
    // Zero, anything above 65535 and anything that is not an Int all fail; None above only leaves
    // the port unset, which encoding then rejects.
    if (!port || *port < 1 || *port > 65535) throw KvxException("param_val needs to an integer between 1-65535");
    _port_number = *port;
}

// A received request reads none of its values; while none has been assigned, it goes out
// as it came (_send_as_received compares them with the decoded ones, all unset).
void WriteGPRSHostPort::encode_message() {
    if (_send_as_received(*this)) return;
    if (!_port_number) throw ParameterException("Parameter value not set");
    // Port digits go as ASCII: 8080 becomes "08080", sent as 30 38 30 38 30 after the id, then a
    // 00 byte.
    std::string body = hex_field(to_int(ParameterType), 2, "Parameter id");
    for (char digit : fmt::format("{:05d}", *_port_number)) body += fmt::format("{:02X}", static_cast<int>(digit));
    body += "00";
    request_body = body;
    WriteDiagnosticRequest::encode_message();
}

// ---------------------------------------------------------------- WriteNetworkID

WriteNetworkID::WriteNetworkID(std::optional<TargetType> target_type, const Value& target_address,
                               const Value& network_no, const Value& network_key)
    : MessageClass(
          [&] {
              // Runs inside the base initializer, so a gateway target with a slot above 0 is
              // rejected before anything is built; a non-Int slot passes here and fails in
              // set_network_no.
              const Int* slot = network_no.get_if<Int>();
              if (target_type == TargetType::gateway && slot && *slot > 0)
                  throw KvxException("Cannot set gateway Network ID's greater than 0");
              // No fixed id: the slot's id goes into the body instead.
              return std::optional<int>();
          }(),
          target_type, target_address) {
    // The slot is checked before the key, so a bad slot is reported even when the key is also bad.
    set_network_no(network_no);
    set_network_key(network_key);
}

WriteNetworkID::WriteNetworkID(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(std::optional<int>(), from_envelope, std::move(message)) {}

void WriteNetworkID::set_network_no(const Value& network_no) {
    const Int* slot = network_no.get_if<Int>();
    if (!slot || *slot < 0 || *slot > 7) throw KvxException(std::string(NETWORK_NUMBER_RANGE));
    _network_no = NETWORK_ID_SLOTS[static_cast<std::size_t>(*slot)];
}

void WriteNetworkID::set_network_key(const Value& network_key) {
    Int key = 0;
    if (const auto* text = network_key.get_if<std::string>()) {
        // Text is parsed as hexadecimal; an overflow there gets the same range message as a number
        // that is too large.
        try {
            key = hex_to_int(std::string_view(*text));
        } catch (const ValueError&) {
            throw ValueError("Network key is not a hexadecimal number");  // the standard text would show the key
        } catch (const OverflowError&) {
            throw KvxException("Network Key needs to be between 0x0 and 0xFFFF");
        }
    } else if (const auto* number = network_key.get_if<Int>()) {
        key = *number;
    } else {
        throw KvxException("Network key need to be either a hex string or number");
    }
    // Keys are 16 bits: 0xFFFF passes, 0x10000 and negatives fail.
    if (key < 0 || key > 0xFFFF) throw KvxException("Network Key needs to be between 0x0 and 0xFFFF");
    _network_key = key;
}

void WriteNetworkID::encode_message() {
    if (_send_as_received(*this)) return;
    if (!_network_no || !_network_key) throw ParameterException("Parameter value not set");
    // Slot id then a zero-padded four-digit key, lower case: slot 2 with key 0xBEEF gives
    // "12beef".
    request_body = fmt::format("{:02x}{:04x}", to_int(*_network_no), *_network_key);
    WriteDiagnosticRequest::encode_message();
}

// ---------------------------------------------------------------- WriteNetworkConnectionPeriod

WriteNetworkConnectionPeriod::WriteNetworkConnectionPeriod(std::optional<TargetType> target_type,
                                                           const Value& target_address, const Value& search_period,
                                                           const Value& join_period, const Value& blacklist_period)
    : MessageClass(to_int(ParameterType), target_type, target_address) {
    // Each period goes through period_value with its own name, search first, then join, then
    // blacklist.
    set_search_period(search_period);
    set_join_period(join_period);
    set_blacklist_period(blacklist_period);
}

WriteNetworkConnectionPeriod::WriteNetworkConnectionPeriod(FromEnvelope,
                                                           std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(to_int(ParameterType), from_envelope, std::move(message)) {}

void WriteNetworkConnectionPeriod::set_search_period(const Value& period) {
    _search_peroid = period_value(period, "search_period");
}

void WriteNetworkConnectionPeriod::set_join_period(const Value& period) {
    _join_period = period_value(period, "join_period");
}

void WriteNetworkConnectionPeriod::set_blacklist_period(const Value& period) {
    _blacklist_period = period_value(period, "blacklist_period");
}

void WriteNetworkConnectionPeriod::encode_message() {
    if (_send_as_received(*this)) return;
    if (!_search_peroid || !_join_period || !_blacklist_period) throw ParameterException("Parameter value not set");
    // Id then three four-digit periods: search 0x3C, join 0x1E and blacklist 0x258 give the id's
    // digits followed by "003c001e0258".
    request_body = fmt::format("{:0>2x}{:0>4x}{:0>4x}{:0>4x}", to_int(ParameterType), *_search_peroid, *_join_period,
                               *_blacklist_period);
    WriteDiagnosticRequest::encode_message();
}

// ---------------------------------------------------------------- WriteJoinKey

WriteJoinKey::WriteJoinKey(std::optional<TargetType> target_type, const Value& target_address,
                           const Value& join_key)
    : MessageClass(to_int(ParameterType), target_type, target_address) {
    set_join_key(join_key);
}

WriteJoinKey::WriteJoinKey(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(to_int(ParameterType), from_envelope, std::move(message)) {}

// None leaves the key unset rather than failing; encoding then raises ParameterException.
void WriteJoinKey::set_join_key(const Value& join_key) {
    if (join_key.is_none()) return;
    const auto* text = join_key.get_if<std::string>();
    if (!text) throw TypeError(fmt::format("Join key should be a hex string not {}", kind_name(join_key)));
    // Counted in characters, before the hex check, so overlong text reports its size even when it
    // is not hex; 32 digits make 16 bytes at most.
    if (char_count(*text) > 32) throw KvxException("Invalid Join Key size");
    if (text->empty() || !is_hex_text(*text)) throw KvxException("Invalid Join Key format");
    // Every digit is sent: a key of an odd count would lose its last one.
    if (text->size() % 2) throw ValueError("Join key needs an even number of hexadecimal digits");
    _join_key = *text;
}

void WriteJoinKey::encode_message() {
    if (_send_as_received(*this)) return;
    if (!_join_key) throw ParameterException("Parameter value not set");
    // The key text is appended as given, its letter case kept.
    request_body = fmt::format("{:0<2x}{}", to_int(ParameterType), *_join_key);
    WriteDiagnosticRequest::encode_message();
}

// ---------------------------------------------------------------- WriteMACAddress

WriteMACAddress::WriteMACAddress(std::optional<TargetType> target_type, const Value& target_address,
                                 const Value& mac_address)
    : MessageClass(
          [&] {
              // An unset target type is rejected too, since an empty optional equals neither type.
              if (target_type != TargetType::gateway && target_type != TargetType::unicast)
                  throw ValueError("Write MAC address target type can only be gateway or unicast");
              return std::optional<int>(to_int(ParameterType));
          }(),
          target_type, target_address) {
    set_mac_address(mac_address);
}

WriteMACAddress::WriteMACAddress(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(to_int(ParameterType), from_envelope, std::move(message)) {}

// Stored as a number, so the text returned is rebuilt by node_id_to_mac rather than the text
// passed in.
std::optional<std::string> WriteMACAddress::mac_address() const {
    if (!_mac_address) return std::nullopt;
    return node_id_to_mac(*_mac_address, false);
}

void WriteMACAddress::set_mac_address(const Value& mac_address) {
    if (mac_address.is_none()) return;
    if (const auto* text = mac_address.get_if<std::string>()) {
        // Text is turned into a number with mac_to_node_id and kept only in that form.
        _mac_address = Int(mac_to_node_id(std::string_view(*text)));
        return;
    }
    const Int* number = mac_address.get_if<Int>();
    // Numbers must lie below 2^64; any kind other than text or Int is rejected with the same
    // message.
    if (!number || *number >= (static_cast<Int>(1) << 64)) throw KvxException("MAC address is invalid");
    _mac_address = *number;
}

void WriteMACAddress::encode_message() {
    if (_send_as_received(*this)) return;
    if (!_mac_address) throw ParameterException("MAC address parameter has not been set");
    // Body is the id followed by the MAC text that node_id_to_mac builds from the stored number.
    request_body = fmt::format("{:0<2x}{}", to_int(ParameterType), node_id_to_mac(*_mac_address, false));
    WriteDiagnosticRequest::encode_message();
}

}  // namespace korrivan::krv3_parameters
