/*
 * Implements the uplink message classes: the shared base for gateway and host envelopes, then
 * events, command responses, gateway login, unknown and empty messages, commands with a target,
 * login failure and get-events requests. A message built in code (_created_msg) writes its values
 * into the envelope before any text or binary form is produced. A message built from a received
 * envelope reads its values through decode_message. CommandResponse and GetEvents compare their
 * current values with the decoded ones and, while they match, put the sub-message back exactly as
 * received. Setters check and normalise input, for example turning MAC text into an integer node
 * id and hexadecimal group text into a mask.
 */
#include "korrivan/krv3_uplink.hpp"

#include <cxxabi.h>

#include <cstdlib>

#include "korrivan/protobuf_tools.hpp"

namespace korrivan {

// Each enum table is checked at compile time, so a table that fails enum_table_is_sound stops the
// build instead of failing at run time.
static_assert(enum_table_is_sound<HostMessageTypes>());
static_assert(enum_table_is_sound<GatewayMessageTypes>());
static_assert(enum_table_is_sound<DiagnosticFailureCodes>());
static_assert(enum_table_is_sound<TargetType>());
static_assert(enum_table_is_sound<GatewayEventStates>());
static_assert(enum_table_is_sound<CommandResponseCodes>());
static_assert(enum_table_is_sound<DiagnosticRequestTypes>());
static_assert(enum_table_is_sound<DiagnosticHardReset>());
static_assert(enum_table_is_sound<DiagnosticNetworkReset>());
static_assert(enum_table_is_sound<DiagnosticReadPrarameter>());
static_assert(enum_table_is_sound<DiagnosticWriteParameter>());
static_assert(enum_table_is_sound<DiagnosticReadMemory>());
static_assert(enum_table_is_sound<DiagnosticWriteMemory>());
static_assert(enum_table_is_sound<DiagnosticReadFault>());
static_assert(enum_table_is_sound<DiagnosticClear>());
static_assert(enum_table_is_sound<DiagnosticRadioCommand>());
static_assert(enum_table_is_sound<DiagnosticAbortDownload>());
static_assert(enum_table_is_sound<DiagnosticPrepareForDownload>());
static_assert(enum_table_is_sound<DiagnosticTransferChunk>());
static_assert(enum_table_is_sound<DiagnosticRunFlash>());
static_assert(enum_table_is_sound<CommandRequestType>());
static_assert(enum_table_is_sound<EventRequestTypes>());
static_assert(enum_table_is_sound<HostRequestTypes>());
static_assert(enum_table_is_sound<GatewayResponseTypes>());

namespace {

// Pattern for text times given to Event: date and time to the second, joined by a T, with no
// fractional part.
constexpr std::string_view kEventTimeFormat = "%Y-%m-%dT%H:%M:%S";

// "%Y-%m-%dT%H:%M:%S.%f" (or with a blank) less its last three digits: milliseconds, truncated.
std::string millisecond_text(DateTime t, std::string_view pattern) {
    // Relies on the pattern ending in %f, so that its six microsecond digits are the last
    // characters of the text: ".123456" becomes ".123".
    std::string text = format_datetime(t, pattern);
    text.resize(text.size() - 3);
    return text;
}

// Only ASCII capitals are lowered; every other byte is copied unchanged and no locale is
// consulted.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A node id as a message accessor takes it: MAC text or an integer.
std::optional<Int> node_id_from(const Value& node_id) {
    // An integer is taken as it is, with no range test; the wire width is enforced later, when the
    // value is narrowed during encoding.
    if (const auto* text = node_id.get_if<std::string>()) return Int(mac_to_node_id(std::string_view(*text)));
    if (const auto* i = node_id.get_if<Int>()) return *i;
    // None and every other kind raise here, unlike Event::set_node_id, which quietly keeps the
    // stored id.
    throw TypeError(fmt::format("Node ID of unknown type: {}", kind_name(node_id)));
}

// The protobuf layer's refusal of an unset required value.
[[noreturn]] void refuse_none(std::string_view expected) {
    // The expected kind is named by the caller, such as "int" for a node id or "bytes" for a
    // password.
    throw TypeError(fmt::format("None has type NoneType, but expected one of: {}", expected));
}

}  // namespace

// ================================================================ bases

namespace detail {

template <class Raw>
std::string UplinkMessage<Raw>::str() {
    // Only messages built in code are encoded first; a received message is shown from its envelope
    // as it is held.
    if (_created_msg) encode_message();
    return message_to_string();
}

template <class Raw>
void UplinkMessage<Raw>::decode_message() {
    // Classes that carry values override both methods; a created message whose class has no
    // override fails as soon as str or message_to_binary encodes it.
    throw NotImplementedError("");
}

template <class Raw>
void UplinkMessage<Raw>::encode_message() {
    throw NotImplementedError("");
}

template <class Raw>
Bytes UplinkMessage<Raw>::message_to_binary() {
    // Encoding first means the bytes always reflect the current values of a message built in code.
    if (_created_msg) encode_message();
    // A received wire that held a secret goes again with its records as they came, so that
    // the next reader masks what this one masked.
    if (_received_payload)
        if (std::optional<Bytes> again = with_records_as_received(*_message, *_received_payload)) return *again;
    return serialize_checked(*_message);
}

template <class Raw>
const UplinkMessage<Raw>* UplinkMessage<Raw>::_decoded_twin() {
    // A message built in code has nothing to compare against, so callers get null and encode
    // normally.
    if (_created_msg) return nullptr;
    if (!_decoded) {
        // The copy is taken before this object's first encoding writes the envelope.
        try {
            // Built once and cached, so later calls return the same copy even after this object
            // writes into its own envelope.
            _decoded = _decode_afresh(std::make_shared<Raw>(*_message));
        } catch (const Exception&) {
            // An envelope its owner changed since it was decoded: nothing is as received.
            return nullptr;
        }
        // The copy inherits the received secret flag, so its text form masks exactly what this
        // object's does.
        _decoded->_secret_on_wire = _secret_on_wire;
    }
    return _decoded.get();
}

template <class Raw>
void UplinkMessage<Raw>::mark_secret_on_wire(std::span<const uint8_t> payload) {
    // Once set, the flag masks message_to_string and makes holds_secret true. The stored payload
    // is what message_to_binary resends.
    _secret_on_wire = true;
    // The bytes are copied into a shared immutable buffer, so the caller's span does not need to
    // outlive this call.
    _received_payload = std::make_shared<const Bytes>(payload.begin(), payload.end());
}

template <class Raw>
std::string UplinkMessage<Raw>::message_to_hex() {
    // Goes through message_to_binary, so the hex form matches the bytes that would be sent,
    // including any records resent as received.
    return "0x" + hex_bytes(message_to_binary());
}

template <class Raw>
std::string UplinkMessage<Raw>::message_to_string(const TextFormatOptions&) {
    if (_created_msg) encode_message();
    // The flag lets one_line_text mask the keyed records of a message received with a secret.
    return one_line_text(*_message, _secret_on_wire);
}

template <class Raw>
bool UplinkMessage<Raw>::holds_secret() const {
    // True either for a received message flagged with a secret or for any envelope that
    // carries_secret finds a secret in, so a created key write counts too.
    return _secret_on_wire || carries_secret(*_message);
}

template <class Raw>
UplinkMessage<Raw>::UplinkMessage(FromEnvelope, std::shared_ptr<Raw> message)
    : _created_msg(false), _message(std::move(message)) {
    // A null envelope is refused at construction instead of failing at the first encode or decode.
    if (!_message) throw ValueError("A received message needs its envelope");
}

// The member definitions exist only in this file, so these two envelope types are the only ones
// UplinkMessage can be used with.
template class UplinkMessage<RawProtoBuffGatewayMessage>;
template class UplinkMessage<RawProtoBuffHostMessage>;

void report_missing_message_class(const std::type_info& dynamic_type, std::string_view class_name) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer; the unique_ptr releases it with std::free on every
    // path, including the throw below.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(dynamic_type.name(), nullptr, nullptr, &status),
                                                     std::free);
    // If demangling fails (nonzero status or null), the error falls back to the mangled type name.
    throw TypeError(fmt::format("{} derives from {} without MessageClass",
                                status == 0 && demangled ? demangled.get() : dynamic_type.name(), class_name));
}

}  // namespace detail

GatewayMessage::GatewayMessage() = default;
GatewayMessage::GatewayMessage(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

HostMessage::HostMessage() = default;
HostMessage::HostMessage(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

// ================================================================ Event

Event::Event(const Value& node_id, std::optional<Int> event_id, const Value& time) {
    _message->mutable_event();  // an event message even before any field is set
    // A time of none becomes the current UTC time, so every created event has a time.
    init(node_id, event_id, time);
}

Event::Event(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {
    // With none given, the event starts with the current time and no node id; decode_message
    // overwrites both with the wire values.
    init(None, std::nullopt, None);
}

void Event::init(const Value& node_id, std::optional<Int> event_id, const Value& time) {
    this->event_id = event_id;
    // event_id is already stored before the time is checked. A time of another kind therefore
    // raises with event_id set and the node id unchanged.
    if (time.is_none()) this->time = utc_now();
    else if (const auto* text = time.get_if<std::string>()) this->time = parse_datetime(*text, kEventTimeFormat);
    else if (const auto* t = time.get_if<DateTime>()) this->time = *t;
    else
        throw TypeError(fmt::format("Time should be either a ISO time formatted string or a datetime object not {}",
                                    kind_name(time)));
    set_node_id(node_id);
}

void Event::set_node_id(const Value& node_id) {
    // MAC text is converted to its integer node id, and integers are stored as they are.
    if (const auto* text = node_id.get_if<std::string>()) _node_id = Int(mac_to_node_id(std::string_view(*text)));
    else if (const auto* i = node_id.get_if<Int>()) _node_id = *i;
    // any other value, none included, keeps the stored id
}

void Event::decode_message() {
    const pb::Event& raw = _event();
    // A field absent on the wire reads as 0, so a decoded event always has an event id and node
    // id, even when the value is 0.
    event_id = Int(raw.event_id());
    set_node_id(Value(Int(raw.node_id())));
    // The wire time is converted from the device's own time count, not from a Unix timestamp.
    time = convert_from_korrivan_time(Int(raw.time()));
}

Event::EventFields Event::_event_fields() const {
    EventFields fields;
    // Every value is converted to its wire form here, before _write_event_fields runs. A value
    // that narrow_to refuses therefore throws before the envelope is touched.
    if (event_id) fields.event_id = narrow_to<uint64_t>(*event_id);
    if (_node_id) fields.node_id = narrow_to<uint64_t>(*_node_id);
    fields.time = convert_to_korrivan_time(Value(time));
    return fields;
}

void Event::_write_event_fields(const EventFields& fields) {
    pb::Event& raw = _event_mut();
    // An unset value is cleared rather than left over from an earlier encoding.
    if (fields.event_id) raw.set_event_id(*fields.event_id);
    else raw.clear_event_id();
    if (fields.node_id) raw.set_node_id(*fields.node_id);
    else raw.clear_node_id();
    raw.set_time(fields.time);
}

void Event::_put_back_event(const Event& decoded) {
    // The fields are computed before the sub-message is replaced, so a refused value leaves the
    // envelope as it was.
    const EventFields fields = _event_fields();
    _event_mut() = decoded._event();
    // The fields are rewritten only when some value differs from the decoded twin. An unchanged
    // event keeps the sub-message exactly as received.
    if (event_id != decoded.event_id || _node_id != decoded._node_id || time != decoded.time)
        _write_event_fields(fields);
}

void Event::encode_message() {
    // Every value is checked before the first write, so a refused one leaves the envelope
    // as it was.
    _write_event_fields(_event_fields());
}

std::string Event::str() {
    if (_created_msg) encode_message();
    const auto desc = type_desc();
    // The message type's table name is lowercased. Without a type description, "None" is shown.
    return event_text(desc ? lower(desc->name) : std::string("None"));
}

std::string Event::event_text(std::string_view type_part) const {
    // Times are shown to the millisecond, and "no_time" is shown when the time is unset.
    const std::string time_part = time ? millisecond_text(*time, "%Y-%m-%dT%H:%M:%S.%f") : "no_time";
    const std::string node_part = node_id_to_mac(Value(_node_id), false);
    // Fields appear in the order event id, time, node MAC, type, separated by single spaces, with
    // "None" for a missing event id.
    return fmt::format("{} {} {} {}", event_id ? fmt::format("{}", *event_id) : std::string("None"), time_part,
                       node_part, type_part);
}

// ================================================================ CommandResponse

CommandResponse::CommandResponse(const Value& response_success, std::optional<CommandResponseCodes> response_code,
                                 std::optional<Int> last_event_id)
    : last_event_id(last_event_id), response_code(response_code) {
    // A non-bool success value raises TypeError before the sub-message is created, so nothing is
    // written.
    set_response_success(response_success);
    _message->mutable_command_response();
}

CommandResponse::CommandResponse(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void CommandResponse::set_response_success(const Value& response_success) {
    const bool* flag = response_success.get_if<bool>();
    if (!flag) throw TypeError(fmt::format("Should be of type: Boolean not {}", kind_name(response_success)));
    _response_success = *flag;
}

// A received message goes out as it came while every value its encoding reads is the
// decoded one (_values()): the sub-message as it came is put back.
void CommandResponse::encode_message() {
    // A received response whose values still equal the decoded ones is put back as it came. If it
    // had no command_response sub-message, none is added.
    if (const CommandResponse* decoded = _as_decoded(*this); decoded && _values() == decoded->_values()) {
        if (decoded->message().has_command_response()) *_message->mutable_command_response() = decoded->_command_response();
        else _message->clear_command_response();
        return;
    }
    // A failed response must name its code; OK is never written for a failure.
    if (!_response_success) {
        if (!response_code) throw ValueError("A failed command response needs a response code");
        // A value outside the table (only reachable through a cast) must not reach the setter.
        const CommandResponseCodes code = from_int<CommandResponseCodes>(to_int(*response_code));
        pb::CommandResponse& raw = _command_response_mut();
        raw.set_response_code(static_cast<pb::CommandResponse_ResponseCode>(to_int(code)));
        raw.clear_last_event_id();  // a failure carries no last event id
        return;
    }
    const std::optional<uint64_t> last =
        last_event_id ? std::optional(narrow_to<uint64_t>(*last_event_id)) : std::nullopt;
    pb::CommandResponse& raw = _command_response_mut();
    // A successful response always carries OK, whatever response_code holds.
    raw.set_response_code(static_cast<pb::CommandResponse_ResponseCode>(to_int(CommandResponseCodes::OK)));
    if (last) raw.set_last_event_id(*last);
    else raw.clear_last_event_id();
}

void CommandResponse::decode_message() {
    const pb::CommandResponse& raw = _command_response();
    // A last event id of 0 on the wire is treated as absent, and the stored value is left as it
    // was.
    if (raw.last_event_id() != 0) last_event_id = Int(raw.last_event_id());
    if (raw.response_code() == to_int(CommandResponseCodes::OK)) {
        set_response_success(true);
        response_code = std::nullopt;
    } else {
        set_response_success(false);
        // Any code other than OK marks a failure; from_int decides what happens to a number
        // outside the table.
        response_code = from_int<CommandResponseCodes>(raw.response_code());
    }
}

std::string CommandResponse::str() {
    if (_created_msg) encode_message();
    const std::optional<CommandResponseCodes> code =
        _response_success ? std::optional(CommandResponseCodes::OK) : response_code;
    std::string text = fmt::format("Gateway command response: {}", code ? name(*code) : "None");
    if (last_event_id) text += fmt::format(" last_event_id={}", *last_event_id);
    return text;
}

// ================================================================ GatewayLogin

GatewayLogin::GatewayLogin(const Value& node_id, std::optional<Bytes> password) : password(std::move(password)) {
    // A missing node id stays unset at construction; encode_message refuses it later.
    if (!node_id.is_none()) set_node_id(node_id);
    _message->mutable_gateway_login();
}

GatewayLogin::GatewayLogin(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void GatewayLogin::set_node_id(const Value& node_id) {
    // node_id_from raises TypeError for none and any kind other than text or integer.
    _node_id = node_id_from(node_id);
}

void GatewayLogin::decode_message() {
    const pb::GatewayLogin& raw = _gateway_login();
    set_node_id(Value(Int(raw.node_id())));
    password = Bytes(raw.password().begin(), raw.password().end());
}

void GatewayLogin::encode_message() {
    // The node id is checked and narrowed, and the password is checked, before any field is
    // written, so a refusal leaves the sub-message unchanged.
    if (!_node_id) refuse_none("int");
    const uint64_t node = narrow_to<uint64_t>(*_node_id);
    if (!password) refuse_none("bytes");  // before anything is written
    pb::GatewayLogin& raw = _gateway_login_mut();
    raw.set_node_id(node);
    raw.set_password(password->data(), password->size());
}

std::string GatewayLogin::str() {
    if (_created_msg) encode_message();
    // Only the node id is shown; the password never appears in the text.
    return fmt::format("{}: node_id={}", class_name(), node_id_to_mac(Value(_node_id), false));
}

// ================================================================ unknown and empty

UnknownGatewayMessage::UnknownGatewayMessage(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

std::string UnknownGatewayMessage::str() {
    if (_created_msg) encode_message();
    const std::string time_part = time ? millisecond_text(*time, "%Y-%m-%d %H:%M:%S.%f") : "no_time";
    // The time text and the envelope text are joined with no separator between them.
    return time_part + message_to_string();
}

EmptyGatewayMessage::EmptyGatewayMessage(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

std::string EmptyGatewayMessage::message_to_string(const TextFormatOptions&) {
    // The text is fixed and does not depend on the envelope's contents.
    return "<EMPTY GATEWAY MESSAGE>";
}

// ================================================================ Command

Command::Command(std::optional<TargetType> target_type, const Value& target_address) {
    // Only a target type that is no member fails here; a bad address is reported when encoding.
    if (target_type) validate_target_address(*target_type, target_address);
    // The address is stored raw; _process_target_info normalises it during encoding.
    set_target_type(target_type);
    set_target_address(target_address);
    _message->mutable_command();
}

Command::Command(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void Command::_process_target_info() {
    // A missing target type always fails here, so a command without one cannot be encoded.
    if (!_target_type) throw TypeError("Invalid target_type: None");
    switch (*_target_type) {
        case TargetType::gateway:
        case TargetType::broadcast:
            // Gateway and broadcast targets drop any address given.
            _target_address = None;
            return;
        case TargetType::unicast:
            if (_target_address.is_int()) return;
            if (const auto* text = _target_address.get_if<std::string>()) {
                // MAC text is replaced by its integer node id, so later comparisons and encoding
                // see a number.
                _target_address = Int(mac_to_node_id(std::string_view(*text)));
                return;
            }
            throw MessageParameterError(fmt::format("Invalid unicast target_address: {} of type {}",
                                                    py_str(_target_address), class_name()));
        case TargetType::groups:
            if (_target_address.is_int()) return;  // a number is taken without the range test
            if (const auto* text = _target_address.get_if<std::string>()) {
                std::optional<Int> mask;
                try {
                    mask = hex_to_int(std::string_view(*text));
                } catch (const OverflowError&) {
                    // more digits than any integer holds: out of range like any other large mask
                }
                // For example, "FFFF" gives 65535 and is kept, while "0" and "10000" (65536) are
                // refused.
                if (!mask || *mask <= 0 || *mask > 0xFFFF)
                    throw ValueError("Group mask must be between 0x0001 and 0xFFFF");
                _target_address = *mask;
                return;
            }
            throw ValueError(fmt::format("Invalid group target_address: {}", py_str(_target_address)));
    }
    // Reached only by a target type value outside the switch cases, which only a cast can produce.
    throw ValueError("Unknown target type");
}

void Command::encode_message() {
    // Normalising first lets the comparison with the received target use the same form that
    // decode_message stored.
    _process_target_info();
    std::optional<pb::Command_TargetType> type;
    std::optional<uint64_t> address;
    // Resending the received wire fields keeps a field that was absent on the wire absent, instead
    // of writing its default value.
    if (_received_target && _received_target->type == _target_type && _received_target->address == _target_address) {
        // The received target: its fields as they came, whatever an earlier encoding wrote.
        type = _received_target->wire_type;
        address = _received_target->wire_address;
    } else {
        type = static_cast<pb::Command_TargetType>(to_int(*_target_type));
        // After normalisation only unicast and group targets hold an integer, so they are the only
        // ones given an address.
        if (_target_address.is_int()) address = narrow_to<uint64_t>(_target_address.get<Int>());
    }
    pb::Command& raw = _command_mut();
    if (type) raw.set_target_type(*type);
    else raw.clear_target_type();
    // Gateway and broadcast commands carry no address, whatever an earlier encoding wrote.
    if (address) raw.set_target_address(*address);
    else raw.clear_target_address();
}

void Command::decode_message() {
    const pb::Command& raw = _command();
    // A field absent on the wire reads as 0 here. from_int decides whether a type number outside
    // the table is accepted.
    set_target_type(from_int<TargetType>(raw.target_type()));
    set_target_address(Value(Int(raw.target_address())));
    // Normalising here also drops an address sent with a gateway or broadcast target.
    _process_target_info();
    // The normalised target is stored together with the raw presence of each wire field, which
    // encode_message uses to resend them unchanged.
    _received_target = ReceivedTarget{_target_type, _target_address,
                                      raw.has_target_type() ? std::optional(raw.target_type()) : std::nullopt,
                                      raw.has_target_address() ? std::optional(raw.target_address()) : std::nullopt};
}

std::string Command::str() {
    if (_created_msg) encode_message();
    std::string text = fmt::format("{} target_type={}", class_name(),
                                   _target_type ? std::string(name(*_target_type)) : std::string("None"));
    const auto* empty_text = _target_address.get_if<std::string>();
    // An address is shown only for unicast (as a MAC) or groups (as given). It is skipped when
    // unset or empty text.
    if (_target_type && !_target_address.is_none() && !(empty_text && empty_text->empty())) {
        if (*_target_type == TargetType::unicast)
            text += fmt::format(" target_addr={}", node_id_to_mac(_target_address, false));
        else if (*_target_type == TargetType::groups)
            text += fmt::format(" target_addr={}", py_str(_target_address));
    }
    return text;
}

bool validate_target_address(TargetType target_type, const Value& target_address) {
    switch (target_type) {
        // Returns false instead of throwing for a bad address, so callers can test an address
        // without catching exceptions.
        case TargetType::unicast:
            try {
                mac_to_node_id(target_address);
                return true;
            } catch (const KorrivanNodeIdException&) {
                return false;
            } catch (const ValueError&) {
                return false;
            } catch (const TypeError&) {
                return false;
            }
        case TargetType::broadcast:
        case TargetType::gateway:
            // Gateway and broadcast targets accept only a missing address.
            return target_address.is_none();
        case TargetType::groups:
            try {
                const Int mask = hex_to_int(target_address);
                // For example, 0x0001 through 0xFFFF pass, while 0 and 0x10000 fail.
                return mask > 0 && mask <= 0xFFFF;
            } catch (const ValueError&) {
                return false;
            } catch (const TypeError&) {
                return false;
            } catch (const KorrivanNodeIdException&) {
                return false;
            } catch (const OverflowError&) {
                return false;  // digits beyond any mask
            }
    }
    // Reached only by a value outside the enum's cases.
    throw ValueError("Unknown target type");
}

bool validate_target_address(std::optional<TargetType> target_type, const Value& target_address) {
    // The message names None's kind, matching the wording of other type errors.
    if (!target_type)
        throw TypeError(fmt::format("Target type should be of type TargetType not {}", kind_name(Value(None))));
    return validate_target_address(*target_type, target_address);
}

// ================================================================ LoginFailure, GetEvents

LoginFailure::LoginFailure() {
    // Creating the sub-message gives the envelope its message type even though the message has no
    // fields.
    _message->mutable_login_failure();
}

LoginFailure::LoginFailure(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

GetEvents::GetEvents(const Value& start_event_id, const Value& end_event_id) {
    // Both ids are checked before the sub-message is created, so a refused id leaves the envelope
    // without it.
    set_start_event_id(start_event_id);
    set_end_event_id(end_event_id);
    _message->mutable_get_events();
}

GetEvents::GetEvents(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

namespace {

std::optional<Int> checked_event_id(const Value& id, Int maximum) {
    // None leaves the id unset; encode_message then clears the matching wire field.
    if (id.is_none()) return std::nullopt;
    Int number = 0;
    try {
        number = process_input_number(id);
    } catch (const OverflowError&) {
        // More digits than any integer holds: above the maximum, or below what the wire takes.
        const auto* text = id.get_if<std::string>();
        // Text too long for any integer is refused as out of range when it is negative, and as
        // above the maximum otherwise.
        if (text && text->starts_with('-')) throw ValueError(fmt::format("Value out of range: {}", *text));
        throw ValueError(fmt::format("Maximum event ID is {}", maximum));
    }
    // Only the upper bound is tested here. Conversion to the unsigned wire field happens in
    // encode_message.
    if (number > maximum) throw ValueError(fmt::format("Maximum event ID is {}", maximum));
    return number;
}

}  // namespace

void GetEvents::set_start_event_id(const Value& start_event_id) {
    _start_event_id = checked_event_id(start_event_id, _MAXIMUM_EVENT_ID);
}

void GetEvents::set_end_event_id(const Value& end_event_id) {
    _end_event_id = checked_event_id(end_event_id, _MAXIMUM_EVENT_ID);
}

void GetEvents::encode_message() {
    // A received request whose ids still equal the decoded ones is put back exactly as it came.
    if (const GetEvents* decoded = _as_decoded(*this); decoded && _values() == decoded->_values()) {
        if (decoded->message().has_get_events()) *_message->mutable_get_events() = decoded->_get_events();
        else _message->clear_get_events();
        return;
    }
    // Both ids are narrowed before any write, so a refused id leaves the sub-message unchanged.
    const std::optional<uint64_t> start =
        _start_event_id ? std::optional(narrow_to<uint64_t>(*_start_event_id)) : std::nullopt;
    const std::optional<uint64_t> end = _end_event_id ? std::optional(narrow_to<uint64_t>(*_end_event_id)) : std::nullopt;
    pb::GetEvents& raw = _get_events_mut();
    // An id that became unset is cleared: the request then covers the stored events again.
    if (start) raw.set_start_event_id(*start);
    else raw.clear_start_event_id();
    if (end) raw.set_end_event_id(*end);
    else raw.clear_end_event_id();
}

void GetEvents::decode_message() {
    const pb::GetEvents& raw = _get_events();
    // Absent wire fields decode as 0, which str treats the same as unset.
    set_start_event_id(Value(Int(raw.start_event_id())));
    set_end_event_id(Value(Int(raw.end_event_id())));
}

std::string GetEvents::str() {
    if (_created_msg) encode_message();
    std::string text(class_name());
    // Ids of 0 are left out. For example, a start of 5 with no end gives the class name followed
    // by " start_event_id: 5".
    if (_start_event_id && *_start_event_id != 0) text += fmt::format(" start_event_id: {}", *_start_event_id);
    if (_end_event_id && *_end_event_id != 0) text += fmt::format(" end_event_id: {}", *_end_event_id);
    // The text is unchanged in length only when neither id was shown, which means the request
    // covers every stored event.
    if (text.size() == class_name().size()) text += " ALL EVENTS";
    return text;
}

UnknownHostMessage::UnknownHostMessage(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

EmptyHostMessage::EmptyHostMessage(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

}  // namespace korrivan
