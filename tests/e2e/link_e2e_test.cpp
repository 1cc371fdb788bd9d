// The NFC link through pcscd and vpcd to the simulated node, for every
// supported reader model.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "e2e_bed.hpp"

namespace e2e {
namespace {

using nfc::Bytes;
using nfc::LinkResult;
using nfc::NFCCommsError;

// Bytes count upward from 0x10, so every position can be checked: counting(63) ends with 0x4E
// (0x10 + 62), still within one byte.
Bytes counting(size_t n) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(0x10 + i);
    return bytes;
}

class ReaderE2e : public ::testing::TestWithParam<ReaderModel> {
protected:
    void SetUp() override {
        try {
            bed_.emplace(GetParam());
        } catch (const sim::HarnessUnavailable& e) {
            // A skip inside SetUp keeps the test body from running, so bodies may dereference bed_
            // without checking it.
            GTEST_SKIP() << e.what();
        }
    }
    std::optional<TestBed> bed_;
};

TEST_P(ReaderE2e, NodeIsSeenExchangesAndLeaves) {
    auto& bed = *bed_;
    ASSERT_TRUE(bed.start_link()) << "reader not reported present";
    // Before any node is placed the link answers not connected without reaching the tag. That is
    // why the exchange count below is 2, not 3.
    EXPECT_EQ(bed.link().run_command({0x10, 0x00, 0x20}), LinkResult::fail(NFCCommsError::error_not_connected));

    ASSERT_TRUE(bed.place_node()) << "node not reported present";
    EXPECT_EQ(bed.link().run_command({0x10, 0x00, 0x20}), LinkResult::ok({0x10, 0x00, 0x20}));
    EXPECT_EQ(bed.link().run_command(counting(63)), LinkResult::ok(counting(63))) << "the longest request";
    EXPECT_EQ(bed.tag().exchanges(), 2);
    EXPECT_FALSE(bed.tag().transparent_session()) << "every exchange ends its reader session";

    ASSERT_TRUE(bed.take_node_away()) << "node not reported absent";
    EXPECT_EQ(bed.link().run_command({0x10}), LinkResult::fail(NFCCommsError::error_not_connected));
    // The request made after removal also stays off the tag.
    EXPECT_EQ(bed.tag().exchanges(), 2);
}

TEST_P(ReaderE2e, PcscdStopAndRestartAreReported) {
    auto& bed = *bed_;
    ASSERT_TRUE(bed.start_link());
    ASSERT_TRUE(bed.place_node());

    // Stopping pcscd must be reported as the reader gone and, with it, the node gone, although the
    // card itself was never taken away.
    bed.harness().stop();
    ASSERT_TRUE(bed.log().wait_reader(false)) << "reader not reported absent";
    EXPECT_TRUE(bed.log().wait_card(false));
    EXPECT_EQ(bed.link().run_command({0x01}), LinkResult::fail(NFCCommsError::error_not_connected));

    bed.harness().start();
    ASSERT_TRUE(bed.log().wait_reader(true)) << "reader not reported present again";
    // The node never left the reader: it is found again and answers.
    ASSERT_TRUE(bed.log().wait_card(true));
    EXPECT_EQ(bed.link().run_command({0x10, 0x00, 0x20}), LinkResult::ok({0x10, 0x00, 0x20}));
}

// Notes whether a monitor has reported anything added to it.
template <class Observer, class Monitor, class Actions>
class AddedProbe final : public Observer {
public:
    // seen_ latches true and is never cleared. It is atomic because update and seen may run on
    // different threads.
    void update(Monitor&, const Actions& actions) override {
        if (!actions.first.empty()) seen_ = true;
    }
    bool seen() const { return seen_; }

private:
    std::atomic<bool> seen_{false};
};

// The reader monitor's first listing finds the reader with the node on it.
using FirstCard = AddedProbe<nfc::pcsc::CardObserver, nfc::pcsc::CardMonitor, nfc::pcsc::CardActions>;

TEST_P(ReaderE2e, NodeAlreadyOnTheReaderIsReportedBeforeTheReader) {
    auto& bed = *bed_;
    bed.card().place();
    FirstCard probe;
    bed.service().card_monitor().addObserver(&probe);
    const bool seen = sim::wait_for([&] { return probe.seen(); }, kBound);
    // The probe is removed before the assertion, so a failing ASSERT, which returns, never leaves
    // the local probe registered with the monitor.
    bed.service().card_monitor().deleteObserver(&probe);
    ASSERT_TRUE(seen) << "pcscd never saw the card";

    ASSERT_TRUE(bed.start_link());
    // With the card already on the reader, the link's first report carries only card_status and
    // the second only reader_status, the reverse of the usual order.
    ASSERT_TRUE(bed.log().wait_events(2));
    const auto events = bed.log().events();
    EXPECT_EQ(events[0], (nfc::NodeStatus{std::nullopt, true}));
    EXPECT_EQ(events[1], (nfc::NodeStatus{true, std::nullopt}));
    EXPECT_EQ(bed.link().run_command({0x20}), LinkResult::ok({0x20}));
}

// Sees every reader report after the link's own observer has had it.
using ReaderProbe = AddedProbe<nfc::pcsc::ReaderObserver, nfc::pcsc::ReaderMonitor, nfc::pcsc::ReaderActions>;

// A reader outside the supported table, with a node on it, is never reported.
TEST(UnsupportedReaderE2e, ReaderAndItsNodeGiveNoReport) {
    std::optional<TestBed> bed;
    try {
        // ACR38U is not in kReaderModels; the dialect is borrowed from the ACR122 entry.
        bed.emplace(ReaderModel{"ACR38U", "ACS ACR38U", sim::Dialect::acr122});
    } catch (const sim::HarnessUnavailable& e) {
        GTEST_SKIP() << e.what();
    }
    // The reader appears only once the link and the probe (in that order) listen.
    bed->harness().stop();
    // A separate log and link are used here; the bed's own link is never started in this test.
    StatusLog log;
    nfc::NFCInterface link([&](const nfc::NodeStatus& status) { log.record(status); }, bed->service(), bed->clock());
    ReaderProbe readers;
    bed->service().reader_monitor().addObserver(&readers);
    // The card is placed while pcscd is down, so at restart the reader comes up with the node
    // already on it.
    bed->card().place();
    bed->harness().start();
    const bool reader_seen = sim::wait_for([&] { return readers.seen(); }, kBound);
    FirstCard cards;
    bed->service().card_monitor().addObserver(&cards);
    const bool card_seen = sim::wait_for([&] { return cards.seen(); }, kBound);
    // Both probes are removed before the assertions, as with the earlier card probe, so no local
    // probe stays registered.
    bed->service().card_monitor().deleteObserver(&cards);
    bed->service().reader_monitor().deleteObserver(&readers);
    ASSERT_TRUE(reader_seen) << "pcscd never listed the reader";
    ASSERT_TRUE(card_seen) << "pcscd never saw the card";

    // pcscd listed the reader and saw the card, yet the link made no report, lists no node and
    // never sent the card an APDU.
    EXPECT_TRUE(log.events().empty());
    EXPECT_TRUE(link.valtrone_node_list().empty());
    EXPECT_EQ(link.run_command({0x10}), LinkResult::fail(NFCCommsError::error_not_connected));
    EXPECT_EQ(bed->tag().apdu_count(), 0) << "the card is not connected";
}

// The generator names each instance by its label, giving names such as
// Readers/ReaderE2e.NodeIsSeenExchangesAndLeaves/ACR122.
INSTANTIATE_TEST_SUITE_P(Readers, ReaderE2e, ::testing::ValuesIn(kReaderModels),
                         [](const auto& info) { return std::string(info.param.label); });

// Faults of the node and the reader, through the reader with the most state
// (the ACR1251's transparent session).
struct FaultCase {
    const char* name;
    std::function<void(sim::TagModel&)> fault;
    LinkResult expected;
    // Compared with the tag's exchanges(). It is 0 where the fault stops the exchange before the
    // request reaches the node.
    long requests_taken;  // requests the node got
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const Bytes kRequest{0x10, 0x00, 0x20};

// The reply expected when the length byte claims more than the frame holds. It is the 3-byte
// request padded with zeros to 64 bytes, with the final byte set to 0x50, the same value the fault
// writes as the length byte.
Bytes oversize_frame() {
    Bytes frame = kRequest;
    frame.resize(64, 0x00);
    frame[63] = 0x50;
    return frame;
}

// set_reply_after(19) still succeeds while 20 times out, so the two cases bracket the link's reply
// wait. Read refusals have an edge of their own: two are absorbed and the exchange succeeds, three
// end it with error_reponse.
const FaultCase kFaults[] = {
    {"PassThroughLate", [](sim::TagModel& t) { t.set_pthru_after(5); }, LinkResult::ok(kRequest), 1},
    {"PassThroughNever", [](sim::TagModel& t) { t.set_pthru_after(std::nullopt); },
     LinkResult::fail(NFCCommsError::error_timeout), 0},
    {"ReplyLate", [](sim::TagModel& t) { t.set_reply_after(5); }, LinkResult::ok(kRequest), 1},
    {"ReplyAtTheLastPoll", [](sim::TagModel& t) { t.set_reply_after(19); }, LinkResult::ok(kRequest), 1},
    {"ReplyOnePollTooLate", [](sim::TagModel& t) { t.set_reply_after(20); },
     LinkResult::fail(NFCCommsError::error_timeout), 1},
    {"ReplyNever", [](sim::TagModel& t) { t.set_reply_after(std::nullopt); },
     LinkResult::fail(NFCCommsError::error_timeout), 1},
    {"NodeAnswersNothing",
     [](sim::TagModel& t) { t.set_responder([](const Bytes&) -> std::optional<Bytes> { return std::nullopt; }); },
     LinkResult::fail(NFCCommsError::error_timeout), 1},
    {"LengthByteZero", [](sim::TagModel& t) { t.set_length_byte(0); },
     LinkResult::fail(NFCCommsError::error_empty_response), 1},
    {"EmptyReply", [](sim::TagModel& t) { t.set_responder([](const Bytes&) { return Bytes{}; }); },
     LinkResult::fail(NFCCommsError::error_empty_response), 1},
    {"LengthByteBeyondTheFrame", [](sim::TagModel& t) { t.set_length_byte(0x50); }, LinkResult::ok(oversize_frame()),
     1},
    {"StatusRegisterZero", [](sim::TagModel& t) { t.set_status_register(0); },
     LinkResult::fail(NFCCommsError::error_sram_checking_response), 1},
    {"WriteRefused", [](sim::TagModel& t) { t.fail_apdus(sim::ApduKind::sram_write, 0x63, 0x00, 1); },
     LinkResult::fail(NFCCommsError::error_writting_sram), 0},
    {"SessionRefused", [](sim::TagModel& t) { t.fail_apdus(sim::ApduKind::session_start, 0x6A, 0x81, 1); },
     LinkResult::fail(NFCCommsError::error_writting_sram), 0},
    {"ReadRefusedTwice", [](sim::TagModel& t) { t.fail_apdus(sim::ApduKind::sram_read, 0x6A, 0x82, 2); },
     LinkResult::ok(kRequest), 1},
    {"ReadRefusedThrice", [](sim::TagModel& t) { t.fail_apdus(sim::ApduKind::sram_read, 0x6A, 0x82, 3); },
     LinkResult::fail(NFCCommsError::error_reponse), 1},
};

class FaultE2e : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        try {
            // Index 3 is the ACR1251 entry, the reader whose transparent session every case checks
            // is closed afterwards.
            bed_.emplace(kReaderModels[3]);
        } catch (const sim::HarnessUnavailable& e) {
            GTEST_SKIP() << e.what();
        }
        // Asserting in SetUp stops the case if the link never reports the reader or the node, so
        // each case starts with the node present.
        ASSERT_TRUE(bed_->start_link());
        ASSERT_TRUE(bed_->place_node());
    }
    std::optional<TestBed> bed_;
};

TEST_P(FaultE2e, LinkAnswersTheFaultsCodeAndRecovers) {
    const auto& c = GetParam();
    auto& bed = *bed_;
    // Each case installs its fault on the tag just before the single exchange it is judged by.
    c.fault(bed.tag());
    EXPECT_EQ(bed.link().run_command(kRequest), c.expected);
    EXPECT_EQ(bed.tag().exchanges(), c.requests_taken);
    EXPECT_FALSE(bed.tag().transparent_session()) << "the reader session is closed whatever the ending";

    // The responder is reset along with the faults, since NodeAnswersNothing and EmptyReply
    // replace it and the recovery exchange needs an echo.
    bed.tag().clear_faults();
    bed.tag().set_responder(sim::echo_responder);
    EXPECT_EQ(bed.link().run_command({0x42}), LinkResult::ok({0x42})) << "the next exchange works";
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultE2e, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

class CardGoneE2e : public ::testing::TestWithParam<ReaderModel> {
protected:
    void SetUp() override {
        try {
            bed_.emplace(GetParam());
        } catch (const sim::HarnessUnavailable& e) {
            GTEST_SKIP() << e.what();
        }
        ASSERT_TRUE(bed_->start_link());
        ASSERT_TRUE(bed_->place_node());
    }
    std::optional<TestBed> bed_;
};

// The node leaves as the request is being written: the write fails, the link
// reports the node gone and answers later requests as not connected.
TEST_P(CardGoneE2e, NodeTakenAwayMidExchange) {
    auto& bed = *bed_;
    // Worked: the ACR1251 loses the card after its fourth APDU, while the ACR122 and Cloud3700
    // lose it after their second. In each case the write that follows finds the card gone.
    const long sessions = GetParam().dialect == sim::Dialect::acr1251 ? 2 : 0;
    bed.tag().drop_after_apdus(2 + sessions);  // the register read's two blocks, the session opening, then the write
    const LinkResult result = bed.link().run_command(kRequest);
    EXPECT_EQ(result, LinkResult::fail(NFCCommsError::error_writting_sram));
    // No request reaches the node, because the write failed.
    EXPECT_EQ(bed.tag().exchanges(), 0);
    ASSERT_TRUE(bed.log().wait_card(false));
    EXPECT_EQ(bed.link().run_command(kRequest), LinkResult::fail(NFCCommsError::error_not_connected));
}

// UTrust3700 (index 2) is not instantiated here; it shares the identiv dialect with Cloud3700.
INSTANTIATE_TEST_SUITE_P(Readers, CardGoneE2e, ::testing::Values(kReaderModels[0], kReaderModels[1], kReaderModels[3]),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace e2e
