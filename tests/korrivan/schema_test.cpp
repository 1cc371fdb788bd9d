// The uplink schema as the generated code sees it: its layout through the
// descriptors, and its wire form through byte vectors a gateway and a host
// must agree on.

// Defines function-like major()/minor() macros; the wrapper must still work.
#include <sys/sysmacros.h>

#include "korrivan/uplink1_3.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

namespace gpb = google::protobuf;
using FD = gpb::FieldDescriptor;

// The alias must be the very same type as the generated envelope, not a wrapper or a subclass, so
// a mismatch stops the build instead of failing at run time.
static_assert(std::is_same_v<korrivan::RawProtoBuffGatewayMessage, korrivan::pb::GatewayMessage>);
static_assert(std::is_same_v<korrivan::RawProtoBuffHostMessage, korrivan::pb::HostMessage>);

// Short names for the descriptor label and type enumerations keep each table row on one line; they
// are compared directly with FieldDescriptor::label() and type().
constexpr auto REQ = FD::LABEL_REQUIRED;
constexpr auto OPT = FD::LABEL_OPTIONAL;
constexpr auto U32 = FD::TYPE_UINT32;
constexpr auto U64 = FD::TYPE_UINT64;
constexpr auto I32 = FD::TYPE_INT32;
constexpr auto S32 = FD::TYPE_SINT32;
constexpr auto F64 = FD::TYPE_FIXED64;
constexpr auto STR = FD::TYPE_STRING;
constexpr auto BYT = FD::TYPE_BYTES;
constexpr auto BOOL = FD::TYPE_BOOL;
constexpr auto MSG = FD::TYPE_MESSAGE;
constexpr auto ENM = FD::TYPE_ENUM;

// One expected field as the descriptor should report it. type_name stays empty for scalar fields,
// which is what type_name_of returns for them, so only message and enum rows fill it in, without
// the package prefix.
struct FieldSpec {
    std::string name;
    int number;
    FD::Label label;
    FD::Type type;
    std::string type_name{};  // full name of the message or enumeration type
};

// name is the message name without the package prefix; fields must be in declaration order,
// because the layout test pairs them with msg.field(f) by index.
struct MessageSpec {
    std::string name;
    std::vector<FieldSpec> fields;
};

// Seven rows a..g: row r has its value at 3r + 1, rate at 3r + 2, severity at 3r + 3.
std::vector<FieldSpec> network_reporting_fields()
{
    // Gives 21 required fields, then 3 optional ones: for r = 6 (row g) the numbers are 19, 20 and
    // 21, so the optional trio continues at 22, 23 and 24 with no gap.
    std::vector<FieldSpec> fields;
    for (int r = 0; r < 7; ++r) {
        // 'a' + r turns the row index into its letter, giving the prefixes nrtbl_rowa_ through
        // nrtbl_rowg_.
        const std::string row = fmt::format("nrtbl_row{}_", static_cast<char>('a' + r));
        fields.push_back({row + "value", 3 * r + 1, REQ, I32});
        fields.push_back({row + "rate", 3 * r + 2, REQ, U32});
        fields.push_back({row + "severity", 3 * r + 3, REQ, U32});
    }
    fields.push_back({"reference_port", 22, OPT, U32});
    fields.push_back({"reference_channel", 23, OPT, U32});
    fields.push_back({"report_offset_sec", 24, OPT, U32});
    return fields;
}

// network_id and its seven backups, all optional, from the given number on.
std::vector<FieldSpec> network_id_fields(int first)
{
    // first = 1 numbers network_id 1 and the backups 2 through 8; first = 2 shifts the whole block
    // to 2 through 9, leaving field 1 for customer_key.
    std::vector<FieldSpec> fields{{"network_id", first, OPT, U32}};
    for (int i = 1; i <= 7; ++i)
        fields.push_back({fmt::format("network_id_backup_{}", i), first + i, OPT, U32});
    return fields;
}

// a is taken by value, so the caller's first vector is copied or moved in; the result is a's
// fields, then b's fields in their own order.
std::vector<FieldSpec> concat(std::vector<FieldSpec> a, const std::vector<FieldSpec>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every message in the order the file declares it.
const std::vector<MessageSpec>& schema_messages()
{
    // Built once on the first call and shared by reference after that. Row order must match the
    // file's message_type(m) index, because the layout test compares row m with message m. The
    // Event and Command network reporting rows share one helper, so they get the same 24 fields.
    static const std::vector<MessageSpec> messages{
        {"SoftwareVersion", {{"major", 1, REQ, U32}, {"minor", 2, REQ, U32}, {"patch", 3, REQ, U32}}},
        {"StorageInformation",
         {{"present", 1, REQ, BOOL}, {"available_kb", 2, OPT, U32}, {"capacity_kb", 3, OPT, U32}}},
        {"EventNetworkJoin", {}},
        {"EventNodeLost", {}},
        {"EventReportingRate", {{"report_interval_sec", 8, REQ, U32}, {"report_offset_sec", 9, OPT, U32}}},
        {"EventDataSample",
         {{"sample_number", 1, REQ, U32},
          {"sensor_type", 2, REQ, U32},
          {"port_id", 3, REQ, U32},
          {"channel_id", 4, REQ, U32},
          {"short_data", 5, OPT, U64}}},
        {"EventGatewayStatus",
         {{"gateway_state", 1, REQ, ENM, "EventGatewayStatus.GatewayState"},
          {"active_nodes", 2, REQ, U32},
          {"app_version", 3, REQ, MSG, "SoftwareVersion"},
          {"boot_version", 4, REQ, MSG, "SoftwareVersion"},
          {"main_battery_mv", 6, OPT, U32},
          {"rtc_battery_mv", 7, OPT, U32},
          {"radio_version", 8, OPT, U64},
          {"sd_card", 9, OPT, MSG, "StorageInformation"},
          {"temperature", 10, OPT, S32}}},
        {"EventNeighbourLink",
         {{"neighbour_id", 1, REQ, F64},
          {"rssi", 2, REQ, S32},
          {"tx_success_percent", 3, OPT, U32},
          {"rx_rate", 4, REQ, U32}}},
        {"EventDiscoveredNeighbour",
         {{"neighbour_id", 1, REQ, F64}, {"rssi", 2, REQ, S32}, {"rx_rate", 3, REQ, U32}}},
        {"EventNodeParents", {{"num_parents", 1, REQ, U32}}},
        {"NodeCounters",
         {{"counter_on_network_hrs", 1, REQ, U32},
          {"counter_off_network_hrs", 2, REQ, U32},
          {"counter_sampling_cycles", 3, REQ, U32}}},
        {"EventNodeStatus",
         {{"app_version", 1, OPT, MSG, "SoftwareVersion"},
          {"boot_version", 2, OPT, MSG, "SoftwareVersion"},
          {"main_battery_mv", 4, OPT, U32},
          {"radio_version", 5, OPT, U64},
          {"node_counters", 6, OPT, MSG, "NodeCounters"},
          {"group_mask", 7, OPT, U32}}},
        {"EventVistorConnectionReport",
         {{"connection_duration_sec", 1, REQ, U32},
          {"error_code", 2, OPT, U32},
          {"iccid", 3, OPT, STR},
          {"module_part_number", 4, OPT, STR},
          {"module_revision", 5, OPT, STR},
          {"module_revision_2", 6, OPT, STR}}},
        {"EventGatewayStartup",
         {{"app_version", 1, REQ, MSG, "SoftwareVersion"},
          {"boot_version", 2, REQ, MSG, "SoftwareVersion"},
          {"reboot_cause", 3, OPT, U32}}},
        {"EventNetworkReporting", network_reporting_fields()},
        {"EventNetworkConfiguration",
         concat(network_id_fields(1),
                {{"urgent_connection_count", 9, OPT, U32}, {"highest_alarm_severity", 10, OPT, U32}})},
        {"EventDiagnosticResponse",
         {{"response_type", 1, REQ, ENM, "EventDiagnosticResponse.Type"}, {"response_body", 8, OPT, BYT}}},
        {"Event",
         {{"event_id", 1, REQ, U64},
          {"time", 2, REQ, U64},
          {"node_id", 3, REQ, F64},
          {"reporting_rate", 7, OPT, MSG, "EventReportingRate"},
          {"data_sample", 8, OPT, MSG, "EventDataSample"},
          {"gateway_status", 9, OPT, MSG, "EventGatewayStatus"},
          {"node_parents", 10, OPT, MSG, "EventNodeParents"},
          {"discovered_neighbour", 11, OPT, MSG, "EventDiscoveredNeighbour"},
          {"neighbour_link", 12, OPT, MSG, "EventNeighbourLink"},
          {"network_join", 13, OPT, MSG, "EventNetworkJoin"},
          {"node_lost", 14, OPT, MSG, "EventNodeLost"},
          {"node_status", 15, OPT, MSG, "EventNodeStatus"},
          {"network_reporting", 16, OPT, MSG, "EventNetworkReporting"},
          {"network_configuration", 17, OPT, MSG, "EventNetworkConfiguration"},
          {"vistor_connection_report", 30, OPT, MSG, "EventVistorConnectionReport"},
          {"gateway_startup", 32, OPT, MSG, "EventGatewayStartup"},
          {"diagnostic_response", 33, OPT, MSG, "EventDiagnosticResponse"}}},
        {"CommandResponse",
         {{"response_code", 1, REQ, ENM, "CommandResponse.ResponseCode"}, {"last_event_id", 2, OPT, U64}}},
        {"GatewayLogin", {{"node_id", 1, REQ, F64}, {"password", 2, REQ, BYT}}},
        {"GatewayMessage",
         {{"event", 1, OPT, MSG, "Event"},
          {"command_response", 8, OPT, MSG, "CommandResponse"},
          {"gateway_login", 64, OPT, MSG, "GatewayLogin"}}},
        {"CommandSetTime", {{"time", 1, REQ, U64}}},
        {"CommandGetStatus", {}},
        {"CommandGetSample", {}},
        {"CommandGetReportingRate", {}},
        {"CommandSetReportingRate", {{"report_interval_sec", 8, REQ, U32}, {"report_offset_sec", 9, OPT, U32}}},
        {"CommandSetGroupMask", {{"group_mask", 1, REQ, U32}}},
        {"CommandGetNetworkReporting", {}},
        {"CommandSetNetworkReporting", network_reporting_fields()},
        {"CommandGetNetworkConfiguration", {}},
        {"CommandSetNetworkConfiguration", concat({{"customer_key", 1, OPT, BYT}}, network_id_fields(2))},
        {"CommandHostConnection", {}},
        {"CommandDiagnosticRequest",
         {{"request_type", 1, REQ, ENM, "CommandDiagnosticRequest.Type"}, {"request_body", 8, OPT, BYT}}},
        {"Command",
         {{"target_type", 1, REQ, ENM, "Command.TargetType"},
          {"target_address", 2, OPT, U64},
          {"set_time", 8, OPT, MSG, "CommandSetTime"},
          {"get_status", 9, OPT, MSG, "CommandGetStatus"},
          {"get_sample", 10, OPT, MSG, "CommandGetSample"},
          {"get_reporting_rate", 11, OPT, MSG, "CommandGetReportingRate"},
          {"set_reporting_rate", 12, OPT, MSG, "CommandSetReportingRate"},
          {"set_group_mask", 13, OPT, MSG, "CommandSetGroupMask"},
          {"get_network_reporting_vars", 14, OPT, MSG, "CommandGetNetworkReporting"},
          {"set_network_reporting_vars", 15, OPT, MSG, "CommandSetNetworkReporting"},
          {"perform_host_connection", 16, OPT, MSG, "CommandHostConnection"},
          {"get_network_configuration", 17, OPT, MSG, "CommandGetNetworkConfiguration"},
          {"set_network_configuration", 18, OPT, MSG, "CommandSetNetworkConfiguration"},
          {"diagnostic_request", 64, OPT, MSG, "CommandDiagnosticRequest"}}},
        {"LoginFailure", {}},
        {"GetEvents", {{"start_event_id", 1, OPT, U64}, {"end_event_id", 2, OPT, U64}}},
        {"HostMessage",
         {{"command", 1, OPT, MSG, "Command"},
          {"login_failure", 8, OPT, MSG, "LoginFailure"},
          {"get_events", 9, OPT, MSG, "GetEvents"}}},
    };
    // Returning a reference avoids copying the whole table for each test.
    return messages;
}

// full_name is the dotted Parent.Enum form without the package prefix, which is what schema_name
// produces from an EnumDescriptor's full name.
struct EnumSpec {
    std::string full_name;
    // Order matters here: the layout test compares descriptor value v with entry v, and the
    // diagnostic test pairs entries by index.
    std::vector<std::pair<std::string, int>> values;  // in declaration order
};

// Every enumeration in the order the file declares it.
const std::vector<EnumSpec>& schema_enums()
{
    // Listed in the order the layout test collects enumerations: message by message in file order,
    // then by position inside each message.
    static const std::vector<EnumSpec> enums{
        {"EventGatewayStatus.GatewayState", {{"NOT_READY", 1}, {"RADIO_ERROR", 2}, {"STARTING", 3}, {"RUNNING", 4}}},
        {"EventDiagnosticResponse.Type",
         {{"HARD_RESET_SUCCESS", 128},           {"HARD_RESET_FAILURE", 192},
          {"NETWORK_RESET_SUCCESS", 129},        {"NETWORK_RESET_FAILURE", 193},
          {"READ_PARAMETER_SUCCESS", 144},       {"READ_PARAMETER_FAILURE", 208},
          {"WRITE_PARAMETER_SUCCESS", 145},      {"WRITE_PARAMETER_FAILURE", 209},
          {"READ_MEMORY_SUCCESS", 160},          {"READ_MEMORY_FAILURE", 224},
          {"WRITE_MEMORY_SUCCESS", 161},         {"WRITE_MEMORY_FAILURE", 225},
          {"READ_FAULT_SUCCESS", 164},           {"READ_FAULT_FAILURE", 228},
          {"CLEAR_FAULTS_SUCCESS", 165},         {"CLEAR_FAULTS_FAILURE", 229},
          {"RADIO_COMMAND_SUCCESS", 168},        {"RADIO_COMMAND_FAILURE", 232},
          {"ABORT_DOWNLOAD_SUCCESS", 176},       {"ABORT_DOWNLOAD_FAILURE", 240},
          {"PREPARE_FOR_DOWNLOAD_SUCCESS", 177}, {"PREPARE_FOR_DOWNLOAD_FAILURE", 241},
          {"TRANSFER_CHUNK_SUCCESS", 179},       {"TRANSFER_CHUNK_FAILURE", 243},
          {"RUN_FLASH_SUCCESS", 181},            {"RUN_FLASH_FAILURE", 245}}},
        {"CommandResponse.ResponseCode",
         {{"OK", 0},
          {"BUSY", 1},
          {"PROCESSING_COMMAND", 2},
          {"INVALID_COMMAND_TYPE", 4},
          {"INVALID_DIAG_REQUEST_TYPE", 5},
          {"INVALID_TARGET", 8},
          {"INVALID_TARGET_ADDRESS", 9},
          {"INVALID_MULTIPLE_ENTITIES", 10},
          {"INVALID_PAYLOAD_LENGTH", 12},
          {"INVALID_PARAM_OUT_OF_RANGE", 13}}},
        {"CommandDiagnosticRequest.Type",
         {{"HARD_RESET", 0},
          {"NETWORK_RESET", 1},
          {"READ_PARAMETER", 16},
          {"WRITE_PARAMETER", 17},
          {"READ_MEMORY", 32},
          {"WRITE_MEMORY", 33},
          {"READ_FAULT", 36},
          {"CLEAR_FAULTS", 37},
          {"RADIO_COMMAND", 40},
          {"ABORT_DOWNLOAD", 48},
          {"PREPARE_FOR_DOWNLOAD", 49},
          {"TRANSFER_CHUNK", 51},
          {"RUN_FLASH", 53}}},
        {"Command.TargetType", {{"GATEWAY", 1}, {"UNICAST", 2}, {"BROADCAST", 3}, {"GROUPS", 4}}},
    };
    return enums;
}

// A name within the schema: the package prefix (it only names the C++
// namespace) is not part of the wire interface.
std::string schema_name(const std::string& full_name)
{
    // rfind with start position 0 can only match at the very beginning, so it works as a
    // starts-with test; a name without the prefix comes back unchanged.
    const std::string prefix = "korrivan.pb.";
    return full_name.rfind(prefix, 0) == 0 ? full_name.substr(prefix.size()) : full_name;
}

std::string type_name_of(const FD& field)
{
    // Message and enum fields report the full name of the type they refer to; every other type
    // yields an empty string, which matches FieldSpec's default.
    if (field.type() == FD::TYPE_MESSAGE)
        return schema_name(field.message_type()->full_name());
    if (field.type() == FD::TYPE_ENUM)
        return schema_name(field.enum_type()->full_name());
    return {};
}

// ---------------------------------------------------------------------------
// Layout

TEST(UplinkSchemaLayout, FileIsProto2InItsOwnPackageWithoutImportsOrOptions)
{
    korrivan::verify_schema_runtime();
    const gpb::FileDescriptor& file = korrivan::uplink_schema();
    // Proto2 is what the rest depends on: required labels, explicit presence of optional scalars,
    // and closed enumerations, which the wire tests rely on.
    EXPECT_EQ(file.syntax(), gpb::FileDescriptor::SYNTAX_PROTO2);
    EXPECT_EQ(file.package(), "korrivan.pb");
    EXPECT_EQ(file.dependency_count(), 0);
    EXPECT_EQ(file.service_count(), 0);
    EXPECT_EQ(file.extension_count(), 0);
    EXPECT_EQ(file.enum_type_count(), 0) << "enumerations are nested in the message that uses them";
    // ByteSizeLong of an options message is zero only when no option is set, so this rejects any
    // file-level option without having to name it.
    EXPECT_EQ(file.options().ByteSizeLong(), 0u);
    // Both envelopes come from the one file.
    EXPECT_EQ(korrivan::pb::HostMessage::descriptor()->file(), &file);
}

TEST(UplinkSchemaLayout, MessagesAndFieldsMatchTheirTables)
{
    const gpb::FileDescriptor& file = korrivan::uplink_schema();
    const auto& specs = schema_messages();
    // ASSERT rather than EXPECT: a count mismatch stops the test before specs is indexed past its
    // end.
    ASSERT_EQ(file.message_type_count(), static_cast<int>(specs.size()));
    for (int m = 0; m < file.message_type_count(); ++m) {
        const gpb::Descriptor& msg = *file.message_type(m);
        const MessageSpec& spec = specs[static_cast<size_t>(m)];
        // SCOPED_TRACE adds the message name, and below it the field name, to every failure
        // reported inside its scope.
        SCOPED_TRACE(spec.name);
        EXPECT_EQ(schema_name(msg.full_name()), spec.name) << "message at index " << m;
        // No nested types keeps the message list flat, so iterating file.message_type reaches
        // every message; enumerations are still allowed to nest.
        EXPECT_EQ(msg.nested_type_count(), 0);
        EXPECT_EQ(msg.oneof_decl_count(), 0);
        EXPECT_EQ(msg.extension_range_count(), 0);
        EXPECT_EQ(msg.extension_count(), 0);
        EXPECT_EQ(msg.options().ByteSizeLong(), 0u);
        // A field count mismatch ends the whole test here, because ASSERT returns from the test
        // body, before want can be read past the end of spec.fields.
        ASSERT_EQ(msg.field_count(), static_cast<int>(spec.fields.size()));
        for (int f = 0; f < msg.field_count(); ++f) {
            const FD& field = *msg.field(f);
            const FieldSpec& want = spec.fields[static_cast<size_t>(f)];
            SCOPED_TRACE(want.name);
            EXPECT_EQ(field.name(), want.name) << "field at index " << f;
            EXPECT_EQ(field.number(), want.number);
            EXPECT_EQ(field.label(), want.label);
            // On failure this prints the descriptor's own lowercase type name, which is easier to
            // read than the enum number.
            EXPECT_EQ(field.type(), want.type) << field.type_name();
            EXPECT_EQ(type_name_of(field), want.type_name);
            // has_default_value is true only for an explicit default; none is allowed, so unset
            // scalars read as zero and unset enumerations as their first value.
            EXPECT_FALSE(field.has_default_value());
            EXPECT_EQ(field.containing_oneof(), nullptr);
            EXPECT_EQ(field.options().ByteSizeLong(), 0u);
        }
    }
}

// The summary figures cross-check the tables above: a field dropped from both
// the schema and its table still shows up here.
TEST(UplinkSchemaLayout, FieldTotalsByLabelAndType)
{
    // The counts come only from the descriptors, not the tables, so this catches a change that was
    // made to both in step.
    const gpb::FileDescriptor& file = korrivan::uplink_schema();
    int fields = 0;
    int empty_messages = 0;
    std::map<std::string, int> by_label;
    std::map<std::string, int> by_type;
    for (int m = 0; m < file.message_type_count(); ++m) {
        const gpb::Descriptor& msg = *file.message_type(m);
        // Messages with no fields, such as the empty command requests, are counted separately;
        // nine are expected.
        empty_messages += msg.field_count() == 0 ? 1 : 0;
        // Reset for each message. Field numbers must rise strictly in declaration order within a
        // message, though gaps are allowed, as in GatewayMessage's 1, 8 and 64.
        int last_number = 0;
        for (int f = 0; f < msg.field_count(); ++f) {
            const FD& field = *msg.field(f);
            ++fields;
            // Proto2 has exactly these three labels. The expected map has no "repeated" key, so
            // any repeated field would add one and fail the comparison.
            ++by_label[field.is_required() ? "required" : field.is_repeated() ? "repeated" : "optional"];
            // type_name yields lowercase names such as "uint32" or "message", which are the keys
            // of the expected map.
            ++by_type[field.type_name()];
            EXPECT_GT(field.number(), last_number) << msg.name() << "." << field.name() << " out of order";
            last_number = field.number();
        }
    }
    // In the totals below, 80 required plus 86 optional make the 166 fields.
    EXPECT_EQ(file.message_type_count(), 37);
    EXPECT_EQ(empty_messages, 9);
    EXPECT_EQ(fields, 166);
    EXPECT_EQ(by_label, (std::map<std::string, int>{{"required", 80}, {"optional", 86}}));
    EXPECT_EQ(by_type, (std::map<std::string, int>{{"uint32", 81},
                                                   {"message", 40},
                                                   {"int32", 14},
                                                   {"uint64", 10},
                                                   {"enum", 5},
                                                   {"fixed64", 4},
                                                   {"string", 4},
                                                   {"bytes", 4},
                                                   {"sint32", 3},
                                                   {"bool", 1}}));
}

TEST(UplinkSchemaLayout, EnumerationsAndTheirValuesInOrder)
{
    const gpb::FileDescriptor& file = korrivan::uplink_schema();
    // Collects the enumerations nested in top-level messages, in message order and then in
    // declaration order; the earlier tests leave no file-level enumerations or nested messages to
    // visit.
    std::vector<const gpb::EnumDescriptor*> found;
    for (int m = 0; m < file.message_type_count(); ++m)
        for (int e = 0; e < file.message_type(m)->enum_type_count(); ++e)
            found.push_back(file.message_type(m)->enum_type(e));

    const auto& specs = schema_enums();
    // ASSERT keeps found[i] and specs[i] in range for the loop.
    ASSERT_EQ(found.size(), specs.size());
    for (size_t i = 0; i < specs.size(); ++i) {
        const gpb::EnumDescriptor& en = *found[i];
        const EnumSpec& spec = specs[i];
        SCOPED_TRACE(spec.full_name);
        EXPECT_EQ(schema_name(en.full_name()), spec.full_name);
        EXPECT_EQ(en.options().ByteSizeLong(), 0u);
        ASSERT_EQ(en.value_count(), static_cast<int>(spec.values.size()));
        for (int v = 0; v < en.value_count(); ++v) {
            EXPECT_EQ(en.value(v)->name(), spec.values[static_cast<size_t>(v)].first);
            EXPECT_EQ(en.value(v)->number(), spec.values[static_cast<size_t>(v)].second);
            EXPECT_EQ(en.value(v)->options().ByteSizeLong(), 0u);
        }
    }
}

// Each request code answers with code | 0x80 on success and code | 0xC0 on
// failure, listed as success-then-failure pairs in the request's order.
TEST(UplinkSchemaLayout, DiagnosticResponseCodesDeriveFromRequestCodes)
{
    const gpb::EnumDescriptor& request = *korrivan::pb::CommandDiagnosticRequest_Type_descriptor();
    const gpb::EnumDescriptor& response = *korrivan::pb::EventDiagnosticResponse_Type_descriptor();
    // Each request value needs exactly two response values, so the response list must be twice as
    // long.
    ASSERT_EQ(response.value_count(), 2 * request.value_count());
    for (int i = 0; i < request.value_count(); ++i) {
        const gpb::EnumValueDescriptor& req = *request.value(i);
        SCOPED_TRACE(req.name());
        // Below 0x40 the request code leaves bits 6 and 7 clear, so OR-ing in 0x80 or 0xC0 never
        // merges with it: READ_PARAMETER 16 (0x10) gives 0x90 = 144 and 0xD0 = 208.
        EXPECT_LT(req.number(), 0x40);
        // Index 2i is the success entry and 2i + 1 the failure entry, so the response list must
        // keep the request list's order.
        const gpb::EnumValueDescriptor& ok = *response.value(2 * i);
        const gpb::EnumValueDescriptor& failed = *response.value(2 * i + 1);
        EXPECT_EQ(ok.name(), req.name() + "_SUCCESS");
        EXPECT_EQ(ok.number(), req.number() | 0x80);
        EXPECT_EQ(failed.name(), req.name() + "_FAILURE");
        EXPECT_EQ(failed.number(), req.number() | 0xC0);
    }
    // The generated constants carry the same relation.
    static_assert(korrivan::pb::EventDiagnosticResponse::READ_PARAMETER_SUCCESS == (korrivan::pb::CommandDiagnosticRequest::READ_PARAMETER | 0x80));
    // RUN_FLASH is 53 = 0x35, and 0x35 | 0xC0 = 0xF5 = 245, the listed failure value; the check
    // runs on the generated C++ constants at compile time.
    static_assert(korrivan::pb::EventDiagnosticResponse::RUN_FLASH_FAILURE == (korrivan::pb::CommandDiagnosticRequest::RUN_FLASH | 0xC0));
}

// An unset enumeration field reads as the first value listed, which is not
// always the smallest.
TEST(UplinkSchemaLayout, UnsetEnumerationFieldsReadAsTheirFirstValue)
{
    // In proto2, an unset enum field with no explicit default returns the first value declared in
    // its enumeration, not zero.
    EXPECT_EQ(korrivan::pb::Command().target_type(), korrivan::pb::Command::GATEWAY);
    // TargetType starts at GATEWAY = 1 and lists no zero, so the default is 1.
    EXPECT_EQ(korrivan::pb::Command().target_type(), 1);
    EXPECT_EQ(korrivan::pb::EventDiagnosticResponse().response_type(), korrivan::pb::EventDiagnosticResponse::HARD_RESET_SUCCESS);
    // The response list starts at 128, so the unset default is 128, far from zero.
    EXPECT_EQ(korrivan::pb::EventDiagnosticResponse().response_type(), 128);
    EXPECT_EQ(korrivan::pb::EventGatewayStatus().gateway_state(), korrivan::pb::EventGatewayStatus::NOT_READY);
    EXPECT_EQ(korrivan::pb::CommandResponse().response_code(), korrivan::pb::CommandResponse::OK);
    EXPECT_EQ(korrivan::pb::CommandDiagnosticRequest().request_type(), korrivan::pb::CommandDiagnosticRequest::HARD_RESET);
}

// ---------------------------------------------------------------------------
// Wire form

std::string to_hex(const std::string& bytes)
{
    // Writes uppercase two-digit bytes separated by single spaces with no trailing space, and
    // turns an empty string into "", which is the form the wire tables use.
    std::string out;
    for (unsigned char b : bytes)
        out += fmt::format("{}{:02X}", out.empty() ? "" : " ", b);
    return out;
}

std::string from_hex(std::string_view hex)
{
    std::string out;
    // Moves three characters per byte, two hex digits and one separator; i + 1 < size makes sure
    // both digits exist, so an empty string yields no bytes.
    for (size_t i = 0; i + 1 < hex.size(); i += 3) {
        unsigned value = 0;
        std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        out.push_back(static_cast<char>(value));
    }
    return out;
}

constexpr std::uint64_t kNodeId = 0x0102030405060708ULL;  // little-endian on the wire: 08 07 .. 01

void set_software_version(korrivan::pb::SoftwareVersion* v, std::uint32_t major, std::uint32_t minor, std::uint32_t patch)
{
    v->set_major(major);
    v->set_minor(minor);
    v->set_patch(patch);
}

// Sets exactly the three required Event fields, so callers add only one sub-message. Serialised,
// they give the prefix 08 01 10 E8 07 19 and then the eight id bytes: 0x19 is field 3 with wire
// type 1 (fixed64), and E8 07 is 1000 as a varint.
korrivan::pb::Event event_header()
{
    korrivan::pb::Event e;
    e.set_event_id(1);
    e.set_time(1000);
    e.set_node_id(kNodeId);
    return e;
}

// Fills in target_type GROUPS (4) and target_address 3 first, so every groups case starts 08 04 10
// 03 inside the command; kind then adds the one request sub-message.
korrivan::pb::HostMessage groups_command(const std::function<void(korrivan::pb::Command&)>& kind)
{
    korrivan::pb::HostMessage host;
    host.mutable_command()->set_target_type(korrivan::pb::Command::GROUPS);
    host.mutable_command()->set_target_address(3);
    // mutable_command returns the same sub-message each time, so kind adds to the command that
    // already holds the target type and address.
    kind(*host.mutable_command());
    return host;
}

// build creates a fresh message on each call; hex is the expected serialisation in to_hex's
// spacing, and it is also the input that the test parses back.
struct WireCase {
    std::string name;
    std::function<std::unique_ptr<gpb::Message>()> build;
    std::string hex;
};

// M cannot be deduced from a lambda, so each call names it, as in
// make<korrivan::pb::HostMessage>(...). The typed result is used to construct a heap object that
// is owned through the gpb::Message base.
template <typename M>
std::function<std::unique_ptr<gpb::Message>()> make(std::function<M()> f)
{
    return [f] { return std::unique_ptr<gpb::Message>(new M(f())); };
}

const std::vector<WireCase>& wire_cases()
{
    static const std::vector<WireCase> cases{
        {"empty gateway envelope", make<korrivan::pb::GatewayMessage>([] { return korrivan::pb::GatewayMessage(); }), ""},
        {"empty host envelope", make<korrivan::pb::HostMessage>([] { return korrivan::pb::HostMessage(); }), ""},
        {"get_events start only", make<korrivan::pb::HostMessage>([] {
             // get_events is HostMessage field 9, so its tag is (9 << 3) | 2 = 0x4A, followed by
             // length 3: tag 08, then 1234 as the varint D2 09 (1234 = 82 + 9 × 128).
             korrivan::pb::HostMessage m;
             m.mutable_get_events()->set_start_event_id(1234);
             return m;
         }),
         "4A 03 08 D2 09"},
        {"get_events end only", make<korrivan::pb::HostMessage>([] {
             // end_event_id is field 2, tag 0x10; 5678 = 46 + 44 × 128 gives AE 2C.
             korrivan::pb::HostMessage m;
             m.mutable_get_events()->set_end_event_id(5678);
             return m;
         }),
         "4A 03 10 AE 2C"},
        {"get_events with no id asks for everything", make<korrivan::pb::HostMessage>([] {
             korrivan::pb::HostMessage m;
             // Calling mutable_get_events marks the sub-message present even though nothing is set
             // in it, so it goes out as its tag with length zero.
             m.mutable_get_events();
             return m;
         }),
         "4A 00"},
        {"login_failure is its empty tag", make<korrivan::pb::HostMessage>([] {
             korrivan::pb::HostMessage m;
             // login_failure is field 8, so its tag is (8 << 3) | 2 = 0x42.
             m.mutable_login_failure();
             return m;
         }),
         "42 00"},
        {"host connection: two-byte tag for field 16", make<korrivan::pb::HostMessage>([] {
             korrivan::pb::HostMessage m;
             m.mutable_command()->set_target_type(korrivan::pb::Command::GATEWAY);
             // Field 16 needs two varint bytes for its tag, (16 << 3) | 2 = 130 = 82 01; the
             // command's length of 5 counts 08 01, 82 01 and 00.
             m.mutable_command()->mutable_perform_host_connection();
             return m;
         }),
         "0A 05 08 01 82 01 00"},
        {"gateway_login: two-byte tag for field 64, fixed64 id", make<korrivan::pb::GatewayMessage>([] {
             korrivan::pb::GatewayMessage m;
             // gateway_login is field 64, and (64 << 3) | 2 = 514 gives 82 04. Its length 0x0D =
             // 13 covers tag 09 with eight id bytes, plus 12 02 and the two password bytes.
             m.mutable_gateway_login()->set_node_id(kNodeId);
             m.mutable_gateway_login()->set_password("pw");
             return m;
         }),
         "82 04 0D 09 08 07 06 05 04 03 02 01 12 02 70 77"},
        {"command response", make<korrivan::pb::GatewayMessage>([] {
             korrivan::pb::GatewayMessage m;
             // OK is zero but is still written as 08 00, because a set proto2 field is serialised
             // whatever its value; command_response is field 8, tag 0x42.
             m.mutable_command_response()->set_response_code(korrivan::pb::CommandResponse::OK);
             m.mutable_command_response()->set_last_event_id(5);
             return m;
         }),
         "42 04 08 00 10 05"},
        {"network join event", make<korrivan::pb::Event>([] {
             korrivan::pb::Event e = event_header();
             // network_join is Event field 13, so its tag is (13 << 3) | 2 = 0x6A.
             e.mutable_network_join();
             return e;
         }),
         "08 01 10 E8 07 19 08 07 06 05 04 03 02 01 6A 00"},
        {"empty node status is still present in its event", make<korrivan::pb::Event>([] {
             korrivan::pb::Event e = event_header();
             // node_status is field 15, tag 0x7A. Its presence alone puts it on the wire, even
             // though all its fields are optional and unset.
             e.mutable_node_status();
             return e;
         }),
         "08 01 10 E8 07 19 08 07 06 05 04 03 02 01 7A 00"},
        {"empty node status alone", make<korrivan::pb::EventNodeStatus>([] { return korrivan::pb::EventNodeStatus(); }), ""},
        {"neighbour link: zigzag rssi", make<korrivan::pb::EventNeighbourLink>([] {
             korrivan::pb::EventNeighbourLink l;
             l.set_neighbour_id(kNodeId);
             // sint32 uses zigzag encoding: -52 becomes 2 × 52 - 1 = 103 = 0x67, one byte instead
             // of the ten an int32 would take.
             l.set_rssi(-52);
             // tx_success_percent is field 3 (tag 0x18), and 100 = 0x64.
             l.set_tx_success_percent(100);
             l.set_rx_rate(13);
             return l;
         }),
         "09 08 07 06 05 04 03 02 01 10 67 18 64 20 0D"},
        {"neighbour link without tx success", make<korrivan::pb::EventNeighbourLink>([] {
             korrivan::pb::EventNeighbourLink l;
             l.set_neighbour_id(kNodeId);
             l.set_rssi(-52);
             // Leaving the optional field 3 unset removes 18 64 from the bytes; the required
             // fields around it are unchanged.
             l.set_rx_rate(13);
             return l;
         }),
         "09 08 07 06 05 04 03 02 01 10 67 20 0D"},
        {"gateway status: negative sint32 temperature", make<korrivan::pb::EventGatewayStatus>([] {
             korrivan::pb::EventGatewayStatus s;
             // RUNNING is 4. app_version (field 3, tag 0x1A) and boot_version (field 4, tag 0x22)
             // take six bytes each, 08 01 10 02 18 03 and 08 00 10 00 18 01; the zeros are written
             // because they were set.
             s.set_gateway_state(korrivan::pb::EventGatewayStatus::RUNNING);
             s.set_active_nodes(2);
             set_software_version(s.mutable_app_version(), 1, 2, 3);
             set_software_version(s.mutable_boot_version(), 0, 0, 1);
             // temperature is sint32 field 10, so its tag is (10 << 3) | 0 = 0x50, and zigzag maps
             // -1 to 1.
             s.set_temperature(-1);
             return s;
         }),
         "08 04 10 02 1A 06 08 01 10 02 18 03 22 06 08 00 10 00 18 01 50 01"},
        {"network reporting: negative int32 takes ten bytes", make<korrivan::pb::EventNetworkReporting>([] {
             korrivan::pb::EventNetworkReporting r;
             // Reflection fills every required field with zero so that the message is initialised.
             // SetInt32 or SetUInt32 must match the field's C++ type, and the required fields of
             // this message are only int32 and uint32.
             const gpb::Reflection& refl = *r.GetReflection();
             const gpb::Descriptor& d = *r.GetDescriptor();
             for (int f = 0; f < d.field_count(); ++f) {
                 if (!d.field(f)->is_required())
                     continue;
                 // The int32 fields are the seven row values; the rate and severity fields are
                 // uint32.
                 if (d.field(f)->type() == FD::TYPE_INT32)
                     refl.SetInt32(&r, d.field(f), 0);
                 else
                     refl.SetUInt32(&r, d.field(f), 0);
             }
             // A negative int32 is sign-extended to 64 bits before encoding, so -90 takes ten
             // bytes, starting with A6 (-90 mod 128 = 38, plus the continuation bit) and ending
             // with 01. Fields 16 to 21 have two-byte tags, 80 01 through A8 01; the optional
             // fields 22 to 24 are absent.
             r.set_nrtbl_rowa_value(-90);
             return r;
         }),
         "08 A6 FF FF FF FF FF FF FF FF 01 10 00 18 00 20 00 28 00 30 00 38 00 40 00 48 00 50 00 "
         "58 00 60 00 68 00 70 00 78 00 80 01 00 88 01 00 90 01 00 98 01 00 A0 01 00 A8 01 00"},
        {"diagnostic response: enum value takes two bytes", make<korrivan::pb::EventDiagnosticResponse>([] {
             korrivan::pb::EventDiagnosticResponse r;
             // READ_PARAMETER_SUCCESS is 144, which is above 127 and so takes two varint bytes, 90
             // 01; response_body is field 8, tag 0x42.
             r.set_response_type(korrivan::pb::EventDiagnosticResponse::READ_PARAMETER_SUCCESS);
             // The explicit length makes the string exactly one byte long, 0x20.
             r.set_response_body(std::string("\x20", 1));
             return r;
         }),
         "08 90 01 42 01 20"},
        {"set time on the gateway", make<korrivan::pb::HostMessage>([] {
             korrivan::pb::HostMessage m;
             m.mutable_command()->set_target_type(korrivan::pb::Command::GATEWAY);
             // set_time is Command field 8, tag 0x42, and it wraps 08 E8 07, which is time 1000.
             m.mutable_command()->mutable_set_time()->set_time(1000);
             return m;
         }),
         "0A 07 08 01 42 03 08 E8 07"},
        {"groups get_status",
         make<korrivan::pb::HostMessage>([] { return groups_command([](korrivan::pb::Command& c) { c.mutable_get_status(); }); }),
         "0A 06 08 04 10 03 4A 00"},
        {"groups get_sample",
         make<korrivan::pb::HostMessage>([] { return groups_command([](korrivan::pb::Command& c) { c.mutable_get_sample(); }); }),
         "0A 06 08 04 10 03 52 00"},
        {"groups get_reporting_rate",
         make<korrivan::pb::HostMessage>([] { return groups_command([](korrivan::pb::Command& c) { c.mutable_get_reporting_rate(); }); }),
         "0A 06 08 04 10 03 5A 00"},
        {"groups get_network_reporting_vars", make<korrivan::pb::HostMessage>([] {
             // get_network_reporting_vars is field 14, so its tag is (14 << 3) | 2 = 0x72;
             // get_status, get_sample and get_reporting_rate above are fields 9, 10 and 11, giving
             // 4A, 52 and 5A.
             return groups_command([](korrivan::pb::Command& c) { c.mutable_get_network_reporting_vars(); });
         }),
         "0A 06 08 04 10 03 72 00"},
        {"groups get_network_configuration: two-byte tag", make<korrivan::pb::HostMessage>([] {
             // Field 17 is past 15, so its tag (17 << 3) | 2 = 138 takes two bytes, 8A 01, and the
             // command's length grows to 7.
             return groups_command([](korrivan::pb::Command& c) { c.mutable_get_network_configuration(); });
         }),
         "0A 07 08 04 10 03 8A 01 00"},
        {"broadcast sends no address", make<korrivan::pb::HostMessage>([] {
             korrivan::pb::HostMessage m;
             // BROADCAST (3) is set without target_address, and an unset optional field is not
             // written, so no 10 tag follows 08 03.
             m.mutable_command()->set_target_type(korrivan::pb::Command::BROADCAST);
             m.mutable_command()->mutable_get_status();
             return m;
         }),
         "0A 04 08 03 4A 00"},
        {"set reporting rate uses fields 8 and 9", make<korrivan::pb::HostMessage>([] {
             return groups_command([](korrivan::pb::Command& c) {
                 // set_reporting_rate is field 12 (tag 0x62). Inside it, fields 8 and 9 give tags
                 // 0x40 and 0x48; 900 encodes as 84 07 and 32 as 20.
                 c.mutable_set_reporting_rate()->set_report_interval_sec(900);
                 c.mutable_set_reporting_rate()->set_report_offset_sec(32);
             });
         }),
         "0A 0B 08 04 10 03 62 05 40 84 07 48 20"},
        {"network configuration sends only the ids set", make<korrivan::pb::HostMessage>([] {
             korrivan::pb::HostMessage m;
             m.mutable_command()->set_target_type(korrivan::pb::Command::GATEWAY);
             // In the command form customer_key takes field 1, so backup_1 is field 3 (tag 0x18)
             // and backup_2 is field 4 (tag 0x20); set_network_configuration itself is field 18,
             // tag 92 01.
             m.mutable_command()->mutable_set_network_configuration()->set_network_id_backup_1(5);
             m.mutable_command()->mutable_set_network_configuration()->set_network_id_backup_2(6);
             return m;
         }),
         "0A 09 08 01 92 01 04 18 05 20 06"},
        {"diagnostic request in field 64", make<korrivan::pb::HostMessage>([] {
             korrivan::pb::HostMessage m;
             m.mutable_command()->set_target_type(korrivan::pb::Command::GATEWAY);
             // READ_PARAMETER is 16 = 0x10, a single varint byte; the sub-message sits in Command
             // field 64, tag 82 04, and holds 08 10 42 01 20.
             m.mutable_command()->mutable_diagnostic_request()->set_request_type(korrivan::pb::CommandDiagnosticRequest::READ_PARAMETER);
             m.mutable_command()->mutable_diagnostic_request()->set_request_body(std::string("\x20", 1));
             return m;
         }),
         "0A 0A 08 01 82 04 05 08 10 42 01 20"},
    };
    return cases;
}

TEST(UplinkSchemaWire, SerialisesToKnownBytesAndParsesBack)
{
    for (const WireCase& c : wire_cases()) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<gpb::Message> built = c.build();
        // SerializeToString fails on an uninitialised message, so this reports a missing required
        // field by name instead of as a bare serialisation failure.
        ASSERT_TRUE(built->IsInitialized()) << built->InitializationErrorString();
        std::string bytes;
        ASSERT_TRUE(built->SerializeToString(&bytes));
        EXPECT_EQ(to_hex(bytes), c.hex);

        // New returns an empty message of the same concrete type, so one loop can handle every
        // message type.
        const std::unique_ptr<gpb::Message> parsed(built->New());
        // Parsing the table's hex rather than the produced bytes checks that the expected bytes
        // themselves decode back to the built message, even when the first comparison has failed.
        const std::string wire = from_hex(c.hex);
        ASSERT_TRUE(parsed->ParseFromString(wire));
        // Equality covers presence, so an empty sub-message must survive the trip.
        EXPECT_TRUE(gpb::util::MessageDifferencer::Equals(*built, *parsed))
            << built->ShortDebugString() << " vs " << parsed->ShortDebugString();
        // No unknown fields means every parsed byte mapped to a declared field.
        EXPECT_EQ(parsed->GetReflection()->GetUnknownFields(*parsed).field_count(), 0);
    }
}

TEST(UplinkSchemaWire, ParsingKeepsAbsentFieldsAbsent)
{
    korrivan::pb::Event event;
    // These are the bytes of the network join event case: the Event header plus an empty
    // network_join.
    ASSERT_TRUE(event.ParseFromString(from_hex("08 01 10 E8 07 19 08 07 06 05 04 03 02 01 6A 00")));
    std::vector<const FD*> set;
    // ListFields returns only the fields that are present, ordered by field number, so
    // network_join comes after the three header fields.
    event.GetReflection()->ListFields(event, &set);
    std::vector<std::string> names;
    for (const FD* f : set)
        names.push_back(f->name());
    EXPECT_EQ(names, (std::vector<std::string>{"event_id", "time", "node_id", "network_join"}));
    EXPECT_EQ(event.node_id(), kNodeId);

    korrivan::pb::EventNeighbourLink link;
    // This is the neighbour link without field 3: 18 64 is absent, and rssi still decodes through
    // zigzag, from 0x67 back to -52.
    ASSERT_TRUE(link.ParseFromString(from_hex("09 08 07 06 05 04 03 02 01 10 67 20 0D")));
    EXPECT_FALSE(link.has_tx_success_percent());
    EXPECT_EQ(link.rssi(), -52);

    korrivan::pb::CommandResponse response;
    // 08 01 sets response_code to 1, which is BUSY; the required field is present, so
    // ParseFromString's initialisation check passes.
    ASSERT_TRUE(response.ParseFromString(from_hex("08 01")));
    EXPECT_EQ(response.response_code(), korrivan::pb::CommandResponse::BUSY);
    EXPECT_FALSE(response.has_last_event_id());
}

// A required field left unset anywhere in the tree blocks serialising, and the
// error names the path to it.
TEST(UplinkSchemaWire, MissingRequiredFieldsAreNamed)
{
    // missing is the whole expected InitializationErrorString; each case leaves just one required
    // field unset, so the string is a single dotted path.
    struct Case {
        std::string name;
        std::function<std::unique_ptr<gpb::Message>()> build;
        std::string missing;
    };
    const std::vector<Case> cases{
        {"event without node id", make<korrivan::pb::Event>([] {
             korrivan::pb::Event e;
             e.set_event_id(1);
             e.set_time(1000);
             e.mutable_network_join();
             return e;
         }),
         "node_id"},
        {"gateway status without boot version", make<korrivan::pb::EventGatewayStatus>([] {
             korrivan::pb::EventGatewayStatus s;
             s.set_gateway_state(korrivan::pb::EventGatewayStatus::RUNNING);
             // Zero still counts as set. Only boot_version, a required message field, is left out,
             // so the path stops at it.
             s.set_active_nodes(0);
             set_software_version(s.mutable_app_version(), 1, 0, 0);
             return s;
         }),
         "boot_version"},
        {"software version missing its patch, deep in an envelope", make<korrivan::pb::GatewayMessage>([] {
             korrivan::pb::GatewayMessage m;
             korrivan::pb::Event& e = *m.mutable_event();
             e.set_event_id(1);
             e.set_time(1);
             e.set_node_id(1);
             korrivan::pb::EventGatewayStartup& s = *e.mutable_gateway_startup();
             set_software_version(s.mutable_app_version(), 1, 0, 0);
             // patch is unset in boot_version, so the error path runs from the envelope through
             // event, gateway_startup and boot_version to patch; every other required field along
             // the way is filled.
             s.mutable_boot_version()->set_major(1);
             s.mutable_boot_version()->set_minor(0);
             return m;
         }),
         "event.gateway_startup.boot_version.patch"},
        {"command without target type", make<korrivan::pb::HostMessage>([] {
             korrivan::pb::HostMessage m;
             // get_status has no fields, so target_type is the only thing missing.
             m.mutable_command()->mutable_get_status();
             return m;
         }),
         "command.target_type"},
        {"login without password", make<korrivan::pb::GatewayMessage>([] {
             korrivan::pb::GatewayMessage m;
             m.mutable_gateway_login()->set_node_id(kNodeId);
             return m;
         }),
         "gateway_login.password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<gpb::Message> msg = c.build();
        EXPECT_FALSE(msg->IsInitialized());
        EXPECT_EQ(msg->InitializationErrorString(), c.missing);
    }
}

// Numbers an enumeration does not list are set aside as unknown fields; the
// field itself stays unset and the bytes survive a re-serialisation.
TEST(UplinkSchemaWire, UnlistedEnumerationNumbersStayUnknown)
{
    // make_empty gives an empty message to parse into, field names the enum field that must stay
    // unset, and hex is both the input and the expected re-serialisation.
    struct Case {
        std::string name;
        std::function<std::unique_ptr<gpb::Message>()> make_empty;
        std::string field;
        std::string hex;
    };
    // Each number is absent from its list: response code 3 falls between 2 and 4, 0x82 = 130 is
    // not among the diagnostic response values, 2 is not a request type, and 0 lies outside the
    // lists that start at 1.
    const std::vector<Case> cases{
        {"response code 3", [] { return std::make_unique<korrivan::pb::CommandResponse>(); }, "response_code", "08 03"},
        {"gateway state 0", [] { return std::make_unique<korrivan::pb::EventGatewayStatus>(); }, "gateway_state", "08 00"},
        {"response type 0x82", [] { return std::make_unique<korrivan::pb::EventDiagnosticResponse>(); }, "response_type",
         "08 82 01"},
        {"request type 2", [] { return std::make_unique<korrivan::pb::CommandDiagnosticRequest>(); }, "request_type", "08 02"},
        {"target type 0", [] { return std::make_unique<korrivan::pb::Command>(); }, "target_type", "08 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<gpb::Message> msg = c.make_empty();
        // ParsePartial skips the required-field check, which would fail here because the enum
        // field ends up unset.
        ASSERT_TRUE(msg->ParsePartialFromString(from_hex(c.hex)));
        const FD* field = msg->GetDescriptor()->FindFieldByName(c.field);
        ASSERT_NE(field, nullptr);
        // Proto2 enumerations are closed: an unlisted number leaves the field unset, and its tag
        // and value are kept as one unknown field.
        EXPECT_FALSE(msg->GetReflection()->HasField(*msg, field));
        EXPECT_EQ(msg->GetReflection()->GetUnknownFields(*msg).field_count(), 1);
        // Unknown fields are written back as they were parsed, so the bytes match; the Partial
        // form again avoids the check on the unset required field.
        EXPECT_EQ(to_hex(msg->SerializePartialAsString()), c.hex);
    }
}

TEST(UplinkSchemaWire, MalformedBytesDoNotParse)
{
    // Each input breaks the wire format itself: a length running past the end, a varint whose last
    // byte FF keeps its continuation bit, a fixed64 (0x19) with three of its eight bytes, tag 00
    // for field zero, tag 0C as an end-group (wire type 4) with no start, and an outer length of 3
    // that ends inside a sub-message claiming 5.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"length beyond the end", "0A 05 08 01"},
        {"truncated varint", "0A 02 08 FF"},
        {"truncated fixed64", "0A 04 19 01 02 03"},
        {"field number zero", "00 01"},
        {"end-group without a start", "0C"},
        {"sub-message length runs past its parent", "0A 03 42 05 08 E8 07"},
    };
    for (const auto& [name, hex] : cases) {
        SCOPED_TRACE(name);
        const std::string wire = from_hex(hex);
        korrivan::pb::GatewayMessage gateway;
        // Partial parsing makes sure the only failures come from the malformed bytes, not from
        // unset required fields; both envelopes must reject each input.
        EXPECT_FALSE(gateway.ParsePartialFromString(wire));
        korrivan::pb::HostMessage host;
        EXPECT_FALSE(host.ParsePartialFromString(wire));
    }
}

TEST(UplinkSchemaText, OneLineFormNamesEnumerationValues)
{
    korrivan::pb::HostMessage m;
    m.mutable_command()->set_target_type(korrivan::pb::Command::GATEWAY);
    m.mutable_command()->mutable_set_time()->set_time(138717003000ULL);
    gpb::TextFormat::Printer printer;
    // Single-line mode prints the whole message on one line with spaces between the fields.
    printer.SetSingleLineMode(true);
    std::string text;
    ASSERT_TRUE(printer.PrintToString(m, &text));
    // Trailing spaces left by the printer are trimmed, so the comparison does not depend on exact
    // spacing at the end.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    // Enum values print by name, GATEWAY rather than 1, and sub-messages nest in braces.
    EXPECT_EQ(text, "command { target_type: GATEWAY set_time { time: 138717003000 } }");
}

}  // namespace
