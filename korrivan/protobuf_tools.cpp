#include "korrivan/protobuf_tools.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

#include <limits>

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

// A body that names a secret parameter first and holds more than the id.
bool names_secret(const std::string& body) {
    return body.size() > 1 && is_secret_parameter(static_cast<uint8_t>(body[0]));
}

// Types whose layout gives the first body byte a meaning of its own (a memory address, a
// chunk id or count) or names a parameter with no value after it (a read, a write's reply,
// a failure's code), and the longest body that layout holds. Such a body is read by its
// layout; a longer one, and a body of any other type or of none, by the parameter its first
// byte names, so that a key under a neighbouring or merged type is still a key.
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

template <std::size_t N>
bool secret_body(bool has_type, int type, const std::string& body, const OwnLayout (&layouts)[N]) {
    if (!names_secret(body)) return false;
    if (has_type)
        for (const OwnLayout& layout : layouts)
            if (layout.type == type) return body.size() > layout.max_size;
    return true;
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
void mask_secrets(gpb::TextFormat::Printer& printer, const gpb::Message& message) {
    printer.SetHideUnknownFields(true);
    const gpb::FileDescriptor& file = *message.GetDescriptor()->file();
    const std::string prefix = file.package().empty() ? std::string() : file.package() + ".";
    auto mask = [&](std::string_view name) {
        if (const gpb::FieldDescriptor* field = file.pool()->FindFieldByName(prefix + std::string(name)))
            printer.RegisterFieldValuePrinter(field, new MaskedValuePrinter);  // the printer takes ownership
    };
    for (std::string_view name : SECRET_FIELDS) mask(name);
    Secrets found;
    find_secrets(message, found);
    if (found.request_body) mask("CommandDiagnosticRequest.request_body");
    if (found.response_body) mask("EventDiagnosticResponse.response_body");
}

}  // namespace

bool is_secret_parameter(int64_t id) {
    for (int secret : kSecretParameters)
        if (id == secret) return true;
    return false;
}

bool carries_secret(const gpb::Message& message) {
    Secrets found;
    find_secrets(message, found);
    return found.field || found.request_body || found.response_body;
}

std::string multi_line_text(const gpb::Message& message) {
    gpb::TextFormat::Printer printer;
    printer.SetUseUtf8StringEscaping(true);
    mask_secrets(printer, message);
    std::string out;
    printer.PrintToString(message, &out);
    return out;
}

std::string one_line_text(const gpb::Message& message) {
    gpb::TextFormat::Printer printer;
    printer.SetSingleLineMode(true);
    mask_secrets(printer, message);
    std::string out;
    printer.PrintToString(message, &out);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace korrivan
