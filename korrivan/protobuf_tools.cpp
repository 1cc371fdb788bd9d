#include "korrivan/protobuf_tools.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

namespace korrivan {

namespace pb = google::protobuf;

bool is_secret_field(const pb::FieldDescriptor& field) {
    for (std::string_view name : SECRET_FIELDS)
        if (field.full_name() == name) return true;
    return false;
}

Bytes serialize_checked(const pb::Message& message) {
    if (!message.IsInitialized()) {
        std::vector<std::string> missing;
        message.FindInitializationErrors(&missing);
        std::string joined;
        for (std::size_t i = 0; i < missing.size(); ++i) {
            if (i) joined += ',';
            joined += missing[i];
        }
        throw EncodeError(fmt::format("Message {} is missing required fields: {}",
                                      message.GetDescriptor()->full_name(), joined));
    }
    Bytes out(message.ByteSizeLong());
    if (!out.empty() && !message.SerializeToArray(out.data(), static_cast<int>(out.size())))
        throw EncodeError(fmt::format("Message {} could not be serialised", message.GetDescriptor()->full_name()));
    return out;
}

namespace {

class MaskedValuePrinter : public pb::TextFormat::FastFieldValuePrinter {
public:
    void PrintString(const std::string&, pb::TextFormat::BaseTextGenerator* generator) const override {
        generator->PrintString(std::string(MASKED_SECRET));
    }
    void PrintBytes(const std::string&, pb::TextFormat::BaseTextGenerator* generator) const override {
        generator->PrintString(std::string(MASKED_SECRET));
    }
    void PrintUInt32(uint32_t, pb::TextFormat::BaseTextGenerator* generator) const override {
        generator->PrintString(std::string(MASKED_SECRET));
    }
    void PrintUInt64(uint64_t, pb::TextFormat::BaseTextGenerator* generator) const override {
        generator->PrintString(std::string(MASKED_SECRET));
    }
};

}  // namespace

std::string one_line_text(const pb::Message& message) {
    pb::TextFormat::Printer printer;
    printer.SetSingleLineMode(true);
    printer.SetHideUnknownFields(true);
    const pb::DescriptorPool* pool = message.GetDescriptor()->file()->pool();
    for (std::string_view name : SECRET_FIELDS) {
        if (const pb::FieldDescriptor* field = pool->FindFieldByName(std::string(name)))
            printer.RegisterFieldValuePrinter(field, new MaskedValuePrinter);  // the printer takes ownership
    }
    std::string out;
    printer.PrintToString(message, &out);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace korrivan
