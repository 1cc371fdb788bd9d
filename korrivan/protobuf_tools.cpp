#include "korrivan/protobuf_tools.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

#include <algorithm>
#include <limits>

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

// The parameter ids whose written value is a key: the network ids (a gateway's is the
// first) and the join key.
bool is_key_parameter(uint8_t id) {
    return (id >= 0x10 && id <= 0x17) || id == 0x21;
}

bool request_carries_key(const pb::CommandDiagnosticRequest& request) {
    const std::string& body = request.request_body();
    return request.request_type() == pb::CommandDiagnosticRequest::WRITE_PARAMETER && body.size() > 1 &&
           is_key_parameter(static_cast<uint8_t>(body[0]));
}

// The body field of a diagnostics request.
constexpr std::string_view kRequestBody = "CommandDiagnosticRequest.request_body";

// A printer that hides unknown fields and masks the secret fields of the message's schema,
// and the body of a request that carries a key.
void mask_secrets(gpb::TextFormat::Printer& printer, const gpb::Message& message,
                  std::initializer_list<std::string_view> also_secret = {}) {
    printer.SetHideUnknownFields(true);
    const gpb::FileDescriptor& file = *message.GetDescriptor()->file();
    const std::string prefix = file.package().empty() ? std::string() : file.package() + ".";
    auto mask = [&](std::string_view name) {
        if (const gpb::FieldDescriptor* field = file.pool()->FindFieldByName(prefix + std::string(name)))
            printer.RegisterFieldValuePrinter(field, new MaskedValuePrinter);  // the printer takes ownership
    };
    for (std::string_view name : SECRET_FIELDS) mask(name);
    for (std::string_view name : also_secret)
        if (name != kRequestBody) mask(name);
    if (carries_key(message) || std::find(also_secret.begin(), also_secret.end(), kRequestBody) != also_secret.end())
        mask(kRequestBody);
}

}  // namespace

bool carries_key(const gpb::Message& message) {
    if (const auto* host = dynamic_cast<const pb::HostMessage*>(&message))
        return host->has_command() && host->command().has_diagnostic_request() &&
               request_carries_key(host->command().diagnostic_request());
    if (const auto* command = dynamic_cast<const pb::Command*>(&message))
        return command->has_diagnostic_request() && request_carries_key(command->diagnostic_request());
    if (const auto* request = dynamic_cast<const pb::CommandDiagnosticRequest*>(&message))
        return request_carries_key(*request);
    return false;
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
    return one_line_text(message, {});
}

std::string one_line_text(const gpb::Message& message, std::initializer_list<std::string_view> also_secret) {
    gpb::TextFormat::Printer printer;
    printer.SetSingleLineMode(true);
    mask_secrets(printer, message, also_secret);
    std::string out;
    printer.PrintToString(message, &out);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace korrivan
