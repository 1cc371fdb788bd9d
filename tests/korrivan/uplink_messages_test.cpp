/*
 * Exercises the uplink message classes through their public operations: building a message from
 * values, encoding it into its protobuf envelope, serialising it to binary, hex and one-line text,
 * and decoding a received envelope back into fields. A message is either built, in which case
 * created_msg() is true and encode_message runs on each conversion, or it wraps a parsed envelope
 * through from_envelope. A wrapped message serialises that envelope as it is held, and its fields
 * keep their constructor defaults until decode_message() is called. Most tests are table-driven,
 * with SCOPED_TRACE naming the failing row, and error_text captures an exception's text so it can
 * be compared exactly. Rules checked across several classes include that refused values leave the
 * envelope unwritten and that cleared values are removed from the wire.
 */
#include <gtest/gtest.h>

#include <functional>

#include "korrivan/krv3_uplink.hpp"
#include "korrivan/protobuf_tools.hpp"
#include "test_env.hpp"
#include "test_helpers.hpp"

namespace korrivan {
namespace {

using korrivan::testing::bytes;

using korrivan::testing::error_text;

// Parses wire bytes into a shared gateway-direction envelope, so a test can hand it to a message's
// from_envelope constructor.
std::shared_ptr<RawProtoBuffGatewayMessage> parse_gateway(const Bytes& wire) {
    return parse_envelope<RawProtoBuffGatewayMessage>(wire);
}
// Host-direction counterpart of parse_gateway, used for commands, login failures and event
// requests.
std::shared_ptr<RawProtoBuffHostMessage> parse_host(const Bytes& wire) {
    return parse_envelope<RawProtoBuffHostMessage>(wire);
}

// ================================================================ bases

// Messages that count their encodings and otherwise keep the base operations.
struct CountingGateway : MessageClass<CountingGateway, GatewayMessage> {
    CountingGateway() = default;
    // Number of encode_message calls made by the base conversions; each test compares it with the
    // count it expects that conversion to trigger.
    int encodes = 0;
    // Only counts and leaves the envelope untouched, so the effect of the base conversions on a
    // gateway message can be observed on its own.
    void encode_message() override { ++encodes; }
};
// Host variant that, unlike CountingGateway, can also wrap a received envelope, so the test can
// check that received messages never encode.
struct CountingHost : MessageClass<CountingHost, HostMessage> {
    CountingHost() = default;
    // Passes the parsed envelope to the base unchanged, which marks the message as not created.
    CountingHost(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> m) : MessageClass(from_envelope, std::move(m)) {}
    int encodes = 0;
    void encode_message() override {
        ++encodes;
        // Marks the login_failure sub-message present, so a built message serialises to a
        // non-empty envelope whose binary and hex forms can be checked.
        message().mutable_login_failure();
    }
};

// On a built host message, str() triggers two encodes while each other conversion triggers one; a
// gateway str() also triggers two.
TEST(MessageBases, BuiltMessagesEncodeOnEveryConversion) {
    // A row holds a label, the conversion to run, and the encode count expected when the message
    // was built.
    struct Row { const char* what; std::function<void(HostMessage&)> convert; int encodes; };
    const Row rows[] = {
        {"text form", [](HostMessage& m) { m.str(); }, 2},
        {"binary", [](HostMessage& m) { m.message_to_binary(); }, 1},
        {"hex", [](HostMessage& m) { m.message_to_hex(); }, 1},
        {"one line", [](HostMessage& m) { m.message_to_string(); }, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        CountingHost built;
        EXPECT_TRUE(built.created_msg());
        // Runs on a freshly built message, so the count reflects this one call alone.
        r.convert(built);
        EXPECT_EQ(built.encodes, r.encodes);
        // Runs the same conversion on a message that wraps an envelope; encodes must stay 0
        // because received messages are serialised as they arrived.
        CountingHost received(from_envelope, std::make_shared<RawProtoBuffHostMessage>());
        EXPECT_FALSE(received.created_msg());
        r.convert(received);
        EXPECT_EQ(received.encodes, 0);
    }
    // The login_failure field set by encode_message is what reaches the binary and hex output of a
    // built message.
    CountingHost built;
    EXPECT_EQ(built.message_to_binary(), bytes({0x42, 0x00}));
    EXPECT_EQ(built.message_to_hex(), "0x4200");
    // Gateway messages follow the same rule, so str() counts two encodes here as well.
    CountingGateway gw;
    gw.str();
    EXPECT_EQ(gw.encodes, 2);
}

// With no envelope given, default construction creates its own envelope with no payload field set,
// and created_msg() is true.
TEST(MessageBases, WithoutAnEnvelopeTheyMakeAnEmptyOne) {
    const GatewayMessage gw;
    EXPECT_TRUE(gw.created_msg());
    EXPECT_FALSE(gw.message().has_event() || gw.message().has_command_response() || gw.message().has_gateway_login());
    const HostMessage host;
    EXPECT_TRUE(host.created_msg());
    EXPECT_FALSE(host.message().has_command() || host.message().has_login_failure() || host.message().has_get_events());
}

// The bases declare the operations and leave them to subclasses, so conversions on built base
// messages throw NotImplementedError.
TEST(MessageBases, AbstractOperationsRaiseNotImplemented) {
    GatewayMessage built_gw;
    HostMessage built_host;
    EXPECT_THROW(built_gw.message_to_binary(), NotImplementedError);
    EXPECT_THROW(built_gw.message_to_hex(), NotImplementedError);
    EXPECT_THROW(built_gw.message_to_string(), NotImplementedError);
    EXPECT_THROW(built_gw.str(), NotImplementedError);
    EXPECT_THROW(built_host.str(), NotImplementedError);
    // Host encode_message throws NotImplementedError with an empty text, which error_text returns
    // for comparison.
    EXPECT_EQ(error_text<NotImplementedError>([&] { built_host.encode_message(); }), "");
    // A received gateway message also throws on both encode and decode, so subclasses must supply
    // both directions.
    GatewayMessage received_gw(from_envelope, std::make_shared<RawProtoBuffGatewayMessage>());
    EXPECT_THROW(received_gw.decode_message(), NotImplementedError);
    EXPECT_THROW(received_gw.encode_message(), NotImplementedError);
}

// A received base message serialises its envelope directly without encoding, which is why these
// conversions succeed here while they throw on a built base message.
TEST(MessageBases, ReceivedEnvelopesAreHeldAndConvertedUnchanged) {
    auto empty = std::make_shared<RawProtoBuffGatewayMessage>();
    GatewayMessage held(from_envelope, empty);
    EXPECT_EQ(held.message_ptr(), empty);  // the same envelope, not a copy
    // Hex output keeps the 0x prefix even with no bytes, unlike EmptyGatewayMessage and
    // EmptyHostMessage further down, which return an empty string.
    EXPECT_TRUE(held.message_to_binary().empty());
    EXPECT_EQ(held.message_to_hex(), "0x");
    EXPECT_EQ(held.message_to_string(), "");
    EXPECT_EQ(held.str(), "");

    HostMessage login_failure(from_envelope, parse_host(bytes({0x42, 0x00})));
    EXPECT_EQ(login_failure.message_to_binary(), bytes({0x42, 0x00}));
    EXPECT_EQ(login_failure.message_to_hex(), "0x4200");
    // Formatting options are ignored by message_to_string here: a request for multi-line,
    // indented, angle-bracket output still yields the default one-line form.
    TextFormatOptions odd;
    odd.as_one_line = false;
    odd.indent = 4;
    odd.pointy_brackets = true;
    EXPECT_EQ(login_failure.message_to_string(odd), login_failure.message_to_string());
    EXPECT_EQ(login_failure.message_to_string(), "login_failure { }");
}

// Serialising checks the required fields and names each missing one by its dotted path, separated
// by commas without spaces.
TEST(MessageBases, SerialisingAnIncompleteEnvelopeNamesTheMissingFields) {
    GatewayMessage received(from_envelope, parse_gateway(bytes({0x0A, 0x02, 0x08, 0x05})));  // event with event_id only
    EXPECT_EQ(error_text<EncodeError>([&] { received.message_to_binary(); }),
              "Message GatewayMessage is missing required fields: event.time,event.node_id");
}

// ================================================================ Event

class EventBase : public ::testing::Test {
protected:
    // Every EventBase test runs while this ScopedTimeZone member is alive, and the printed times
    // in those tests are checked under it.
    testing::ScopedTimeZone tz_{"XYZ-05:45"};
};

// Node ids given as colon-separated MAC text, plain hex text or an integer all resolve to the same
// number, and hex letters may be lower-case.
TEST_F(EventBase, TakesTheNodeIdAsMacTextOrNumber) {
    for (const Value& id : {Value("00:11:22:33:44:55:66:77"), Value("0011223344556677"), Value("00112233445566aa"),
                            Value(Int(0x0011223344556677))}) {
        Event e(id, 17, "2021-03-04T05:06:07");
        // Only the row ending in aa expects a different id, so the other three must agree with one
        // another.
        const Int expected = id == Value("00112233445566aa") ? Int(0x00112233445566AA) : Int(0x0011223344556677);
        EXPECT_TRUE(e.node_id() == expected) << py_str(id);
    }
    // Printed form is the event id, the time to milliseconds, the node id as 16 upper-case hex
    // digits, then the word event; 89999 in the last place prints as .089, so the fraction is cut
    // to milliseconds, not rounded.
    Event e("00:11:22:33:44:55:66:77", 17, make_datetime(2021, 3, 4, 5, 6, 7, 89999));
    EXPECT_EQ(e.str(), "17 2021-03-04T05:06:07.089 0011223344556677 event");
    for (const Value& ignored : {Value(None), Value(1.5), Value(true), Value(Bytes{1, 2})}) {
        e.set_node_id(ignored);  // other kinds, none included, keep the id
        EXPECT_TRUE(e.node_id() == Int(0x0011223344556677)) << py_str(ignored);
    }
    // Node id text that is too short is rejected already in the constructor, not deferred to
    // encoding.
    EXPECT_THROW(Event("0011", 1), KorrivanNodeIdException);
}

// With no time argument the event takes the current time; the one-minute bound allows for slow
// test runs.
TEST_F(EventBase, TimeIsNowTextOrDateTime) {
    const DateTime before = utc_now();
    Event now;
    ASSERT_TRUE(now.time.has_value());
    EXPECT_GE(*now.time, before);
    EXPECT_LE(*now.time - before, std::chrono::minutes(1));
    // Text must match the ISO form without a fractional part, and a trailing .5 is reported as
    // unconverted data.
    EXPECT_EQ(Event(None, std::nullopt, "2021-03-04T05:06:07").time, make_datetime(2021, 3, 4, 5, 6, 7));
    EXPECT_EQ(error_text<ValueError>([] { Event(None, std::nullopt, "2021-03-04T05:06:07.5"); }), "unconverted data remains: .5");
    // Values that are neither text nor a datetime raise TypeError naming the kind that was given.
    EXPECT_EQ(error_text<TypeError>([] { Event(None, std::nullopt, Int(5)); }),
              "Time should be either a ISO time formatted string or a datetime object not <class 'int'>");
}

// A default Event has a time but no event id or node id, so encoding writes only the time, while
// printing and serialising fail on the missing fields.
TEST_F(EventBase, BuiltWithNothingEncodesOnlyTheTime) {
    Event e;
    EXPECT_FALSE(e.event_id.has_value());
    EXPECT_FALSE(e.node_id().has_value());
    // The event sub-message exists from construction, before any encode.
    EXPECT_TRUE(e.message().has_event());
    e.encode_message();
    EXPECT_FALSE(e.message().event().has_event_id());
    EXPECT_FALSE(e.message().event().has_node_id());
    EXPECT_TRUE(e.message().event().has_time());
    // str() formats the node id and throws KorrivanNodeIdException when there is none.
    EXPECT_THROW(e.str(), KorrivanNodeIdException);
    EXPECT_EQ(error_text<EncodeError>([&] { e.message_to_binary(); }),
              "Message GatewayMessage is missing required fields: event.event_id,event.node_id");
}

// Round trip: build and serialise, wrap the bytes as a received message, decode, and compare the
// fields.
TEST_F(EventBase, EncodesToTheWireAndReadsItBack) {
    Event built(Int(0x0011223344556677), 17, make_datetime(2013, 1, 1, 0, 0, 1));
    const Bytes wire = built.message_to_binary();
    EXPECT_EQ(wire, bytes({0x0A, 0x0E, 0x08, 0x11, 0x10, 0xE8, 0x07, 0x19, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00}));
    // The one-line text shows the stored wire values: time 1000 for one second after
    // KR3_TIME_EPOCH, which puts the time on the wire in milliseconds from that epoch, and the
    // node id in decimal.
    EXPECT_EQ(built.message_to_string(), "event { event_id: 17 time: 1000 node_id: 4822678189205111 }");

    Event received(from_envelope, parse_gateway(wire));
    EXPECT_FALSE(received.event_id.has_value());  // constructor defaults until decoded
    received.decode_message();
    EXPECT_TRUE(received.event_id == Int(17));
    EXPECT_TRUE(received.node_id() == Int(0x0011223344556677));
    EXPECT_EQ(received.time, make_datetime(2013, 1, 1, 0, 0, 1));
    received.event_id = 99;  // later changes reach neither the bytes nor the one-line form
    received.time = std::nullopt;
    // Binary and one-line text come from the held envelope, while str() reads the fields, hence 99
    // and no_time in the printed form.
    EXPECT_EQ(received.message_to_binary(), wire);
    EXPECT_EQ(received.message_to_string(), "event { event_id: 17 time: 1000 node_id: 4822678189205111 }");
    EXPECT_EQ(received.str(), "99 no_time 0011223344556677 event");
}

// For a built event, str() encodes first, so fields changed after an earlier serialisation reach
// the envelope.
TEST_F(EventBase, PrintingABuiltEventRefreshesItsEnvelope) {
    Event e(Int(5), 1, make_datetime(2013, 1, 1, 0, 0, 1));
    e.message_to_binary();
    e.event_id = 2;
    e.set_node_id(Int(6));
    EXPECT_EQ(e.str(), "2 2013-01-01T00:00:01.000 0000000000000006 event");
    EXPECT_EQ(e.message().event().event_id(), 2u);  // written by str() itself
    EXPECT_EQ(e.message().event().node_id(), 6u);
}

// A raw time of 0 decodes to KR3_TIME_EPOCH, and str() prints it as the first instant of 2013.
TEST_F(EventBase, RawTimeZeroIsTheEpoch) {
    Event received(from_envelope, parse_gateway(bytes({0x0A, 0x0D, 0x08, 0x01, 0x10, 0x00, 0x19, 1, 0, 0, 0, 0, 0, 0, 0})));
    received.decode_message();
    EXPECT_EQ(received.time, KR3_TIME_EPOCH);
    EXPECT_EQ(received.str(), "1 2013-01-01T00:00:00.000 0000000000000001 event");
}

// Encoding clears a field whose value is now empty instead of leaving the earlier value on the
// envelope.
TEST_F(EventBase, AClearedValueIsRemovedFromTheWire) {
    Event e(Int(5), 42, make_datetime(2014, 1, 1));
    e.message_to_binary();
    ASSERT_TRUE(e.message().event().has_event_id());
    e.event_id = std::nullopt;
    e.encode_message();
    EXPECT_FALSE(e.message().event().has_event_id());
    EXPECT_THROW(e.message_to_binary(), EncodeError);  // and it is reported as missing, not resent
}

// A failed encode_message leaves the fields it had not yet written untouched.
TEST_F(EventBase, RefusedValuesLeaveTheEnvelopeAlone) {
    Event e(Int(5), -1, make_datetime(2014, 1, 1));
    // -1 is out of range for the event id's wire field, and the message reports the offending
    // value.
    EXPECT_EQ(error_text<ValueError>([&] { e.encode_message(); }), "Value out of range: -1");
    // The node id stays unset, so the event id is checked before the node id is written.
    EXPECT_FALSE(e.message().event().has_node_id());
    e.event_id = 1;
    e.time = std::nullopt;
    // With no time set, encoding fails with KorrivanTimeException naming the kind it received.
    EXPECT_EQ(error_text<KorrivanTimeException>([&] { e.encode_message(); }),
              "Time must be of type datetime, received: <class 'NoneType'>");
}

// ================================================================ Command

// A command class as the command layer writes them: a kind sub-message and its own name.
struct GetStatus : MessageClass<GetStatus, Command, CommandRequestType::GET_STATUS> {
    // Builds a GetStatus command; the address defaults to empty text, which gateway and broadcast
    // targets leave out when encoding.
    explicit GetStatus(std::optional<TargetType> type = std::nullopt, const Value& address = Value(""))
        : MessageClass(type, address) {
        // Marks the get_status kind present, so the command carries its sub-message even without
        // parameters.
        _command_mut().mutable_get_status();
    }
    // Wraps a received envelope as it is; the target fields stay unset until decode_message().
    GetStatus(FromEnvelope, std::shared_ptr<RawProtoBuffHostMessage> message)
        : MessageClass(from_envelope, std::move(message)) {}
};
using StatusCommand = GetStatus;

// Each row builds a command and checks both its printed form and its exact wire bytes.
TEST(CommandBase, TargetsEncodeAndPrint) {
    struct Row { std::optional<TargetType> type; Value address; Bytes wire; const char* text; };
    // 0x3, 0X0003, 3 and Int(3) all give group 3, and 10 gives 16, so group text is read as hex
    // with or without a prefix; a gateway target drops any address text given, and unicast
    // addresses print as 16 hex digits.
    const Row rows[] = {
        {gateway, "", bytes({0x0A, 0x04, 0x08, 0x01, 0x4A, 0x00}), "GetStatus target_type=gateway"},
        {gateway, "0011223344556677", bytes({0x0A, 0x04, 0x08, 0x01, 0x4A, 0x00}), "GetStatus target_type=gateway"},
        {broadcast, None, bytes({0x0A, 0x04, 0x08, 0x03, 0x4A, 0x00}), "GetStatus target_type=broadcast"},
        {groups, "0x3", bytes({0x0A, 0x06, 0x08, 0x04, 0x10, 0x03, 0x4A, 0x00}), "GetStatus target_type=groups target_addr=3"},
        {groups, "0X0003", bytes({0x0A, 0x06, 0x08, 0x04, 0x10, 0x03, 0x4A, 0x00}), "GetStatus target_type=groups target_addr=3"},
        {groups, "3", bytes({0x0A, 0x06, 0x08, 0x04, 0x10, 0x03, 0x4A, 0x00}), "GetStatus target_type=groups target_addr=3"},
        {groups, Int(3), bytes({0x0A, 0x06, 0x08, 0x04, 0x10, 0x03, 0x4A, 0x00}), "GetStatus target_type=groups target_addr=3"},
        {groups, "10", bytes({0x0A, 0x06, 0x08, 0x04, 0x10, 0x10, 0x4A, 0x00}), "GetStatus target_type=groups target_addr=16"},
        {groups, Int(70000), bytes({0x0A, 0x08, 0x08, 0x04, 0x10, 0xF0, 0xA2, 0x04, 0x4A, 0x00}),
         "GetStatus target_type=groups target_addr=70000"},
        {unicast, Int(5), bytes({0x0A, 0x06, 0x08, 0x02, 0x10, 0x05, 0x4A, 0x00}),
         "GetStatus target_type=unicast target_addr=0000000000000005"},
        {unicast, "00:11:22:33:44:55:66:77",
         bytes({0x0A, 0x0D, 0x08, 0x02, 0x10, 0xF7, 0xCC, 0xD5, 0xA2, 0xB4, 0xC6, 0xC8, 0x08, 0x4A, 0x00}),
         "GetStatus target_type=unicast target_addr=0011223344556677"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        StatusCommand c(r.type, r.address);
        EXPECT_EQ(c.str(), r.text);
        EXPECT_EQ(c.message_to_binary(), r.wire);
    }
    // The base Command prints its own class name and writes no target address for a gateway
    // target.
    Command base(gateway);
    EXPECT_EQ(base.str(), "Command target_type=gateway");
    EXPECT_FALSE(base.message().command().has_target_address());
    // Encoding replaces the stored MAC text with its integer value.
    StatusCommand mac(unicast, "00:11:22:33:44:55:66:77");
    mac.encode_message();
    EXPECT_TRUE(mac.target_address() == Value(Int(0x0011223344556677)));  // the processed form
}

// Construction accepts any address; it is checked only when encoding, and the exception type
// depends on the target kind.
TEST(CommandBase, BadAddressesAreReportedWhenEncoding) {
    struct Row { TargetType type; Value address; std::function<std::string(StatusCommand&)> error; const char* text; };
    // Each helper runs encode_message and returns the text of the one exception type expected for
    // its rows.
    auto value_error = [](StatusCommand& c) { return error_text<ValueError>([&] { c.encode_message(); }); };
    auto node_error = [](StatusCommand& c) { return error_text<KorrivanNodeIdException>([&] { c.encode_message(); }); };
    auto param_error = [](StatusCommand& c) { return error_text<MessageParameterError>([&] { c.encode_message(); }); };
    // Group masks must lie from 0x0001 to 0xFFFF, and empty text fails hex parsing; unicast text
    // that is not a MAC raises KorrivanNodeIdException, while non-text unicast values raise
    // MessageParameterError naming the command class.
    const Row rows[] = {
        {groups, "0x10000", value_error, "Group mask must be between 0x0001 and 0xFFFF"},
        {groups, "0x0", value_error, "Group mask must be between 0x0001 and 0xFFFF"},
        // More digits than any integer type holds: still just a mask out of range.
        {groups, "0x" + std::string(40, 'F'), value_error, "Group mask must be between 0x0001 and 0xFFFF"},
        {groups, "", value_error, "invalid literal for int() with base 16: ''"},
        {groups, None, value_error, "Invalid group target_address: None"},
        {groups, 1.5, value_error, "Invalid group target_address: 1.5"},
        {unicast, "", node_error, "Invalid MAC address format"},
        {unicast, None, param_error, "Invalid unicast target_address: None of type GetStatus"},
        {unicast, 2.5, param_error, "Invalid unicast target_address: 2.5 of type GetStatus"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        StatusCommand c(r.type, r.address);  // built without complaint
        EXPECT_EQ(r.error(c), r.text);
        EXPECT_TRUE(c.target_address() == r.address);  // the caller's value is kept
        EXPECT_FALSE(c.message().command().has_target_type());  // nothing written
    }
}

// Clearing the target type is allowed on the object but refused at encoding, by both
// encode_message and message_to_binary.
TEST(CommandBase, TargetTypeNoneFailsAtEncoding) {
    StatusCommand c(gateway);
    c.set_target_type(std::nullopt);
    EXPECT_EQ(error_text<TypeError>([&] { c.encode_message(); }), "Invalid target_type: None");
    EXPECT_THROW(c.message_to_binary(), TypeError);
}

// Switching to a target kind without an address drops the previously written address from the
// envelope.
TEST(CommandBase, AnAddressNoLongerWantedIsRemovedFromTheWire) {
    StatusCommand c(unicast, Int(5));
    c.message_to_binary();
    ASSERT_TRUE(c.message().command().has_target_address());
    c.set_target_type(broadcast);
    EXPECT_EQ(c.message_to_binary(), bytes({0x0A, 0x04, 0x08, 0x03, 0x4A, 0x00}));
    c.set_target_type(groups);
    c.set_target_address("0x3");
    c.message_to_binary();
    // The same happens going from groups to gateway: the group address written by the previous
    // serialisation is removed.
    c.set_target_type(gateway);
    EXPECT_EQ(c.message_to_binary(), bytes({0x0A, 0x04, 0x08, 0x01, 0x4A, 0x00}));
}

// A received command holds no target type until decoded, so encode_message fails, while
// serialising still works from the held envelope.
TEST(CommandBase, ReceivedCommandsDecodeTheirTarget) {
    const Bytes wire = bytes({0x0A, 0x06, 0x08, 0x04, 0x10, 0x03, 0x4A, 0x00});
    StatusCommand received(from_envelope, parse_host(wire));
    EXPECT_EQ(error_text<TypeError>([&] { received.encode_message(); }), "Invalid target_type: None");
    EXPECT_EQ(received.message_to_binary(), wire);  // serialised without encoding
    // str() reads the undecoded field and prints None.
    EXPECT_EQ(received.str(), "GetStatus target_type=None");
    received.decode_message();
    EXPECT_EQ(received.target_type(), groups);
    EXPECT_EQ(received.str(), "GetStatus target_type=groups target_addr=3");

    StatusCommand to_gateway(from_envelope, parse_host(bytes({0x0A, 0x04, 0x08, 0x01, 0x4A, 0x00})));
    to_gateway.decode_message();
    EXPECT_TRUE(to_gateway.target_address().is_none());
    EXPECT_FALSE(to_gateway.message().command().has_target_address());  // reading marks nothing

    // A unicast envelope with no address decodes to 0 rather than None, unlike a gateway target.
    StatusCommand unicast_without_address(from_envelope, parse_host(bytes({0x0A, 0x04, 0x08, 0x02, 0x4A, 0x00})));
    unicast_without_address.decode_message();
    EXPECT_TRUE(unicast_without_address.target_address() == Value(Int(0)));
}

// validate_target_address reports whether an address suits a target kind: gateway and broadcast
// accept only None, unicast only MAC or hex text, and groups integers or hex text inside the mask
// range.
TEST(CommandBase, ValidateTargetAddress) {
    struct Row { TargetType type; Value address; bool fits; };
    const Row rows[] = {
        {gateway, None, true},
        {gateway, "0011223344556677", false},
        {gateway, "", false},
        {unicast, "0011223344556677", true},
        {unicast, "00:11:22:33:44:55:66:77", true},
        {unicast, Int(2), false},
        {broadcast, None, true},
        {broadcast, "0011223344556677", false},
        {groups, Int(2), true},
        {groups, "FFFF", true},
        {groups, "0x0000", false},
        {groups, None, false},
        {groups, "0x10000", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(py_str(r.address));
        EXPECT_EQ(validate_target_address(r.type, r.address), r.fits);
    }
    // A missing target type raises TypeError and an integer outside the enumeration raises
    // ValueError, instead of returning false.
    EXPECT_EQ(error_text<TypeError>([] { validate_target_address(std::optional<TargetType>{}, None); }),
              "Target type should be of type TargetType not <class 'NoneType'>");
    EXPECT_EQ(error_text<ValueError>([] { validate_target_address(static_cast<TargetType>(9), None); }),
              "Unknown target type");
}

// ================================================================ CommandResponse

TEST(CommandResponseMessage, BuiltResponsesEncodeAndPrint) {
    // A row holds the success flag, an optional failure code, an optional last event id, and the
    // expected wire and text.
    struct Row { Value success; std::optional<CommandResponseCodes> code; std::optional<Int> last; Bytes wire; const char* text; };
    // On success the code is ignored and OK is printed; the last event id is printed for both
    // outcomes, but the failure wire is shorter and holds no last event id.
    const Row rows[] = {
        {true, std::nullopt, std::nullopt, bytes({0x42, 0x02, 0x08, 0x00}), "Gateway command response: OK"},
        {true, CommandResponseCodes::BUSY, Int(17), bytes({0x42, 0x04, 0x08, 0x00, 0x10, 0x11}),
         "Gateway command response: OK last_event_id=17"},
        {false, CommandResponseCodes::BUSY, Int(17), bytes({0x42, 0x02, 0x08, 0x01}),
         "Gateway command response: BUSY last_event_id=17"},
        {false, CommandResponseCodes::INVALID_TARGET_ADDRESS, std::nullopt, bytes({0x42, 0x02, 0x08, 0x09}),
         "Gateway command response: INVALID_TARGET_ADDRESS"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        CommandResponse response(r.success, r.code, r.last);
        EXPECT_EQ(response.str(), r.text);
        EXPECT_EQ(response.message_to_binary(), r.wire);
    }
    // A default response is a success, and its one-line text shows OK.
    CommandResponse ok;
    EXPECT_EQ(ok.message_to_string(), "command_response { response_code: OK }");
}

// A failure needs a response code: without one every conversion throws ValueError and the
// sub-message stays empty.
TEST(CommandResponseMessage, AFailureWithoutCodeWritesNothing) {
    CommandResponse response(false);
    EXPECT_THROW(response.encode_message(), ValueError);
    EXPECT_THROW(response.message_to_binary(), ValueError);
    EXPECT_THROW(response.str(), ValueError);
    EXPECT_EQ(one_line_text(response.message()), "command_response { }");

    // A code outside the enumeration (only reachable through a cast) is refused the same way.
    CommandResponse odd(false, static_cast<CommandResponseCodes>(3));
    // A code outside the enumeration is refused the same way, and the error reports it by its
    // number.
    EXPECT_EQ(error_text<ValueError>([&] { odd.encode_message(); }), "3 is not a valid CommandResponseCodes");
    EXPECT_EQ(one_line_text(odd.message()), "command_response { }");
}

// Re-serialising after the flag or the last id changes rewrites the envelope, so an earlier last
// event id does not linger.
TEST(CommandResponseMessage, StaleLastEventIdsAreRemoved) {
    CommandResponse response(true, std::nullopt, Int(17));
    EXPECT_EQ(response.message_to_binary(), bytes({0x42, 0x04, 0x08, 0x00, 0x10, 0x11}));
    // Turning the response into a failure drops the last event id from the wire even though the
    // field still holds 17.
    response.set_response_success(false);
    response.response_code = CommandResponseCodes::BUSY;
    EXPECT_EQ(response.message_to_binary(), bytes({0x42, 0x02, 0x08, 0x01}));
    // Back to success with the id cleared, only the success code remains.
    response.set_response_success(true);
    response.last_event_id = std::nullopt;
    EXPECT_EQ(response.message_to_binary(), bytes({0x42, 0x02, 0x08, 0x00}));
}

// Only real booleans are accepted: 1, 0, None and the text True raise TypeError naming their kind,
// and the previous value stays.
TEST(CommandResponseMessage, SuccessFlagTakesOnlyBooleans) {
    CommandResponse response;
    struct Row { Value v; const char* text; };
    const Row rows[] = {
        {Int(1), "Should be of type: Boolean not <class 'int'>"},
        {Int(0), "Should be of type: Boolean not <class 'int'>"},
        {None, "Should be of type: Boolean not <class 'NoneType'>"},
        {"True", "Should be of type: Boolean not <class 'str'>"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(error_text<TypeError>([&] { response.set_response_success(r.v); }), r.text);
        // The default true survives each refused assignment.
        EXPECT_TRUE(response.response_success());
    }
    // The constructor applies the same check as the setter.
    EXPECT_EQ(error_text<TypeError>([] { CommandResponse(Int(1)); }), "Should be of type: Boolean not <class 'int'>");
    response.set_response_success(Value(false));
    EXPECT_FALSE(response.response_success());
    response.set_response_success(true);
    EXPECT_TRUE(response.response_success());
}

// Of two received responses, the success envelope decodes with no code or last id, and the failure
// envelope decodes with both.
TEST(CommandResponseMessage, ReceivedResponsesDecode) {
    CommandResponse ok(from_envelope, parse_gateway(bytes({0x42, 0x02, 0x08, 0x00})));
    ok.decode_message();
    EXPECT_TRUE(ok.response_success());
    EXPECT_FALSE(ok.response_code.has_value());
    EXPECT_FALSE(ok.last_event_id.has_value());

    CommandResponse failed(from_envelope, parse_gateway(bytes({0x42, 0x04, 0x08, 0x09, 0x10, 0x63})));
    EXPECT_EQ(failed.str(), "Gateway command response: OK");  // not decoded yet
    failed.decode_message();
    EXPECT_FALSE(failed.response_success());
    EXPECT_EQ(failed.response_code, CommandResponseCodes::INVALID_TARGET_ADDRESS);
    EXPECT_TRUE(failed.last_event_id == Int(99));
    EXPECT_EQ(failed.str(), "Gateway command response: INVALID_TARGET_ADDRESS last_event_id=99");
    // Serialising the decoded response gives back the received bytes.
    EXPECT_EQ(failed.message_to_binary(), bytes({0x42, 0x04, 0x08, 0x09, 0x10, 0x63}));
}

// ================================================================ GatewayLogin

TEST(GatewayLoginMessage, NodeIdFormsAndTextForm) {
    // All three node id forms normalise to the same value and print as 16 upper-case hex digits.
    for (const Value& id : {Value("00:11:22:33:44:55:66:77"), Value("0011223344556677"), Value(Int(0x0011223344556677))}) {
        GatewayLogin login(id, Bytes{'s', '3', 'c', 'r', 'e', 't'});
        EXPECT_TRUE(login.node_id() == Int(0x0011223344556677));
        EXPECT_EQ(login.str(), "GatewayLogin: node_id=0011223344556677");
    }
    // Lower-case MAC text is printed upper-case.
    GatewayLogin lower("aa:bb:cc:dd:ee:ff:00:11", Bytes{});
    EXPECT_EQ(lower.str(), "GatewayLogin: node_id=AABBCCDDEEFF0011");
}

// The password is masked as *** in the one-line text and absent from str(), yet it is serialised
// and restored by decoding.
TEST(GatewayLoginMessage, ThePasswordNeverShowsInText) {
    GatewayLogin login(Int(5), Bytes{'h', 'u', 'n', 't', 'e', 'r', '2'});
    EXPECT_EQ(login.str().find("hunter2"), std::string::npos);
    const std::string line = login.message_to_string();
    EXPECT_EQ(line.find("hunter2"), std::string::npos);
    EXPECT_EQ(line, "gateway_login { node_id: 5 password: \"***\" }");
    // The wire still carries it.
    const Bytes wire = login.message_to_binary();
    EXPECT_EQ(wire, bytes({0x82, 0x04, 0x12, 0x09, 5, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x07, 'h', 'u', 'n', 't', 'e', 'r', '2'}));
    GatewayLogin received(from_envelope, parse_gateway(wire));
    received.decode_message();
    EXPECT_EQ(received.password, (Bytes{'h', 'u', 'n', 't', 'e', 'r', '2'}));
    EXPECT_EQ(received.str(), "GatewayLogin: node_id=0000000000000005");
}

// A login refused for want of a password writes nothing into its envelope.
TEST(GatewayLoginMessage, ARefusedEncodingWritesNothing) {
    GatewayLogin login(Int(5));
    EXPECT_THROW(login.encode_message(), TypeError);
    // The node id is not written either, although it alone was valid.
    EXPECT_FALSE(login.message().gateway_login().has_node_id());
}

// Booleans, floats and bytes are rejected at construction with TypeError naming their kind.
TEST(GatewayLoginMessage, RefusesOtherNodeIdKinds) {
    for (const Value& bad : {Value(true), Value(1.5), Value(Bytes{1})}) {
        EXPECT_EQ(error_text<TypeError>([&] { GatewayLogin{bad}; }), "Node ID of unknown type: " + kind_name(bad));
    }
    // A default login has no node id, yet assigning None afterwards is refused.
    GatewayLogin login;
    EXPECT_FALSE(login.node_id().has_value());
    EXPECT_EQ(error_text<TypeError>([&] { login.set_node_id(None); }), "Node ID of unknown type: <class 'NoneType'>");
    // Node id text that is too short raises the node-id exception rather than TypeError.
    EXPECT_THROW(GatewayLogin("0011"), KorrivanNodeIdException);
}

// Encoding needs both a node id and a password; an empty password is accepted, while -1 is out of
// range.
TEST(GatewayLoginMessage, EncodingNeedsNodeIdAndPassword) {
    GatewayLogin no_password(Int(5));
    EXPECT_THROW(no_password.encode_message(), TypeError);
    EXPECT_THROW(no_password.message_to_binary(), TypeError);
    EXPECT_THROW(no_password.str(), TypeError);
    GatewayLogin no_node(None, Bytes{1});
    EXPECT_THROW(no_node.encode_message(), TypeError);
    GatewayLogin empty_password(Int(5), Bytes{});
    EXPECT_NO_THROW(empty_password.message_to_binary());
    // -1 passes construction and fails only when the value is encoded.
    GatewayLogin too_big(Int(-1), Bytes{});
    EXPECT_EQ(error_text<ValueError>([&] { too_big.encode_message(); }), "Value out of range: -1");
    // A received login that has not been decoded holds no node id, so str() throws.
    GatewayLogin received(from_envelope, parse_gateway(bytes({0x82, 0x04, 0x00})));
    EXPECT_THROW(received.str(), KorrivanNodeIdException);
}

// ================================================================ unknown and empty gateway messages

TEST(OtherGatewayMessages, UnknownAndEmpty) {
    testing::ScopedTimeZone tz("XYZ+03:00");
    // An unknown message prints only its time, no_time when it is unset, and serialises to nothing
    // when built.
    UnknownGatewayMessage built;
    EXPECT_EQ(built.str(), "no_time");
    EXPECT_TRUE(built.message_to_binary().empty());
    built.time = make_datetime(2021, 3, 4, 5, 6, 7, 89999);
    // The time prints with a space separator and milliseconds, unlike the ISO T form that Event
    // prints.
    EXPECT_EQ(built.str(), "2021-03-04 05:06:07.089");

    const Bytes wire = bytes({0x42, 0x02, 0x08, 0x01});
    UnknownGatewayMessage received(from_envelope, parse_gateway(wire));
    received.decode_message();
    EXPECT_EQ(received.message_to_binary(), wire);
    // A received unknown message prints its time followed directly by the envelope's one-line
    // text, with no separator.
    EXPECT_EQ(received.str(), "no_timecommand_response { response_code: BUSY }");
    // Unknown gateway messages have no type description.
    EXPECT_FALSE(received.type_desc().has_value());

    // Empty messages ignore their envelope: built or received, they print a fixed marker,
    // serialise to nothing with an empty hex string, and encode and decode without throwing.
    EmptyGatewayMessage built_empty;
    EmptyGatewayMessage received_empty(from_envelope, parse_gateway(wire));
    for (EmptyGatewayMessage* each : {&built_empty, &received_empty}) {
        EmptyGatewayMessage& empty = *each;
        EXPECT_EQ(empty.str(), "<EMPTY GATEWAY MESSAGE>");
        EXPECT_EQ(empty.message_to_string(), "<EMPTY GATEWAY MESSAGE>");
        EXPECT_TRUE(empty.message_to_binary().empty());
        EXPECT_EQ(empty.message_to_hex(), "");
        EXPECT_NO_THROW(empty.encode_message());
        EXPECT_NO_THROW(empty.decode_message());
    }
}

// ================================================================ host control messages

TEST(GetEventsMessage, IdsEncodeAndPrint) {
    struct Row { Value start, end; Bytes wire; const char* text; };
    // Ids may be integers or text: 0x4d2 is read as hex and 5678 as decimal, unlike group masks,
    // where bare text is hex; 0 prints as ALL EVENTS but is still written to the wire.
    const Row rows[] = {
        {Int(1234), Int(5678), bytes({0x4A, 0x06, 0x08, 0xD2, 0x09, 0x10, 0xAE, 0x2C}),
         "GetEvents start_event_id: 1234 end_event_id: 5678"},
        {Int(1234), None, bytes({0x4A, 0x03, 0x08, 0xD2, 0x09}), "GetEvents start_event_id: 1234"},
        {None, Int(5678), bytes({0x4A, 0x03, 0x10, 0xAE, 0x2C}), "GetEvents end_event_id: 5678"},
        {None, None, bytes({0x4A, 0x00}), "GetEvents ALL EVENTS"},
        {"0x4d2", "5678", bytes({0x4A, 0x06, 0x08, 0xD2, 0x09, 0x10, 0xAE, 0x2C}),
         "GetEvents start_event_id: 1234 end_event_id: 5678"},
        {Int(0), None, bytes({0x4A, 0x02, 0x08, 0x00}), "GetEvents ALL EVENTS"},
        {Int(9999999999999), None, bytes({0x4A, 0x08, 0x08, 0xFF, 0xBF, 0xCA, 0xF3, 0x84, 0xA3, 0x02}),
         "GetEvents start_event_id: 9999999999999"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        GetEvents request(r.start, r.end);
        EXPECT_EQ(request.str(), r.text);
        EXPECT_EQ(request.message_to_binary(), r.wire);
    }
    // Hex output is lower-case with a 0x prefix.
    EXPECT_EQ(GetEvents(Int(1234)).message_to_hex(), "0x4a0308d209");
    // The one-line text lists only the ids that are set.
    EXPECT_EQ(GetEvents(None, Int(5678)).message_to_string(), "get_events { end_event_id: 5678 }");
}

// The upper limit 9999999999999 is enforced by the constructor and both setters, and a refused
// value leaves the old id in place.
TEST(GetEventsMessage, IdsAboveTheMaximumAreRefused) {
    EXPECT_EQ(error_text<ValueError>([] { GetEvents(Int(10000000000000)); }), "Maximum event ID is 9999999999999");
    GetEvents request(Int(7), Int(8));
    EXPECT_THROW(request.set_start_event_id("0x9184E72A000"), ValueError);  // 10^13
    EXPECT_TRUE(request.start_event_id() == Int(7));
    // Non-numeric text raises ValueError, while a float raises TypeError.
    EXPECT_THROW(request.set_end_event_id("ten"), ValueError);
    EXPECT_EQ(error_text<TypeError>([&] { request.set_end_event_id(1.5); }),
              "Type should be hex string or integer not <class 'float'>");
    EXPECT_TRUE(request.end_event_id() == Int(8));
    // The class-level _MAXIMUM_EVENT_ID equals the module constant.
    EXPECT_TRUE(request._MAXIMUM_EVENT_ID == MAXIMUM_EVENT_ID);
    // More digits than any integer type holds: above the maximum all the same.
    EXPECT_EQ(error_text<ValueError>([&] { request.set_start_event_id("1" + std::string(40, '0')); }),
              "Maximum event ID is 9999999999999");
    // A huge negative number is reported as out of range with its full text, not as above the
    // maximum.
    EXPECT_EQ(error_text<ValueError>([&] { request.set_end_event_id("-1" + std::string(40, '0')); }),
              "Value out of range: -1" + std::string(40, '0'));
    // Both ids keep their values after all the refusals.
    EXPECT_TRUE(request.start_event_id() == Int(7));
    EXPECT_TRUE(request.end_event_id() == Int(8));
}

// Negative ids pass the setter and the maximum check and fail only when encoded.
TEST(GetEventsMessage, NegativeIdsAreRefusedWhenEncoding) {
    GetEvents request(Int(-1));
    EXPECT_TRUE(request.start_event_id() == Int(-1));
    EXPECT_EQ(error_text<ValueError>([&] { request.message_to_binary(); }), "Value out of range: -1");
    // str() encodes first, so it fails the same way.
    EXPECT_THROW(request.str(), ValueError);
}

// Setting an id to None removes it from the envelope at the next serialisation.
TEST(GetEventsMessage, AnIdSetToNoneIsRemovedFromTheWire) {
    GetEvents request(Int(1234), Int(5678));
    request.message_to_binary();
    request.set_start_event_id(None);
    EXPECT_EQ(request.message_to_binary(), bytes({0x4A, 0x03, 0x10, 0xAE, 0x2C}));
    request.set_end_event_id(None);
    EXPECT_EQ(request.message_to_binary(), bytes({0x4A, 0x00}));
}

// Decoding an envelope with no ids gives 0 for both, which prints as ALL EVENTS.
TEST(GetEventsMessage, ReceivedRequestsDecode) {
    GetEvents all(from_envelope, parse_host(bytes({0x4A, 0x00})));
    all.decode_message();
    EXPECT_TRUE(all.start_event_id() == Int(0));
    EXPECT_TRUE(all.end_event_id() == Int(0));
    EXPECT_EQ(all.str(), "GetEvents ALL EVENTS");

    GetEvents range(from_envelope, parse_host(bytes({0x4A, 0x06, 0x08, 0xD2, 0x09, 0x10, 0xAE, 0x2C})));
    range.decode_message();
    EXPECT_EQ(range.str(), "GetEvents start_event_id: 1234 end_event_id: 5678");

    // A start id above the limit fails and leaves the end id unread.
    GetEvents too_far(from_envelope, parse_host(bytes({0x4A, 0x0A, 0x08, 0x80, 0xC0, 0xCA, 0xF3, 0x84, 0xA3, 0x02, 0x10, 0x01})));
    EXPECT_THROW(too_far.decode_message(), ValueError);
    // The end id is read after the start id, so it stays unset once the start id has thrown.
    EXPECT_FALSE(too_far.end_event_id().has_value());
}

// A login failure has fixed text; an unknown host message keeps its received bytes and prints a
// fixed label; the empty host message has empty one-line text, unlike EmptyGatewayMessage, whose
// one-line text is its marker.
TEST(OtherHostMessages, LoginFailureUnknownAndEmpty) {
    LoginFailure failure;
    EXPECT_EQ(failure.str(), "LoginFailure");
    EXPECT_EQ(failure.message_to_binary(), bytes({0x42, 0x00}));

    const Bytes wire = bytes({0x0A, 0x04, 0x08, 0x01, 0x4A, 0x00});
    UnknownHostMessage unknown(from_envelope, parse_host(wire));
    unknown.decode_message();
    EXPECT_EQ(unknown.message_to_binary(), wire);
    EXPECT_EQ(unknown.str(), "Unknown Host Message");

    EmptyHostMessage empty;
    EXPECT_TRUE(empty.message_to_binary().empty());
    EXPECT_EQ(empty.message_to_hex(), "");
    EXPECT_EQ(empty.str(), "<EMPTY HOST MESSAGE>");
    EXPECT_EQ(empty.message_to_string(), "");
}

// Each class reports the envelope field it fills as type_desc, unknown and empty ones report none,
// and a command subclass reports its own command kind rather than COMMAND.
TEST(TypeDescs, NameTheFieldEachClassFills) {
    EXPECT_EQ(Event().type_desc(), MessageTypeDesc(GatewayResponseTypes::EVENT));
    EXPECT_EQ(CommandResponse().type_desc(), MessageTypeDesc(GatewayResponseTypes::COMMAND_RESPONSE));
    EXPECT_EQ(GatewayLogin().type_desc(), MessageTypeDesc(GatewayResponseTypes::GATEWAY_LOGIN));
    EXPECT_EQ(Command().type_desc(), MessageTypeDesc(HostRequestTypes::COMMAND));
    EXPECT_EQ(LoginFailure().type_desc(), MessageTypeDesc(HostRequestTypes::LOGIN_FAILURE));
    EXPECT_EQ(GetEvents().type_desc(), MessageTypeDesc(HostRequestTypes::GET_EVENTS));
    EXPECT_FALSE(UnknownHostMessage().type_desc().has_value());
    EXPECT_FALSE(EmptyGatewayMessage().type_desc().has_value());
    EXPECT_EQ(StatusCommand().type_desc(), MessageTypeDesc(CommandRequestType::GET_STATUS));
}

}  // namespace
}  // namespace korrivan
