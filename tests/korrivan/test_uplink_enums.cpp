/*
 * Checks that the library's uplink enumerations agree with the protobuf schema and with fixed wire
 * numbers. Helpers walk each enumeration's member table from members<E>() and look up every member
 * in a schema enum or message descriptor by its upper- or lower-case name. The tests then pin
 * literal values, declaration order, the ValueError text from_int gives for unknown numbers, which
 * enumerations MessageTypeDesc accepts, the split between two FailureCodeException classes, and
 * the framing constants.
 */
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include "korrivan/krv3_uplink.hpp"

namespace korrivan {
namespace {

namespace pb = google::protobuf;

// Maps only ASCII a-z, so unlike std::toupper the result never depends on the C locale.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}
// Maps only ASCII A-Z, e.g. DATA_SAMPLE becomes data_sample, the schema field name it is matched
// against.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Every member has the number the schema gives the value of the same (upper-case) name,
// and the table covers the whole schema enumeration.
template <IntEnum E>
void expect_mirrors(const pb::EnumDescriptor* schema) {
    // Labels every failure below with the enumeration's name, since the helpers run for many
    // enumerations in one test.
    SCOPED_TRACE(std::string(enum_type_name<E>()));
    // ASSERT in a void helper returns from the helper only; the calling test goes on to the next
    // enumeration.
    ASSERT_NE(schema, nullptr);
    // The lookups below only go from members to the schema, so this count is what catches a schema
    // value that has no member.
    EXPECT_EQ(members<E>().size(), static_cast<std::size_t>(schema->value_count()));
    for (const auto& m : members<E>()) {
        const pb::EnumValueDescriptor* v = schema->FindValueByName(upper(m.name));
        // A missing name stops the loop, leaving the rest of this enumeration unchecked in this
        // run.
        ASSERT_NE(v, nullptr) << m.name;
        EXPECT_EQ(to_int(m.value), v->number()) << m.name;
    }
}

// Every member has the number of the schema field of the same (lower-case) name.
template <IntEnum E>
void expect_field_numbers(const pb::Descriptor* schema, std::size_t fields_without_member) {
    SCOPED_TRACE(std::string(enum_type_name<E>()));
    // fields_without_member counts schema fields that have no member, so the field count must
    // equal the member count plus that number.
    EXPECT_EQ(members<E>().size() + fields_without_member, static_cast<std::size_t>(schema->field_count()));
    for (const auto& m : members<E>()) {
        // e.g. EventRequestTypes::DATA_SAMPLE must be the field data_sample and carry its field
        // number.
        const pb::FieldDescriptor* f = schema->FindFieldByName(lower(m.name));
        ASSERT_NE(f, nullptr) << m.name;
        EXPECT_EQ(to_int(m.value), f->number()) << m.name;
    }
}

TEST(UplinkEnums, SchemaMirrorsFollowTheSchema) {
    expect_mirrors<TargetType>(::Command_TargetType_descriptor());
    expect_mirrors<GatewayEventStates>(::EventGatewayStatus_GatewayState_descriptor());
    expect_mirrors<CommandResponseCodes>(::CommandResponse_ResponseCode_descriptor());
    expect_mirrors<DiagnosticRequestTypes>(::CommandDiagnosticRequest_Type_descriptor());
    expect_field_numbers<CommandRequestType>(::Command::descriptor(), 0);
    expect_field_numbers<EventRequestTypes>(::Event::descriptor(), 3);  // event_id, time, node_id
    expect_field_numbers<HostRequestTypes>(::HostMessage::descriptor(), 0);
    expect_field_numbers<GatewayResponseTypes>(::GatewayMessage::descriptor(), 0);
}

template <IntEnum E>
void expect_response_pair(const pb::EnumDescriptor* schema) {
    SCOPED_TRACE(std::string(enum_type_name<E>()));
    // The request a response pair answers supplies the schema value names, e.g. READ_PARAMETER
    // gives READ_PARAMETER_SUCCESS and READ_PARAMETER_FAILURE; both must exist for each pair
    // passed in.
    const DiagnosticRequestTypes request = DiagnosticResponseOf<E>::request;
    const std::string request_name(name(request));
    ASSERT_EQ(members<E>().size(), 2u);
    EXPECT_EQ(members<E>()[0].value, E::SUCCESS);
    EXPECT_EQ(members<E>()[1].value, E::FAILURE);
    EXPECT_EQ(to_int(E::SUCCESS), schema->FindValueByName(request_name + "_SUCCESS")->number());
    EXPECT_EQ(to_int(E::FAILURE), schema->FindValueByName(request_name + "_FAILURE")->number());
    // Success is the request plus 0x80 and failure adds 0x40 more: READ_PARAMETER 0x10 gives 0x90
    // and 0xD0, RUN_FLASH 0x35 gives 0xB5 and 0xF5.
    EXPECT_EQ(to_int(E::SUCCESS) - 0x80, to_int(request));
    EXPECT_EQ(to_int(E::FAILURE) - to_int(E::SUCCESS), 0x40);
    // The failure number must convert back through from_int rather than raise.
    EXPECT_EQ(from_int<E>(to_int(E::FAILURE)), E::FAILURE);
}

TEST(UplinkEnums, EachDiagnosticResponseHasItsSuccessAndFailureCodes) {
    const pb::EnumDescriptor* schema = ::EventDiagnosticResponse_Type_descriptor();
    expect_response_pair<DiagnosticHardReset>(schema);
    expect_response_pair<DiagnosticNetworkReset>(schema);
    expect_response_pair<DiagnosticReadPrarameter>(schema);
    expect_response_pair<DiagnosticWriteParameter>(schema);
    expect_response_pair<DiagnosticReadMemory>(schema);
    expect_response_pair<DiagnosticWriteMemory>(schema);
    expect_response_pair<DiagnosticReadFault>(schema);
    expect_response_pair<DiagnosticClear>(schema);
    expect_response_pair<DiagnosticRadioCommand>(schema);
    expect_response_pair<DiagnosticAbortDownload>(schema);
    expect_response_pair<DiagnosticPrepareForDownload>(schema);
    expect_response_pair<DiagnosticTransferChunk>(schema);
    expect_response_pair<DiagnosticRunFlash>(schema);
    // Literal spot values, so a change that shifted the schema and the enumerations alike still
    // fails here.
    EXPECT_EQ(to_int(DiagnosticReadPrarameter::FAILURE), 0xD0);
    EXPECT_EQ(to_int(DiagnosticRunFlash::SUCCESS), 0xB5);
    EXPECT_EQ(enum_type_name<DiagnosticClear>(), "DiagnosticClear");
    EXPECT_EQ(DiagnosticResponseOf<DiagnosticClear>::request, DiagnosticRequestTypes::CLEAR_FAULTS);
}

TEST(UplinkEnums, LiteralValuesAndSharedNames) {
    // The same member name has different numbers in the two message-kind enumerations; each keeps
    // its own numbering.
    EXPECT_EQ(to_int(HostMessageTypes::EmptyMessage), 3);
    EXPECT_EQ(to_int(GatewayMessageTypes::EmptyMessage), 1);
    for (int v : {to_int(HostMessageTypes::LoginFailure), to_int(GatewayMessageTypes::EmptyMessage),
                  to_int(HostRequestTypes::COMMAND), to_int(GatewayResponseTypes::EVENT), to_int(CommandRequestType::TARGET_TYPE)})
        EXPECT_EQ(v, 1);
    EXPECT_EQ(to_int(HostMessageTypes::DiagnosticRequest), 20);
    EXPECT_EQ(to_int(CommandRequestType::DIAGNOSTIC_REQUEST), 64);
    EXPECT_EQ(to_int(HostMessageTypes::RunFlash), 33);
    // The response kinds are 40 plus the response code, for every code.
    const GatewayMessageTypes kinds[] = {GatewayMessageTypes::Ok, GatewayMessageTypes::Busy, GatewayMessageTypes::ProcessingCommand,
                                         GatewayMessageTypes::InvalidCommandType, GatewayMessageTypes::InvalidDiagRequestType,
                                         GatewayMessageTypes::InvalidTarget, GatewayMessageTypes::InvalidTargetAddress,
                                         GatewayMessageTypes::InvalidMultipleEntities, GatewayMessageTypes::InvalidPayloadLength,
                                         GatewayMessageTypes::InvalidParamOutOfRange};
    // Kinds pair with response codes by position, so this array must follow CommandResponseCodes'
    // declaration order; InvalidParamOutOfRange, for instance, is 40 + 13 = 53.
    ASSERT_EQ(std::size(kinds), members<CommandResponseCodes>().size());
    for (std::size_t i = 0; i < std::size(kinds); ++i)
        EXPECT_EQ(to_int(kinds[i]), 40 + to_int(members<CommandResponseCodes>()[i].value));
    // Event kinds of the gateway message kinds are the event field numbers.
    EXPECT_EQ(to_int(GatewayMessageTypes::VistorConnectionReport), to_int(EventRequestTypes::VISTOR_CONNECTION_REPORT));
    EXPECT_EQ(to_int(GatewayMessageTypes::UnknownDataSample), to_int(EventRequestTypes::DATA_SAMPLE));
    EXPECT_EQ(to_int(GatewayMessageTypes::UnknownDiagnosticResponse), to_int(EventRequestTypes::DIAGNOSTIC_RESPONSE));
    EXPECT_EQ(to_int(DiagnosticFailureCodes::NOT_IMPLEMENTED), 255);
    // 256 still converts, one past NOT_IMPLEMENTED at 255.
    EXPECT_EQ(from_int<DiagnosticFailureCodes>(256), DiagnosticFailureCodes::NO_FAILURE);
}

TEST(UplinkEnums, IterationFollowsDeclarationOrder) {
    const auto& cmd = members<CommandRequestType>();
    // Guards the index arithmetic below, where cmd.size() - 4 would wrap with fewer than four
    // members.
    ASSERT_GE(cmd.size(), 4u);
    const CommandRequestType tail[] = {CommandRequestType::GET_NETWORK_CONFIGURATION, CommandRequestType::SET_NETWORK_CONFIGURATION,
                                       CommandRequestType::PERFORM_HOST_CONNECTION, CommandRequestType::DIAGNOSTIC_REQUEST};
    // PERFORM_HOST_CONNECTION sits third of the last four although its number is lower than the
    // two before it, so iteration keeps declaration order rather than sorting by value.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(cmd[cmd.size() - 4 + i].value, tail[i]);
    EXPECT_EQ(to_int(CommandRequestType::PERFORM_HOST_CONNECTION), 16);
    EXPECT_TRUE(members<ResponseMessageType>().empty());
    EXPECT_EQ(members<DiagnosticHardReset>()[0].name, "SUCCESS");
}

TEST(UplinkEnums, UnknownValuesAreRefused) {
    // The number in each message is printed in decimal, so 0x81 reads as 129.
    struct Row { std::function<void()> convert; const char* text; };
    const Row rows[] = {
        {[] { from_int<HostMessageTypes>(19); }, "19 is not a valid HostMessageTypes"},
        {[] { from_int<GatewayMessageTypes>(43); }, "43 is not a valid GatewayMessageTypes"},
        {[] { from_int<CommandRequestType>(3); }, "3 is not a valid CommandRequestType"},
        {[] { from_int<TargetType>(5); }, "5 is not a valid TargetType"},
        {[] { from_int<GatewayEventStates>(0); }, "0 is not a valid GatewayEventStates"},
        {[] { from_int<CommandResponseCodes>(3); }, "3 is not a valid CommandResponseCodes"},
        {[] { from_int<DiagnosticFailureCodes>(10); }, "10 is not a valid DiagnosticFailureCodes"},
        {[] { from_int<ResponseMessageType>(1); }, "1 is not a valid ResponseMessageType"},
        {[] { from_int<DiagnosticRequestTypes>(2); }, "2 is not a valid DiagnosticRequestTypes"},
        {[] { from_int<DiagnosticHardReset>(0x81); }, "129 is not a valid DiagnosticHardReset"},
    };
    for (const auto& r : rows) {
        try {
            r.convert();
            // Reached only if the conversion returned; the expected text names the failing row.
            ADD_FAILURE() << r.text;
        } catch (const ValueError& e) {
            // An exception of another type is not caught here and ends the test as a failure.
            EXPECT_STREQ(e.what(), r.text);
        }
    }
    EXPECT_EQ(from_int<DiagnosticRequestTypes>(0x28), DiagnosticRequestTypes::RADIO_COMMAND);
    EXPECT_EQ(name(DiagnosticRequestTypes::RADIO_COMMAND), "RADIO_COMMAND");
}

TEST(UplinkEnums, TargetNamesAreTheMembersInLowerCase) {
    // static_assert makes the free names compile-time constants that must equal the TargetType
    // members.
    static_assert(gateway == TargetType::gateway && unicast == TargetType::unicast);
    static_assert(broadcast == TargetType::broadcast && groups == TargetType::groups);
    EXPECT_EQ(to_int(gateway), 1);
    EXPECT_EQ(name(gateway), "gateway");
    // Compares with the generated schema constant directly, not through a descriptor lookup.
    EXPECT_EQ(to_int(unicast), ::Command_TargetType_UNICAST);
}

TEST(UplinkEnums, ResponseMessageTypeCoversTheFiveFieldEnumerations) {
    // Compile-time checks: giving MessageTypeDesc a conversion from any of the four refused types
    // breaks this test's build.
    static_assert(std::is_constructible_v<MessageTypeDesc, CommandRequestType>);
    static_assert(std::is_constructible_v<MessageTypeDesc, EventRequestTypes>);
    static_assert(std::is_constructible_v<MessageTypeDesc, HostRequestTypes>);
    static_assert(std::is_constructible_v<MessageTypeDesc, GatewayResponseTypes>);
    static_assert(std::is_constructible_v<MessageTypeDesc, DiagnosticRequestTypes>);
    static_assert(!std::is_constructible_v<MessageTypeDesc, TargetType>);
    static_assert(!std::is_constructible_v<MessageTypeDesc, HostMessageTypes>);
    static_assert(!std::is_constructible_v<MessageTypeDesc, GatewayMessageTypes>);
    static_assert(!std::is_constructible_v<MessageTypeDesc, DiagnosticHardReset>);
    // The constexpr initialization requires the conversion to work at compile time.
    constexpr MessageTypeDesc desc = EventRequestTypes::DATA_SAMPLE;
    EXPECT_EQ(desc.name, "DATA_SAMPLE");
    EXPECT_EQ(desc.enum_name, "EventRequestTypes");
    EXPECT_EQ(desc.value, 8);
}

TEST(UplinkEnums, TheModulesFailureCodeErrorIsNotTheLibrarysOne) {
    bool caught_by_root = false;
    // Handlers are tried in order, so caught_by_root turns true only if the module's class derives
    // from KorrivanException.
    try {
        throw krv3_uplink::FailureCodeException("x");
    } catch (const KorrivanException&) {
        caught_by_root = true;
    } catch (const krv3_uplink::FailureCodeException&) {
    }
    EXPECT_FALSE(caught_by_root);
    bool caught_by_module_class = false;
    // The unqualified name, looked up from namespace korrivan, must not be catchable as the
    // module's class.
    try {
        throw FailureCodeException("y");
    } catch (const krv3_uplink::FailureCodeException&) {
        caught_by_module_class = true;
    } catch (const KorrivanException&) {
    }
    EXPECT_FALSE(caught_by_module_class);
}

TEST(UplinkEnums, ModuleConstants) {
    EXPECT_EQ(RECORD_TERMINATOR, 0x7E);
    EXPECT_EQ(ESCAPE_CHARACTER, 0x7D);
    EXPECT_EQ(ESCAPE_XOR_MASK, 0x20);
    EXPECT_EQ(MESSAGE_CRC_SEED, 0xFFFF);
    // The 13-digit literal does not fit in 32 bits, so the constant must have a wider type to
    // compare equal.
    EXPECT_TRUE(MAXIMUM_EVENT_ID == 9999999999999);
}

}  // namespace
}  // namespace korrivan
