// Each driver against a scripted card connection: the APDUs it sends, byte for
// byte, what it answers, the 2 s waits and the status it is left with.

#include <gtest/gtest.h>

#include "NFC/readers/ACS_ACR122.hpp"
#include "NFC/readers/ACS_ACR1251.hpp"
#include "NFC/readers/Identiv_CLOUD_3700.hpp"
#include "fakes.hpp"
#include "swallowed_log.hpp"

namespace nfc::test {
namespace {

using readers::StatusWords;

// One row of a driver table. `run` drives a fresh driver and renders its result as text. `replies`
// answer its transmits in order. `apdus` are the exact APDUs it must send. `answer` is the
// expected text, and `waits` and `status` are what the driver must be left with.
template <class Driver>
struct DriverCase {
    std::string name;
    std::function<std::string(Driver&)> run;  // the driver's answers, as text
    // Each entry answers exactly one transmit, in order. An empty optional makes that transmit
    // fail, which the block-read rows expect to surface as status 6F 00.
    std::vector<std::optional<Bytes>> replies;  // none: the transmit fails
    std::vector<Bytes> apdus;
    std::string answer;
    // The number of 2000 ms waits the clock must record. The default of zero demands that no wait
    // happen at all, not merely that none be checked.
    int waits = 0;  // 2 s waits
    // Left empty, the driver's status is not compared. The row "second block bad drops the first"
    // uses this and pins only the answer and the wait.
    std::optional<StatusWords> status = {};
};

// Builds a new connection, clock and driver for every row, so no session or status carries from
// one row to the next. Because ASSERT_EQ inside this void helper returns from the helper, a wrong
// APDU count ends the whole table, not just that row.
template <class Driver>
void run_table(const std::vector<DriverCase<Driver>>& table) {
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        auto connection = std::make_shared<ScriptedConnection>(c.replies);
        FakeClock clock;
        Driver driver(connection, clock);
        EXPECT_EQ(c.run(driver), c.answer);
        ASSERT_EQ(connection->apdus.size(), c.apdus.size());
        // Both sides go through `show` so a mismatch prints readable hex, and the streamed index
        // names which APDU differed.
        for (std::size_t i = 0; i < c.apdus.size(); ++i) EXPECT_EQ(show(connection->apdus[i]), show(c.apdus[i])) << i;
        // A reply still queued means the driver made fewer exchanges than the row scripted, even
        // if every APDU it did send matched.
        EXPECT_TRUE(connection->replies.empty()) << "replies left over";
        // The expected list is `waits` copies of 2000 ms. For example, waits = 1 expects exactly
        // {2000ms}, and a driver that waited twice or for another span fails.
        EXPECT_EQ(clock.waits, std::vector<std::chrono::milliseconds>(c.waits, std::chrono::milliseconds(2000)));
        if (c.status) {
            EXPECT_EQ(driver.status(), *c.status);
        }
    }
}

// Status words of success. `good` appends them to data: for example, good(01 02 03 04) gives the
// six bytes 01 02 03 04 90 00.
const Bytes ok = hex("90 00");
Bytes good(const Bytes& data) { return cat({data, ok}); }

template <class D>
std::function<std::string(D&)> write(Bytes payload) {
    return [payload](D& d) { return show(d.write_sram(payload)); };
}
template <class D>
std::function<std::string(D&)> read() {
    return [](D& d) { return show(d.read_sram()); };
}
template <class D>
std::function<std::string(D&)> blocks(int address, int count) {
    return [=](D& d) { return show(d.read_blocks(address, count)); };
}
template <class D>
std::function<std::string(D&)> stop() {
    return [](D& d) { return show(d.stop_transaction()); };
}

// Read-block APDUs for blocks 0xEC and 0xED with length 4. The block rows expect two-block reads
// to send these two in this order.
const Bytes regs_ec = hex("FF B0 00 EC 04");
const Bytes regs_ed = hex("FF B0 00 ED 04");

// Block reads are the same in every driver.
template <class D>
std::vector<DriverCase<D>> block_read_cases() {
    // Rows shared by every driver. Each block is read with its own APDU, with the block number
    // split big-endian over two bytes (0x1F0 becomes 01 F0), and the data is concatenated. A bad
    // status after the first block drops what was read and waits once. A failed transmit, or a
    // reply shorter than two bytes, leaves status 6F 00. A 90 00 without data ends the read with
    // no wait. Zero or negative counts send nothing.
    return {
        {"two register blocks", blocks<D>(0xEC, 2), {good(hex("01 02 03 04")), good(hex("05 06 07 08"))},
         {regs_ec, regs_ed}, "[01 02 03 04 05 06 07 08]"},
        {"block number big-endian", blocks<D>(0x1F0, 1), {good(hex("AA BB CC DD"))}, {hex("FF B0 01 F0 04")},
         "[AA BB CC DD]"},
        {"first block bad: wait, no second APDU", blocks<D>(0xEC, 2), {hex("6A 82")}, {regs_ec}, "none", 1,
         StatusWords{0x6A, 0x82}},
        {"second block bad drops the first", blocks<D>(0xEC, 2), {good(hex("01 02 03 04")), hex("63 00")},
         {regs_ec, regs_ed}, "none", 1},
        {"failed transmit", blocks<D>(0xEC, 1), {std::nullopt}, {regs_ec}, "none", 1, StatusWords{0x6F, 0x00}},
        {"reply shorter than status words", blocks<D>(0xEC, 1), {hex("90")}, {regs_ec}, "none", 1,
         StatusWords{0x6F, 0x00}},
        {"good reply without data, no wait", blocks<D>(0xEC, 2), {ok}, {regs_ec}, "none", 0},
        {"zero blocks", blocks<D>(0xEC, 0), {}, {}, "none"},
        {"negative count", blocks<D>(0xEC, -1), {}, {}, "none"},
    };
}

template <class D>
void append(std::vector<DriverCase<D>>& to, std::vector<DriverCase<D>> more) {
    // The rows arrive by value, so each is moved, not copied, onto the end of the table.
    for (auto& c : more) to.push_back(std::move(c));
}

TEST(ACR122Driver, ApduLog) {
    using D = readers::ACS_ACR122_interface;
    // `w` is the write header that precedes every 64-byte SRAM frame; `r` is the single read APDU,
    // sent again on each retry.
    const Bytes w = hex("FF 00 00 00 45 D4 42 A6 F0 FF");
    const Bytes r = hex("FF 00 00 00 05 D4 42 3A F0 FF");
    // Expected rules for this driver: the request is padded with FF to 63 bytes and then followed
    // by its length, a 64-byte request has its byte 63 replaced by 0x40, and a TRANSFER_CHUNK
    // (first byte 33) gets no length byte. Reads drop the first three data bytes and keep the
    // rest: 67 bytes give 03..66, 10 bytes give 03..09, and fewer than 4 give none. A read is
    // tried up to three times with no wait, while a refused write is not retried.
    std::vector<DriverCase<D>> table{
        {"three-byte request", write<D>(hex("10 00 20")), {ok}, {cat({w, hex("10 00 20"), fill(60, 0xFF), {0x03}})},
         "true"},
        {"empty request", write<D>({}), {ok}, {cat({w, fill(63, 0xFF), {0x00}})}, "true"},
        {"64 bytes: no fill, length over byte 63", write<D>(counting(64, 1)), {ok},
         {cat({w, counting(63, 1), {0x40}})}, "true"},
        {"TRANSFER_CHUNK: no length byte", write<D>(hex("33 01 02")), {ok}, {cat({w, hex("33 01 02"), fill(61, 0xFF)})},
         "true"},
        {"write answered with data and 90 00", write<D>(hex("10")), {good(hex("D5 43 00"))},
         {cat({w, {0x10}, fill(62, 0xFF), {0x01}})}, "true"},
        {"write refused: one APDU", write<D>(hex("10")), {hex("6A 82")}, {cat({w, {0x10}, fill(62, 0xFF), {0x01}})},
         "false", 0, StatusWords{0x6A, 0x82}},
        {"request over 64 bytes is refused unsent", write<D>(fill(65, 0x01)), {}, {}, "false"},
        {"read 67 bytes: last 64", read<D>(), {good(counting(67))}, {r}, "[" + show(counting(64, 3)) + "]"},
        {"read 10 bytes: last 7", read<D>(), {good(counting(10))}, {r}, "[03 04 05 06 07 08 09]"},
        {"read exactly the header", read<D>(), {good(counting(4))}, {r}, "[03]"},
        {"read 3 bytes: false at once", read<D>(), {good(counting(3))}, {r}, "none"},
        {"read fails three times, no pause", read<D>(), {std::nullopt, std::nullopt, std::nullopt}, {r, r, r}, "none",
         0, StatusWords{0x6F, 0x00}},
        {"read bad twice then good", read<D>(), {hex("6A 82"), hex("63 00"), good(counting(5))}, {r, r, r}, "[03 04]"},
        {"stop sends nothing", stop<D>(), {}, {}, "true"},
    };
    // The shared block-read rows run after this driver's own rows, on fresh drivers like every
    // other row.
    append(table, block_read_cases<D>());
    run_table(table);
}

TEST(IdentivDriver, ApduLog) {
    using D = readers::Identiv_CLOUD_3700_interface;
    // Same frame rules as the previous driver, behind another header. The read rows below expect
    // the data back as it came, with no bytes dropped.
    const Bytes w = hex("FF FE 00 00 43 A6 F0 FF");
    const Bytes r = hex("FF FE 00 00 03 3A F0 FF");
    // An empty read here is an empty list, not a failure. Three 6A 82 replies exhaust the retries
    // and leave that status, with no wait between tries.
    std::vector<DriverCase<D>> table{
        {"three-byte request", write<D>(hex("10 00 20")), {ok}, {cat({w, hex("10 00 20"), fill(60, 0xFF), {0x03}})},
         "true"},
        {"TRANSFER_CHUNK: no length byte", write<D>(hex("33 01 02")), {ok}, {cat({w, hex("33 01 02"), fill(61, 0xFF)})},
         "true"},
        {"64-byte TRANSFER_CHUNK keeps its own byte 63", write<D>(cat({{0x33}, counting(63, 1)})), {ok},
         {cat({w, {0x33}, counting(63, 1)})}, "true"},
        {"write transmit fails", write<D>(hex("10")), {std::nullopt}, {cat({w, {0x10}, fill(62, 0xFF), {0x01}})},
         "false", 0, StatusWords{0x6F, 0x00}},
        {"request over 64 bytes is refused unsent", write<D>(fill(65, 0x33)), {}, {}, "false"},
        {"read 64 bytes whole", read<D>(), {good(counting(64))}, {r}, "[" + show(counting(64)) + "]"},
        {"read 2 bytes as they came", read<D>(), {good(hex("05 06"))}, {r}, "[05 06]"},
        {"read nothing: empty, not false", read<D>(), {ok}, {r}, "[]"},
        {"read 6A 82 twice then good", read<D>(), {hex("6A 82"), hex("6A 82"), good(hex("01"))}, {r, r, r}, "[01]"},
        {"read 6A 82 three times", read<D>(), {hex("6A 82"), hex("6A 82"), hex("6A 82")}, {r, r, r}, "none", 0,
         StatusWords{0x6A, 0x82}},
        {"stop sends nothing", stop<D>(), {}, {}, "true"},
    };
    append(table, block_read_cases<D>());
    run_table(table);
}

TEST(ACR1251Driver, ApduLog) {
    using D = readers::ACS_ACR1251_interface;
    // `open1` and `open2` open the transparent session, and `close` ends it. Rows below expect
    // both opening APDUs before the first write or read on a driver.
    const Bytes open1 = hex("FF C2 00 00 04 81 00 84 00");
    const Bytes open2 = hex("FF C2 00 02 04 8F 02 00 03");
    const Bytes close = hex("FF C2 00 00 02 82 00");
    const Bytes w = hex("FF C2 00 01 4C 5F 46 04 00 80 00 00 95 43 A6 F0 FF");
    const Bytes r = hex("FF C2 00 01 0C 5F 46 04 00 80 00 00 95 03 3A F0 FF");
    const Bytes frame10 = cat({hex("10 00 20"), fill(60, 0xFF), {0x03}});
    const Bytes head = hex("C0 03 00 90 00 92 01 00 96 02 00 00 97 40");  // the 14 bytes before the tag's answer
    // A copy of `head` with one byte changed, followed by 64 data bytes. Each read row that uses
    // it alters exactly one checked position, so each header check is made to fail on its own.
    auto with_head = [&](std::size_t at, uint8_t value) {
        Bytes h = head;
        h[at] = value;
        return cat({h, counting(64)});
    };
    // Wraps an operation so the answer also tells whether the driver reports its transparent
    // session as open afterwards.
    auto session = [](std::function<std::string(D&)> op) {
        return std::function<std::string(D&)>(
            [op](D& d) {
                std::string out = op(d);
                return out + (d.transparentSession() ? " open" : " closed");
            });
    };
    const auto all = "[" + show(counting(64)) + "]";

    // Expected rules: the first write or read opens the session once. A read checks header bytes
    // 0, 2, 3–4, 8 and 10–11 and returns what follows byte 13, so 12 or 13 good bytes give none
    // and exactly 14 give an empty list. If the first opening APDU is refused, status is 6A 81 and
    // nothing is written. If both opening transmits fail, the session still counts as open. Stop
    // always sends `close` and answers true.
    std::vector<DriverCase<D>> table{
        {"write on a new driver opens the session", session(write<D>(hex("10 00 20"))), {ok, ok, ok},
         {open1, open2, cat({w, frame10})}, "true open"},
        {"write then read: no second opening",
         [&](D& d) {
             // The write opens the session, so the read that follows goes straight to `r` without
             // a second pair of opening APDUs.
             std::string out = show(d.write_sram(hex("10 00 20")));
             return out + " " + show(d.read_sram());
         },
         {ok, ok, ok, good(cat({head, counting(64)}))},
         {open1, open2, cat({w, frame10}), r},
         "true " + all},
        {"read on a new driver opens the session", session(read<D>()), {ok, ok, good(cat({head, counting(64)}))},
         {open1, open2, r}, all + " open"},
        {"78-byte reply gives bytes 14..77", read<D>(), {ok, ok, good(cat({head, counting(64)}))}, {open1, open2, r},
         all},
        {"byte 0 not C0", read<D>(), {ok, ok, good(with_head(0, 0xC1))}, {open1, open2, r}, "none"},
        {"object in error", read<D>(), {ok, ok, good(with_head(2, 0x01))}, {open1, open2, r}, "none"},
        {"tag status 64 00: false, no second try", read<D>(), {ok, ok, good(with_head(3, 0x64))}, {open1, open2, r},
         "none"},
        {"tag status 90 01", read<D>(), {ok, ok, good(with_head(4, 0x01))}, {open1, open2, r}, "none"},
        {"byte 8 not 96", read<D>(), {ok, ok, good(with_head(8, 0x97))}, {open1, open2, r}, "none"},
        {"response status 01 00", read<D>(), {ok, ok, good(with_head(10, 0x01))}, {open1, open2, r}, "none"},
        {"response status 00 01", read<D>(), {ok, ok, good(with_head(11, 0x01))}, {open1, open2, r}, "none"},
        {"11 data bytes", read<D>(), {ok, ok, good(Bytes(head.begin(), head.begin() + 11))}, {open1, open2, r}, "none"},
        {"12 good bytes stop short of the answer", read<D>(), {ok, ok, good(Bytes(head.begin(), head.begin() + 12))},
         {open1, open2, r}, "none"},
        {"13 good bytes stop short of the answer", read<D>(), {ok, ok, good(Bytes(head.begin(), head.begin() + 13))},
         {open1, open2, r}, "none"},
        {"exactly 14 good bytes: empty, not false", read<D>(), {ok, ok, good(head)}, {open1, open2, r}, "[]"},
        {"63 00 three times, no pause", read<D>(), {ok, ok, hex("63 00"), hex("63 00"), hex("63 00")},
         {open1, open2, r, r, r}, "none", 0, StatusWords{0x63, 0x00}},
        {"opening refused at its first APDU", session(write<D>(hex("10 00 20"))), {hex("6A 81")}, {open1},
         "false closed", 0, StatusWords{0x6A, 0x81}},
        {"opening refused at its second APDU", session(read<D>()), {ok, hex("6A 81")}, {open1, open2}, "none closed"},
        {"opening transmits both fail: session counts as open", session(write<D>(hex("10 00 20"))),
         {std::nullopt, std::nullopt, ok}, {open1, open2, cat({w, frame10})}, "true open"},
        {"write refused inside the session", session(write<D>(hex("10 00 20"))), {ok, ok, hex("6F 00")},
         {open1, open2, cat({w, frame10})}, "false open"},
        {"request over 64 bytes: nothing sent", session(write<D>(fill(65, 0x10))), {}, {}, "false closed"},
        {"stop with no session", session(stop<D>()), {ok}, {close}, "true closed"},
        {"stop answered 6A 81", session(stop<D>()), {hex("6A 81")}, {close}, "true closed"},
        {"stop with a failed transmit",
         [&](D& d) {
             // The write's result is ignored; it only opens a session so that stop has one to
             // close. Even with the close transmit failing, stop is expected to answer true and
             // leave the session closed.
             static_cast<void>(d.write_sram(hex("10 00 20")));
             std::string out = show(d.stop_transaction());
             return out + (d.transparentSession() ? " open" : " closed");
         },
         {ok, ok, ok, std::nullopt}, {open1, open2, cat({w, frame10}), close}, "true closed"},
        {"two exchanges open and close twice",
         [&](D& d) {
             // Two full cycles. `open1` and `open2` appearing again in the second cycle show that
             // stop really closed the session. Each read returns only the byte after the 14-byte
             // head, AB and then CD.
             std::string out;
             for (int i = 0; i < 2; ++i) {
                 out += show(d.write_sram(hex("10 00 20")));
                 out += show(d.read_blocks(0xEC, 1));
                 out += show(d.read_sram());
                 // Stop's answer is not recorded here, but its `close` APDU still consumes one
                 // scripted reply.
                 d.stop_transaction();
             }
             return out;
         },
         {ok, ok, ok, good(hex("01 02 03 04")), good(cat({head, hex("AB")})), ok,
          ok, ok, ok, good(hex("01 02 03 04")), good(cat({head, hex("CD")})), ok},
         {open1, open2, cat({w, frame10}), regs_ec, r, close, open1, open2, cat({w, frame10}), regs_ec, r, close},
         "true[01 02 03 04][AB]true[01 02 03 04][CD]"},
        {"block read outside a session sends no session APDU", session(blocks<D>(0xEC, 2)),
         {good(hex("01 02 03 04")), good(hex("05 06 07 08"))}, {regs_ec, regs_ed}, "[01 02 03 04 05 06 07 08] closed"},
    };
    append(table, block_read_cases<D>());
    run_table(table);
}

TEST(DriverExchange, AFailedTransmitIsAFailureAndItsCauseIsReported) {
    SwallowedLog swallowed;
    // The single scripted reply is a failed transmit, so the write has nothing to succeed on.
    auto connection = std::make_shared<ScriptedConnection>(std::vector<std::optional<Bytes>>{std::nullopt});
    FakeClock clock;
    readers::Identiv_CLOUD_3700_interface driver(connection, clock);
    EXPECT_FALSE(driver.write_sram(hex("10")));
    // Exactly one line is expected, naming the exchange step and the cause, so a failed transmit
    // is reported once and not once per layer.
    EXPECT_EQ(swallowed.lines(), std::vector<std::string>{"APDU transmit: transmit failed"});
}

TEST(ACR1251Driver, CheckRxPayloadNeedsTwelveBytes) {
    readers::ACS_ACR1251_interface driver(std::make_shared<ScriptedConnection>());
    // Twelve header bytes pass the check while eleven and none do not. A read still needs 14
    // bytes, since its answer starts after byte 13.
    const Bytes head = hex("C0 03 00 90 00 92 01 00 96 02 00 00");
    EXPECT_TRUE(driver.checkRxPayload(head));
    EXPECT_FALSE(driver.checkRxPayload(Bytes(head.begin(), head.end() - 1)));
    EXPECT_FALSE(driver.checkRxPayload({}));
}

struct FrameCase {
    std::string name;
    Bytes request;
    // An empty optional means `build_sram_frame` must refuse the request.
    std::optional<Bytes> frame;
};

TEST(SramFrame, Rules) {
    // Worked cases: 3 bytes become the request, 60 FF and length 03. 63 bytes take no fill and end
    // with 3F. Empty becomes 63 FF and a 00 length. A TRANSFER_CHUNK is padded to 64 with no
    // length byte. Any other 64-byte request has byte 63 overwritten by 40. Anything over 64 bytes
    // is refused.
    const std::vector<FrameCase> table{
        {"three bytes", hex("10 00 20"), cat({hex("10 00 20"), fill(60, 0xFF), {0x03}})},
        {"63 bytes: no fill", counting(63, 1), cat({counting(63, 1), {0x3F}})},
        {"empty", {}, cat({fill(63, 0xFF), {0x00}})},
        {"TRANSFER_CHUNK of 10", cat({{0x33}, counting(9, 1)}), cat({{0x33}, counting(9, 1), fill(54, 0xFF)})},
        {"TRANSFER_CHUNK of 64 keeps byte 63", cat({{0x33}, counting(63, 0x80)}), cat({{0x33}, counting(63, 0x80)})},
        {"64 bytes otherwise: length over byte 63", counting(64, 1), cat({counting(63, 1), {0x40}})},
        {"65 bytes refused", counting(65), std::nullopt},
        {"65-byte TRANSFER_CHUNK refused", cat({{0x33}, counting(64)}), std::nullopt},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        const auto frame = readers::build_sram_frame(c.request);
        // The frame is copied into Bytes so that both sides render through the same `show`
        // overload for optional Bytes.
        EXPECT_EQ(show(frame ? std::optional<Bytes>(Bytes(frame->begin(), frame->end())) : std::nullopt),
                  show(c.frame));
    }
}

}  // namespace
}  // namespace nfc::test
