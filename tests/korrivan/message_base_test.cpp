// The message class layer: names and type descriptions by construction, the one way to
// wrap a received envelope, the one parser of received bytes, and member-list texts.
#include <gtest/gtest.h>

#include "korrivan/krv3_uplink.hpp"
#include "korrivan/protobuf_tools.hpp"

namespace korrivan {
namespace {

namespace nested {
// A class two levels below Event, as the event and decoder layers write them.
struct JoinLike : MessageClass<JoinLike, Event, EventRequestTypes::NETWORK_JOIN> {
    JoinLike() = default;
    JoinLike(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> m) : MessageClass(from_envelope, std::move(m)) {}
};
struct JoinChild : MessageClass<JoinChild, JoinLike, EventRequestTypes::NODE_LOST> {
    JoinChild() = default;
    JoinChild(FromEnvelope, std::shared_ptr<RawProtoBuffGatewayMessage> m) : MessageClass(from_envelope, std::move(m)) {}
};
struct Untyped : MessageClass<Untyped, JoinLike> {
    Untyped() = default;
};
// Derives from a message class without the layer: its name would be its parent's.
struct Forgetful : JoinLike {};
}  // namespace nested

TEST(MessageClassLayer, EveryLevelNamesItselfAndItsField) {
    nested::JoinLike parent;
    nested::JoinChild child;
    nested::Untyped untyped;
    EXPECT_EQ(parent.class_name(), "JoinLike");
    EXPECT_EQ(child.class_name(), "JoinChild");
    EXPECT_EQ(untyped.class_name(), "Untyped");
    EXPECT_EQ(parent.type_desc(), MessageTypeDesc(EventRequestTypes::NETWORK_JOIN));
    EXPECT_EQ(child.type_desc(), MessageTypeDesc(EventRequestTypes::NODE_LOST));
    EXPECT_FALSE(untyped.type_desc().has_value());  // no field named: none, not the parent's
    static_assert(nested::JoinChild::TypeDesc == EventRequestTypes::NODE_LOST);
    static_assert(std::is_same_v<std::remove_cv_t<decltype(nested::Untyped::TypeDesc)>, std::nullopt_t>);
    // Seen through the bases, the object's own class answers.
    const GatewayMessage& as_gateway = child;
    EXPECT_EQ(as_gateway.class_name(), "JoinChild");
    child.set_node_id(Int(1));
    child.event_id = 3;
    child.time = make_datetime(2020, 1, 1);
    EXPECT_EQ(child.str(), "3 2020-01-01T00:00:00.000 0000000000000001 node_lost");
}

TEST(MessageClassLayer, AClassThatSkipsTheLayerIsRefused) {
    nested::Forgetful forgetful;
    forgetful.set_node_id(Int(1));
    EXPECT_THROW(forgetful.class_name(), TypeError);
    EXPECT_THROW(forgetful.type_desc(), TypeError);
    EXPECT_THROW(forgetful.str(), TypeError);
}

TEST(MessageClassLayer, NamesOfTheLibraryClasses) {
    EXPECT_EQ(GatewayMessage().class_name(), "GatewayMessage");
    EXPECT_EQ(HostMessage().class_name(), "HostMessage");
    EXPECT_EQ(UnknownGatewayMessage().class_name(), "UnknownGatewayMessage");
    EXPECT_EQ(EmptyHostMessage().class_name(), "EmptyHostMessage");
    EXPECT_EQ(LoginFailure().str(), "LoginFailure");
}

TEST(FromMessage, WrapsTheEnvelopeItselfInReceivedMode) {
    auto envelope = parse_envelope<RawProtoBuffGatewayMessage>(
        Bytes{0x0A, 0x10, 0x08, 0x05, 0x10, 0xE8, 0x07, 0x19, 8, 7, 6, 5, 4, 3, 2, 1, 0x6A, 0x00});
    auto join = from_message<nested::JoinLike>(envelope);
    EXPECT_FALSE(join->created_msg());
    EXPECT_EQ(join->message_ptr(), envelope);  // no copy
    EXPECT_FALSE(join->event_id.has_value());  // constructor defaults until decoded
    join->decode_message();
    EXPECT_TRUE(join->event_id == Int(5));
    EXPECT_TRUE(join->node_id() == Int(0x0102030405060708));
    EXPECT_EQ(join->str(), "5 2013-01-01T00:00:01.000 0102030405060708 network_join");

    auto command = from_message<Command>(parse_envelope<RawProtoBuffHostMessage>(Bytes{0x0A, 0x02, 0x08, 0x03}));
    command->decode_message();
    EXPECT_EQ(command->str(), "Command target_type=broadcast");

    EXPECT_THROW(from_message<Event>(nullptr), ValueError);
    EXPECT_THROW(GetEvents(from_envelope, nullptr), ValueError);
}

TEST(ParseEnvelope, TakesMissingRequiredFieldsAndRefusesBadBytes) {
    // An event carrying only its id: a full parse would refuse it.
    auto partial = parse_envelope<RawProtoBuffGatewayMessage>(Bytes{0x0A, 0x02, 0x08, 0x05});
    EXPECT_TRUE(partial->has_event());
    EXPECT_EQ(partial->event().event_id(), 5u);
    auto empty = parse_envelope<RawProtoBuffHostMessage>(Bytes{});
    EXPECT_FALSE(empty->has_command());

    const Bytes bad_inputs[] = {
        {0x0A, 0x05, 0x08},  // length beyond the end
        {0x0A},              // a key with no value
        {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // varint too long
        {0x07},              // wire type 7 does not exist
    };
    for (const Bytes& bad : bad_inputs) {
        try {
            parse_envelope<RawProtoBuffGatewayMessage>(bad);
            ADD_FAILURE() << "parsed " << hex_bytes(bad);
        } catch (const DecodeError& e) {
            EXPECT_STREQ(e.what(), "Error parsing message with type 'GatewayMessage'");
        }
    }
    RawProtoBuffHostMessage reused;
    reused.mutable_login_failure();
    EXPECT_THROW(parse_partial(reused, Bytes{0x0A, 0x09}), DecodeError);
    EXPECT_FALSE(reused.has_login_failure());  // nothing half-read is left behind
}

TEST(MemberLists, TextFormOfAListOfMembers) {
    EXPECT_EQ(member_repr(DiagnosticFailureCodes::NO_FAILURE), "<DiagnosticFailureCodes.NO_FAILURE: 256>");
    EXPECT_EQ(members_repr({DiagnosticFailureCodes::INVALID_PARAMETER, DiagnosticFailureCodes::NOT_IMPLEMENTED}),
              "[<DiagnosticFailureCodes.INVALID_PARAMETER: 0>, <DiagnosticFailureCodes.NOT_IMPLEMENTED: 255>]");
    const std::vector<GatewayEventStates> none;
    EXPECT_EQ(members_repr(none), "[]");
    const std::array<DiagnosticHardReset, 1> one{DiagnosticHardReset::FAILURE};
    EXPECT_EQ(members_repr(one), "[<DiagnosticHardReset.FAILURE: 192>]");
}

}  // namespace
}  // namespace korrivan
