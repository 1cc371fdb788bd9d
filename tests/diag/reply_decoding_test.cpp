/*
 * Feeds one exchange record at a time to processNFCResponse and checks that it gives exactly one
 * DIAGNOSTICS message with the expected body. The table follows the order of precedence of the
 * decoding: a link error first, then an empty reply, replies too short to hold the next byte, a
 * login error byte, the error flag, a routine reply, and any other reply last. The session gets a
 * ScriptedLink from its factory, but these tests drive the decoding straight through
 * processNFCResponse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag_test_support.hpp"

namespace nfc {
namespace {

using diag_test::MessageLog;
using E = NFCCommsError;

struct ReplyCase {
    std::string label;
    ExchangeRecord exchange;
    MsgBody expected;
};

// A record with no link error, holding only the reply bytes.
ExchangeRecord reply(Bytes bytes) { return {std::nullopt, std::move(bytes)}; }

// Appends an eight-byte MAC, so the mac_read case can check that the whole tail after byte 2 is
// kept as the payload.
Bytes with_mac(Bytes head) {
    for (uint8_t b : {0x01, 0x02, 0x03, 0x04, 0xA8, 0x05, 0x06, 0x07}) head.push_back(b);
    return head;
}

const std::vector<ReplyCase>& reply_cases() {
    // Worked example: 0xD1 has the reply flag 0x80 and the error flag 0x40 set, and clearing both
    // leaves 0x11, that is 17; byte 1 is a zero login error and byte 2, 0x09, becomes the payload.
    // The routine byte works alike: 0xA1 gives routine 33 with no routine error, 0xE1 gives 33
    // with the error, and 0x60 gives 32 with the error.
    static const std::vector<ReplyCase> cases = {
        // 1. link error, whatever else the record holds
        {"link_error", {E::error_timeout, std::nullopt}, ComsErrorBody{E::error_timeout}},
        {"link_error_wins_over_bytes", {E::error_not_connected, Bytes{0x90, 0x00}}, ComsErrorBody{E::error_not_connected}},
        // 2. empty reply: coms_error none, distinct from any code
        {"empty_reply", reply({}), ComsErrorBody{std::nullopt}},
        {"no_reply_no_error", {std::nullopt, std::nullopt}, ComsErrorBody{std::nullopt}},
        // too short for the login error byte
        {"one_byte", reply({0x90}), ComsErrorBody{E::error_reponse}},
        // 3. login error: byte 0 as received, flags included, ahead of the error flag
        {"not_logged", reply({0x93, 0x01}), LoginErrorBody{147, 1}},
        {"login_error_beats_error_flag", reply({0xD1, 0x02, 0x09}), LoginErrorBody{0xD1, 2}},
        {"login_error_short_routine", reply({0x13, 0x01}), LoginErrorBody{0x13, 1}},
        // 4. error flag: plain command id, payload from byte 2
        {"write_failed_invalid_parameter", reply({0xD1, 0x00, 0x00}), DiagErrorBody{17, {0x00}}},
        {"write_failed_busy", reply({0xD1, 0x00, 0x09}), DiagErrorBody{17, {0x09}}},
        {"routine_command_failed_not_routine", reply({0xD3, 0x00, 0x09}), DiagErrorBody{19, {0x09}}},
        {"read_failed_both_flags", reply({0xD0, 0x00, 0x02}), DiagErrorBody{16, {0x02}}},
        {"error_flag_without_reply_flag", reply({0x50, 0x00, 0x02}), DiagErrorBody{16, {0x02}}},
        {"error_reply_two_bytes", reply({0xD0, 0x00}), DiagErrorBody{16, {}}},
        {"failed_routine_command_two_bytes", reply({0xD3, 0x00}), DiagErrorBody{19, {}}},
        // 5. routine replies
        {"login_nonce_step", reply({0x93, 0x00, 0x82, 0x01}), RoutineReplyBody{19, {2, false, {0x01}}}},
        {"login_refused", reply({0x93, 0x00, 0x82, 0x02, 0x00}), RoutineReplyBody{19, {2, false, {0x02, 0x00}}}},
        {"login_accepted", reply({0x93, 0x00, 0x82, 0x02, 0x01}), RoutineReplyBody{19, {2, false, {0x02, 0x01}}}},
        {"samples_crc_error", reply({0x93, 0x00, 0xE1, 0x03}), RoutineReplyBody{19, {33, true, {0x03}}}},
        {"samples_message", reply({0x93, 0x00, 0xA1, 0x65, 0x88}), RoutineReplyBody{19, {33, false, {0x65, 0x88}}}},
        {"routine_error_flag_only", reply({0x93, 0x00, 0x60, 0x02}), RoutineReplyBody{19, {32, true, {0x02}}}},
        {"routine_without_reply_flag", reply({0x13, 0x00, 0x02}), RoutineReplyBody{19, {2, false, {}}}},
        // too short for the routine byte
        {"routine_two_bytes", reply({0x93, 0x00}), ComsErrorBody{E::error_reponse}},
        {"routine_two_bytes_no_flag", reply({0x13, 0x00}), ComsErrorBody{E::error_reponse}},
        // 6. any other reply
        {"mac_read", reply(with_mac({0x90, 0x00, 0x20})), CommandReplyBody{16, with_mac({0x20})}},
        {"reply_without_reply_flag", reply({0x10, 0x00, 0x05}), CommandReplyBody{16, {0x05}}},
        {"network_reset_two_bytes", reply({0x81, 0x00}), CommandReplyBody{1, {}}},
    };
    // The table is static, so the reference stays valid after this returns and ValuesIn can use it
    // during registration.
    return cases;
}

class ReplyDecoding : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyDecoding, GivesOneDiagnosticsMessageOfItsCase) {
    MessageLog log;
    NFC_Diagnostics_Interface session([&](InterfaceMsgType t, const MsgBody& b) { log.add(t, b); },
                                      [](NodeStatusCallback) { return std::make_unique<diag_test::ScriptedLink>(); });
    session.processNFCResponse(GetParam().exchange);
    const auto entries = log.entries();
    // Asserts the count first, so entries[0] below is never read past the end.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, InterfaceMsgType::DIAGNOSTICS);
    EXPECT_EQ(entries[0].body, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyDecoding, ::testing::ValuesIn(reply_cases()),
                         [](const auto& info) { return info.param.label; });

// msg_cmd gives a command only for bodies that carry one, and nullopt for link and card status
// bodies.
TEST(ReplyDecodingBodies, CmdIsReadOnlyWhereTheBodyHasOne) {
    EXPECT_EQ(msg_cmd(LoginErrorBody{147, 1}), 147);
    EXPECT_EQ(msg_cmd(RoutineReplyBody{19, {}}), 19);
    EXPECT_EQ(msg_cmd(ComsErrorBody{std::nullopt}), std::nullopt);
    EXPECT_EQ(msg_cmd(CardStatusBody{true}), std::nullopt);
}

}  // namespace
}  // namespace nfc
