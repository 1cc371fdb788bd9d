/*
 * Checks that the library's uplink enumerations match the protobuf schema in namespace
 * korrivan::pb and a set of fixed wire numbers. Helpers walk members<E>() for an enumeration and
 * find each member in a schema enum or message descriptor by its upper- or lower-case name,
 * comparing numbers. A listing helper renders a whole enumeration as text, so one test can pin
 * every member's name, number and position. Further tests pin literal values, the ValueError text
 * from_int gives for unknown numbers, which enumerations MessageTypeDesc accepts, the split
 * between two FailureCodeException classes, and the framing constants.
 */
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <fmt/format.h>

#include "korrivan/krv3_uplink.hpp"

namespace korrivan {
namespace {

namespace gpb = google::protobuf;

// Changes only ASCII a-z, so the result never depends on the C locale the way std::toupper does;
// schema value names are upper case.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}
// Changes only ASCII A-Z, e.g. GATEWAY_STATUS becomes gateway_status, the schema field name it
// must match.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Every member has the number the schema gives the value of the same (upper-case) name,
// and the table covers the whole schema enumeration.
template <IntEnum E>
void expect_mirrors(const gpb::EnumDescriptor* schema) {
    // Every failure below carries the enumeration's name, as one test runs the helper for many
    // enumerations.
    SCOPED_TRACE(std::string(enum_type_name<E>()));
    // ASSERT in a void helper leaves the helper only; the calling test still checks the remaining
    // enumerations.
    ASSERT_NE(schema, nullptr);
    // Lookups below run from members to the schema only, so a schema value with no member is
    // caught by this count alone.
    EXPECT_EQ(members<E>().size(), static_cast<std::size_t>(schema->value_count()));
    for (const auto& m : members<E>()) {
        const gpb::EnumValueDescriptor* v = schema->FindValueByName(upper(m.name));
        // A missing name ends the loop, so later members of this enumeration go unchecked in this
        // run.
        ASSERT_NE(v, nullptr) << m.name;
        EXPECT_EQ(to_int(m.value), v->number()) << m.name;
    }
}

// Every member has the number of the schema field of the same (lower-case) name.
template <IntEnum E>
void expect_field_numbers(const gpb::Descriptor* schema, std::size_t fields_without_member) {
    SCOPED_TRACE(std::string(enum_type_name<E>()));
    // fields_without_member counts schema fields that have no member; for Event the caller passes
    // 3.
    EXPECT_EQ(members<E>().size() + fields_without_member, static_cast<std::size_t>(schema->field_count()));
    for (const auto& m : members<E>()) {
        // e.g. EventRequestTypes::DATA_SAMPLE must be the field data_sample, and its value must
        // equal that field's number.
        const gpb::FieldDescriptor* f = schema->FindFieldByName(lower(m.name));
        ASSERT_NE(f, nullptr) << m.name;
        EXPECT_EQ(to_int(m.value), f->number()) << m.name;
    }
}

TEST(UplinkEnums, SchemaMirrorsFollowTheSchema) {
    // Enumerations of schema values are checked with descriptors of schema enums; those below with
    // message descriptors, whose field numbers become member values.
    expect_mirrors<TargetType>(korrivan::pb::Command_TargetType_descriptor());
    expect_mirrors<GatewayEventStates>(korrivan::pb::EventGatewayStatus_GatewayState_descriptor());
    expect_mirrors<CommandResponseCodes>(korrivan::pb::CommandResponse_ResponseCode_descriptor());
    expect_mirrors<DiagnosticRequestTypes>(korrivan::pb::CommandDiagnosticRequest_Type_descriptor());
    expect_field_numbers<CommandRequestType>(korrivan::pb::Command::descriptor(), 0);
    expect_field_numbers<EventRequestTypes>(korrivan::pb::Event::descriptor(), 3);  // event_id, time, node_id
    expect_field_numbers<HostRequestTypes>(korrivan::pb::HostMessage::descriptor(), 0);
    expect_field_numbers<GatewayResponseTypes>(korrivan::pb::GatewayMessage::descriptor(), 0);
}

template <IntEnum E>
void expect_response_pair(const gpb::EnumDescriptor* schema) {
    SCOPED_TRACE(std::string(enum_type_name<E>()));
    // The request a response pair answers supplies the schema value names: READ_PARAMETER gives
    // READ_PARAMETER_SUCCESS and READ_PARAMETER_FAILURE, which must both exist for each pair
    // passed in.
    const DiagnosticRequestTypes request = DiagnosticResponseOf<E>::request;
    const std::string request_name(name(request));
    // Each pair has exactly two members, SUCCESS declared before FAILURE.
    ASSERT_EQ(members<E>().size(), 2u);
    EXPECT_EQ(members<E>()[0].value, E::SUCCESS);
    EXPECT_EQ(members<E>()[1].value, E::FAILURE);
    EXPECT_EQ(to_int(E::SUCCESS), schema->FindValueByName(request_name + "_SUCCESS")->number());
    EXPECT_EQ(to_int(E::FAILURE), schema->FindValueByName(request_name + "_FAILURE")->number());
    // Success is the request plus 0x80 and failure adds 0x40 more: HARD_RESET 0 gives 128 and 192,
    // RUN_FLASH 0x35 gives 0xB5 and 0xF5.
    EXPECT_EQ(to_int(E::SUCCESS) - 0x80, to_int(request));
    EXPECT_EQ(to_int(E::FAILURE) - to_int(E::SUCCESS), 0x40);
    // The failure number must come back through from_int rather than raise.
    EXPECT_EQ(from_int<E>(to_int(E::FAILURE)), E::FAILURE);
}

TEST(UplinkEnums, EachDiagnosticResponseHasItsSuccessAndFailureCodes) {
    const gpb::EnumDescriptor* schema = korrivan::pb::EventDiagnosticResponse_Type_descriptor();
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
    // Literal spot values, so a change that moved the schema and the enumerations together would
    // still fail here.
    EXPECT_EQ(to_int(DiagnosticReadPrarameter::FAILURE), 0xD0);
    EXPECT_EQ(to_int(DiagnosticRunFlash::SUCCESS), 0xB5);
    // The name reported for an enumeration is its bare type name, with no namespace.
    EXPECT_EQ(enum_type_name<DiagnosticClear>(), "DiagnosticClear");
    EXPECT_EQ(DiagnosticResponseOf<DiagnosticClear>::request, DiagnosticRequestTypes::CLEAR_FAULTS);
}

// Every member of every enumeration, by name and value, in declaration order.
template <IntEnum E>
std::string listing() {
    std::string out;
    // Each entry is name=number followed by a space, so a listing ends with a space and an
    // enumeration with no members lists as "".
    for (const auto& m : members<E>()) out += fmt::format("{}={} ", m.name, to_int(m.value));
    return out;
}

TEST(UplinkEnums, MembersInDeclarationOrder) {
    // actual is computed while the array is initialized, before any comparison runs; each row
    // checks one enumeration's names, numbers and order at once.
    struct Row { std::string actual; const char* expected; };
    // Order is declaration order, not numeric: CommandRequestType lists PERFORM_HOST_CONNECTION=16
    // after 17 and 18. The gateway kinds Ok=40 to InvalidParamOutOfRange=53 are 40 plus each
    // CommandResponseCodes number.
    const Row rows[] = {
        {listing<HostMessageTypes>(),
         "LoginFailure=1 GetEvents=2 EmptyMessage=3 CloseConnection=4 SetTime=8 GetStatus=9 GetSample=10 "
         "GetReportingRate=11 SetReportingRate=12 SetGroupMask=13 GetNetworkReporting=14 SetNetworkReporting=15 "
         "PerformHostConnection=16 GetNetworkConfiguration=17 SetNetworkConfiguration=18 DiagnosticRequest=20 "
         "HardReset=21 NetworkReset=22 ReadParameter=23 WriteParameter=24 ReadMemory=25 WriteMemory=26 "
         "ReadFaults=27 ClearFaults=28 RadioCommand=29 AbortDownload=30 PrepareForDownload=31 TransferChunk=32 "
         "RunFlash=33 "},
        {listing<GatewayMessageTypes>(),
         "EmptyMessage=1 CommandResponse=2 Event=3 LoginMessage=4 ReportingRate=7 UnknownDataSample=8 "
         "GatewayStatus=9 NodeParents=10 DiscoveredNeighbour=11 NeighbourLink=12 NetworkJoin=13 NodeLost=14 "
         "NodeStatus=15 NetworkReporting=16 NetworkConfiguration=17 VistorConnectionReport=30 GatewayStartup=32 "
         "UnknownDiagnosticResponse=33 Ok=40 Busy=41 ProcessingCommand=42 InvalidCommandType=44 "
         "InvalidDiagRequestType=45 InvalidTarget=48 InvalidTargetAddress=49 InvalidMultipleEntities=50 "
         "InvalidPayloadLength=52 InvalidParamOutOfRange=53 "},
        {listing<CommandRequestType>(),
         "TARGET_TYPE=1 TARGET_ADDRESS=2 SET_TIME=8 GET_STATUS=9 GET_SAMPLE=10 GET_REPORTING_RATE=11 "
         "SET_REPORTING_RATE=12 SET_GROUP_MASK=13 GET_NETWORK_REPORTING_VARS=14 SET_NETWORK_REPORTING_VARS=15 "
         "GET_NETWORK_CONFIGURATION=17 SET_NETWORK_CONFIGURATION=18 PERFORM_HOST_CONNECTION=16 "
         "DIAGNOSTIC_REQUEST=64 "},
        {listing<EventRequestTypes>(),
         "REPORTING_RATE=7 DATA_SAMPLE=8 GATEWAY_STATUS=9 NODE_PARENTS=10 DISCOVERED_NEIGHBOUR=11 "
         "NEIGHBOUR_LINK=12 NETWORK_JOIN=13 NODE_LOST=14 NODE_STATUS=15 NETWORK_REPORTING=16 "
         "NETWORK_CONFIGURATION=17 VISTOR_CONNECTION_REPORT=30 GATEWAY_STARTUP=32 DIAGNOSTIC_RESPONSE=33 "},
        {listing<HostRequestTypes>(), "COMMAND=1 LOGIN_FAILURE=8 GET_EVENTS=9 "},
        {listing<GatewayResponseTypes>(), "EVENT=1 COMMAND_RESPONSE=8 GATEWAY_LOGIN=64 "},
        {listing<DiagnosticFailureCodes>(),
         "INVALID_PARAMETER=0 NO_VALUE_SET=1 INCORRECT_LENGTH=2 MESSAGE_TOO_SHORT=3 INVALID_ADDRESS=4 "
         "DOWNLOAD_NOT_ACTIVE=5 CHUNK_ID_OUT_OF_RANGE=6 CHUNKS_MISSING=7 IMAGE_CORRUPT=8 SYSTEM_BUSY=9 "
         "NOT_IMPLEMENTED=255 NO_FAILURE=256 "},
        {listing<TargetType>(), "gateway=1 unicast=2 broadcast=3 groups=4 "},
        {listing<GatewayEventStates>(), "NOT_READY=1 RADIO_ERROR=2 STARTING=3 RUNNING=4 "},
        {listing<CommandResponseCodes>(),
         "OK=0 BUSY=1 PROCESSING_COMMAND=2 INVALID_COMMAND_TYPE=4 INVALID_DIAG_REQUEST_TYPE=5 INVALID_TARGET=8 "
         "INVALID_TARGET_ADDRESS=9 INVALID_MULTIPLE_ENTITIES=10 INVALID_PAYLOAD_LENGTH=12 "
         "INVALID_PARAM_OUT_OF_RANGE=13 "},
        {listing<DiagnosticRequestTypes>(),
         "HARD_RESET=0 NETWORK_RESET=1 READ_PARAMETER=16 WRITE_PARAMETER=17 READ_MEMORY=32 WRITE_MEMORY=33 "
         "READ_FAULT=36 CLEAR_FAULTS=37 RADIO_COMMAND=40 ABORT_DOWNLOAD=48 PREPARE_FOR_DOWNLOAD=49 "
         "TRANSFER_CHUNK=51 RUN_FLASH=53 "},
        {listing<DiagnosticHardReset>() + listing<DiagnosticNetworkReset>() + listing<DiagnosticReadPrarameter>() +
             listing<DiagnosticWriteParameter>() + listing<DiagnosticReadMemory>() + listing<DiagnosticWriteMemory>() +
             listing<DiagnosticReadFault>() + listing<DiagnosticClear>() + listing<DiagnosticRadioCommand>() +
             listing<DiagnosticAbortDownload>() + listing<DiagnosticPrepareForDownload>() +
             listing<DiagnosticTransferChunk>() + listing<DiagnosticRunFlash>(),
         "SUCCESS=128 FAILURE=192 SUCCESS=129 FAILURE=193 SUCCESS=144 FAILURE=208 SUCCESS=145 FAILURE=209 "
         "SUCCESS=160 FAILURE=224 SUCCESS=161 FAILURE=225 SUCCESS=164 FAILURE=228 SUCCESS=165 FAILURE=229 "
         "SUCCESS=168 FAILURE=232 SUCCESS=176 FAILURE=240 SUCCESS=177 FAILURE=241 SUCCESS=179 FAILURE=243 "
         "SUCCESS=181 FAILURE=245 "},
    };
    // A mismatch prints both whole listings, so the first differing member shows directly.
    for (const auto& r : rows) EXPECT_EQ(r.actual, r.expected);
    // An enumeration with no members renders as the empty string.
    EXPECT_EQ(listing<ResponseMessageType>(), "");
}

TEST(UplinkEnums, LiteralValuesAndSharedNames) {
    // The same member name has different numbers in the two message-kind enumerations; each keeps
    // its own numbering.
    EXPECT_EQ(to_int(HostMessageTypes::EmptyMessage), 3);
    EXPECT_EQ(to_int(GatewayMessageTypes::EmptyMessage), 1);
    // One member of each of five enumerations is numbered 1.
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
    // declaration order; InvalidTarget, for instance, is 40 + 8 = 48.
    ASSERT_EQ(std::size(kinds), members<CommandResponseCodes>().size());
    for (std::size_t i = 0; i < std::size(kinds); ++i)
        EXPECT_EQ(to_int(kinds[i]), 40 + to_int(members<CommandResponseCodes>()[i].value));
    // Event kinds of the gateway message kinds are the event field numbers.
    EXPECT_EQ(to_int(GatewayMessageTypes::VistorConnectionReport), to_int(EventRequestTypes::VISTOR_CONNECTION_REPORT));
    // The unknown-event kinds take the numbers of the data_sample and diagnostic_response fields.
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
    // Compares the last four members' positions against declaration order.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(cmd[cmd.size() - 4 + i].value, tail[i]);
    EXPECT_EQ(to_int(CommandRequestType::PERFORM_HOST_CONNECTION), 16);
    // An enumeration with no members is allowed; from_int<ResponseMessageType>(1) below raises.
    EXPECT_TRUE(members<ResponseMessageType>().empty());
    EXPECT_EQ(members<DiagnosticHardReset>()[0].name, "SUCCESS");
}

TEST(UplinkEnums, UnknownValuesAreRefused) {
    // Each row pairs a conversion that must raise ValueError with its exact message; numbers print
    // in decimal, so 0x81 reads as 129.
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
            // Reached only when the conversion returned; the expected text names the row that
            // failed.
            ADD_FAILURE() << r.text;
        } catch (const ValueError& e) {
            // Another exception type is not caught here and ends the test as a failure.
            EXPECT_STREQ(e.what(), r.text);
        }
    }
    // 0x28 is 40, the RADIO_COMMAND number.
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
    EXPECT_EQ(to_int(unicast), korrivan::pb::Command_TargetType_UNICAST);
}

TEST(UplinkEnums, ResponseMessageTypeCoversTheFiveFieldEnumerations) {
    // Compile-time checks: a conversion from any of the four refused types would break this test's
    // build.
    static_assert(std::is_constructible_v<MessageTypeDesc, CommandRequestType>);
    static_assert(std::is_constructible_v<MessageTypeDesc, EventRequestTypes>);
    static_assert(std::is_constructible_v<MessageTypeDesc, HostRequestTypes>);
    static_assert(std::is_constructible_v<MessageTypeDesc, GatewayResponseTypes>);
    static_assert(std::is_constructible_v<MessageTypeDesc, DiagnosticRequestTypes>);
    static_assert(!std::is_constructible_v<MessageTypeDesc, TargetType>);
    static_assert(!std::is_constructible_v<MessageTypeDesc, HostMessageTypes>);
    static_assert(!std::is_constructible_v<MessageTypeDesc, GatewayMessageTypes>);
    static_assert(!std::is_constructible_v<MessageTypeDesc, DiagnosticHardReset>);
    // The constexpr initialization requires the conversion to be usable at compile time; the
    // result holds member name, enumeration name and number.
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
    // The unqualified name, found from namespace korrivan, must not be catchable as the module's
    // class.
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
    // The 13-digit literal does not fit in 32 bits, so the constant must have a wider type for
    // this equality to hold.
    EXPECT_TRUE(MAXIMUM_EVENT_ID == 9999999999999);
}

}  // namespace
}  // namespace korrivan
