// The tag model without sockets: each reader's dialect as the drivers send it,
// the mailbox handshake, and the fault knobs.

#include <gtest/gtest.h>

#include <stdexcept>

#include "sim/tag_model.hpp"

namespace sim {
namespace {

// Takes head by value, so the caller's vector is left alone. The tests use it to glue an APDU
// header onto its payload, such as a write header onto the 64 frame bytes.
Bytes concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The status words are the last two bytes of a reply. A reply shorter than two bytes gives an
// empty vector, which never equals kOk, so such replies fail every status check.
Bytes sw_of(const Bytes& reply) { return reply.size() >= 2 ? Bytes(reply.end() - 2, reply.end()) : Bytes{}; }
const Bytes kOk{0x90, 0x00};

// A request frame as the drivers build it: request, 0xFF fill, length in byte 63.
Bytes frame_of(const Bytes& request) {
    Bytes frame = request;
    frame.resize(64, 0xFF);
    // Byte 63 gets the request size, e.g. 3 for {0x10, 0x00, 0x20}. A request starting with 0x33
    // keeps its 0xFF fill there instead, and the TransferChunkKeepsAll64 case expects the
    // responder to get all 64 bytes of it.
    if (request.empty() || request[0] != 0x33) frame[63] = static_cast<uint8_t>(request.size());
    return frame;
}

struct DialectCase {
    Dialect dialect;
    std::vector<Bytes> opening;  // sent before the first SRAM transfer
    // The header's Lc counts the 64 frame bytes too, so the frame must follow directly.
    Bytes write_header;          // followed by the 64 frame bytes
    Bytes read_apdu;
    size_t read_reply_header;    // bytes in front of the SRAM in the read reply
    std::vector<Bytes> closing;
};

// Sits at offsets 5 to 11 of every ACR1251 exchange APDU, between the FF C2 00 01 Lc header and
// the 0x95 object. The timer check test corrupts it at APDU offset 8.
const Bytes kTimer{0x5F, 0x46, 0x04, 0x00, 0x80, 0x00, 0x00};

// Lc values worked out: acr122 write 0x45 = 2 (D4 42) + 3 (A6 F0 FF) + 64. Identiv write 0x43 = 3
// + 64. ACR1251 write 0x4C = 7 (timer) + 2 (95 43) + 3 + 64, and its inner 0x43 is again 3 + 64.
// Each reader has a different reply header before the SRAM bytes: acr122 has 3 (D5 43 00), identiv
// has none, and ACR1251 has 14.
std::vector<DialectCase> dialect_cases() {
    return {
        {Dialect::acr122, {}, {0xFF, 0x00, 0x00, 0x00, 0x45, 0xD4, 0x42, 0xA6, 0xF0, 0xFF},
         {0xFF, 0x00, 0x00, 0x00, 0x05, 0xD4, 0x42, 0x3A, 0xF0, 0xFF}, 3, {}},
        {Dialect::identiv, {}, {0xFF, 0xFE, 0x00, 0x00, 0x43, 0xA6, 0xF0, 0xFF},
         {0xFF, 0xFE, 0x00, 0x00, 0x03, 0x3A, 0xF0, 0xFF}, 0, {}},
        {Dialect::acr1251,
         {{0xFF, 0xC2, 0x00, 0x00, 0x04, 0x81, 0x00, 0x84, 0x00}, {0xFF, 0xC2, 0x00, 0x02, 0x04, 0x8F, 0x02, 0x00, 0x03}},
         concat(concat({0xFF, 0xC2, 0x00, 0x01, 0x4C}, kTimer), {0x95, 0x43, 0xA6, 0xF0, 0xFF}),
         concat(concat({0xFF, 0xC2, 0x00, 0x01, 0x0C}, kTimer), {0x95, 0x03, 0x3A, 0xF0, 0xFF}), 14,
         {{0xFF, 0xC2, 0x00, 0x00, 0x02, 0x82, 0x00}}},
    };
}

// Block reads of the two session registers with Le 4. NC_REG is byte 0 of the first reply and
// NS_REG is byte 2 of the second.
const Bytes kReadNc{0xFF, 0xB0, 0x00, 0xEC, 0x04};
const Bytes kReadNs{0xFF, 0xB0, 0x00, 0xED, 0x04};

// A dropped card shows up as an empty optional, so this turns it into an exception. A test that
// doesn't expect a drop then fails instead of reading an empty reply.
Bytes apdu_ok(TagModel& tag, const Bytes& apdu) {
    auto reply = tag.handle_apdu(apdu);
    if (!reply) throw std::runtime_error("card dropped");
    return *reply;
}

// at() throws when the reply is only a failure status with no register data.
uint8_t nc_reg(TagModel& tag) { return apdu_ok(tag, kReadNc).at(0); }
uint8_t ns_reg(TagModel& tag) { return apdu_ok(tag, kReadNs).at(2); }

// One mailbox exchange the way the drivers run it; answers the SRAM read back.
Bytes exchange(TagModel& tag, const DialectCase& c, const Bytes& request) {
    // With the default settings, pass-through is reported at the first NC_REG read.
    EXPECT_TRUE(nc_reg(tag) & kPthruOnOff);
    for (const auto& apdu : c.opening) EXPECT_EQ(sw_of(apdu_ok(tag, apdu)), kOk);
    EXPECT_EQ(sw_of(apdu_ok(tag, concat(c.write_header, frame_of(request)))), kOk);
    // A single poll is enough because, by default, the reply is flagged ready at the first NS_REG
    // poll.
    EXPECT_TRUE(ns_reg(tag) & kSramRfReady);
    const Bytes reply = apdu_ok(tag, c.read_apdu);
    EXPECT_EQ(sw_of(reply), kOk);
    for (const auto& apdu : c.closing) EXPECT_EQ(sw_of(apdu_ok(tag, apdu)), kOk);
    // A reply too short for its header plus the status words gives an empty result, and the
    // callers' size assertion catches that.
    if (reply.size() < c.read_reply_header + 2) return {};
    // Strips the dialect's reply header and the status words, leaving the 64 SRAM bytes.
    return Bytes(reply.begin() + static_cast<long>(c.read_reply_header), reply.end() - 2);
}

class DialectTest : public ::testing::TestWithParam<DialectCase> {};

TEST_P(DialectTest, EchoesTheRequestThroughTheMailbox) {
    const auto& c = GetParam();
    TagModel tag(c.dialect);
    const Bytes request{0x10, 0x00, 0x20};
    const Bytes sram = exchange(tag, c, request);
    // The read returns the whole SRAM. The default responder echoes the request, so byte 63 holds
    // the reply's length, 3.
    ASSERT_EQ(sram.size(), 64u);
    EXPECT_EQ(Bytes(sram.begin(), sram.begin() + 3), request);
    EXPECT_EQ(sram[63], 3);
    EXPECT_EQ(tag.last_request(), request);
    EXPECT_EQ(tag.exchanges(), 1);
}

TEST_P(DialectTest, ReplyHeaderIsWhatTheDriverChecks) {
    const auto& c = GetParam();
    TagModel tag(c.dialect);
    for (const auto& apdu : c.opening) apdu_ok(tag, apdu);
    apdu_ok(tag, concat(c.write_header, frame_of({0x01})));
    // This NS_REG poll is what flags the reply ready before the read.
    ns_reg(tag);
    const Bytes reply = apdu_ok(tag, c.read_apdu);
    // e.g. for ACR1251: 14 + 64 + 2 = 80 bytes.
    ASSERT_EQ(reply.size(), c.read_reply_header + 64 + 2);
    if (c.dialect == Dialect::acr122) {
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 3), (Bytes{0xD5, 0x43, 0x00}));
    }
    if (c.dialect == Dialect::acr1251) {
        // Generic error status: no object in error, 90 00; response status 00 00.
        EXPECT_EQ(reply[0], 0xC0);
        EXPECT_EQ(reply[2], 0x00);
        EXPECT_EQ(reply[3], 0x90);
        EXPECT_EQ(reply[4], 0x00);
        EXPECT_EQ(reply[8], 0x96);
        EXPECT_EQ(reply[10], 0x00);
        EXPECT_EQ(reply[11], 0x00);
    }
}

TEST_P(DialectTest, OtherReadersCommandsAreRefused) {
    const auto& own = GetParam();
    // A fresh tag is opened the tag's own way for each foreign dialect. Any refusal therefore
    // comes from the dialect check, not from a missing session.
    for (const auto& other : dialect_cases()) {
        if (other.dialect == own.dialect) continue;
        TagModel tag(own.dialect);
        for (const auto& apdu : own.opening) apdu_ok(tag, apdu);
        EXPECT_NE(sw_of(apdu_ok(tag, concat(other.write_header, frame_of({0x01})))), kOk)
            << dialect_name(other.dialect) << " write on " << dialect_name(own.dialect);
        EXPECT_NE(sw_of(apdu_ok(tag, other.read_apdu)), kOk);
        // Zero exchanges shows the refused write never reached the responder.
        EXPECT_EQ(tag.exchanges(), 0);
    }
}

TEST_P(DialectTest, MalformedSramCommandsAreRefused) {
    const auto& c = GetParam();
    TagModel tag(c.dialect);
    for (const auto& apdu : c.opening) apdu_ok(tag, apdu);
    Bytes short_frame = concat(c.write_header, frame_of({0x01}));
    // The APDU is now one byte shorter than its Lc promises.
    short_frame.pop_back();  // Lc no longer matches
    EXPECT_NE(sw_of(apdu_ok(tag, short_frame)), kOk);
    Bytes with_le = c.read_apdu;
    with_le.push_back(0x40);  // the drivers send no Le
    EXPECT_NE(sw_of(apdu_ok(tag, with_le)), kOk);
    Bytes wrong_page = c.read_apdu;
    // The second-to-last byte is the fast read's start page, 0xF0. Setting 0xE0 asks for pages
    // outside the mailbox.
    wrong_page[wrong_page.size() - 2] = 0xE0;  // fast read from another page
    EXPECT_NE(sw_of(apdu_ok(tag, wrong_page)), kOk);
    EXPECT_EQ(tag.exchanges(), 0);
}

// Names the instances after the dialect, e.g.
// Readers/DialectTest.EchoesTheRequestThroughTheMailbox/acr122.
INSTANTIATE_TEST_SUITE_P(Readers, DialectTest, ::testing::ValuesIn(dialect_cases()),
                         [](const auto& info) { return std::string(dialect_name(info.param.dialect)); });

TEST(TagModel, BlockReadWantsFourBytes) {
    TagModel tag(Dialect::identiv);
    // Le 0x10 gets 6C 04, which names the 4 bytes to ask for. No Le at all gets 67 00. Other
    // blocks still answer 4 data bytes plus the status.
    EXPECT_EQ(sw_of(apdu_ok(tag, {0xFF, 0xB0, 0x00, 0xEC, 0x10})), (Bytes{0x6C, 0x04}));
    EXPECT_EQ(sw_of(apdu_ok(tag, {0xFF, 0xB0, 0x00, 0xEC})), (Bytes{0x67, 0x00}));
    EXPECT_EQ(apdu_ok(tag, {0xFF, 0xB0, 0x00, 0x04, 0x04}).size(), 6u);
}

TEST(TagModel, Acr1251ExchangesOnlyInsideASwitchedSession) {
    const auto c = dialect_cases()[2];
    TagModel tag(Dialect::acr1251);
    const Bytes write = concat(c.write_header, frame_of({0x01}));
    // Before any session, 69 86; after only the manage-session step, still 69 86.
    EXPECT_EQ(sw_of(apdu_ok(tag, write)), (Bytes{0x69, 0x86}));
    apdu_ok(tag, c.opening[0]);
    EXPECT_EQ(sw_of(apdu_ok(tag, write)), (Bytes{0x69, 0x86})) << "protocol not switched yet";
    apdu_ok(tag, c.opening[1]);
    EXPECT_TRUE(tag.transparent_session());
    EXPECT_EQ(sw_of(apdu_ok(tag, write)), kOk);
    apdu_ok(tag, c.closing[0]);
    EXPECT_FALSE(tag.transparent_session());
    // Once the session is ended, exchanges are refused again.
    EXPECT_EQ(sw_of(apdu_ok(tag, c.read_apdu)), (Bytes{0x69, 0x86}));
    // A power cycle (the card reconnected) ends the session as well.
    apdu_ok(tag, c.opening[0]);
    apdu_ok(tag, c.opening[1]);
    tag.power_cycle();
    EXPECT_FALSE(tag.transparent_session());
}

TEST(TagModel, Acr1251ChecksTimerAndTransceiveObjects) {
    const auto c = dialect_cases()[2];
    TagModel tag(Dialect::acr1251);
    apdu_ok(tag, c.opening[0]);
    apdu_ok(tag, c.opening[1]);
    Bytes bad_timer = c.read_apdu;
    bad_timer[8] = 0x81;
    EXPECT_EQ(sw_of(apdu_ok(tag, bad_timer)), (Bytes{0x6A, 0x80}));
    Bytes bad_length = c.read_apdu;
    // Offset 12 holds 0x95 and offset 13 its length. 0x04 claims one byte more than the 3 that
    // follow.
    bad_length[13] = 0x04;  // Transceive length beyond the data
    EXPECT_EQ(sw_of(apdu_ok(tag, bad_length)), (Bytes{0x6A, 0x80}));
}

struct RequestCut {
    const char* name;
    Bytes frame;
    Bytes request;
};

class RequestCutTest : public ::testing::TestWithParam<RequestCut> {};

// Writes the frame directly with the identiv header, so only what reaches the responder is
// checked, not the handshake.
TEST_P(RequestCutTest, ResponderGetsTheRequestAsWritten) {
    const auto& c = GetParam();
    const auto dc = dialect_cases()[1];
    TagModel tag(Dialect::identiv);
    apdu_ok(tag, concat(dc.write_header, c.frame));
    EXPECT_EQ(tag.last_request(), c.request);
}

// A 0x5A fill with a distinctive first byte, so the cut can be seen.
Bytes filled(size_t n, uint8_t first) {
    Bytes bytes(n, 0x5A);
    bytes[0] = first;
    return bytes;
}

// Longest is a 63-byte request with 63 in byte 63. In the last case byte 63 claims 0xC8 (200). The
// responder then gets all 64 frame bytes, the length byte included.
INSTANTIATE_TEST_SUITE_P(
    Frames, RequestCutTest,
    ::testing::Values(RequestCut{"Short", frame_of({0x10, 0x00, 0x20}), {0x10, 0x00, 0x20}},
                      RequestCut{"Empty", frame_of({}), {}},
                      RequestCut{"Longest", frame_of(filled(63, 0x11)), filled(63, 0x11)},
                      RequestCut{"TransferChunkKeepsAll64", frame_of({0x33, 0x01, 0x02}),
                                 concat({0x33, 0x01, 0x02}, Bytes(61, 0xFF))},
                      RequestCut{"LengthBeyondFrameIsClamped", concat(filled(63, 0x10), {0xC8}),
                                 concat(filled(63, 0x10), {0xC8})}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the identiv dialect's steps by hand for the knob tests.
struct IdentivTag {
    // Identiv needs no opening or closing APDUs, so each step is a single APDU.
    TagModel tag{Dialect::identiv};
    DialectCase c = dialect_cases()[1];
    Bytes write(const Bytes& request) { return apdu_ok(tag, concat(c.write_header, frame_of(request))); }
    Bytes read() { return apdu_ok(tag, c.read_apdu); }
};

TEST(TagModelKnobs, PassThroughLateAndNever) {
    IdentivTag t;
    // Two reads show pass-through off and the third shows it on; it stays on after that.
    t.tag.set_pthru_after(2);
    EXPECT_FALSE(nc_reg(t.tag) & kPthruOnOff);
    EXPECT_FALSE(nc_reg(t.tag) & kPthruOnOff);
    EXPECT_TRUE(nc_reg(t.tag) & kPthruOnOff);
    EXPECT_TRUE(nc_reg(t.tag) & kPthruOnOff) << "stays on";
    t.tag.set_pthru_after(std::nullopt);
    for (int i = 0; i < 30; ++i) ASSERT_FALSE(nc_reg(t.tag) & kPthruOnOff);
    // Even while reporting pass-through off, NC_REG keeps other bits set.
    EXPECT_NE(nc_reg(t.tag), 0) << "NC_REG 0 would read as unreadable";
}

TEST(TagModelKnobs, ReplyLateAndNever) {
    IdentivTag t;
    // Three polls are not ready and the fourth is. Every not-ready poll still reads non-zero.
    t.tag.set_reply_after(3);
    t.write({0x01, 0x02});
    for (int poll = 0; poll < 3; ++poll) {
        const uint8_t ns = ns_reg(t.tag);
        EXPECT_FALSE(ns & kSramRfReady) << "poll " << poll;
        EXPECT_NE(ns, 0);
    }
    EXPECT_TRUE(ns_reg(t.tag) & kSramRfReady);
    const Bytes reply = t.read();
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 2), (Bytes{0x01, 0x02}));
    EXPECT_FALSE(ns_reg(t.tag) & kSramRfReady) << "reading the SRAM clears the flag";

    t.tag.set_reply_after(std::nullopt);
    t.write({0x03});
    for (int poll = 0; poll < 30; ++poll) ASSERT_FALSE(ns_reg(t.tag) & kSramRfReady);
}

TEST(TagModelKnobs, SramHoldsTheRequestUntilTheReplyIsReady) {
    IdentivTag t;
    t.tag.set_responder([](const Bytes&) { return Bytes{0xAA}; });
    // The write leaves the request frame in SRAM. The first poll is not ready; at the second, the
    // responder's 1-byte reply, with length byte 1, replaces it.
    t.tag.set_reply_after(1);
    t.write({0x01});
    EXPECT_EQ(t.tag.sram(), frame_of({0x01}));
    ns_reg(t.tag);
    ns_reg(t.tag);
    EXPECT_EQ(t.tag.sram()[0], 0xAA);
    EXPECT_EQ(t.tag.sram()[63], 1);
}

TEST(TagModelKnobs, LengthByteOverride) {
    // 0 means no reply, 64 means a full frame, and 0xC8 is beyond the frame. In each case only
    // byte 63 changes, and the echoed 0x01 stays in byte 0.
    for (const uint8_t value : {uint8_t{0}, uint8_t{64}, uint8_t{0xC8}}) {
        IdentivTag t;
        t.tag.set_length_byte(value);
        t.write({0x01, 0x02, 0x03});
        ns_reg(t.tag);
        const Bytes reply = t.read();
        ASSERT_EQ(reply.size(), 66u);
        EXPECT_EQ(reply[63], value);
        EXPECT_EQ(reply[0], 0x01);
    }
}

TEST(TagModelKnobs, ReplyOf64BytesFillsTheFrame) {
    IdentivTag t;
    // A 64-byte reply leaves no room for a length byte, so the frame is exactly the reply.
    const Bytes full = filled(64, 0x42);
    t.tag.set_responder([&](const Bytes&) { return full; });
    t.write({0x01});
    ns_reg(t.tag);
    const Bytes reply = t.read();
    EXPECT_EQ(Bytes(reply.begin(), reply.end() - 2), full);
}

TEST(TagModelKnobs, StatusRegisterOverride) {
    IdentivTag t;
    // A forced 0 hides the ready flag. Clearing the override shows it still set, since nothing
    // read the SRAM.
    t.tag.set_status_register(0);
    t.write({0x01});
    EXPECT_EQ(ns_reg(t.tag), 0);
    t.tag.set_status_register(std::nullopt);
    EXPECT_TRUE(ns_reg(t.tag) & kSramRfReady);
}

TEST(TagModelKnobs, FailedApdusAnswerOnlyTheStatusAndDoNothing) {
    IdentivTag t;
    // Count 1 fails one write and lets the next through; an identiv write answers only the status.
    // Register reads use the default count of -1 and fail every time, with no data, until
    // clear_faults.
    t.tag.fail_apdus(ApduKind::sram_write, 0x6A, 0x82, 1);
    EXPECT_EQ(t.write({0x01}), (Bytes{0x6A, 0x82}));
    EXPECT_EQ(t.tag.exchanges(), 0);
    EXPECT_EQ(t.write({0x01}), kOk) << "the count ran out";
    t.tag.fail_apdus(ApduKind::register_read, 0x63, 0x00);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(apdu_ok(t.tag, kReadNc), (Bytes{0x63, 0x00}));
    t.tag.clear_faults();
    EXPECT_EQ(sw_of(apdu_ok(t.tag, kReadNc)), kOk);
}

TEST(TagModelKnobs, DropTakesTheCardAwayAtTheChosenApdu) {
    IdentivTag t;
    // Two APDUs are answered, the third gets no answer, and the fourth is answered again.
    t.tag.drop_after_apdus(2);
    EXPECT_TRUE(t.tag.handle_apdu(kReadNc));
    EXPECT_TRUE(t.tag.handle_apdu(kReadNs));
    EXPECT_FALSE(t.tag.handle_apdu(kReadNc));
    EXPECT_TRUE(t.tag.handle_apdu(kReadNc)) << "the knob fires once";
}

TEST(TagModelKnobs, NodeThatAnswersNothingOrCrashesLeavesNoReply) {
    IdentivTag t;
    // A responder that returns nothing or throws flags no reply. Both writes still count as
    // exchanges.
    t.tag.set_responder([](const Bytes&) -> std::optional<Bytes> { return std::nullopt; });
    t.write({0x01});
    EXPECT_FALSE(ns_reg(t.tag) & kSramRfReady);
    t.tag.set_responder([](const Bytes&) -> std::optional<Bytes> { throw std::runtime_error("firmware fault"); });
    t.write({0x02});
    EXPECT_FALSE(ns_reg(t.tag) & kSramRfReady);
    EXPECT_EQ(t.tag.exchanges(), 2);
}

// Covers lengths 0 to 89 of patterned bytes under an FF C2 prefix, so many reach the ACR1251
// parsing. Each one must still get an answer rather than a drop.
TEST(TagModelKnobs, GarbageNeverCrashes) {
    TagModel tag(Dialect::acr1251);
    for (size_t n = 0; n < 90; ++n) {
        Bytes apdu(n, 0xFF);
        for (size_t i = 0; i < n; ++i) apdu[i] = static_cast<uint8_t>(i * 37 + n);
        if (n > 0) apdu[0] = 0xFF;
        if (n > 1) apdu[1] = 0xC2;
        ASSERT_TRUE(tag.handle_apdu(apdu).has_value());
    }
}

}  // namespace
}  // namespace sim
