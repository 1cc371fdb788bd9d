// Parameter read and write requests and the package's export list.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <typeinfo>

#include "korrivan/krv3_parameters/krv3_parameters.hpp"
#include "korrivan/protobuf_tools.hpp"
#include "test_helpers.hpp"

namespace korrivan::krv3_parameters {
namespace {

using korrivan::detail::RequestTypeValue;

using korrivan::testing::bytes;

// The diagnostic request body as it sits in the envelope, copied into Bytes for comparison.
Bytes wire_body(const Command& c) {
    const std::string& raw = c.message().command().diagnostic_request().request_body();
    return Bytes(raw.begin(), raw.end());
}

using korrivan::testing::error;
using korrivan::testing::Raised;
using korrivan::testing::raised;

// True when set_network_no accepts an A; used to prove that a table member is refused at compile
// time.
template <class R, class A>
concept takes_network_no = requires(R& r, A a) { r.set_network_no(a); };

// Looks the name up in this package's export list, not the library's top-level one.
bool exported(std::string_view name) {
    return std::find(PACKAGE_EXPORTS.begin(), PACKAGE_EXPORTS.end(), name) != PACKAGE_EXPORTS.end();
}

// ================================================================ reads of one fixed parameter

struct PlainRow {
    // Class name, as the class must report it and as it must appear in the exports.
    std::string_view name;
    // The parameter id from the class's ParameterType, as an integer.
    int id;
    // Builds the class for the gateway with no address, passing a request type and body that the
    // class may ignore.
    std::function<std::unique_ptr<ReadDiagnosticRequest>(const RequestTypeValue&, const Value&)> build;
};

// Makes a row for class R, so the loop can build each class through one uniform signature.
template <class R>
PlainRow plain(std::string_view name) {
    // The id is read from R itself; the loop then checks it against an independent list.
    return {name, to_int(R::ParameterType), [](const RequestTypeValue& type, const Value& body) {
                return std::unique_ptr<ReadDiagnosticRequest>(std::make_unique<R>(gateway, None, type, body));
            }};
}

TEST(ReadRequests, EachPlainClassReadsItsParameter) {
    const PlainRow rows[] = {
        plain<ReadNetworkConnectionPeriod>("ReadNetworkConnectionPeriod"),
        plain<ReadCurrentNetworkID>("ReadCurrentNetworkID"),
        plain<ReadLastNetworkFound>("ReadLastNetworkFound"),
        plain<ReadNetworkIDBlacklist>("ReadNetworkIDBlacklist"),
        plain<ReadGroupMask>("ReadGroupMask"),
        plain<ReadSensorFitted>("ReadSensorFitted"),
        plain<ReadRepRateAndOffst>("ReadRepRateAndOffst"),
        plain<ReadReportFirstAndLast>("ReadReportFirstAndLast"),
        plain<ReadReportingOptions>("ReadReportingOptions"),
        plain<ReadNetworkingReportingTable>("ReadNetworkingReportingTable"),
        plain<ReadNetworkMiscParams>("ReadNetworkMiscParams"),
        plain<ReadOnboardSensorState>("ReadOnboardSensorState"),
        plain<ReadFirmwareVersion>("ReadFirmwareVersion"),
        plain<ReadRadioVersion>("ReadRadioVersion"),
        plain<ReadMACAddress>("ReadMACAddress"),
        plain<ReadJoinKey>("ReadJoinKey"),
        plain<ReadGPRSHostPort>("ReadGPRSHostPort"),
        plain<ReadMaxNumberNodes>("ReadMaxNumberNodes"),
        plain<ReadMangerLicenceKey>("ReadMangerLicenceKey"),
        plain<ReadVistoriumPassword>("ReadVistoriumPassword"),
        plain<ReadGPRSHostName>("ReadGPRSHostName"),
        plain<ReadAPNIdentifier>("ReadAPNIdentifier"),
        plain<ReadAPNUsername>("ReadAPNUsername"),
        plain<ReadAPNPassword>("ReadAPNPassword"),
        plain<ReadConnectionGapTable>("ReadConnectionGapTable"),
        plain<ReadNetworkReporting>("ReadNetworkReporting"),
        plain<ReadNetworkReportingStats>("ReadNetworkReportingStats"),
    };
    // Expected ids, in the same order as the rows; the size check below keeps the two lists
    // aligned.
    const int ids[] = {0x18, 0x19, 0x1A, 0x1B, 0x22, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0xF0, 0x00, 0x01,
                       0x20, 0x21, 0x32, 0x24, 0x25, 0x30, 0x31, 0x33, 0x34, 0x35, 0x38, 0x39, 0x3A};
    ASSERT_EQ(std::size(rows), std::size(ids));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const PlainRow& r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.id, ids[i]);
        // The request type and body arguments are ignored.
        auto request = r.build(Int(0x11), "0102");
        EXPECT_EQ(request->class_name(), r.name);
        EXPECT_EQ(request->request_type(), 16);  // before any encoding
        // Before encoding, the body is the id as two upper-case hex digits, e.g. "22" for
        // ReadGroupMask.
        EXPECT_TRUE(request->request_body == Value(fmt::format("{:02X}", r.id)));
        EXPECT_EQ(request->message_to_binary(),
                  bytes({0x0A, 0x0A, 0x08, 0x01, 0x82, 0x04, 0x05, 0x08, 0x10, 0x42, 0x01, r.id}));
        EXPECT_EQ(request->str(), std::string(r.name) + " target_type=gateway");
        // Every plain read reports a type description whose value is 64.
        EXPECT_EQ(request->type_desc()->value, 64);
        EXPECT_TRUE(exported(r.name));
    }
    // The shared ids come from the common table.
    static_assert(std::is_same_v<decltype(ReadMACAddress::ParameterType), const CommonParametersTypes>);
    static_assert(std::is_same_v<decltype(ReadJoinKey::ParameterType), const CommonParametersTypes>);
    static_assert(std::is_same_v<decltype(ReadGPRSHostPort::ParameterType), const GatewayParameterTypes>);
    static_assert(ReadGroupMask::RequestType == DiagnosticRequestTypes::READ_PARAMETER);
}

// Nothing checks the target type against the parameter, so a unicast read of the APN password
// encodes.
TEST(ReadRequests, NoCheckOfTheTargetAgainstTheParameter) {
    ReadAPNPassword r(unicast, "0011223344556677");
    EXPECT_NO_THROW(r.message_to_binary());
    // A read built with no target type fails only when encoded, with a TypeError naming None.
    ReadGroupMask no_target;
    EXPECT_EQ(raised([&] { no_target.message_to_binary(); }), error<TypeError>("Invalid target_type: None"));
}

TEST(ReadRequests, BuiltDirectlyTheBaseReadsTheBodyGiven) {
    // Built directly, the base read ignores the request type argument and keeps 16.
    ReadDiagnosticRequest blank(gateway, None, Int(0x11), "2 2");
    EXPECT_EQ(blank.request_type(), 16);
    blank.encode_message();
    // The body "2 2" is read as hex with its blank dropped, giving the single byte 0x22.
    EXPECT_EQ(wire_body(blank), bytes({0x22}));
    ReadDiagnosticRequest none(gateway);
    none.encode_message();
    // With no body given, the encoded request has no body field at all, only the type.
    EXPECT_FALSE(none.message().command().diagnostic_request().has_request_body());
    EXPECT_EQ(none.message().command().diagnostic_request().request_type(), 16);
    ReadDiagnosticRequest bad(gateway, None, None, "x1");
    // A body that is not hex is refused at encoding, not at construction.
    EXPECT_EQ(raised([&] { bad.encode_message(); }), error<ValueError>("Invalide"));
}

TEST(ReadRequests, NetworkIdSlots) {
    for (int slot = 0; slot < 8; ++slot) {
        SCOPED_TRACE(slot);
        ReadNetworkID r(gateway, None, Int(slot));
        // The slot number maps to the parameter 0x10 + slot, e.g. slot 3 gives 0x13, NETWORK_ID_3.
        EXPECT_EQ(to_int(*r.network_no()), 0x10 + slot);
        // The body is filled in only when the message is encoded.
        EXPECT_TRUE(r.request_body.is_none());  // set by each encoding
        r.encode_message();
        EXPECT_EQ(wire_body(r), bytes({0x10 + slot}));
    }
    ReadNetworkID r(gateway, None, Int(3));
    EXPECT_EQ(r.network_no(), NodeParameterTypes::NETWORK_ID_3);
    r.encode_message();
    // Changing the slot after an encoding takes effect at the next encoding: slot 6 gives 0x16.
    r.set_network_no(Int(6));
    r.encode_message();
    EXPECT_EQ(wire_body(r), bytes({0x16}));
    // A table member, such as the value read back, is no slot number.
    static_assert(!takes_network_no<ReadNetworkID, NodeParameterTypes>);
    static_assert(takes_network_no<ReadNetworkID, Int>);
}

TEST(ReadRequests, PortParameters) {
    struct Row { int port; int enabled; int config; NodeParameterTypes base; };
    // Each port has a base; channel enable and sensor config are the ids of that port, e.g. port 1
    // gives 0x90 and 0x91.
    const Row rows[] = {{0, 0x60, 0x61, NodeParameterTypes::PORT_1},
                        {1, 0x90, 0x91, NodeParameterTypes::PORT_2},
                        {2, 0xC0, 0xC1, NodeParameterTypes::PORT_3}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.port);
        ReadPortChannelEnabled enabled(gateway, None, Int(r.port));
        ReadPortSensorConfig config(gateway, None, Int(r.port));
        // port_no() reports the base member, not the number passed in.
        EXPECT_EQ(enabled.port_no(), r.base);
        enabled.encode_message();
        config.encode_message();
        EXPECT_EQ(wire_body(enabled), bytes({r.enabled}));
        EXPECT_EQ(wire_body(config), bytes({r.config}));
    }
    ReadPortSensorConfig c1(gateway, None, Int(2));
    c1.encode_message();
    // After encoding, the body is kept as lower-case hex text, here "c1" for port 2's sensor
    // config.
    EXPECT_TRUE(c1.request_body == Value("c1"));
    detail::ReadPortChannelInfo base(gateway, None, Int(0));
    // The shared base picks no parameter of its own, so encoding it throws a TypeError.
    EXPECT_THROW(base.encode_message(), TypeError);
    EXPECT_FALSE(exported("_ReadPortChannelInfo") || exported("ReadPortChannelInfo"));
}

TEST(ReadRequests, ReceivedRequestsDecodeTheBodyBytes) {
    // A ReadNetworkID for slot 5 carries the body byte 0x15; its envelope is then received as if
    // from the wire.
    ReadNetworkID built(gateway, None, Int(5));
    built.encode_message();
    auto received = from_message<ReadNetworkID>(std::make_shared<RawProtoBuffHostMessage>(built.message()));
    received->decode_message();
    // Decoding does not recover the slot: network_no stays unset while the raw body bytes are
    // kept.
    EXPECT_FALSE(received->network_no().has_value());
    EXPECT_TRUE(received->request_body == Value(bytes({0x15})));
    EXPECT_EQ(received->request_type(), 16);
    auto group = from_message<ReadGroupMask>(std::make_shared<RawProtoBuffHostMessage>(built.message()));
    // A received ReadGroupMask starts with its own id as body and takes the envelope's body only
    // when decoded, even when that body names another parameter.
    EXPECT_TRUE(group->request_body == Value("22"));  // the class's id until decoded
    group->decode_message();
    EXPECT_TRUE(group->request_body == Value(bytes({0x15})));
}

// ================================================================ writes

TEST(WriteRequests, ErrorTypesAndTexts) {
    // Each row is a constructor or call, with the error type and text it must raise.
    struct Row { const char* what; std::function<void()> action; Raised expected; };
    const Row rows[] = {
        {"port 0", [] { WriteGPRSHostPort(gateway, None, Int(0)); },
         error<KvxException>("param_val needs to an integer between 1-65535")},
        {"port 65536", [] { WriteGPRSHostPort(gateway, None, Int(65536)); },
         error<KvxException>("param_val needs to an integer between 1-65535")},
        {"port as text", [] { WriteGPRSHostPort(gateway, None, "8080"); },
         error<KvxException>("param_val needs to an integer between 1-65535")},
        {"port as a real", [] { WriteGPRSHostPort(gateway, None, 80.0); },
         error<KvxException>("param_val needs to an integer between 1-65535")},
        {"port unset", [] { WriteGPRSHostPort(gateway).encode_message(); },
         error<ParameterException>("Parameter value not set")},
        {"slot 8", [] { WriteNetworkID(unicast, Int(5), Int(8), Int(1)); },
         error<KvxException>("Network number needs to be between 0 and 7")},
        {"slot -1", [] { WriteNetworkID(unicast, Int(5), Int(-1), Int(1)); },
         error<KvxException>("Network number needs to be between 0 and 7")},
        {"slot as text", [] { WriteNetworkID(unicast, Int(5), "3", Int(1)); },
         error<KvxException>("Network number needs to be between 0 and 7")},
        {"gateway slot 1", [] { WriteNetworkID(gateway, None, Int(1), "zz"); },
         error<KvxException>("Cannot set gateway Network ID's greater than 0")},
        {"key -1", [] { WriteNetworkID(unicast, Int(5), Int(0), Int(-1)); },
         error<KvxException>("Network Key needs to be between 0x0 and 0xFFFF")},
        {"key 0x10000", [] { WriteNetworkID(unicast, Int(5), Int(0), "0x10000"); },
         error<KvxException>("Network Key needs to be between 0x0 and 0xFFFF")},
        {"key 1.5", [] { WriteNetworkID(unicast, Int(5), Int(0), 1.5); },
         error<KvxException>("Network key need to be either a hex string or number")},
        {"key none", [] { WriteNetworkID(unicast, Int(5), Int(0), None); },
         error<KvxException>("Network key need to be either a hex string or number")},
        {"key that is no hexadecimal number", [] { WriteNetworkID(unicast, Int(5), Int(0), "5ecret"); },
         error<ValueError>("Network key is not a hexadecimal number")},
        {"period as a real", [] { WriteNetworkConnectionPeriod(gateway, None, 2.5, Int(1), Int(1)); },
         error<TypeError>("Should be of type: hex string or number not <class 'float'>")},
        {"period none", [] { WriteNetworkConnectionPeriod(gateway, None, Int(1), None, Int(1)); },
         error<TypeError>("Should be of type: hex string or number not <class 'NoneType'>")},
        {"period text", [] { WriteNetworkConnectionPeriod(gateway, None, Int(1), Int(1), "1g"); },
         error<ValueError>("invalid literal for int() with base 16: '1g'")},
        {"period beyond 16 bits", [] { WriteNetworkConnectionPeriod(gateway, None, Int(0x10000), Int(1), Int(1)); },
         error<ValueError>("search_period needs to be between 0x0 and 0xFFFF")},
        {"negative period", [] { WriteNetworkConnectionPeriod(gateway, None, Int(1), Int(1), Int(-1)); },
         error<ValueError>("blacklist_period needs to be between 0x0 and 0xFFFF")},
        {"join key of 33 characters", [] { WriteJoinKey(gateway, None, std::string(33, 'z')); },
         error<KvxException>("Invalid Join Key size")},
        {"empty join key", [] { WriteJoinKey(gateway, None, ""); }, error<KvxException>("Invalid Join Key format")},
        {"join key with a blank", [] { WriteJoinKey(gateway, None, "00 11"); },
         error<KvxException>("Invalid Join Key format")},
        {"join key with a colon", [] { WriteJoinKey(gateway, None, "00:11"); },
         error<KvxException>("Invalid Join Key format")},
        {"join key with a G", [] { WriteJoinKey(gateway, None, "001G"); }, error<KvxException>("Invalid Join Key format")},
        {"join key unset, printing", [] { WriteJoinKey(gateway).str(); }, error<ParameterException>("Parameter value not set")},
        {"MAC to broadcast", [] { WriteMACAddress(broadcast, None, "1122334455667788"); },
         error<ValueError>("Write MAC address target type can only be gateway or unicast")},
        {"MAC to groups, before the address is checked", [] { WriteMACAddress(groups, Int(1), 1.5); },
         error<ValueError>("Write MAC address target type can only be gateway or unicast")},
        {"MAC without a target type", [] { WriteMACAddress(); },
         error<ValueError>("Write MAC address target type can only be gateway or unicast")},
        {"MAC 2^64", [] { WriteMACAddress(gateway, None, Int(1) << 64); }, error<KvxException>("MAC address is invalid")},
        {"MAC as a Boolean", [] { WriteMACAddress(gateway, None, true); }, error<KvxException>("MAC address is invalid")},
        {"MAC text too long", [] { WriteMACAddress(gateway, None, "112233445566778899"); },
         error<KorrivanNodeIdException>("Invalid MAC address length")},
        {"MAC unset", [] { WriteMACAddress(gateway).message_to_binary(); },
         error<ParameterException>("MAC address parameter has not been set")},
        {"slot as text, reading", [] { ReadNetworkID(gateway, None, "3"); },
         error<TypeError>("Network number need to be a number")},
        {"slot 3.0, reading", [] { ReadNetworkID(gateway, None, 3.0); }, error<TypeError>("Network number need to be a number")},
        {"slot true, reading", [] { ReadNetworkID(gateway, None, true); }, error<TypeError>("Network number need to be a number")},
        {"slot 8, reading", [] { ReadNetworkID(gateway, None, Int(8)); },
         error<ValueError>("Network number needs to be between 0 and 7")},
        {"slot -1, reading", [] { ReadNetworkID(gateway, None, Int(-1)); },
         error<ValueError>("Network number needs to be between 0 and 7")},
        {"port 3, reading", [] { ReadPortChannelEnabled(gateway, None, Int(3)); },
         error<ValueError>("Port number needs to be between 0 and 2")},
        {"port -1, reading", [] { ReadPortSensorConfig(gateway, None, Int(-1)); },
         error<ValueError>("Port number needs to be between 0 and 2")},
        {"port 1.5, reading", [] { ReadPortSensorConfig(gateway, None, 1.5); },
         error<TypeError>("Network number needs to be an integer")},
        {"port as text, reading", [] { ReadPortSensorConfig(gateway, None, "1"); },
         error<TypeError>("Network number needs to be an integer")},
        {"read without a target type", [] { ReadNetworkID(std::nullopt, None, Int(1)).message_to_binary(); },
         error<TypeError>("Invalid target_type: None")},
    };
    // raised() runs the action and the result is compared against the expected type and text as
    // one value.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(raised(r.action), r.expected);
    }
}

TEST(WriteRequests, GprsHostPortBodies) {
    struct Row { Int port; Bytes body; };
    // Each body starts with the id 0x32 and ends with a zero byte; the digits between change with
    // the port number.
    const Row rows[] = {{80, bytes({0x32, 0x30, 0x30, 0x30, 0x38, 0x30, 0x00})},
                        {12003, bytes({0x32, 0x31, 0x32, 0x30, 0x30, 0x33, 0x00})},
                        {65535, bytes({0x32, 0x36, 0x35, 0x35, 0x33, 0x35, 0x00})}};
    for (const auto& r : rows) {
        WriteGPRSHostPort w(gateway, None, r.port);
        // Until encoded, the body is the parameter id as text.
        EXPECT_TRUE(w.request_body == Value("32"));  // the id until encoded
        w.encode_message();
        EXPECT_EQ(wire_body(w), r.body);
    }
    WriteGPRSHostPort later(gateway);
    later.set_port_number(Int(8080));
    // Passing None leaves the earlier port unchanged.
    later.set_port_number(None);
    EXPECT_EQ(later.port_number(), 8080);
    // A port out of range is refused and the previous value stays.
    EXPECT_THROW(later.set_port_number(Int(0)), KvxException);
    EXPECT_EQ(later.port_number(), 8080);
    later.encode_message();
    EXPECT_EQ(wire_body(later), bytes({0x32, 0x30, 0x38, 0x30, 0x38, 0x30, 0x00}));
}

TEST(WriteRequests, NetworkIdSlotsAndKeys) {
    WriteNetworkID first(gateway, None, Int(0), "0x12");
    EXPECT_TRUE(first.request_body.is_none());
    EXPECT_EQ(first.network_no(), NodeParameterTypes::NETWORK_ID_0);
    first.encode_message();
    // The body is the slot's id followed by the key as two bytes, high byte first: "0x12" gives
    // 0x10, 0x00, 0x12.
    EXPECT_EQ(wire_body(first), bytes({0x10, 0x00, 0x12}));
    WriteNetworkID last(unicast, Int(5), Int(7), Int(0xABCD));
    // Slot 7 gives id 23, which is 0x17, the first body byte below.
    EXPECT_EQ(to_int(*last.network_no()), 23);
    last.encode_message();
    EXPECT_EQ(wire_body(last), bytes({0x17, 0xAB, 0xCD}));
    static_assert(!takes_network_no<WriteNetworkID, NodeParameterTypes>);
    // A refused key leaves the earlier key in place.
    EXPECT_EQ(raised([&] { last.set_network_key(Int(0x10000)); }),
              error<KvxException>("Network Key needs to be between 0x0 and 0xFFFF"));
    EXPECT_EQ(last.network_key(), 0xABCD);
}

TEST(WriteRequests, ConnectionPeriods) {
    WriteNetworkConnectionPeriod numbers(gateway, None, Int(60), Int(120), Int(300));
    // Text periods are read as hex with or without 0x: "3C" is 60, "0x78" is 120 and "12c" is 300.
    WriteNetworkConnectionPeriod texts(gateway, None, "3C", "0x78", "12c");
    EXPECT_EQ(texts.search_period(), 60);
    EXPECT_EQ(numbers.message_to_binary(), texts.message_to_binary());
    // The id 0x18 is followed by the search, join and blacklist periods, each as two bytes with
    // the high byte first.
    EXPECT_EQ(wire_body(numbers), bytes({0x18, 0x00, 0x3C, 0x00, 0x78, 0x01, 0x2C}));
    WriteNetworkConnectionPeriod sixty(gateway, None, "60", Int(0), Int(0xFFFF));
    // "60" as text is hex, so the period is 96, not 60.
    EXPECT_EQ(sixty.search_period(), 96);
    sixty.encode_message();
    EXPECT_EQ(wire_body(sixty), bytes({0x18, 0x00, 0x60, 0x00, 0x00, 0xFF, 0xFF}));
    // An out-of-range join period is refused and the earlier 0 stays.
    EXPECT_THROW(sixty.set_join_period(Int(0x10000)), ValueError);
    EXPECT_EQ(sixty.join_period(), 0);
}

TEST(WriteRequests, JoinKeys) {
    const std::string key = "00112233445566778899aAbBcCdDeEfF";
    WriteJoinKey full(gateway, None, key);
    // The key is stored as given, mixed case included.
    EXPECT_EQ(full.join_key(), key);  // kept in its own case
    full.encode_message();
    // Encoded, the key becomes the id 0x21 followed by the 16 bytes its 32 hex digits spell.
    EXPECT_EQ(wire_body(full), bytes({0x21, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB,
                                      0xCC, 0xDD, 0xEE, 0xFF}));
    // A key of an odd digit count would lose its last digit: refused, the key not quoted.
    for (const std::string& odd : {key.substr(0, 31), std::string("5"), std::string("abc")}) {
        SCOPED_TRACE(odd.size());
        EXPECT_EQ(raised([&] { WriteJoinKey(gateway, None, odd); }),
                  error<ValueError>("Join key needs an even number of hexadecimal digits"));
    }
    // Passing None keeps the key set earlier.
    full.set_join_key(None);
    EXPECT_EQ(full.join_key(), key);
    // 33 characters are refused for their size even when they are not all digits;
    // multi-byte characters count once.
    EXPECT_EQ(raised([] { WriteJoinKey(gateway, None, std::string(32, 'z')); }),
              error<KvxException>("Invalid Join Key format"));
    std::string accented;
    // Twenty two-byte characters make 40 bytes but only 20 characters, so the size check passes
    // and the format check refuses them.
    for (int i = 0; i < 20; ++i) accented += "\xC3\xA9";
    EXPECT_EQ(raised([&] { WriteJoinKey(gateway, None, accented); }), error<KvxException>("Invalid Join Key format"));
}

TEST(WriteRequests, MacAddresses) {
    // Colon-separated text, plain text and an integer must all give the same stored address and
    // body.
    for (const Value& mac : {Value("11:22:33:44:55:66:77:88"), Value("1122334455667788"), Value(Int(0x1122334455667788))}) {
        SCOPED_TRACE(py_str(mac));
        WriteMACAddress w(unicast, Int(5), mac);
        // The address is stored as 16 hex digits without separators.
        EXPECT_EQ(w.mac_address(), "1122334455667788");
        w.encode_message();
        EXPECT_EQ(wire_body(w), bytes({0x20, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    }
    WriteMACAddress lower(gateway, None, "aa:bb:cc:dd:ee:ff:00:11");
    // Lower-case hex text is stored in upper case.
    EXPECT_EQ(lower.mac_address(), "AABBCCDDEEFF0011");
    WriteMACAddress minus_one(gateway, None, Int(-1));
    minus_one.encode_message();
    // -1 is encoded as its 64-bit two's complement form, eight 0xFF bytes after the id 0x20.
    EXPECT_EQ(wire_body(minus_one), bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    WriteMACAddress unset(gateway);
    // With no address given, the address is unset; the error table shows encoding then refuses it.
    EXPECT_FALSE(unset.mac_address().has_value());
}

TEST(WriteRequests, BuiltDirectlyTheBaseSendsTheBodyGiven) {
    // Built directly, the write base ignores the request type argument 0x10 and sends the body
    // text as given.
    WriteDiagnosticRequest w(unicast, Int(5), Int(0x10), "21 00 11");
    // Write requests keep request type 17, one above the reads' 16.
    EXPECT_EQ(w.request_type(), 17);
    w.encode_message();
    EXPECT_EQ(w.message().command().diagnostic_request().request_type(), 17);
    EXPECT_EQ(wire_body(w), bytes({0x21, 0x00, 0x11}));
    // The text form names the target type and, for unicast, the address as 16 hex digits.
    EXPECT_EQ(w.str(), "WriteDiagnosticRequest target_type=unicast target_addr=0000000000000005");
}

// The network key and the join key are secrets: no text form, one-line dump or error shows them.
TEST(WriteRequests, KeysNeverShowInText) {
    const std::string join_key = "DEADBEEFCAFE4242DEADBEEFCAFE4242";
    WriteJoinKey join(gateway, None, join_key);
    WriteNetworkID network(gateway, None, Int(0), "BEEF");
    for (Command* c : {static_cast<Command*>(&join), static_cast<Command*>(&network)}) {
        SCOPED_TRACE(c->class_name());
        const std::string text = c->str();
        const std::string line = c->message_to_string();
        // Both the text form and the one-line dump are searched for the keys, as text and as
        // escaped bytes.
        for (const std::string& t : {text, line}) {
            EXPECT_EQ(t.find("DEAD"), std::string::npos) << t;
            EXPECT_EQ(t.find("\\336\\255"), std::string::npos) << t;  // the bytes DE AD, escaped
            EXPECT_EQ(t.find("\\276\\357"), std::string::npos) << t;  // the bytes BE EF, escaped
            EXPECT_EQ(t.find("BEEF"), std::string::npos) << t;
        }
        // In the one-line dump the body is masked as "***" while the request type stays readable.
        EXPECT_NE(line.find("request_body: \"***\""), std::string::npos) << line;
        EXPECT_NE(line.find("request_type: WRITE_PARAMETER"), std::string::npos) << line;
    }
    // Other requests keep their body in the one-line form.
    EXPECT_NE(WriteGPRSHostPort(gateway, None, Int(80)).message_to_string().find("request_body: \"200080\\000\""),
              std::string::npos);
    // The text of a refused network key must not quote the key.
    const std::string bad_key = raised([] { WriteNetworkID(gateway, None, Int(0), "5ecret!"); }).text;
    EXPECT_EQ(bad_key.find("5ecret"), std::string::npos);
}

// ================================================================ package

TEST(ParameterPackage, ExportList) {
    // 39 exports, none repeated; the request bases and the port-info base stay out of the list.
    EXPECT_EQ(PACKAGE_EXPORTS.size(), 39u);
    EXPECT_EQ(std::set<std::string_view>(PACKAGE_EXPORTS.begin(), PACKAGE_EXPORTS.end()).size(), 39u);
    for (std::string_view base : {"ReadDiagnosticRequest", "WriteDiagnosticRequest", "_ReadPortChannelInfo",
                                  "ReadPortChannelInfo"})
        EXPECT_FALSE(exported(base)) << base;
    EXPECT_EQ(PACKAGE_EXPORTS[0], "CommonParametersTypes");
    EXPECT_EQ(PACKAGE_EXPORTS[4], "WriteGPRSHostPort");
    EXPECT_EQ(PACKAGE_EXPORTS[7], "ReadNetworkID");
    EXPECT_EQ(PACKAGE_EXPORTS[38], "WriteJoinKey");
    // Every exported request is a class of that name.
    std::vector<std::unique_ptr<Command>> requests;
    // One instance of each request that needs arguments or default construction, so each can
    // report its own class name.
    requests.push_back(std::make_unique<WriteGPRSHostPort>(gateway));
    requests.push_back(std::make_unique<WriteNetworkID>(gateway, None, Int(0), Int(0)));
    requests.push_back(std::make_unique<WriteNetworkConnectionPeriod>(gateway, None, Int(0), Int(0), Int(0)));
    requests.push_back(std::make_unique<ReadNetworkID>(gateway, None, Int(0)));
    requests.push_back(std::make_unique<ReadPortChannelEnabled>(gateway, None, Int(0)));
    requests.push_back(std::make_unique<ReadPortSensorConfig>(gateway, None, Int(0)));
    requests.push_back(std::make_unique<WriteMACAddress>(gateway));
    requests.push_back(std::make_unique<WriteJoinKey>(gateway));
    for (const auto& r : requests) EXPECT_TRUE(exported(r->class_name())) << r->class_name();
    // The four parameter tables are exported under the names enum_type_name gives them.
    for (std::string_view table : {enum_type_name<CommonParametersTypes>(), enum_type_name<GatewayParameterTypes>(),
                                   enum_type_name<NodeParameterTypes>(), enum_type_name<NodePortParmeterTypes>()})
        EXPECT_TRUE(exported(table)) << table;
}

}  // namespace
}  // namespace korrivan::krv3_parameters
