/*
 * Table-driven checks of the two message factories. For host messages, each HostMessageTypes
 * member with a target type and named values must yield the class of the expected name, built in
 * created mode. Each missing value or wrong target must be refused with an exact AttributeError
 * text, and the values given must reach the built object. For gateway messages, only
 * CommandResponse, LoginMessage and GatewayStatus are built; other kinds and values that are not
 * gateway members are refused with KvxException texts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "korrivan/krv3_commands.hpp"
#include "korrivan/krv3_diagnostics/krv3_diagnostics.hpp"
#include "korrivan/krv3_events.hpp"
#include "korrivan/krv3_msgfactory.hpp"
#include "test_helpers.hpp"

namespace korrivan {
namespace {

using korrivan::testing::error_text;

// ================================================================ host messages

TEST(HostMessageFactory, KindTargetAndValuesToClass) {
    // One case: the kind to build, an optional target type, the named values passed through, and
    // the class name the result must report.
    struct Row {
        HostMessageTypes kind;
        std::optional<TargetType> target;
        NamedValues values;
        std::string_view class_name;
    };
    // Some rows carry values the class does not use, such as a time for GetStatus, or leave the
    // target unset; these must still build. EmptyMessage maps to a class whose name differs from
    // the member name.
    const Row rows[] = {
        {HostMessageTypes::GetEvents, gateway, {}, "GetEvents"},
        {HostMessageTypes::LoginFailure, gateway, {}, "LoginFailure"},
        {HostMessageTypes::SetTime, gateway, {{"time", Value(make_datetime(2024, 1, 1))}}, "SetTime"},
        {HostMessageTypes::GetStatus, broadcast, {{"time", Value(1)}}, "GetStatus"},
        {HostMessageTypes::GetReportingRate, std::nullopt, {}, "GetReportingRate"},
        {HostMessageTypes::GetSample, broadcast, {}, "GetSample"},
        {HostMessageTypes::SetReportingRate, broadcast, {{"reporting_rate", Value(60)}}, "SetReportingRate"},
        {HostMessageTypes::GetNetworkReporting, broadcast, {}, "GetNetworkReporting"},
        {HostMessageTypes::SetNetworkReporting, broadcast, {}, "SetNetworkReporting"},
        {HostMessageTypes::SetGroupMask, broadcast, {{"group_mask", Value(3)}}, "SetGroupMask"},
        {HostMessageTypes::EmptyMessage, std::nullopt, {}, "EmptyHostMessage"},
        {HostMessageTypes::DiagnosticRequest, broadcast, {{"request_type", Value(0x10)}}, "DiagnosticRequest"},
        {HostMessageTypes::HardReset, broadcast, {}, "HardReset"},
        {HostMessageTypes::NetworkReset, broadcast, {}, "NetworkReset"},
        {HostMessageTypes::PerformHostConnection, gateway, {}, "PerformHostConnection"},
        {HostMessageTypes::ReadParameter, broadcast, {{"param_id", Value(0)}}, "ReadParameter"},
        {HostMessageTypes::WriteParameter, broadcast, {{"param_id", Value("32")}, {"param_val", Value("2EE3")}}, "WriteParameter"},
        {HostMessageTypes::ReadMemory, broadcast, {{"start_addr", Value(16)}, {"no_bytes", Value(4)}}, "ReadMemory"},
        {HostMessageTypes::WriteMemory, broadcast, {{"start_addr", Value(16)}, {"write_data", Value(0xAB)}}, "WriteMemory"},
        {HostMessageTypes::ReadFaults, broadcast, {{"fault_id", Value(0)}}, "ReadFaults"},
        {HostMessageTypes::ClearFaults, broadcast, {}, "ClearFaults"},
        {HostMessageTypes::AbortDownload, broadcast, {}, "AbortDownload"},
        {HostMessageTypes::PrepareForDownload, broadcast, {{"no_chunks", Value(3)}}, "PrepareForDownload"},
        {HostMessageTypes::TransferChunk, gateway, {{"chunk_id", Value(1)}, {"chunk_data", Value("0xABCD")}}, "TransferChunk"},
        {HostMessageTypes::RunFlash, broadcast, {}, "RunFlash"},
        {HostMessageTypes::GetNetworkConfiguration, broadcast, {}, "GetNetworkConfiguration"},
        {HostMessageTypes::SetNetworkConfiguration, broadcast, {{"customer_key", Value("ABC")}, {"network_id", Value(5)}}, "SetNetworkConfiguration"},
    };
    // Every row goes through the same call with the third argument left None, so only the kind,
    // target and values decide the class.
    for (const auto& row : rows) {
        // Failures are labelled with the member name, because one loop covers all the rows.
        SCOPED_TRACE(name(row.kind));
        const auto message = HostMessageFactory(row.kind, row.target, None, row.values);
        EXPECT_EQ(message->class_name(), row.class_name);
        // created_msg() must be true for factory output, unlike from_message, which wraps a
        // received envelope.
        EXPECT_TRUE(message->created_msg());
    }
}

// Each refusal is an AttributeError whose text names the first check that failed. The value checks
// run before the target checks, as the two TransferChunk rows show.
TEST(HostMessageFactory, Refusals) {
    struct Row {
        // Label used in SCOPED_TRACE to identify the failing row.
        const char* what;
        HostMessageTypes kind;
        std::optional<TargetType> target;
        NamedValues values;
        // The exact message text the refusal must carry.
        std::string text;
    };
    // Shared text for kinds that accept only the gateway, including the rows where the target is
    // unset.
    const std::string gateway_only = "target_type can only be gateway";
    // Shared text for node-side kinds. SetGroupMask without a mask gets this text too, even with a
    // valid unicast target.
    const std::string not_gateway = "target_type can only be: unicast, broadcast or groups";
    const Row rows[] = {
        {"GetEvents to a node", HostMessageTypes::GetEvents, unicast, {{"start_event_id", Value(1)}}, gateway_only},
        {"LoginFailure without target", HostMessageTypes::LoginFailure, std::nullopt, {}, gateway_only},
        {"SetTime without target", HostMessageTypes::SetTime, std::nullopt, {}, gateway_only},
        {"PerformHostConnection without target", HostMessageTypes::PerformHostConnection, std::nullopt, {}, gateway_only},
        {"GetReportingRate from the gateway", HostMessageTypes::GetReportingRate, gateway, {}, not_gateway},
        {"GetSample from the gateway", HostMessageTypes::GetSample, gateway, {}, not_gateway},
        {"SetGroupMask on the gateway", HostMessageTypes::SetGroupMask, gateway, {{"group_mask", Value(3)}}, not_gateway},
        {"SetGroupMask without a mask", HostMessageTypes::SetGroupMask, unicast, {}, not_gateway},
        {"SetReportingRate with an offset only", HostMessageTypes::SetReportingRate, broadcast, {{"reporting_offset", Value(5)}}, "reporting_rate not specified"},
        {"DiagnosticRequest without type", HostMessageTypes::DiagnosticRequest, broadcast, {}, "request_type not specified"},
        {"ReadParameter with a none id", HostMessageTypes::ReadParameter, broadcast, {{"param_id", None}}, "param_id not specified"},
        {"WriteParameter without value", HostMessageTypes::WriteParameter, broadcast, {{"param_id", Value(1)}}, "param_id or param_val not specified"},
        {"ReadMemory without length", HostMessageTypes::ReadMemory, broadcast, {{"start_addr", Value(1)}}, "start_addr or no_bytes not specified"},
        {"WriteMemory without data", HostMessageTypes::WriteMemory, broadcast, {{"start_addr", Value(1)}}, "start_addr or write_data not specified"},
        {"ReadFaults without id", HostMessageTypes::ReadFaults, broadcast, {}, "fault_id not specified"},
        {"PrepareForDownload without count", HostMessageTypes::PrepareForDownload, broadcast, {}, "no_chunks not specified"},
        {"TransferChunk to a node without data", HostMessageTypes::TransferChunk, unicast, {{"chunk_id", Value(1)}}, "chunk_id or chunk_data not specified"},
        {"TransferChunk to a node", HostMessageTypes::TransferChunk, unicast, {{"chunk_id", Value(1)}, {"chunk_data", Value("AB")}}, "target_type should be either: broadcast or gateway"},
        {"SetNetworkConfiguration without id", HostMessageTypes::SetNetworkConfiguration, broadcast, {{"customer_key", Value("AB")}}, "customer_key or network_id not specified"},
    };
    // The factory's return value is discarded; only the text of the AttributeError it throws is
    // compared.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(error_text<AttributeError>([&] { HostMessageFactory(row.kind, row.target, None, row.values); }), row.text);
    }
    // RadioCommand is refused with a NotImplementedError whose text is empty, whatever values are
    // given.
    EXPECT_EQ(error_text<NotImplementedError>([] {
                  HostMessageFactory(HostMessageTypes::RadioCommand, gateway, None, {{"anything", Value(1)}});
              }),
              "");
    // CloseConnection has no row: a plain exception, under none of the library's roots.
    try {
        // Called without values or an address, so the refusal can only come from the kind itself.
        HostMessageFactory(HostMessageTypes::CloseConnection, gateway);
        FAIL() << "no error";
    } catch (const KvxException&) {
        // The library-root handlers come first, so the last handler is reached only by an
        // Exception outside both roots.
        FAIL() << "a KvxException";
    } catch (const KorrivanException&) {
        FAIL() << "a KorrivanException";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Unknown gateway message type: CloseConnection");
    }
}

// Checks that the values given, or their absence, show up on the built object and not just in its
// class.
TEST(HostMessageFactory, ValuesReachTheClass) {
    // The bare integer of a member selects the same row; zero counts as present.
    const auto read = HostMessageFactory(Int(23), broadcast, None, {{"param_id", Value(0)}});
    // Int(23) selects ReadParameter, the same row as the member. A param_id of 0 is accepted,
    // while the None id in the refusals table is not.
    EXPECT_EQ(read->class_name(), "ReadParameter");

    const auto rate = HostMessageFactory(HostMessageTypes::SetReportingRate, broadcast, None, {{"reporting_rate", Value(60)}});
    // reporting_offset stays unset when only a rate is given; no default is filled in.
    EXPECT_EQ(dynamic_cast<SetReportingRate&>(*rate).reporting_offset(), std::nullopt);

    const auto events = HostMessageFactory(HostMessageTypes::GetEvents, gateway, Value("0102030405060708"));
    // GetEvents given an address but no start_event_id keeps the id unset.
    EXPECT_EQ(dynamic_cast<GetEvents&>(*events).start_event_id(), std::nullopt);

    const auto host = HostMessageFactory(HostMessageTypes::PerformHostConnection, gateway, Value("0102030405060708"));
    // PerformHostConnection drops the address passed as the third argument: its target_address is
    // none.
    EXPECT_TRUE(dynamic_cast<Command&>(*host).target_address().is_none());

    const auto config = HostMessageFactory(HostMessageTypes::SetNetworkConfiguration, broadcast, None,
                                           {{"customer_key", Value("AB")}, {"network_id", Value(5)}});
    // Both values present builds SetNetworkConfiguration; the earlier table shows network_id alone
    // being left out is refused.
    EXPECT_EQ(config->class_name(), "SetNetworkConfiguration");

    const auto write = HostMessageFactory(HostMessageTypes::WriteParameter, broadcast, None,
                                          {{"param_id", Value("32")}, {"param_val", Value("2EE3")}});
    // Built directly, WriteParameter takes the id and value joined as one text, while the factory
    // takes them as two named values.
    const auto same = std::make_unique<krv3_diagnostics::WriteParameter>(broadcast, None, Value("32 2EE3"));
    // The two constructions must produce identical wire bytes.
    EXPECT_EQ(write->message_to_binary(), same->message_to_binary());

    // MessageFactory refers to the very same function object, not to a copy or wrapper.
    EXPECT_EQ(&MessageFactory, &HostMessageFactory);
}

// ================================================================ gateway messages

TEST(GatewayMessageFactory, ThreeKindsAndTheirChecks) {
    // The username value does not belong to CommandResponse and is ignored rather than refused.
    const auto response = GatewayMessageFactory(GatewayMessageTypes::CommandResponse, std::nullopt,
                                                {{"response_success", Value(false)},
                                                 {"response_code", Value(to_int(CommandResponseCodes::BUSY))},
                                                 {"username", Value("ignored")}});
    // The casts below check the concrete class as well as its values; a wrong class throws
    // std::bad_cast.
    const auto& r = dynamic_cast<const CommandResponse&>(*response);
    EXPECT_FALSE(r.response_success());
    EXPECT_EQ(r.response_code, CommandResponseCodes::BUSY);
    // last_event_id is not among the values, so it stays unset.
    EXPECT_EQ(r.last_event_id, std::nullopt);

    // One text covers a bad target and a bad or missing response_success.
    const std::string refused = "target_type or response_success not specified correctly";
    // Refused value sets, in order: a true response_success, a missing response_success, an
    // integer 0 in place of a Boolean, and a missing response_code.
    const NamedValues bad[] = {
        {{"response_success", Value(true)}, {"response_code", Value(1)}},
        {{"response_code", Value(1)}},
        {{"response_success", Value(0)}, {"response_code", Value(1)}},
        {{"response_success", Value(false)}},
    };
    for (const auto& values : bad)
        EXPECT_EQ(error_text<AttributeError>([&] { GatewayMessageFactory(GatewayMessageTypes::CommandResponse, std::nullopt, values); }),
                  refused);
    // Valid values with the gateway as target are refused with the same text, so a CommandResponse
    // must have no target type.
    EXPECT_EQ(error_text<AttributeError>([&] {
                  GatewayMessageFactory(GatewayMessageTypes::CommandResponse, gateway,
                                        {{"response_success", Value(false)}, {"response_code", Value(1)}});
              }),
              refused);

    // A colon-separated username is read as the node id: "01:02:03:04:05:06:07:08" gives
    // 0x0102030405060708.
    const auto login = GatewayMessageFactory(GatewayMessageTypes::LoginMessage, std::nullopt,
                                             {{"username", Value("01:02:03:04:05:06:07:08")}});
    EXPECT_EQ(dynamic_cast<const GatewayLogin&>(*login).node_id(), 0x0102030405060708);
    // Without a username the login's node_id is unset rather than zero.
    EXPECT_EQ(dynamic_cast<const GatewayLogin&>(*GatewayMessageFactory(GatewayMessageTypes::LoginMessage)).node_id(),
              std::nullopt);

    // GatewayStatus ignores the username value, so node_id and event_id below both stay unset.
    const auto status = GatewayMessageFactory(GatewayMessageTypes::GatewayStatus, gateway, {{"username", Value(1)}});
    EXPECT_EQ(status->class_name(), "GatewayStatus");
    EXPECT_EQ(dynamic_cast<const Event&>(*status).node_id(), std::nullopt);
    EXPECT_EQ(dynamic_cast<const Event&>(*status).event_id, std::nullopt);

    // Ok, EmptyMessage and Event are gateway members the factory does not build; the text names
    // the member.
    for (auto kind : {GatewayMessageTypes::Ok, GatewayMessageTypes::EmptyMessage, GatewayMessageTypes::Event})
        EXPECT_EQ(error_text<KvxException>([&] { GatewayMessageFactory(kind); }),
                  fmt::format("Unknown gateway message type: {}", name(kind)));
    // A member of another enum is refused with a text naming its enum type.
    EXPECT_EQ(error_text<KvxException>([] { GatewayMessageFactory(HostMessageTypes::GetEvents); }),
              "Uknown message types: <enum 'HostMessageTypes'>");
    // A bare integer is not looked up as a gateway member; it is refused with a text naming the
    // int class.
    EXPECT_EQ(error_text<KvxException>([] { GatewayMessageFactory(Int(2)); }), "Uknown message types: <class 'int'>");
}

}  // namespace
}  // namespace korrivan
