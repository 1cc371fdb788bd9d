// The node's mailbox exchange against a fake tag: every register read, wait,
// SRAM transfer and transaction end is logged in order.

#include <gtest/gtest.h>

#include "NFC/readers/ACS_ACR122.hpp"
#include "fakes.hpp"

namespace nfc::test {
namespace {

using Regs = std::optional<Bytes>;

// The 8 register bytes with NC_REG and NS_REG in place.
Regs regs(uint8_t nc_reg, uint8_t ns_reg) {
    // NC_REG is byte 0 and NS_REG is byte 6 of the two 4-byte blocks read from 0xEC. The other
    // bytes are filler, which SessionRegisterBytes checks by position.
    Bytes b{nc_reg, 0x11, 0x22, 0x33, 0x44, 0x55, ns_reg, 0x77};
    return b;
}
// As the RegisterBits table shows, bit 0x40 of NC_REG and bit 0x08 of NS_REG carry the two flags.
const Regs pthru = regs(0x41, 0x01);     // pass-through on, reply not ready
const Regs no_pthru = regs(0x01, 0x01);  // pass-through off
const Regs ready = regs(0x41, 0x09);     // reply ready
// These are the same bytes as pthru; the name tells their role in reply polling.
const Regs waiting = regs(0x41, 0x01);
const Regs unreadable = std::nullopt;

// A tag seen through a driver: register reads follow a script (its last entry
// repeats), writes and reads answer as set.
class FakeTag : public readers::ReaderDriver {
public:
    explicit FakeTag(std::vector<std::string>& log) : log_(log) {}

    std::optional<Bytes> read_blocks(int address, int blocks_no) override {
        log_.push_back("R");
        // Every register read the node makes is expected to ask for two blocks at 0xEC.
        EXPECT_EQ(address, 0xEC);
        EXPECT_EQ(blocks_no, 2);
        // The hook sees the zero-based read index before the answer is returned, so a case can act
        // just before a given read completes.
        if (on_register_read) on_register_read(reads_);
        // Once the script is used up, its last entry repeats: {no_pthru} answers no_pthru forever.
        const auto& answer = registers.at(std::min(reads_, registers.size() - 1));
        ++reads_;
        return answer;
    }
    bool write_sram(const Bytes& payload) override {
        log_.push_back("W");
        // The payload is kept so the table loop can check that the request was written unchanged.
        written = payload;
        return write_ok;
    }
    std::optional<Bytes> read_sram() override {
        log_.push_back("S");
        if (throw_on_read) throw std::runtime_error("tag vanished");
        // A nullopt here stands for a failed SRAM read.
        return sram;
    }
    bool stop_transaction() override {
        log_.push_back("X");
        return true;
    }

    std::vector<Regs> registers{ready};
    bool write_ok = true;
    std::optional<Bytes> sram;
    bool throw_on_read = false;
    Bytes written;
    std::function<void(std::size_t)> on_register_read;

private:
    std::vector<std::string>& log_;
    std::size_t reads_ = 0;
};

// This uses the tag's frame layout, but the length byte is passed in freely, so cases can set 0 or
// values above 63.
Bytes reply_frame(const Bytes& reply, uint8_t length) {
    Bytes frame = reply;
    frame.resize(64, 0xEE);
    frame[63] = length;
    return frame;
}

std::string repeat(const std::string& step, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += step;
    return out;
}

struct ExchangeCase {
    std::string name;
    std::vector<Regs> registers;
    std::optional<Bytes> sram;
    LinkResult result;
    std::string log;  // R register read, p 100 ms, q 10 ms, W write, S SRAM read, X stop
    bool write_ok = true;
    // The zero-based register read index at which the node's card is cleared.
    std::optional<std::size_t> card_gone_at_read = {};
};

TEST(MailboxExchange, Steps) {
    const Bytes request = hex("10 00 20");
    const Bytes five = hex("A1 A2 A3 A4 A5");
    const auto err = [](NFCCommsError e) { return LinkResult::fail(e); };
    using E = NFCCommsError;
    // The pass-through stage reads and waits 100 ms up to 21 times, and its timeout sends no stop.
    // After the write, the status is polled with 10 ms waits; a read after the 20th wait no longer
    // counts, and every end after the write stops the transaction. For the SRAM, the last byte
    // gives the length. A length of 0, or a frame shorter than 64 bytes, is an empty response; a
    // length up to 63 returns that many bytes; anything larger returns all 64, the length byte
    // included.
    const std::vector<ExchangeCase> table{
        {"pass-through at once, reply at once", {pthru, ready}, reply_frame(five, 5), LinkResult::ok(five), "RWRSX"},
        {"pass-through after two waits", {no_pthru, no_pthru, pthru, ready}, reply_frame(five, 5), LinkResult::ok(five),
         "RpRpRWRSX"},
        {"NC_REG 0 waits like a clear bit", {regs(0x00, 0x09), pthru, ready}, reply_frame(five, 5),
         LinkResult::ok(five), "RpRWRSX"},
        {"failed register read waits on", {unreadable, pthru, ready}, reply_frame(five, 5), LinkResult::ok(five),
         "RpRWRSX"},
        {"short register read waits on", {Bytes{0x41, 0, 0}, pthru, ready}, reply_frame(five, 5), LinkResult::ok(five),
         "RpRWRSX"},
        {"pass-through never: 21 reads and waits, no stop", {no_pthru}, std::nullopt, err(E::error_timeout),
         repeat("Rp", 21)},
        {"pass-through at the 21st read", {no_pthru, no_pthru, no_pthru, no_pthru, no_pthru, no_pthru, no_pthru,
                                           no_pthru, no_pthru, no_pthru, no_pthru, no_pthru, no_pthru, no_pthru,
                                           no_pthru, no_pthru, no_pthru, no_pthru, no_pthru, no_pthru, pthru, ready},
         reply_frame(five, 5), LinkResult::ok(five), repeat("Rp", 20) + "RWRSX"},
        {"card gone during the wait: before that try's wait", {no_pthru}, std::nullopt, err(E::error_not_connected),
         "RpRpR", true, 2},
        {"write refused", {pthru}, std::nullopt, err(E::error_writting_sram), "RWX", false},
        {"reply status unreadable", {pthru, unreadable}, std::nullopt, err(E::error_sram_checking_response), "RWRX"},
        {"NS_REG 0", {pthru, regs(0x41, 0x00)}, std::nullopt, err(E::error_sram_checking_response), "RWRX"},
        {"short status read", {pthru, Bytes{0x41, 0, 0, 0, 0, 0}}, std::nullopt,
         err(E::error_sram_checking_response), "RWRX"},
        {"status unreadable after two waits", {pthru, waiting, waiting, unreadable}, std::nullopt,
         err(E::error_sram_checking_response), "RWRqRqRX"},
        {"ready after the 19th wait", [&] {
             // Twenty status reads in all: one right after the write and one after each of the 19
             // waits, the last of them ready.
             std::vector<Regs> r{pthru};
             r.insert(r.end(), 19, waiting);
             r.push_back(ready);
             return r;
         }(),
         reply_frame(five, 5), LinkResult::ok(five), "RWR" + repeat("qR", 19) + "SX"},
        {"ready only after the 20th wait: timeout", [&] {
             // One wait more than the case above: the ready answer arrives on the 21st status
             // read, and the result is a timeout.
             std::vector<Regs> r{pthru};
             r.insert(r.end(), 20, waiting);
             r.push_back(ready);
             return r;
         }(),
         reply_frame(five, 5), err(E::error_timeout), "RWR" + repeat("qR", 20) + "X"},
        {"unreadable after the 20th wait: still timeout", [&] {
             // A failed status read at that point also ends as a timeout, not as a status error.
             std::vector<Regs> r{pthru};
             r.insert(r.end(), 20, waiting);
             r.push_back(unreadable);
             return r;
         }(),
         std::nullopt, err(E::error_timeout), "RWR" + repeat("qR", 20) + "X"},
        {"SRAM read fails", {pthru, ready}, std::nullopt, err(E::error_reponse), "RWRSX"},
        {"length 0", {pthru, ready}, reply_frame(five, 0), err(E::error_empty_response), "RWRSX"},
        {"63 bytes read", {pthru, ready}, Bytes(63, 0x05), err(E::error_empty_response), "RWRSX"},
        {"empty read", {pthru, ready}, Bytes{}, err(E::error_empty_response), "RWRSX"},
        {"length 63", {pthru, ready}, reply_frame(counting(63), 63), LinkResult::ok(counting(63)), "RWRSX"},
        {"length 64: all 64", {pthru, ready}, reply_frame(counting(63), 64),
         LinkResult::ok(cat({counting(63), {64}})), "RWRSX"},
        {"length 200: all 64", {pthru, ready}, reply_frame(counting(63), 200),
         LinkResult::ok(cat({counting(63), {200}})), "RWRSX"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        FakeClock clock(&log);
        auto tag = std::make_unique<FakeTag>(log);
        FakeTag& t = *tag;
        t.registers = c.registers;
        t.sram = c.sram;
        t.write_ok = c.write_ok;
        // The card record carries no connection, because the driver is handed to the node
        // directly. Here the card only serves clear_card.
        auto card = std::make_shared<pcsc::Card>(pcsc::Card{"ACS ACR122 00 00", {0x3B}, nullptr});
        ValtroneNode node(card, std::move(tag), clock);
        if (c.card_gone_at_read)
            t.on_register_read = [&, at = *c.card_gone_at_read](std::size_t n) {
                if (n == at) node.clear_card();
            };
        EXPECT_EQ(node.run_command(request), c.result);
        std::string steps;
        // Waits map to p and q; every other step is logged as its own letter.
        for (const auto& s : log) steps += s == "wait100" ? "p" : s == "wait10" ? "q" : s;
        EXPECT_EQ(steps, c.log);
        // The written request is checked only in cases that reach the write.
        if (steps.find('W') != std::string::npos) {
            EXPECT_EQ(t.written, request);
        }
    }
}

TEST(MailboxExchange, CardNotLookedAtWhenPassThroughIsOn) {
    std::vector<std::string> log;
    FakeClock clock(&log);
    auto tag = std::make_unique<FakeTag>(log);
    tag->registers = {pthru, ready};
    tag->sram = reply_frame(hex("01"), 1);
    // A null card still gets a reply: with pass-through on at the first read, the card is never
    // consulted.
    ValtroneNode node(nullptr, std::move(tag), clock);
    EXPECT_EQ(node.run_command(hex("10 00 20")), LinkResult::ok(hex("01")));
}

TEST(MailboxExchange, FailureOutsideTheDriverResultsEscapesWithoutStop) {
    std::vector<std::string> log;
    FakeClock clock(&log);
    auto tag = std::make_unique<FakeTag>(log);
    tag->registers = {pthru, ready};
    tag->throw_on_read = true;
    ValtroneNode node(nullptr, std::move(tag), clock);
    EXPECT_THROW(node.run_command(hex("10")), std::runtime_error);
    // The driver's exception leaves run_command at the SRAM read, so no X follows.
    EXPECT_EQ(log, (std::vector<std::string>{"R", "W", "R", "S"}));
}

TEST(MailboxExchange, SessionRegisterBytes) {
    std::vector<std::string> log;
    FakeClock clock(&log);
    auto tag = std::make_unique<FakeTag>(log);
    tag->registers = {regs(0x4C, 0x18), unreadable};
    ValtroneNode node(nullptr, std::move(tag), clock);
    // One read fills both session register blocks; every later read of the fake comes back
    // unreadable.
    ASSERT_TRUE(node.read_session_registers());
    EXPECT_EQ(node.sesReg1(), (std::array<uint8_t, 4>{0x4C, 0x11, 0x22, 0x33}));
    EXPECT_EQ(node.sesReg2(), (std::array<uint8_t, 4>{0x44, 0x55, 0x18, 0x77}));
    // Each of these accessors reads the registers again, gets the unreadable answer and returns
    // std::nullopt.
    EXPECT_EQ(node.readNC_REG(), std::nullopt);
    EXPECT_EQ(node.pthru_on(), std::nullopt);
    EXPECT_EQ(node.sram_response_ready(), std::nullopt);
}

struct RegisterCase {
    uint8_t nc_reg;
    uint8_t ns_reg;
    std::optional<bool> pthru_on;
    std::optional<bool> ready;
};

TEST(MailboxExchange, RegisterBits) {
    const std::vector<RegisterCase> table{
        {0x40, 0x08, true, true},
        {0xBF, 0xF7, false, false},  // every other bit set
        {0x00, 0x00, std::nullopt, std::nullopt},
        {0xFF, 0xFF, true, true},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(fmt::format("NC {:02X} NS {:02X}", c.nc_reg, c.ns_reg));
        std::vector<std::string> log;
        FakeClock clock(&log);
        auto tag = std::make_unique<FakeTag>(log);
        tag->registers = {regs(c.nc_reg, c.ns_reg)};
        ValtroneNode node(nullptr, std::move(tag), clock);
        EXPECT_EQ(node.pthru_on(), c.pthru_on);
        EXPECT_EQ(node.sram_response_ready(), c.ready);
    }
}

// Through a real driver: a request too long for the SRAM is refused before any
// SRAM APDU, and the transaction is still ended.
TEST(MailboxExchange, OverlongRequestRefusedUnsent) {
    const Bytes ok = hex("90 00");
    auto connection = std::make_shared<ScriptedConnection>(
        std::vector<std::optional<Bytes>>{cat({hex("41 00 00 00"), ok}), cat({hex("00 00 00 00"), ok})});
    FakeClock clock;
    auto card = std::make_shared<pcsc::Card>(pcsc::Card{"ACS ACR122 00 00", {0x3B}, connection});
    ValtroneNode node(card, clock);
    // A 65-byte request is too long, and the exchange fails before any SRAM APDU is sent.
    EXPECT_EQ(node.run_command(fill(65, 0x10)), LinkResult::fail(NFCCommsError::error_writting_sram));
    EXPECT_EQ(connection->apdus, (std::vector<Bytes>{hex("FF B0 00 EC 04"), hex("FF B0 00 ED 04")}));
}

// Through the ACR1251 driver: the pass-through reads run outside the
// transparent session, the write opens it, the reply polls and the SRAM read
// run inside it, and the end of the exchange closes it; an exchange that ends
// before the write sends no session APDU at all.
TEST(MailboxExchange, Acr1251SessionSpansOneExchange) {
    const Bytes ok = hex("90 00");
    const Bytes ec = hex("FF B0 00 EC 04");
    const Bytes ed = hex("FF B0 00 ED 04");
    const Bytes open1 = hex("FF C2 00 00 04 81 00 84 00");
    const Bytes open2 = hex("FF C2 00 02 04 8F 02 00 03");
    const Bytes close = hex("FF C2 00 00 02 82 00");
    // The request goes out padded with FF to 63 bytes and followed by its length, 03, the same
    // layout as the reply frame.
    const Bytes write = cat({hex("FF C2 00 01 4C 5F 46 04 00 80 00 00 95 43 A6 F0 FF 10 00 20"), fill(60, 0xFF), {0x03}});
    const Bytes read = hex("FF C2 00 01 0C 5F 46 04 00 80 00 00 95 03 3A F0 FF");
    const Bytes head = hex("C0 03 00 90 00 92 01 00 96 02 00 00 97 40");
    // Wraps a 4-byte register block with the 90 00 status.
    const auto block = [&](const char* data) { return std::optional<Bytes>(cat({hex(data), ok})); };

    auto connection = std::make_shared<ScriptedConnection>(
        std::vector<std::optional<Bytes>>{
            block("41 00 00 00"), block("00 00 01 00"),  // pass-through on
            ok, ok, ok,                                   // session opened, request written
            block("41 00 00 00"), block("00 00 09 00"),  // reply ready
            cat({head, reply_frame(hex("A1 A2"), 2), ok}),
            ok,                                           // session closed
            block("01 00 00 00"), block("00 00 01 00"),  // second exchange: pass-through off
        },
        "ACS ACR1251 CL Reader PICC 00 00");
    std::vector<std::string> log;
    FakeClock clock(&log);
    auto card = std::make_shared<pcsc::Card>(pcsc::Card{"ACS ACR1251 CL Reader PICC 00 00", {0x3B}, connection});
    ValtroneNode node(card, clock);
    EXPECT_EQ(node.run_command(hex("10 00 20")), LinkResult::ok(hex("A1 A2")));
    EXPECT_EQ(connection->apdus, (std::vector<Bytes>{ec, ed, open1, open2, write, ec, ed, read, close}));
    // No waits at all: pass-through and reply ready were each seen on the first read.
    EXPECT_TRUE(log.empty());

    connection->apdus.clear();
    // The exchange ends as not connected after one register read and before any session APDU.
    node.clear_card();  // taken away while pass-through is off
    EXPECT_EQ(node.run_command(hex("10 00 20")), LinkResult::fail(NFCCommsError::error_not_connected));
    EXPECT_EQ(connection->apdus, (std::vector<Bytes>{ec, ed}));
    // Every scripted reply was used, so no APDU was skipped and none is left over.
    EXPECT_TRUE(connection->replies.empty());
}

// The node picks its driver by the key of its card's reader.
TEST(MailboxExchange, DriverChosenByReaderKey) {
    const std::vector<std::pair<std::string, Bytes>> table{
        {"ACS ACR122 00 00", hex("FF 00 00 00 05 D4 42 3A F0 FF")},
        {"Identiv CLOUD 3700 F Contactless Reader 01 00", hex("FF FE 00 00 03 3A F0 FF")},
        {"Identiv uTrust 3700 F CL Reader 0", hex("FF FE 00 00 03 3A F0 FF")},
        {"ACS ACR1251 CL Reader PICC 00 01", hex("FF C2 00 00 04 81 00 84 00")},
    };
    for (const auto& [name, first_sram_apdu] : table) {
        SCOPED_TRACE(name);
        // With no replies, the first transmit is recorded and then throws, so only the first APDU
        // is compared.
        auto connection = std::make_shared<ScriptedConnection>();
        auto card = std::make_shared<pcsc::Card>(pcsc::Card{name, {0x3B}, connection});
        ValtroneNode node(card);
        node.interface().read_sram();
        ASSERT_FALSE(connection->apdus.empty());
        EXPECT_EQ(connection->apdus.front(), first_sram_apdu);
    }
    auto card = std::make_shared<pcsc::Card>(pcsc::Card{"ACS ACR38U 00 00", {0x3B}, nullptr});
    // A reader with no driver makes the constructor throw.
    EXPECT_THROW(ValtroneNode{card}, std::invalid_argument);
}

}  // namespace
}  // namespace nfc::test
