// The link over a PC/SC layer driven by hand: presence reports and their order,
// the node list, and which node serves a request.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace nfc::test {
namespace {

const std::string acr122 = "ACS ACR122 00 00";
const std::string identiv = "Identiv uTrust 3700 F CL Reader 00 00";
const std::string cloud = "Identiv CLOUD 3700 F Contactless Reader 00 00";
const std::string acr1251 = "ACS ACR1251 CL Reader PICC 00 00";
const std::string unsupported = "ACS ACR38U 00 00";

TEST(ReaderKey, Table) {
    // Read together, the rows show that a trailing " hh hh" pair of hex digits, in either case, is
    // removed together with its blanks. Any other name loses at most its last two characters,
    // blank or not.
    const std::vector<std::pair<std::string, std::string>> table{
        {"ACS ACR122 00 00", "ACS ACR122"},
        {"ACS ACR122 01 00", "ACS ACR122"},
        {"ACS ACR1251 CL Reader PICC 0A 1f", "ACS ACR1251 CL Reader PICC"},
        {"Identiv uTrust 3700 F CL Reader 0", "Identiv uTrust 3700 F CL Reader"},  // Windows-style index
        {"ACS ACR122 12", "ACS ACR122 "},  // two-digit index: the key ends in a blank
        {"ACS ACR122 0G 00", "ACS ACR122 0G "},
        {"ACS ACR122 000 00", "ACS ACR122 000 "},
        {" 00 00", ""},
        {"AB", ""},
        {"A", ""},
        {"", ""},
    };
    for (const auto& [name, key] : table) EXPECT_EQ(reader_key(name), key) << name;
}

TEST(ReaderKey, SupportedReaders) {
    // Support follows the exact, case-sensitive key. "ACS ACR122 0" keys to "ACS ACR122" and
    // passes, while "ACS ACR122 10" keys to "ACS ACR122 " and fails.
    const std::vector<std::pair<std::string, bool>> table{
        {acr122, true},
        {identiv, true},
        {cloud, true},
        {acr1251, true},
        {"ACS ACR122 0", true},
        {"ACS ACR122 10", false},
        {"acs acr122 00 00", false},
        {"ACS ACR122U PICC Interface 00 00", false},
        {unsupported, false},
    };
    for (const auto& [name, supported] : table) EXPECT_EQ(is_supported_reader(name), supported) << name;
}

// The link over a fake PC/SC service, recording every report.
class LinkTest : public ::testing::Test {
protected:
    void make_link() {
        link = std::make_unique<NFCInterface>(
            [this](const NodeStatus& s) {
                // ASSERT inside the lambda only returns from the lambda, so a report carrying both
                // statuses or neither is flagged and not logged.
                ASSERT_NE(s.reader_status.has_value(), s.card_status.has_value());
                if (s.reader_status) events.push_back(std::string("reader ") + show(*s.reader_status));
                if (s.card_status) events.push_back(std::string("card ") + show(*s.card_status));
                // The hook runs after the event is logged, so a throwing hook still leaves the
                // event recorded.
                if (on_report) on_report();
            },
            pcsc, clock);
    }

    std::vector<std::string> take_events() { return std::exchange(events, {}); }
    using Events = std::vector<std::string>;

    // A tag on `reader` whose reply is its own marker byte.
    pcsc::CardPtr tag(const std::string& reader, uint8_t marker) {
        // The marker goes into both the ATR and the one-byte reply. Each tag therefore gets its
        // own key, and served_by tells which node answered.
        return pcsc.tag(reader, {0x3B, 0x8F, marker}, {marker});
    }
    LinkResult served_by(uint8_t marker) { return LinkResult::ok({marker}); }
    LinkResult request() { return link->run_command(hex("10 00 20")); }

    FakePcscService pcsc;
    FakeClock clock;
    Events events;
    std::function<void()> on_report;
    std::unique_ptr<NFCInterface> link;
};

TEST_F(LinkTest, NoReaderNoReportNotConnected) {
    make_link();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(request(), LinkResult::fail(NFCCommsError::error_not_connected));
    // With no supported reader, the link does not watch cards at all.
    EXPECT_TRUE(pcsc.cards.observers.empty());
}

TEST_F(LinkTest, NodeOnReaderAtStartReportsCardBeforeReader) {
    auto card = tag(acr122, 1);
    // Preset so that the card monitor reports this card as added the moment the link registers on
    // attach, before the reader's own report arrives.
    pcsc.cards.last_sample = {card};
    make_link();
    pcsc.attach(acr122);
    EXPECT_EQ(take_events(), (Events{"card true", "reader true"}));
    EXPECT_TRUE(link->nfc_monitor().reader_present());
    EXPECT_TRUE(link->nfc_monitor().card_present());
    EXPECT_TRUE(pcsc.connection(card).connected);
    EXPECT_EQ(request(), served_by(1));
}

TEST_F(LinkTest, EveryReaderModelServesThroughItsDriver) {
    for (const auto& name : {acr122, identiv, cloud, acr1251}) {
        SCOPED_TRACE(name);
        FakePcscService service;
        // A fresh service is made for each model, so each run starts with no reader and no
        // registration.
        NFCInterface link([](const NodeStatus&) {}, service, clock);
        auto card = service.tag(name, {0x3B}, {0x42, 0x43});
        service.attach(name);
        service.cards.sample({card});
        // Each TagConnection answers only its own model's SRAM APDUs, so a correct reply shows
        // that the model's driver was used.
        EXPECT_EQ(link.run_command(hex("10 00 20")), LinkResult::ok({0x42, 0x43}));
    }
}

TEST_F(LinkTest, UnsupportedReaderAndItsCardsIgnored) {
    make_link();
    auto other = tag(unsupported, 9);
    pcsc.attach(unsupported);
    // An unsupported reader on its own does not make the link watch the card monitor.
    EXPECT_TRUE(pcsc.cards.observers.empty());
    pcsc.attach(acr122);
    EXPECT_EQ(take_events(), (Events{"reader true"}));
    pcsc.cards.sample({other});
    pcsc.cards.sample({});
    pcsc.detach(unsupported);
    EXPECT_TRUE(events.empty());
    // The card on the unsupported reader is never connected, and neither its sample nor its
    // removal produces a report.
    EXPECT_FALSE(pcsc.connection(other).connected);
    EXPECT_TRUE(link->valtrone_node_list().empty());
    EXPECT_EQ(pcsc.cards.observers.size(), 1u);
}

TEST_F(LinkTest, MixedReaderReport) {
    make_link();
    // Set by hand so that create_connection would find all three readers; one report then adds all
    // of them at once.
    pcsc.attached = {unsupported, acr122, identiv};
    pcsc.readers.report({unsupported, acr122, identiv}, {});
    EXPECT_EQ(take_events(), (Events{"reader true", "reader true"}));
    // Two supported readers in one report still register the card observer only once.
    EXPECT_EQ(pcsc.cards.registrations, 1);
    const auto readers = link->nfc_monitor().readers_list.snapshot();
    EXPECT_EQ(readers, (std::vector<pcsc::Reader>{{acr122}, {identiv}}));
}

TEST_F(LinkTest, NodeComesAndGoes) {
    make_link();
    pcsc.attach(acr122);
    auto card = tag(acr122, 1);
    pcsc.cards.sample({card});
    pcsc.cards.sample({});
    pcsc.detach(acr122);
    // Detaching the reader reports the card absent again, even though no card is left on it.
    EXPECT_EQ(take_events(), (Events{"reader true", "card true", "card false", "card false", "reader false"}));
    EXPECT_FALSE(link->nfc_monitor().reader_present());
    EXPECT_TRUE(pcsc.cards.observers.empty());
    EXPECT_EQ(request(), LinkResult::fail(NFCCommsError::error_not_connected));
}

// One sample in which the reader's card record changed (the tag powered up
// again with another answer to reset): the node is left reported present.
TEST_F(LinkTest, CardRecordChangedOnItsReaderEndsPresent) {
    make_link();
    pcsc.attach(acr122);
    pcsc.cards.sample({tag(acr122, 1)});
    take_events();
    // The new record differs by ATR, so a single sample removes marker 1 and adds marker 2.
    pcsc.cards.sample({tag(acr122, 2)});
    EXPECT_EQ(take_events(), (Events{"card false", "card true"}));
    EXPECT_TRUE(link->nfc_monitor().card_present());
    EXPECT_EQ(request(), served_by(2));
}

TEST_F(LinkTest, TwoReadersRemovedOneAtATime) {
    make_link();
    pcsc.attach(acr122);
    pcsc.attach(identiv);
    EXPECT_EQ(take_events(), (Events{"reader true", "reader true"}));
    EXPECT_EQ(pcsc.cards.registrations, 1);
    pcsc.detach(acr122);
    EXPECT_EQ(take_events(), (Events{"card false", "reader false"}));
    EXPECT_TRUE(pcsc.cards.observers.empty());
    pcsc.detach(identiv);
    EXPECT_EQ(take_events(), (Events{"card false", "reader false"}));
    pcsc.attach(identiv);
    EXPECT_EQ(take_events(), (Events{"reader true"}));
    // After every reader has gone, the next attach registers again, so the count reaches 2.
    EXPECT_EQ(pcsc.cards.registrations, 2);
}

TEST_F(LinkTest, FirstNodeServesUntilItGoes) {
    make_link();
    pcsc.attach(acr122);
    pcsc.attach(identiv);
    auto first = tag(acr122, 1);
    auto second = tag(identiv, 2);
    pcsc.cards.sample({first});
    pcsc.cards.sample({first, second});
    // Both nodes are present, yet the node connected first keeps answering.
    EXPECT_EQ(request(), served_by(1));
    pcsc.cards.sample({second});
    EXPECT_EQ(request(), served_by(2));
    // Only the node whose card is still sampled remains.
    EXPECT_EQ(link->valtrone_node_list().size(), 1u);
}

TEST_F(LinkTest, NodeMatchedByReaderAndAtr) {
    make_link();
    pcsc.attach(acr122);
    pcsc.attach(identiv);
    auto first = tag(acr122, 1);
    auto second = tag(identiv, 2);
    pcsc.cards.sample({first});
    pcsc.cards.sample({first, second});
    // Fresh records, equal by value, as a later sample would carry them.
    auto first_again = std::make_shared<pcsc::Card>(pcsc::Card{first->reader, first->atr, nullptr});
    auto second_again = std::make_shared<pcsc::Card>(pcsc::Card{second->reader, second->atr, nullptr});
    // This sample holds only a copy of second, equal to it by value, so only first counts as
    // removed.
    pcsc.cards.sample({second_again});
    take_events();
    EXPECT_EQ(request(), served_by(2));
    auto nodes = link->valtrone_node_list();
    ASSERT_EQ(nodes.size(), 1u);
    // The node keeps the record it was made from, not the copy carried by the later sample.
    EXPECT_EQ(nodes[0]->card(), second);
    pcsc.cards.sample({});
    EXPECT_EQ(take_events(), (Events{"card false"}));
    EXPECT_TRUE(link->valtrone_node_list().empty());
}

TEST_F(LinkTest, FailingCardSkippedRestOfReportHandled) {
    make_link();
    pcsc.attach(acr122);
    pcsc.attach(identiv);
    pcsc.attach(acr1251);
    auto staying = tag(acr1251, 3);
    pcsc.cards.sample({staying});
    take_events();
    auto bad = tag(acr122, 1);
    auto good = tag(identiv, 2);
    // Connecting this card throws, so its node is never made.
    pcsc.connection(bad).refuse_connect = true;
    // One report: the bad card, the good card, and the removal of another;
    // the removal is reported first, so a node stays reported present.
    pcsc.cards.sample({bad, good});
    EXPECT_EQ(take_events(), (Events{"card false", "card true"}));
    EXPECT_TRUE(link->nfc_monitor().card_present());
    EXPECT_EQ(request(), served_by(2));
    // Only the good card enters the card list; the refused one is left out.
    EXPECT_EQ(link->nfc_monitor().card_list.snapshot(), (std::vector<pcsc::CardPtr>{good}));
    // Taken away and presented again, the card is connected.
    pcsc.connection(bad).refuse_connect = false;
    pcsc.cards.sample({good});
    // bad has to drop out of one sample first, because a card already in last_sample is not
    // reported as added again.
    pcsc.cards.sample({good, bad});
    EXPECT_EQ(take_events(), (Events{"card true"}));
    EXPECT_EQ(link->valtrone_node_list().size(), 2u);
}

TEST_F(LinkTest, CardOnReaderThatHasGoneSkipped) {
    make_link();
    pcsc.attach(acr122);
    auto card = tag(acr122, 1);
    // The link still knows the reader, but create_connection now returns nullptr for its card.
    pcsc.attached.erase(acr122);  // no connection can be made
    pcsc.cards.sample({card});
    EXPECT_EQ(take_events(), (Events{"reader true"}));
    // A card that cannot be connected gets no node and no card report.
    EXPECT_TRUE(link->valtrone_node_list().empty());
}

TEST_F(LinkTest, ReaderRemovalDropsItsNodesAndCards) {
    make_link();
    pcsc.attach(acr122);
    pcsc.attach(identiv);
    auto gone = tag(acr122, 1);
    auto kept = tag(identiv, 2);
    pcsc.cards.sample({gone, kept});
    take_events();
    // The reader goes before any sample shows its card gone.
    pcsc.detach(acr122);
    EXPECT_EQ(take_events(), (Events{"card false", "reader false"}));
    EXPECT_EQ(request(), served_by(2));
    EXPECT_EQ(link->nfc_monitor().card_list.snapshot(), (std::vector<pcsc::CardPtr>{kept}));
    // Back with the same node on it: it is connected and served again.
    pcsc.cards.last_sample = {gone, kept};
    pcsc.attach(acr122);
    EXPECT_EQ(take_events(), (Events{"card true", "reader true"}));
    // Dropping kept from the sample leaves gone as the node that serves.
    pcsc.cards.sample({gone});
    EXPECT_EQ(request(), served_by(1));
}

TEST_F(LinkTest, OnlyNodeTakenAwayDuringExchange) {
    make_link();
    pcsc.attach(acr122);
    auto card = tag(acr122, 1);
    pcsc.cards.sample({card});
    auto& connection = pcsc.connection(card);
    // With pass-through off, the driver polls the registers and waits between reads.
    connection.pthru = false;
    int reads = 0;
    connection.register_hook = [&] {
        // The hook on the third register read removes the card from the sample, so the reads after
        // it go to a released connection.
        if (++reads == 3) pcsc.cards.sample({});
    };
    EXPECT_EQ(request(), LinkResult::fail(NFCCommsError::error_not_connected));
    // Two pass-through waits; then the second register block is read on the
    // released connection, which fails, and the failed read waits once.
    EXPECT_EQ(clock.waits.size(), 3u);
    EXPECT_EQ(request(), LinkResult::fail(NFCCommsError::error_not_connected));
    // reads stays at 3, because with no node left the second request fails before any register
    // read.
    EXPECT_EQ(reads, 3);
}

// The node leaves and is laid again while an exchange on its former card still
// holds that card's connection: releasing it then would unpower the card laid since.
TEST_F(LinkTest, NodeLaidAgainWhileAnExchangeOnItsFormerCardRunsIsServed) {
    make_link();
    pcsc.attach(acr122);
    pcsc.cards.sample({tag(acr122, 1)});
    // This reference points into the service's map and is taken before the hook replaces that
    // entry. The former handle still holds the object.
    auto& former = pcsc.connection(pcsc.cards.last_sample.front());
    former.pthru = false;
    int reads = 0;
    former.register_hook = [&] {
        if (++reads != 1) return;
        pcsc.cards.sample({});
        // The same reader and ATR make a new TagConnection, with pass-through on, on the same
        // ReaderPower. Its handle connects while the former one is still open, so both handles
        // share one power-up number.
        pcsc.cards.sample({tag(acr122, 1)});
    };
    take_events();
    EXPECT_EQ(request(), LinkResult::fail(NFCCommsError::error_not_connected));
    EXPECT_EQ(take_events(), (Events{"card false", "card true"}));
    // The request is served, so releasing the former handle did not power the card down under the
    // new node.
    EXPECT_EQ(request(), served_by(1));
}

TEST_F(LinkTest, CardRemovedWhileConnectingIsNotReported) {
    make_link();
    pcsc.attach(acr122);
    take_events();
    auto card = tag(acr122, 1);
    // The hook takes the card out of the sample while the link is still inside connect.
    pcsc.connection(card).connect_hook = [&] { pcsc.cards.sample({}); };
    pcsc.cards.sample({card});
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(link->valtrone_node_list().empty());
    // The card left before its connect returned, so it ends up in neither the node list nor the
    // card list, and no report is made.
    EXPECT_TRUE(link->nfc_monitor().card_list.snapshot().empty());
}

TEST_F(LinkTest, CardReportedTwiceWhileConnectingIsConnectedOnce) {
    make_link();
    pcsc.attach(acr122);
    take_events();
    auto card = tag(acr122, 1);
    auto* observer = pcsc.cards.observers.at(0);
    pcsc.connection(card).connect_hook = [&] {
        // The hook is cleared first so that the nested update does not recurse. connect runs a
        // copy of the hook, so clearing it from inside is allowed.
        pcsc.connection(card).connect_hook = nullptr;
        // This delivers the same card as added a second time while its first connect is still
        // running.
        observer->update(pcsc.cards, {{card}, {}});
    };
    pcsc.cards.sample({card});
    // There is one report and one node, despite the two adds.
    EXPECT_EQ(take_events(), (Events{"card true"}));
    EXPECT_EQ(link->valtrone_node_list().size(), 1u);
}

TEST_F(LinkTest, FailingCallbackDoesNotStopTheReport) {
    make_link();
    pcsc.attach(acr122);
    pcsc.attach(identiv);
    take_events();
    // The hook throws after each report has been logged.
    on_report = [] { throw std::runtime_error("window gone"); };
    pcsc.cards.sample({tag(acr122, 1), tag(identiv, 2)});
    // Both cards are still reported and connected, so one failing callback does not stop the rest
    // of the report.
    EXPECT_EQ(take_events(), (Events{"card true", "card true"}));
    EXPECT_EQ(request(), served_by(1));
}

TEST_F(LinkTest, DestructionUnregistersObservers) {
    make_link();
    pcsc.attach(acr122);
    link.reset();
    EXPECT_TRUE(pcsc.readers.observers.empty());
    EXPECT_TRUE(pcsc.cards.observers.empty());
}

// Requests on one thread while nodes come and go on another: every answer is
// a reply or an error code, nothing crashes.
TEST_F(LinkTest, RequestsWhileNodesComeAndGo) {
    make_link();
    pcsc.attach(acr122);
    auto card = tag(acr122, 1);
    std::atomic<bool> done{false};
    std::thread monitor([&] {
        // Even passes lay the card and odd passes take it away. Pass 299 is odd, so the loop ends
        // with no card.
        for (int i = 0; i < 300; ++i) pcsc.cards.sample(i % 2 ? std::vector<pcsc::CardPtr>{} : std::vector{card});
        done = true;
    });
    int served = 0;
    while (!done) {
        const auto result = request();
        if (result == served_by(1)) {
            ++served;
        } else {
            // Any answer other than marker 1's reply must be an error that carries no reply.
            EXPECT_TRUE(result.error.has_value() && !result.reply.has_value());
        }
    }
    monitor.join();
    // Lays the card again after the last sample, which was empty.
    pcsc.cards.sample({card});
    EXPECT_EQ(request(), served_by(1));
}

}  // namespace
}  // namespace nfc::test
