#include "korrivan/protobuf_tools.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

#include <endian.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

#include "korrivan/krv3_parameters/common.hpp"
#include "korrivan/uplink1_3.hpp"

namespace korrivan {

namespace gpb = google::protobuf;

// A message's name within the schema, without the package that only names
// the generated C++ namespace.
std::string_view schema_name(const gpb::Descriptor& descriptor) {
    std::string_view full = descriptor.full_name();
    std::string_view package = descriptor.file()->package();
    if (!package.empty() && full.size() > package.size() && full.substr(0, package.size()) == package &&
        full[package.size()] == '.')
        full.remove_prefix(package.size() + 1);
    return full;
}

bool is_secret_field(const gpb::FieldDescriptor& field) {
    if (!field.containing_type()) return false;
    const std::string_view owner = schema_name(*field.containing_type());
    for (std::string_view name : SECRET_FIELDS)
        if (name.size() == owner.size() + 1 + field.name().size() && name.substr(0, owner.size()) == owner &&
            name[owner.size()] == '.' && name.substr(owner.size() + 1) == field.name())
            return true;
    return false;
}

Bytes serialize_checked(const gpb::Message& message) {
    if (!message.IsInitialized()) {
        std::vector<std::string> missing;
        message.FindInitializationErrors(&missing);
        std::string joined;
        for (std::size_t i = 0; i < missing.size(); ++i) {
            if (i) joined += ',';
            joined += missing[i];
        }
        throw EncodeError(fmt::format("Message {} is missing required fields: {}",
                                      schema_name(*message.GetDescriptor()), joined));
    }
    // The size is computed once; the serialiser reuses the sizes it cached.
    Bytes out(message.ByteSizeLong());
    if (!out.empty()) message.SerializeWithCachedSizesToArray(out.data());
    return out;
}

void parse_partial(gpb::Message& into, std::span<const uint8_t> bytes) {
    // The parser takes an int size; a larger buffer cannot be one uplink message.
    const bool fits = bytes.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (!fits || !into.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        into.Clear();
        throw DecodeError(fmt::format("Error parsing message with type '{}'", schema_name(*into.GetDescriptor())));
    }
}

namespace {

class MaskedValuePrinter : public gpb::TextFormat::FastFieldValuePrinter {
public:
    void PrintString(const std::string&, gpb::TextFormat::BaseTextGenerator* generator) const override {
        generator->PrintString(std::string(MASKED_SECRET));
    }
    void PrintBytes(const std::string&, gpb::TextFormat::BaseTextGenerator* generator) const override {
        generator->PrintString(std::string(MASKED_SECRET));
    }
    void PrintUInt32(uint32_t, gpb::TextFormat::BaseTextGenerator* generator) const override {
        generator->PrintString(std::string(MASKED_SECRET));
    }
    void PrintUInt64(uint64_t, gpb::TextFormat::BaseTextGenerator* generator) const override {
        generator->PrintString(std::string(MASKED_SECRET));
    }
};

}  // namespace

namespace {

using krv3_parameters::GatewayParameterTypes;
using krv3_parameters::NodeParameterTypes;

constexpr int kSecretParameters[] = {
    static_cast<int>(NodeParameterTypes::NETWORK_ID_0),  static_cast<int>(NodeParameterTypes::NETWORK_ID_1),
    static_cast<int>(NodeParameterTypes::NETWORK_ID_2),  static_cast<int>(NodeParameterTypes::NETWORK_ID_3),
    static_cast<int>(NodeParameterTypes::NETWORK_ID_4),  static_cast<int>(NodeParameterTypes::NETWORK_ID_5),
    static_cast<int>(NodeParameterTypes::NETWORK_ID_6),  static_cast<int>(NodeParameterTypes::NETWORK_ID_7),
    static_cast<int>(NodeParameterTypes::JOIN_KEY),      static_cast<int>(GatewayParameterTypes::MANAGER_LICENCE_KEY),
    static_cast<int>(GatewayParameterTypes::VISTORIUM_PASSWORD), static_cast<int>(GatewayParameterTypes::APN_PASSWORD),
};

// The bytes that name a secret parameter.
constexpr std::array<bool, 256> kSecretIds = [] {
    std::array<bool, 256> ids{};
    for (int id : kSecretParameters) ids[static_cast<std::size_t>(id)] = true;
    return ids;
}();

// A body that names a secret parameter first and holds more than the id.
bool names_secret(std::span<const uint8_t> body) { return body.size() > 1 && kSecretIds[body[0]]; }
bool names_secret(const std::string& body) {
    return names_secret(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

// Types whose layout gives the first body byte a meaning of its own (a memory address, a
// chunk id or count) or names a parameter with no value after it (a read, a write's reply,
// a failure's code), and the longest body that layout holds. Such a body is read by its
// layout; a longer one, and a body of any other type or of none, by the parameter its first
// byte names, so that a key under a neighbouring type is still a key. The parser merges
// records (the later type over the earlier body), so received payloads are also judged
// record by record on the wire (wire_holds_secret).
struct OwnLayout {
    int type;
    std::size_t max_size;
};
using Request = pb::CommandDiagnosticRequest;
using Response = pb::EventDiagnosticResponse;
constexpr std::size_t kAnySize = std::numeric_limits<std::size_t>::max();
constexpr OwnLayout kRequestLayouts[] = {
    {Request::READ_PARAMETER, 1},       {Request::READ_MEMORY, 5},          {Request::WRITE_MEMORY, 4 + 64},
    {Request::PREPARE_FOR_DOWNLOAD, 2}, {Request::TRANSFER_CHUNK, kAnySize},
};
constexpr OwnLayout kResponseLayouts[] = {
    {Response::READ_PARAMETER_FAILURE, 2},      {Response::WRITE_PARAMETER_SUCCESS, 1},
    {Response::WRITE_PARAMETER_FAILURE, 2},
    {Response::READ_MEMORY_SUCCESS, 5 + 64},    {Response::READ_MEMORY_FAILURE, 6},
    {Response::WRITE_MEMORY_SUCCESS, 5},        {Response::WRITE_MEMORY_FAILURE, 5},
    {Response::PREPARE_FOR_DOWNLOAD_SUCCESS, 2}, {Response::TRANSFER_CHUNK_SUCCESS, 2},
    {Response::TRANSFER_CHUNK_FAILURE, 3},
};

// The longest body that `type`'s own layout holds: none for a type without one.
std::size_t own_layout_size(int type, std::span<const OwnLayout> layouts) {
    for (const OwnLayout& layout : layouts)
        if (layout.type == type) return layout.max_size;
    return 0;
}

bool secret_body(bool has_type, int type, const std::string& body, std::span<const OwnLayout> layouts) {
    return names_secret(body) && (!has_type || body.size() > own_layout_size(type, layouts));
}

// Where a message holds secrets.
struct Secrets {
    bool field = false;
    bool request_body = false;
    bool response_body = false;
};

void find_secrets(const gpb::Message& message, Secrets& found) {
    if (const auto* request = dynamic_cast<const pb::CommandDiagnosticRequest*>(&message)) {
        if (secret_body(request->has_request_type(), request->request_type(), request->request_body(),
                        kRequestLayouts))
            found.request_body = true;
        return;
    }
    if (const auto* response = dynamic_cast<const pb::EventDiagnosticResponse*>(&message)) {
        if (secret_body(response->has_response_type(), response->response_type(), response->response_body(),
                        kResponseLayouts))
            found.response_body = true;
        return;
    }
    const gpb::Reflection& reflection = *message.GetReflection();
    std::vector<const gpb::FieldDescriptor*> fields;
    reflection.ListFields(message, &fields);
    for (const gpb::FieldDescriptor* field : fields) {
        if (is_secret_field(*field)) {
            found.field = true;
        } else if (field->cpp_type() == gpb::FieldDescriptor::CPPTYPE_MESSAGE) {
            if (!field->is_repeated()) {
                find_secrets(reflection.GetMessage(message, field), found);
                continue;
            }
            for (int i = 0, n = reflection.FieldSize(message, field); i < n; ++i)
                find_secrets(reflection.GetRepeatedMessage(message, field, i), found);
        }
    }
}

// A printer that hides unknown fields and masks the secret fields of the message's schema,
// and a request or response body that holds a secret.
void mask_secrets(gpb::TextFormat::Printer& printer, const gpb::Message& message, bool bodies_masked) {
    printer.SetHideUnknownFields(true);
    const gpb::FileDescriptor& file = *message.GetDescriptor()->file();
    const std::string prefix = file.package().empty() ? std::string() : file.package() + ".";
    auto mask = [&](std::string_view name) {
        if (const gpb::FieldDescriptor* field = file.pool()->FindFieldByName(prefix + std::string(name)))
            printer.RegisterFieldValuePrinter(field, new MaskedValuePrinter);  // the printer takes ownership
    };
    for (std::string_view name : SECRET_FIELDS) mask(name);
    Secrets found;
    if (!bodies_masked) find_secrets(message, found);
    if (found.request_body || bodies_masked) mask("CommandDiagnosticRequest.request_body");
    if (found.response_body || bodies_masked) mask("EventDiagnosticResponse.response_body");
}

// ---- records as they stand on the wire

// Wire types and the tags the walk looks for.
enum WireType : uint32_t {
    kVarint = 0,
    kFixed64 = 1,
    kLengthDelimited = 2,
    kStartGroup = 3,
    kEndGroup = 4,
    kFixed32 = 5,
};
constexpr uint32_t tag_of(int number, WireType type) { return static_cast<uint32_t>(number) << 3 | type; }
// Both records hold their type as field 1 and their body as field 8, in field 1 of the
// envelope (a command or an event).
static_assert(RawProtoBuffHostMessage::kCommandFieldNumber == 1 && RawProtoBuffGatewayMessage::kEventFieldNumber == 1);
static_assert(Request::kRequestTypeFieldNumber == 1 && Request::kRequestBodyFieldNumber == 8 &&
              Response::kResponseTypeFieldNumber == 1 && Response::kResponseBodyFieldNumber == 8);
constexpr uint32_t kEnvelopeTag = tag_of(1, kLengthDelimited);
constexpr uint32_t kTypeTag = tag_of(1, kVarint);
constexpr uint32_t kBodyTag = tag_of(8, kLengthDelimited);

// What each value of a record's type means to the walk: whether the parser takes it, and
// the longest body its own layout holds. Every type is below 256.
struct TypeTable {
    std::array<bool, 256> valid{};
    std::array<std::size_t, 256> held{};
};

TypeTable type_table(const gpb::EnumDescriptor& types, std::span<const OwnLayout> layouts) {
    TypeTable table;
    for (int i = 0; i < types.value_count(); ++i) {
        const int type = types.value(i)->number();
        if (type < 0 || type > 255) throw std::logic_error("a diagnostics type above 255");
        table.valid[static_cast<std::size_t>(type)] = true;
        table.held[static_cast<std::size_t>(type)] = own_layout_size(type, layouts);
    }
    return table;
}

// Where a record stands in its command or event, and its types.
struct RecordPath {
    uint32_t tag;
    const TypeTable& (*types)();
};
const TypeTable& request_types() {
    static const TypeTable table = type_table(*Request::Type_descriptor(), kRequestLayouts);
    return table;
}
const TypeTable& response_types() {
    static const TypeTable table = type_table(*Response::Type_descriptor(), kResponseLayouts);
    return table;
}
const RecordPath kRequestPath{tag_of(pb::Command::kDiagnosticRequestFieldNumber, kLengthDelimited), &request_types};
const RecordPath kResponsePath{tag_of(pb::Event::kDiagnosticResponseFieldNumber, kLengthDelimited), &response_types};

// Reads wire bytes forward, as the parser reads them; every read is false past the end or
// on bytes the parser refuses.
class WireReader {
public:
    explicit WireReader(std::span<const uint8_t> bytes) : _at(bytes.data()), _end(bytes.data() + bytes.size()) {}

    bool done() const { return _at == _end; }
    const uint8_t* at() const { return _at; }

    bool varint(uint64_t& value) {
        if (_at != _end && *_at < 0x80) {
            value = *_at++;
            return true;
        }
        value = 0;
        for (unsigned shift = 0; shift < 64 && _at != _end; shift += 7) {
            const uint8_t byte = *_at++;
            value |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80)) return true;
        }
        return false;
    }
    bool read_tag(uint32_t& tag) {
        if (_at != _end && *_at >= 8 && *_at < 0x80) {  // one byte: fields 1 to 15
            tag = *_at++;
            return true;
        }
        uint64_t value = 0;
        if (!varint(value) || value > UINT32_MAX || value >> 3 == 0) return false;
        tag = static_cast<uint32_t>(value);
        return true;
    }
    bool length_delimited(std::span<const uint8_t>& field) {
        uint64_t size = 0;
        if (!varint(size) || size > static_cast<uint64_t>(_end - _at)) return false;
        field = std::span<const uint8_t>(_at, static_cast<std::size_t>(size));
        _at += size;
        return true;
    }
    // Passes the value of a field whose tag was just read.
    bool skip(uint32_t tag) {
        switch (tag & 7) {
        case kVarint: {
            if (_end - _at >= 8) {  // a value's last byte among the next eight, found at once
                uint64_t word;
                std::memcpy(&word, _at, 8);
                if (const uint64_t last = ~le64toh(word) & 0x8080808080808080ull) {
                    _at += std::countr_zero(last) / 8 + 1;
                    return true;
                }
            }
            for (int n = 0; n < 10 && _at != _end; ++n)
                if (!(*_at++ & 0x80)) return true;
            return false;
        }
        case kFixed64: return ahead(8);
        case kLengthDelimited: {
            std::span<const uint8_t> field;
            return length_delimited(field);
        }
        case kFixed32: return ahead(4);
        case kStartGroup: return skip_group(tag, 0);
        default: return false;
        }
    }

private:
    bool ahead(std::size_t n) {
        if (static_cast<std::size_t>(_end - _at) < n) return false;
        _at += n;
        return true;
    }
    [[gnu::noinline]] bool skip_group(uint32_t tag, int depth) {
        if (depth >= 100) return false;  // the parser's own depth limit
        for (uint32_t inner = 0;;) {
            if (!read_tag(inner)) return false;
            if ((inner & 7) == kEndGroup) return inner >> 3 == tag >> 3;
            if ((inner & 7) == kStartGroup ? !skip_group(inner, depth + 1) : !skip(inner)) return false;
        }
    }

    const uint8_t* _at;
    const uint8_t* _end;
};

// One record. Each type and each body on the wire counts, not only the last of each that
// the parser keeps: a body that names a secret is one unless every valid type of its
// record reads it by its own layout (a record without a valid type reads it as a key).
// True too when the record is malformed.
bool record_secret(std::span<const uint8_t> record, const TypeTable& types) {
    WireReader in(record);
    bool typed = false;
    std::size_t held = kAnySize;  // the longest body that every type of the record holds
    std::size_t longest = 0;      // the longest body that names a secret
    for (uint32_t tag = 0; !in.done();) {
        if (!in.read_tag(tag)) return true;
        if (tag == kTypeTag) {
            uint64_t value = 0;
            if (!in.varint(value)) return true;
            const auto type = static_cast<uint32_t>(value);  // as the parser reads an enumeration
            if (type > 255 || !types.valid[type]) continue;   // kept as an unknown field
            typed = true;
            held = std::min(held, types.held[type]);
        } else if (tag == kBodyTag) {
            std::span<const uint8_t> body;
            if (!in.length_delimited(body)) return true;
            if (names_secret(body)) longest = std::max(longest, body.size());
        } else if (!in.skip(tag)) {
            return true;
        }
    }
    return longest > 0 && (!typed || longest > held);
}

// Whether a body that names a secret may stand anywhere in `wire`. Every body stands there
// as its tag (one byte, 0x42, or a padded varint that begins 0xC2), its length (2 or more)
// and its first byte: a wire without such bytes holds no secret body, whatever its
// records; one with them is walked. Most wires are passed after a few memchr calls.
bool may_hold_secret_body(std::span<const uint8_t> wire) {
    const uint8_t* const end = wire.data() + wire.size();
    if (std::memchr(wire.data(), 0x80 | kBodyTag, wire.size())) return true;
    for (const uint8_t* p = wire.data();; ++p) {
        p = static_cast<const uint8_t*>(std::memchr(p, kBodyTag, static_cast<std::size_t>(end - p)));
        if (!p) return false;
        WireReader length(std::span<const uint8_t>(p + 1, end));
        uint64_t size = 0;
        if (!length.varint(size)) return true;
        if (size > 1 && length.at() != end && kSecretIds[*length.at()]) return true;
    }
}

bool wire_holds_secret(std::span<const uint8_t> payload, const RecordPath& path) {
    if (!may_hold_secret_body(payload)) return false;
    WireReader in(payload);
    for (uint32_t tag = 0; !in.done();) {
        if (!in.read_tag(tag)) return true;
        if (tag != kEnvelopeTag) {
            if (!in.skip(tag)) return true;
            continue;
        }
        std::span<const uint8_t> outer;
        if (!in.length_delimited(outer)) return true;
        for (WireReader inner(outer); !inner.done();) {
            if (!inner.read_tag(tag)) return true;
            if (tag != path.tag) {
                if (!inner.skip(tag)) return true;
                continue;
            }
            std::span<const uint8_t> record;
            if (!inner.length_delimited(record) || record_secret(record, path.types())) return true;
        }
    }
    return false;
}

// The records of `path` in `wire`, each as it stood there (tag, length and content), in
// wire order; none when the wire does not read.
std::optional<Bytes> records_on_wire(std::span<const uint8_t> wire, const RecordPath& path) {
    Bytes out;
    WireReader in(wire);
    for (uint32_t tag = 0; !in.done();) {
        if (!in.read_tag(tag)) return std::nullopt;
        if (tag != kEnvelopeTag) {
            if (!in.skip(tag)) return std::nullopt;
            continue;
        }
        std::span<const uint8_t> outer;
        if (!in.length_delimited(outer)) return std::nullopt;
        for (WireReader inner(outer); !inner.done();) {
            const uint8_t* const start = inner.at();
            if (!inner.read_tag(tag)) return std::nullopt;
            if (!inner.skip(tag)) return std::nullopt;
            if (tag == path.tag) out.insert(out.end(), start, inner.at());
        }
    }
    return out;
}

void append_varint(Bytes& out, uint64_t value) {
    for (; value >= 0x80; value >>= 7) out.push_back(static_cast<uint8_t>(value | 0x80));
    out.push_back(static_cast<uint8_t>(value));
}

Bytes serialize_partial(const gpb::Message& message) {
    Bytes out(message.ByteSizeLong());
    if (!out.empty()) message.SerializePartialToArray(out.data(), static_cast<int>(out.size()));
    return out;
}

// The record that `path` names in an envelope (null when absent) and how to clear it.
const gpb::Message* record_of(const RawProtoBuffHostMessage& host) {
    if (!host.has_command() || !host.command().has_diagnostic_request()) return nullptr;
    return &host.command().diagnostic_request();
}
const gpb::Message* record_of(const RawProtoBuffGatewayMessage& gateway) {
    if (!gateway.has_event() || !gateway.event().has_diagnostic_response()) return nullptr;
    return &gateway.event().diagnostic_response();
}
void clear_record(RawProtoBuffHostMessage& host) {
    if (host.has_command()) host.mutable_command()->clear_diagnostic_request();
}
void clear_record(RawProtoBuffGatewayMessage& gateway) {
    if (gateway.has_event()) gateway.mutable_event()->clear_diagnostic_response();
}

template <class Raw>
std::optional<Bytes> resend_records(const Raw& envelope, std::span<const uint8_t> wire, const RecordPath& path) {
    Raw received;
    if (wire.size() > static_cast<std::size_t>(INT32_MAX) ||
        !received.ParsePartialFromArray(wire.data(), static_cast<int>(wire.size())))
        return std::nullopt;
    Bytes now = serialize_partial(envelope);
    if (now == serialize_partial(received)) return Bytes(wire.begin(), wire.end());
    const gpb::Message* record = record_of(envelope);
    const gpb::Message* came = record_of(received);
    if (!record || !came || serialize_partial(*record) != serialize_partial(*came)) return std::nullopt;
    const std::optional<Bytes> records = records_on_wire(wire, path);
    if (!records) return std::nullopt;
    // The envelope without its record, then a second command or event holding the records
    // as they came: the parser merges the two as it merged them on the wire.
    Raw rest(envelope);
    clear_record(rest);
    Bytes out = serialize_partial(rest);
    out.push_back(static_cast<uint8_t>(kEnvelopeTag));
    append_varint(out, records->size());
    out.insert(out.end(), records->begin(), records->end());
    return out;
}

}  // namespace

std::optional<Bytes> with_records_as_received(const RawProtoBuffHostMessage& envelope, std::span<const uint8_t> wire) {
    return resend_records(envelope, wire, kRequestPath);
}

std::optional<Bytes> with_records_as_received(const RawProtoBuffGatewayMessage& envelope,
                                              std::span<const uint8_t> wire) {
    return resend_records(envelope, wire, kResponsePath);
}

bool is_secret_parameter(int64_t id) { return id >= 0 && id < 256 && kSecretIds[static_cast<std::size_t>(id)]; }

bool carries_secret(const gpb::Message& message) {
    Secrets found;
    find_secrets(message, found);
    return found.field || found.request_body || found.response_body;
}

bool host_wire_holds_secret(std::span<const uint8_t> payload) { return wire_holds_secret(payload, kRequestPath); }

bool gateway_wire_holds_secret(std::span<const uint8_t> payload) { return wire_holds_secret(payload, kResponsePath); }

std::string multi_line_text(const gpb::Message& message, bool bodies_masked) {
    gpb::TextFormat::Printer printer;
    printer.SetUseUtf8StringEscaping(true);
    mask_secrets(printer, message, bodies_masked);
    std::string out;
    printer.PrintToString(message, &out);
    return out;
}

std::string one_line_text(const gpb::Message& message, bool bodies_masked) {
    gpb::TextFormat::Printer printer;
    printer.SetSingleLineMode(true);
    mask_secrets(printer, message, bodies_masked);
    std::string out;
    printer.PrintToString(message, &out);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace korrivan
