/*
 * Tests two protobuf helpers. serialize_checked turns a message into bytes, or throws EncodeError
 * naming every unset required field. one_line_text prints a message as single-line text form with
 * enum names, drops unknown fields and masks secret fields as "***". Messages are built through
 * the generated mutable_ accessors, and touching a nested field also makes its parent submessage
 * present.
 */
#include <gtest/gtest.h>

#include "korrivan/protobuf_tools.hpp"
#include "korrivan/uplink1_3.hpp"

namespace korrivan {
namespace {

TEST(SerializeChecked, WritesInitialisedMessages) {
    RawProtoBuffHostMessage host;
    host.mutable_command()->set_target_type(korrivan::pb::Command_TargetType_GATEWAY);
    host.mutable_command()->mutable_set_time()->set_time(1000);
    EXPECT_EQ(serialize_checked(host), (Bytes{0x0A, 0x07, 0x08, 0x01, 0x42, 0x03, 0x08, 0xE8, 0x07}));
    // A message with nothing set serializes to zero bytes rather than throwing.
    EXPECT_TRUE(serialize_checked(RawProtoBuffHostMessage{}).empty());
}

TEST(SerializeChecked, NamesEveryMissingRequiredField) {
    RawProtoBuffGatewayMessage gw;
    gw.mutable_event()->set_event_id(1);
    // Calling mutable_gateway_login alone makes the submessage present with no fields, so its
    // required fields count as missing.
    gw.mutable_gateway_login();
    try {
        serialize_checked(gw);
        FAIL();
    } catch (const EncodeError& e) {
        // Each missing field is named by its dotted path from the top message, and the paths are
        // joined by commas with no spaces.
        EXPECT_STREQ(e.what(),
                     "Message GatewayMessage is missing required fields: "
                     "event.time,event.node_id,gateway_login.node_id,gateway_login.password");
    }
}

TEST(OneLineText, PrintsOnOneLineWithEnumNamesAndNoTrailingBlank) {
    RawProtoBuffHostMessage host;
    host.mutable_command()->set_target_type(korrivan::pb::Command_TargetType_GATEWAY);
    host.mutable_command()->mutable_set_time()->set_time(138717003000);
    EXPECT_EQ(one_line_text(host), "command { target_type: GATEWAY set_time { time: 138717003000 } }");
    // An empty message prints as an empty string, with no stray space.
    EXPECT_EQ(one_line_text(RawProtoBuffHostMessage{}), "");
    RawProtoBuffGatewayMessage gw;
    gw.mutable_command_response();  // required code unset: printing does not check
    EXPECT_EQ(one_line_text(gw), "command_response { }");
}

TEST(OneLineText, HidesUnknownFields) {
    RawProtoBuffHostMessage host;
    // get_events {} then an unknown varint field 15 = 1
    const std::string wire("\x4A\x00\x78\x01", 4);
    ASSERT_TRUE(host.ParseFromString(wire));
    // The unknown field parses without error but is left out of the text.
    EXPECT_EQ(one_line_text(host), "get_events { }");
}

TEST(OneLineText, NeverShowsSecretsInClear) {
    RawProtoBuffGatewayMessage gw;
    gw.mutable_gateway_login()->set_node_id(5);
    gw.mutable_gateway_login()->set_password("hunter2");
    const std::string login = one_line_text(gw);
    EXPECT_EQ(login.find("hunter2"), std::string::npos);
    EXPECT_EQ(login, "gateway_login { node_id: 5 password: \"***\" }");

    RawProtoBuffHostMessage host;
    auto* config = host.mutable_command()->mutable_set_network_configuration();
    host.mutable_command()->set_target_type(korrivan::pb::Command_TargetType_BROADCAST);
    // The key begins with non-printable bytes, so the check shows that masking replaces the whole
    // value, not just its readable part.
    config->set_customer_key(std::string("\x01\x02secretkey", 11));
    config->set_network_id(7);
    const std::string text = one_line_text(host);
    EXPECT_EQ(text.find("secretkey"), std::string::npos);
    EXPECT_NE(text.find("customer_key: \"***\""), std::string::npos);
    EXPECT_NE(text.find("network_id: 7"), std::string::npos);
}

}  // namespace
}  // namespace korrivan
