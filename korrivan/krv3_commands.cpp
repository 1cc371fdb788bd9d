/*
 * Builds the host commands that set time, group mask, reporting rate, network reporting variables
 * and network configuration, and the diagnostics requests, and encodes each into its sub-message
 * of the host envelope. Constructors and setters only record values; encode_message checks and
 * narrows them, then calls Command::encode_message, then writes the sub-message, so a refused
 * value raises before the envelope changes. A command made from a received envelope whose values
 * were not assigned goes out as it came. The anonymous helpers turn loose values into field
 * values: integers narrowed to 32 bits, hexadecimal ids, and hexadecimal text bodies.
 */
#include "korrivan/krv3_commands.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "korrivan/library_tools.hpp"
#include "korrivan/protobuf_tools.hpp"

namespace korrivan {

namespace gpb = google::protobuf;
using NotSet = krv3_commands::CommandParameterNotSet;

namespace {

// The protobuf layer's refusal of a value of the wrong kind for an integer field.
[[noreturn]] void refuse_kind(const Value& value) {
    // The text names the value and its kind, then says only int is accepted.
    throw TypeError(fmt::format("{} has type {}, but expected one of: int", py_str(value), kind_name(value)));
}

// An integer for a 32-bit field: TypeError for another kind, ValueError out of range.
template <class T>
T field_value(const Value& value) {
    // Only an Int passes; any other kind raises TypeError through refuse_kind, and narrow_to
    // refuses an Int outside T, so field_value<uint32_t> of -1 raises.
    const Int* number = value.get_if<Int>();
    if (!number) refuse_kind(value);
    return narrow_to<T>(*number);
}

std::string upper_ascii(std::string_view text) {
    // Only the ASCII letters a to z change, so bytes of a multi-byte UTF-8 character stay as they
    // are: "ab-é" becomes "AB-é".
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Characters of UTF-8 text (continuation bytes not counted).
std::size_t char_count(std::string_view text) {
    // A continuation byte has the form 10xxxxxx, so "é" (bytes C3 A9) counts once: C3 is counted,
    // A9 is skipped.
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Hexadecimal text or an integer, as network ids are taken.
Int hex_id(std::string_view text) {
    // An OverflowError from hex_to_int becomes a ValueError that quotes the text.
    try {
        return hex_to_int(text);
    } catch (const OverflowError&) {
        throw ValueError(fmt::format("Value out of range: {}", text));
    }
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint8_t hex_value(char c) {
    // Callers check is_hex_digit first, and the tests rely on '9' < 'F' < 'a' in ASCII: 'C' gives
    // 12 and 'b' gives 11.
    if (c <= '9') return static_cast<uint8_t>(c - '0');
    if (c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return static_cast<uint8_t>(c - 'a' + 10);
}

bool is_trailing_blank(char c) {
    // NUL counts as blank here, so the open rule strips trailing NULs along with whitespace.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0';
}

std::string remove_blanks(const std::string& text) {
    // Only spaces go; tabs and other blanks stay, so "01 02" becomes "0102" but "01\t02" is
    // unchanged.
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

// Kind of a rejected request type, as the error texts name it.
std::string request_type_kind(const detail::RequestTypeValue& v) {
    // A value with an enum name shows as <enum 'Name'>; any other value shows as its kind.
    if (!v.enum_name.empty()) return fmt::format("<enum '{}'>", v.enum_name);
    return kind_name(v.value);
}

// Encodes a diagnostics request into `command`'s diagnostic_request, with the body that
// `request_body` stands for or, given `received`, that body as it is (none: no body field).
// Every check comes before the first write, so a refused request leaves the envelope as it
// was.
void encode_diagnostic_request(Command& command, std::optional<Int> request_type, const Value& request_body,
                               detail::BodyRule rule, const std::optional<Bytes>* received = nullptr) {
    // The type is checked to lie within int before the cast, so a large Int cannot wrap around
    // into a valid enum value.
    if (!request_type) throw NotSet("Request type");
    command._process_target_info();
    if (*request_type < 0 || *request_type > std::numeric_limits<int>::max() ||
        !pb::CommandDiagnosticRequest_Type_IsValid(static_cast<int>(*request_type)))
        throw ValueError(fmt::format("Unknown enum value: {}", *request_type));

    // Cases: received bytes are taken as they are; empty text, empty bytes and None give no body;
    // any other kind raises TypeError.
    std::optional<Bytes> body;  // none: no body field
    if (received) {
        body = *received;
    } else if (const auto* text = request_body.get_if<std::string>()) {
        if (!text->empty()) {
            // "0A0B" gives bytes 0A 0B with given = 4, and 2 * 2 == 4 passes. "0A0" gives one pair
            // with given = 3 and is refused. Under the open rule, "zz" gives no pairs and is
            // refused at the size check, not at the strict check.
            body = detail::leading_hex_pairs(*text);
            if (!body && rule == detail::BodyRule::strict) throw ValueError("Invalide");
            // Text after the pairs would not be sent: the body is refused rather than cut.
            // The text is not quoted, as it may hold a key. A terminating NUL adds nothing
            // and loses nothing; in the open request's rule neither do trailing blanks.
            std::size_t given = text->size();
            if (rule == detail::BodyRule::open)
                while (given > 0 && is_trailing_blank((*text)[given - 1])) --given;
            else if (text->back() == '\0')
                --given;
            // Under the strict rule one trailing NUL is dropped, so "0A0B\0" passes; under the
            // open rule every trailing blank is dropped, so "0A0B \n" passes.
            if (2 * (body ? body->size() : 0) != given)
                throw ValueError("Request body is not whole pairs of hexadecimal digits");
        }
    } else if (const auto* bytes = request_body.get_if<Bytes>()) {
        if (!bytes->empty()) body = *bytes;
    } else if (!request_body.is_none()) {
        throw TypeError(fmt::format("Request body should be a hex string not {}", kind_name(request_body)));
    }

    // The qualified call runs Command's own encoding, even for a derived command whose
    // encode_message called this helper.
    command.Command::encode_message();
    // Getting the mutable sub-message marks it present even when no body is written.
    pb::CommandDiagnosticRequest& raw = *command.message().mutable_command()->mutable_diagnostic_request();
    raw.set_request_type(static_cast<pb::CommandDiagnosticRequest_Type>(*request_type));
    // A body that became absent is cleared rather than left over from an earlier encoding.
    if (body) raw.set_request_body(body->data(), body->size());
    else raw.clear_request_body();
}

}  // namespace

// ================================================================ SetTime

SetTime::SetTime(std::optional<TargetType> target_type, const Value& target_address, const Value& time)
    : MessageClass(target_type, target_address), time(time.is_none() ? Value(utc_now()) : time) {
    // mutable_set_time marks the set_time sub-message present from construction onward.
    _command_mut().mutable_set_time();
}

// A received command starts with the current time; decode_message replaces it with the time
// received.
SetTime::SetTime(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(from_envelope, std::move(message)), time(utc_now()) {}

void SetTime::encode_message() {
    // A received time left as decoded goes as it came (none where none was sent).
    if (const SetTime* decoded = _as_decoded(*this); decoded && time == decoded->time) {
        Command::encode_message();
        if (decoded->_command().has_set_time()) *_command_mut().mutable_set_time() = decoded->_command().set_time();
        else _command_mut().clear_set_time();
        return;
    }
    _process_target_info();
    // If the conversion raises, the envelope has not been written yet.
    const uint64_t network_time = convert_to_korrivan_time(time);
    Command::encode_message();
    _command_mut().mutable_set_time()->set_time(network_time);
}

void SetTime::decode_message() {
    Command::decode_message();
    // The field holds an unsigned 64-bit number, which becomes an Int before it is converted.
    time = convert_from_korrivan_time(Int(_command().set_time().time()));
}

std::string SetTime::str() {
    std::string text = Command::str();
    // A DateTime shows to the second; any other value shows through py_str.
    if (const auto* t = time.get_if<DateTime>()) return text + " set_time=" + format_datetime(*t, "%Y-%m-%dT%H:%M:%S");
    return text + " set_time=" + py_str(time);
}

// ================================================================ SetGroupMask

SetGroupMask::SetGroupMask(std::optional<TargetType> target_type, const Value& target_address,
                           const Value& group_mask)
    : MessageClass(target_type, target_address) {
    // The empty sub-message is marked present at once; a None mask leaves the value unset, and
    // encode_message raises for it later.
    _command_mut().mutable_set_group_mask();
    set_group_mask(group_mask);
}

SetGroupMask::SetGroupMask(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void SetGroupMask::set_group_mask(const Value& group_mask) {
    // None leaves any mask already held in place.
    if (group_mask.is_none()) return;
    _group_mask = process_input_number(group_mask);
}

// Decoding reads none of a command's values: a received one none of whose values has
// been assigned goes out as it came.
void SetGroupMask::encode_message() {
    if (!_group_mask && _was_decoded()) return Command::encode_message();
    if (!_group_mask) throw NotSet("Group mask");
    _process_target_info();
    // A mask outside 32 bits raises here, before Command::encode_message writes anything.
    const uint32_t mask = narrow_to<uint32_t>(*_group_mask);
    Command::encode_message();
    _command_mut().mutable_set_group_mask()->set_group_mask(mask);
}

std::string SetGroupMask::str() {
    std::string text = Command::str();
    return text + " set_group_mask=" + py_str(Value(_group_mask));
}

// ================================================================ SetReportingRate

SetReportingRate::SetReportingRate(std::optional<TargetType> target_type, const Value& target_address,
                                   const Value& reporting_rate, const Value& offset)
    : MessageClass(target_type, target_address) {
    _command_mut().mutable_set_reporting_rate();
    set_reporting_rate(reporting_rate);
    set_reporting_offset(offset);
}

SetReportingRate::SetReportingRate(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void SetReportingRate::set_reporting_rate(const Value& reporting_rate) {
    // None leaves the held rate unchanged, as it does for the offset below.
    if (reporting_rate.is_none()) return;
    _reporting_rate = process_input_number(reporting_rate);
}

void SetReportingRate::set_reporting_offset(const Value& reporting_offset) {
    if (reporting_offset.is_none()) return;
    _reporting_offset = process_input_number(reporting_offset);
}

void SetReportingRate::encode_message() {
    // Only when both values are unassigned does a received command go out as it came.
    if (!_reporting_rate && !_reporting_offset && _was_decoded()) return Command::encode_message();
    if (!_reporting_rate) throw NotSet("reporting_rate");
    _process_target_info();
    // The node firmware fails on a rate below one second.
    const uint32_t interval = narrow_to<uint32_t>(*_reporting_rate > 0 ? *_reporting_rate : 1);
    std::optional<uint32_t> offset;
    if (_reporting_offset) offset = narrow_to<uint32_t>(*_reporting_offset > 0 ? *_reporting_offset : 0);
    Command::encode_message();
    pb::CommandSetReportingRate& raw = *_command_mut().mutable_set_reporting_rate();
    raw.set_report_interval_sec(interval);
    // A received offset stays when none was assigned; only a built command clears it.
    if (offset) raw.set_report_offset_sec(*offset);
    else if (_created_msg) raw.clear_report_offset_sec();
}

std::string SetReportingRate::str() {
    // The rate always shows, as None when unset; the offset shows only when held.
    std::string text = Command::str() + " reporting_rate=" + py_str(Value(_reporting_rate));
    if (_reporting_offset) text += fmt::format(" offset={}", *_reporting_offset);
    return text;
}

// ================================================================ SetNetworkReporting

SetNetworkReporting::SetNetworkReporting(std::optional<TargetType> target_type, const Value& target_address,
                                         Value nptbl, Value reference_tuple, Value offset,
                                         std::optional<FieldTable> vardict)
    : MessageClass(target_type, target_address),
      nptbl(std::move(nptbl)),
      reference_tuple(std::move(reference_tuple)),
      offset(std::move(offset)),
      vardict(std::move(vardict)) {
    // Construction stores the four values as given; they are checked only when encode_message
    // runs.
    _command_mut().mutable_set_network_reporting_vars();
}

SetNetworkReporting::SetNetworkReporting(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void SetNetworkReporting::encode_message() {
    // Decoding reads none of the four values: a received command given none goes as it came.
    if (const SetNetworkReporting* decoded = _as_decoded(*this);
        decoded && std::tie(nptbl, reference_tuple, offset, vardict) ==
                       std::tie(decoded->nptbl, decoded->reference_tuple, decoded->offset, decoded->vardict)) {
        Command::encode_message();
        if (decoded->_command().has_set_network_reporting_vars())
            *_command_mut().mutable_set_network_reporting_vars() = decoded->_command().set_network_reporting_vars();
        else
            _command_mut().clear_set_network_reporting_vars();
        return;
    }
    _process_target_info();
    // Any nptbl value other than None is refused, whatever its kind.
    if (!nptbl.is_none()) throw NotImplementedError("Currently do not support parameter `nptbl`");

    std::optional<std::pair<uint32_t, uint32_t>> reference;
    if (!reference_tuple.is_none()) {
        const List* items = reference_tuple.get_if<List>();
        if (!items)
            throw TypeError(fmt::format("reference_tuple must be a list of port and channel not {}",
                                        kind_name(reference_tuple)));
        // A list of fewer than two items raises IndexError; items after the second are ignored.
        if (items->size() < 2) throw IndexError("list index out of range");
        reference = {field_value<uint32_t>((*items)[0]), field_value<uint32_t>((*items)[1])};
    }
    std::optional<uint32_t> report_offset;
    if (!offset.is_none()) report_offset = field_value<uint32_t>(offset);
    // The table is required even when a reference or an offset is given, and it is checked after
    // them.
    if (!vardict) throw NotSet("set_network_reporting");

    // The table goes by schema field name, confined to the sub-message's own integer fields.
    const gpb::Descriptor& descriptor = *pb::CommandSetNetworkReporting::descriptor();
    struct Entry {
        const gpb::FieldDescriptor* field;
        int64_t value;
    };
    std::vector<Entry> entries;
    entries.reserve(vardict->size());
    // Every entry is checked before anything is written. A name the schema lacks, or one naming a
    // repeated or non-integer field, raises AttributeError, and each value is narrowed to its
    // field's own 32-bit range.
    for (const auto& [name, value] : *vardict) {
        const gpb::FieldDescriptor* field = descriptor.FindFieldByName(name);
        if (!field || field->is_repeated() ||
            (field->cpp_type() != gpb::FieldDescriptor::CPPTYPE_INT32 &&
             field->cpp_type() != gpb::FieldDescriptor::CPPTYPE_UINT32))
            throw AttributeError(fmt::format("CommandSetNetworkReporting has no integer field {}", py_repr(name)));
        if (field->cpp_type() == gpb::FieldDescriptor::CPPTYPE_INT32) entries.push_back({field, field_value<int32_t>(value)});
        else entries.push_back({field, field_value<uint32_t>(value)});
    }

    Command::encode_message();
    pb::CommandSetNetworkReporting& raw = *_command_mut().mutable_set_network_reporting_vars();
    raw.Clear();  // nothing of an earlier encoding stays
    // The table is applied after the reference and the offset, so an entry naming one of those
    // same fields overrides it.
    if (reference) {
        raw.set_reference_port(reference->first);
        raw.set_reference_channel(reference->second);
    }
    if (report_offset) raw.set_report_offset_sec(*report_offset);
    const gpb::Reflection& reflection = *raw.GetReflection();
    // The int64 values were range-checked for their fields, so casting them back loses nothing.
    for (const Entry& e : entries) {
        if (e.field->cpp_type() == gpb::FieldDescriptor::CPPTYPE_INT32)
            reflection.SetInt32(&raw, e.field, static_cast<int32_t>(e.value));
        else reflection.SetUInt32(&raw, e.field, static_cast<uint32_t>(e.value));
    }
}

// ================================================================ SetNetworkConfiguration

SetNetworkConfiguration::SetNetworkConfiguration(std::optional<TargetType> target_type, const Value& target_address,
                                                 const Value& customer_key, const Value& network_id,
                                                 const Value& backup_network_ids)
    : MessageClass(target_type, target_address) {
    // The values are recorded before the sub-message is marked present, so a refused value raises
    // before the envelope is touched.
    set_customer_key(customer_key);
    set_network_id(network_id);
    set_backup_network_ids(backup_network_ids);
    _command_mut().mutable_set_network_configuration();
}

SetNetworkConfiguration::SetNetworkConfiguration(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void SetNetworkConfiguration::set_customer_key(const Value& customer_key) {
    if (customer_key.is_none()) return;
    // Text is upper-cased. An Int becomes 21 upper-case hexadecimal digits with leading zeros, so
    // 255 gives nineteen zeros followed by FF.
    if (const auto* text = customer_key.get_if<std::string>()) _customer_key = upper_ascii(*text);
    else if (const auto* number = customer_key.get_if<Int>()) _customer_key = fmt::format("{:021X}", *number);
    else throw TypeError("customer key must be either string or integer");
}

void SetNetworkConfiguration::set_network_id(const Value& network_id) {
    if (network_id.is_none()) return;
    if (const auto* text = network_id.get_if<std::string>()) _network_id = hex_id(*text);
    else if (const auto* number = network_id.get_if<Int>()) _network_id = *number;
    else throw TypeError("network id must be either string or integer");
}

void SetNetworkConfiguration::set_backup_network_ids(const Value& backup_network_ids) {
    if (backup_network_ids.is_none()) return;
    const List* list = backup_network_ids.get_if<List>();
    // Both the kind and the length are checked before any entry is read.
    if (!list) throw AttributeError("backup_network_ids must be of type list");
    if (list->size() > static_cast<std::size_t>(max_number_backup_ids))
        throw AttributeError(fmt::format("The maximum number of backup network ids is {}", max_number_backup_ids));
    // The ids are built into a separate vector, so a refused entry leaves the list held before as
    // it was.
    std::vector<Int> ids;
    ids.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Value& entry = (*list)[i];
        if (const auto* text = entry.get_if<std::string>()) ids.push_back(hex_id(*text));
        else if (const auto* number = entry.get_if<Int>()) ids.push_back(*number);
        else throw TypeError(fmt::format("backup network id {} must be either string or integer", i));
    }
    _backup_network_ids = std::move(ids);
}

void SetNetworkConfiguration::encode_message() {
    _process_target_info();
    // An id outside 32 bits raises here, before Command::encode_message writes anything; with no
    // id held, 0 is used but never written.
    const uint32_t id = _network_id ? narrow_to<uint32_t>(*_network_id) : 0;
    std::vector<uint32_t> backups;
    if (_backup_network_ids)
        for (Int backup : *_backup_network_ids) backups.push_back(narrow_to<uint32_t>(backup));

    Command::encode_message();
    // A received command keeps what it carries: only values held are written, and no
    // sub-message is added where there was none and nothing is to be written.
    if (!_created_msg && !_command().has_set_network_configuration() && !_customer_key && !_network_id &&
        !_backup_network_ids)
        return;
    pb::CommandSetNetworkConfiguration& raw = *_command_mut().mutable_set_network_configuration();
    // In a built command, values no longer held (a backup id dropped from the list) are
    // cleared, not left stale.
    if (_customer_key) raw.set_customer_key(*_customer_key);
    else if (_created_msg) raw.clear_customer_key();
    if (_network_id) raw.set_network_id(id);
    else if (_created_msg) raw.clear_network_id();
    const gpb::Descriptor& descriptor = *raw.GetDescriptor();
    const gpb::Reflection& reflection = *raw.GetReflection();
    // Backup ids fill fields network_id_backup_1 onward, looked up by name. With a list of two
    // ids, fields _1 and _2 are set and the rest are cleared when the command was built or a list
    // is held. A received command given no list keeps its own backups.
    for (int i = 0; i < max_number_backup_ids; ++i) {
        const gpb::FieldDescriptor* field = descriptor.FindFieldByName(fmt::format("network_id_backup_{}", i + 1));
        if (static_cast<std::size_t>(i) < backups.size()) reflection.SetUInt32(&raw, field, backups[i]);
        else if (_created_msg || _backup_network_ids) reflection.ClearField(&raw, field);
    }
}

std::string SetNetworkConfiguration::str() {
    std::string text = Command::str() + " set_network_configuration";
    if (_customer_key) text += " customer_key=***";  // the key itself is never shown
    // Ids show in upper-case hexadecimal with at least four digits, so 0x1F shows as 001F.
    if (_network_id) text += fmt::format(" network_id={:04X}", *_network_id);
    if (_backup_network_ids) {
        text += " backup_network_ids=[";
        for (std::size_t i = 0; i < _backup_network_ids->size(); ++i)
            text += fmt::format("{}{:04X}", i ? ", " : "", (*_backup_network_ids)[i]);
        text += "]";
    }
    return text;
}

// ================================================================ diagnostics requests

namespace detail {

std::optional<Bytes> leading_hex_pairs(std::string_view text) {
    std::size_t pairs = 0;
    while (2 * pairs + 1 < text.size() && is_hex_digit(text[2 * pairs]) && is_hex_digit(text[2 * pairs + 1])) ++pairs;
    if (pairs == 0) return std::nullopt;
    Bytes out(pairs);
    for (std::size_t i = 0; i < pairs; ++i)
        out[i] = static_cast<uint8_t>(hex_value(text[2 * i]) << 4 | hex_value(text[2 * i + 1]));
    return out;
}

std::string hex_field(Int value, int digits, std::string_view label) {
    // The limit is 16 to the power of digits: with 4 digits, 0x1234 gives "1234", while 65536 or a
    // negative value raises "... does not fit in 2 bytes".
    const Int limit = static_cast<Int>(1) << (4 * digits);
    if (value < 0 || value >= limit) throw ValueError(fmt::format("{} does not fit in {} bytes", label, digits / 2));
    return fmt::format("{:0{}X}", value, digits);
}

// Both public constructors delegate with default ClassConstants, so neither the type nor the body
// is fixed.
RawDiagnosticRequest::RawDiagnosticRequest(std::optional<TargetType> target_type, const Value& target_address,
                                           const RequestTypeValue& request_type, const Value& request_body)
    : RawDiagnosticRequest(ClassConstants{}, target_type, target_address, request_type, request_body) {}

RawDiagnosticRequest::RawDiagnosticRequest(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : RawDiagnosticRequest(ClassConstants{}, from_envelope, std::move(message)) {}

RawDiagnosticRequest::RawDiagnosticRequest(const ClassConstants& constants, std::optional<TargetType> target_type,
                                           const Value& target_address, const RequestTypeValue& request_type,
                                           const Value& request_body)
    : MessageClass(target_type, target_address), _constants(constants) {
    _command_mut().mutable_diagnostic_request();
    init(request_type, request_body);
}

RawDiagnosticRequest::RawDiagnosticRequest(const ClassConstants& constants, FromEnvelope,
                                           std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(from_envelope, std::move(message)), _constants(constants) {
    // A received request passes no type and no body; only the class constants apply here, and
    // decode_message fills in the rest.
    init({}, None);
}

void RawDiagnosticRequest::init(const RequestTypeValue& request_type, const Value& request_body) {
    // A constant request type overrides the argument. A constant parameter type makes the body two
    // hex digits (5 gives "05") and ignores the given body; otherwise text has its spaces removed
    // and any other value is kept as given.
    if (_constants.request_type) _request_type = to_int(*_constants.request_type);
    else set_request_type(request_type);
    if (_constants.parameter_type) this->request_body = fmt::format("{:02X}", *_constants.parameter_type);
    else if (const auto* text = request_body.get_if<std::string>()) this->request_body = remove_blanks(*text);
    else this->request_body = request_body;
}

std::optional<Int> RawDiagnosticRequest::request_type() const {
    // An assigned type comes first, then the class constant; with neither, the result is none.
    if (_request_type) return _request_type;
    if (_constants.request_type) return to_int(*_constants.request_type);
    return std::nullopt;
}

void RawDiagnosticRequest::set_request_type(const RequestTypeValue& request_type) {
    // Any Int is accepted whatever enum it came from; any other kind raises ValueError here,
    // whereas DiagnosticRequest raises TypeError.
    if (request_type.value.is_none()) _request_type = std::nullopt;
    else if (const auto* number = request_type.value.get_if<Int>()) _request_type = *number;
    else
        throw ValueError(fmt::format("Type should be of types: IntEnum, long, int. Not {}", request_type_kind(request_type)));
}

// A received request goes out as it came while every value its encoding reads is the
// decoded one: here the body (_values()).
void RawDiagnosticRequest::encode_message() {
    if (_send_as_received(*this)) return;
    _encode_request(BodyRule::strict);
}

void RawDiagnosticRequest::_encode_request(BodyRule rule) {
    encode_diagnostic_request(*this, request_type(), request_body, rule);
}

bool RawDiagnosticRequest::_send_received(const RawDiagnosticRequest& decoded) {
    // The request is re-encoded with the received body bytes, or with none where none was sent, in
    // place of request_body; the strict rule then applies only to the type.
    const pb::CommandDiagnosticRequest& came = decoded._diagnostic_request();
    const std::optional<Bytes> body =
        came.has_request_body() ? std::optional(Bytes(came.request_body().begin(), came.request_body().end()))
                                : std::nullopt;
    encode_diagnostic_request(*this, request_type(), request_body, BodyRule::strict, &body);
    return true;
}

void RawDiagnosticRequest::decode_message() {
    Command::decode_message();
    const pb::CommandDiagnosticRequest& raw = _diagnostic_request();
    set_request_type(Int(raw.request_type()));
    // A request received without a body gets empty bytes here, which encoding turns into no body
    // field.
    request_body = Bytes(raw.request_body().begin(), raw.request_body().end());
}

}  // namespace detail

DiagnosticRequest::DiagnosticRequest(std::optional<TargetType> target_type, const Value& target_address,
                                     const detail::RequestTypeValue& request_type, const Value& request_body)
    : MessageClass(target_type, target_address) {
    _command_mut().mutable_diagnostic_request();
    set_request_type(request_type);
    // A single-character text such as "A" becomes "0A" before its spaces are removed.
    if (const auto* text = request_body.get_if<std::string>()) {
        // A lone digit is taken as the low digit of one byte.
        const std::string body = char_count(*text) == 1 ? "0" + *text : *text;
        this->request_body = remove_blanks(body);
    } else {
        this->request_body = request_body;
    }
}

DiagnosticRequest::DiagnosticRequest(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
    : MessageClass(from_envelope, std::move(message)) {}

void DiagnosticRequest::set_request_type(const detail::RequestTypeValue& request_type) {
    // A member of another named enum is refused even though its value is an integer; a plain Int
    // has no enum name and passes.
    const bool foreign_member =
        !request_type.enum_name.empty() && request_type.enum_name != EnumInfo<DiagnosticRequestTypes>::type_name;
    if (request_type.value.is_none()) _request_type = std::nullopt;
    else if (request_type.value.is_int() && !foreign_member) _request_type = request_type.value.get<Int>();
    else
        throw TypeError(fmt::format("Type should be of types: IntEnum, long, int. Not {}", request_type_kind(request_type)));
}

void DiagnosticRequest::encode_message() {
    // Decoding reads neither the type nor the body: a received request given neither goes
    // out as it came.
    if (!_request_type && request_body.is_none() && _was_decoded()) return Command::encode_message();
    // The open rule allows a body that is not hexadecimal text only when it fails the size check,
    // and it strips trailing blanks before comparing sizes.
    encode_diagnostic_request(*this, _request_type, request_body, detail::BodyRule::open);
}

std::string DiagnosticRequest::str() {
    std::string text = Command::str();
    const auto* body = request_body.get_if<std::string>();
    // When the request holds a secret, the type still shows but the body is replaced by ***.
    if (holds_secret())
        return text + fmt::format(" request_type={} request_body=***", py_str(Value(_request_type)));
    return text + fmt::format(" request_type={} request_body={}", py_str(Value(_request_type)),
                              body ? *body : py_str(request_body));
}

}  // namespace korrivan
