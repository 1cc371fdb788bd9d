// The pcsc-lite monitors and connections against a pcscd of the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "NFC/pcsc/winscard_service.hpp"
#include "sim/pcscd_harness.hpp"
#include "sim/vpcd_card.hpp"

namespace {

using namespace std::chrono_literals;
using nfc::pcsc::Bytes;
using nfc::pcsc::CardActions;
using nfc::pcsc::CardPtr;
using nfc::pcsc::Reader;
using nfc::pcsc::ReaderActions;

// Upper bound for every wait on a monitor. Conditions normally hold far sooner, so only a failing
// test waits the full ten seconds.
constexpr auto kBound = 10s;

// Records what a monitor reports, and on which thread.
template <class Actions>
class Recorder {
public:
    // Both vectors grow under one lock, so entry i of `threads_` is the thread of report i.
    // Notifying after the push lets waiters see the new report.
    void record(const Actions& actions) {
        std::lock_guard lock(mutex_);
        reports_.push_back(actions);
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
    }
    // Waits until `done` holds for the reports so far.
    template <class Predicate>
    bool wait(Predicate done, std::chrono::milliseconds bound = kBound) {
        std::unique_lock lock(mutex_);
        // `wait_for` with a predicate checks `done` before sleeping, so a condition that already
        // holds returns at once. A timeout returns false, which the tests wrap in ASSERT_TRUE.
        return changed_.wait_for(lock, bound, [&] { return done(reports_); });
    }
    std::vector<Actions> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Actions> reports_;
    std::vector<std::thread::id> threads_;
};

struct ReaderLog : nfc::pcsc::ReaderObserver, Recorder<ReaderActions> {
    void update(nfc::pcsc::ReaderMonitor&, const ReaderActions& actions) override { record(actions); }
    // The readers present after every report so far.
    static std::vector<std::string> present(const std::vector<ReaderActions>& reports) {
        std::vector<std::string> names;
        // Replays the reports in order, adding names and then erasing removed ones. The erase
        // removes every entry with that name.
        for (const auto& [added, removed] : reports) {
            for (const auto& r : added) names.push_back(r.name);
            for (const auto& r : removed) names.erase(std::remove(names.begin(), names.end(), r.name), names.end());
        }
        return names;
    }
};

struct CardLog : nfc::pcsc::CardObserver, Recorder<CardActions> {
    void update(nfc::pcsc::CardMonitor&, const CardActions& actions) override { record(actions); }
    // Replays reports like ReaderLog, but a removed card is matched by value (`*p == *c`), not by
    // pointer.
    static std::vector<CardPtr> present(const std::vector<CardActions>& reports) {
        std::vector<CardPtr> cards;
        for (const auto& [added, removed] : reports) {
            cards.insert(cards.end(), added.begin(), added.end());
            for (const auto& c : removed)
                cards.erase(std::remove_if(cards.begin(), cards.end(), [&](const CardPtr& p) { return *p == *c; }),
                            cards.end());
        }
        return cards;
    }
};

class Winscard : public ::testing::Test {
protected:
    // When no pcscd can be run, GTEST_SKIP ends SetUp and the test body is skipped. The service is
    // then never made, and the reset in TearDown acts on a null pointer.
    void SetUp() override {
        try {
            harness_.start();
        } catch (const sim::HarnessUnavailable& e) {
            GTEST_SKIP() << e.what();
        }
        service_ = std::make_unique<nfc::pcsc::WinscardService>(nfc::pcsc::WinscardTiming{100ms, 50ms});
    }
    void TearDown() override {
        // The service goes first, so its monitor threads have stopped before the simulated cards
        // are taken away.
        service_.reset();
        acr122_card_.take_away();
        acr1251_card_.take_away();
    }

    // Each harness reader lists two names, with suffixes 00 00 and 00 01; the one-argument form
    // gives the 00 00 name, as the harness test below checks.
    std::string acr122() const { return harness_.reader_name(0); }
    std::string acr1251() const { return harness_.reader_name(1); }

    // Members are built in declaration order, so the harness exists before the cards ask it for
    // their ports.
    sim::PcscdHarness harness_{{sim::kAcr122Name, sim::kAcr1251Name}};
    sim::TagModel acr122_tag_{sim::Dialect::acr122};
    sim::TagModel acr1251_tag_{sim::Dialect::acr1251};
    sim::VpcdCard acr122_card_{acr122_tag_, harness_.port(0)};
    sim::VpcdCard acr1251_card_{acr1251_tag_, harness_.port(1)};
    std::unique_ptr<nfc::pcsc::WinscardService> service_;
};

bool holds(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(Winscard, ReaderNamesCarryTheTwoNumberSuffix) {
    const auto names = sim::PcscdHarness::listed_readers();
    // Every reader of the harness shows up twice, once under each two-number suffix.
    for (const char* name : {"ACS ACR122 00 00", "ACS ACR122 00 01", "ACS ACR1251 CL Reader PICC 00 00",
                             "ACS ACR1251 CL Reader PICC 00 01"})
        EXPECT_TRUE(holds(names, name)) << name;
}

TEST_F(Winscard, ReaderMonitorReportsReadersOfTheFirstListingAndRecoversFromARestart) {
    ReaderLog log;
    auto& monitor = service_->reader_monitor();
    monitor.addObserver(&log);
    // Four names means two readers times two slots each.
    ASSERT_TRUE(log.wait([](const auto& r) { return ReaderLog::present(r).size() == 4; }));
    const auto first = log.reports().front().first;
    ASSERT_EQ(first.size(), 4u) << "the readers present at start come in one report";
    EXPECT_EQ(first[0].name, acr122()) << "in listing order";

    harness_.stop();
    ASSERT_TRUE(log.wait([](const auto& r) { return ReaderLog::present(r).empty(); }));
    harness_.start();
    ASSERT_TRUE(log.wait([&](const auto& r) {
        const auto names = ReaderLog::present(r);
        return names.size() == 4 && holds(names, acr1251());
    }));
    for (const auto& [added, removed] : log.reports())
        EXPECT_TRUE(added.empty() || removed.empty()) << "a listing change is reported as it happened";
    monitor.deleteObserver(&log);
}

// An observer that fails on every report.
struct ThrowingReaderObserver : nfc::pcsc::ReaderObserver {
    std::atomic<int> calls{0};
    void update(nfc::pcsc::ReaderMonitor&, const ReaderActions&) override {
        ++calls;
        throw std::runtime_error("observer failure");
    }
};

TEST_F(Winscard, AFailingReaderObserverNeitherStopsTheMonitorNorTheOthers) {
    ThrowingReaderObserver failing;
    ReaderLog log;
    service_->reader_monitor().addObserver(&failing);
    service_->reader_monitor().addObserver(&log);
    ASSERT_TRUE(log.wait([](const auto& r) { return ReaderLog::present(r).size() == 4; }));
    harness_.stop();
    ASSERT_TRUE(log.wait([](const auto& r) { return ReaderLog::present(r).empty(); }));
    // Two calls means both the initial report and the removal reached the failing observer, and
    // throwing did not keep `log`, registered after it, from hearing them.
    EXPECT_EQ(failing.calls, 2);
    service_->reader_monitor().deleteObserver(&failing);
    service_->reader_monitor().deleteObserver(&log);
}

// An observer whose report holds until the test lets it go.
struct BlockingReaderObserver : nfc::pcsc::ReaderObserver {
    std::mutex mutex;
    std::condition_variable changed;
    bool in_report = false;
    bool release = false;
    bool finished = false;
    void update(nfc::pcsc::ReaderMonitor&, const ReaderActions&) override {
        std::unique_lock lock(mutex);
        in_report = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        finished = true;
    }
};

TEST_F(Winscard, DeletingAnObserverWaitsForItsReportUnderWay) {
    auto observer = std::make_unique<BlockingReaderObserver>();
    auto& monitor = service_->reader_monitor();
    monitor.addObserver(observer.get());
    {
        std::unique_lock lock(observer->mutex);
        // Waits until the monitor thread is held inside `update`, so the removal below starts
        // while a report is under way.
        ASSERT_TRUE(observer->changed.wait_for(lock, kBound, [&] { return observer->in_report; }));
    }
    std::atomic<bool> deleted{false};
    std::thread remover([&] {
        monitor.deleteObserver(observer.get());
        deleted = true;
    });
    // The removal must not return while the report runs: the observer could be freed under it.
    std::this_thread::sleep_for(200ms);
    // After 200 ms the removal must still be blocked. An early return here would mean the monitor
    // could call into a freed observer.
    EXPECT_FALSE(deleted);
    {
        std::lock_guard lock(observer->mutex);
        observer->release = true;
    }
    observer->changed.notify_all();
    remover.join();
    EXPECT_TRUE(deleted);
    {
        std::lock_guard lock(observer->mutex);
        EXPECT_TRUE(observer->finished);
    }
    observer.reset();  // safe now: no report reaches it any more
    // Restarting pcscd here gives the monitor a later round of reports, which must no longer reach
    // the deleted observer.
    harness_.stop();
    harness_.start();
}

TEST_F(Winscard, ReaderObserverRegisteredLateHearsNothingOfTheReadersPresent) {
    ReaderLog first, late;
    service_->reader_monitor().addObserver(&first);
    // `late` registers only after the first report, so the readers already present are not
    // reported to it.
    ASSERT_TRUE(first.wait([](const auto& r) { return !r.empty(); }));
    service_->reader_monitor().addObserver(&late);
    harness_.stop();
    ASSERT_TRUE(late.wait([](const auto& r) { return !r.empty(); }));
    const auto reports = late.reports();
    // The first thing `late` hears is the removal of all four readers, with no earlier additions.
    EXPECT_TRUE(reports.front().first.empty());
    EXPECT_EQ(reports.front().second.size(), 4u);
    service_->reader_monitor().deleteObserver(&first);
    service_->reader_monitor().deleteObserver(&late);
}

TEST_F(Winscard, CardMonitorReportsCardsComingAndGoingWithTheirRecords) {
    CardLog log;
    auto& monitor = service_->card_monitor();
    monitor.addObserver(&log);
    // Registering with the card monitor reports the present cards at once, here none, on the
    // registering thread. Later reports arrive on the monitor's own thread, as checked below.
    ASSERT_EQ(log.reports().size(), 1u) << "registering reports at once";
    EXPECT_TRUE(log.reports().front().first.empty());
    EXPECT_EQ(log.threads().front(), std::this_thread::get_id());

    acr122_card_.place();
    ASSERT_TRUE(log.wait([](const auto& r) { return CardLog::present(r).size() == 1; }));
    const CardPtr card = CardLog::present(log.reports()).front();
    EXPECT_EQ(card->reader, acr122());
    EXPECT_EQ(card->atr, sim::type2_tag_atr());
    EXPECT_NE(log.threads().back(), std::this_thread::get_id());

    acr1251_card_.place();
    ASSERT_TRUE(log.wait([](const auto& r) { return CardLog::present(r).size() == 2; }));

    acr122_card_.take_away();
    ASSERT_TRUE(log.wait([](const auto& r) { return CardLog::present(r).size() == 1; }));
    const auto reports = log.reports();
    const auto& removed = reports.back().second;
    ASSERT_EQ(removed.size(), 1u);
    // This compares CardPtr values, so the removal must carry the same shared record that was
    // added, not an equal copy.
    EXPECT_EQ(removed.front(), card) << "a removal hands back the record that was added";
    EXPECT_EQ(CardLog::present(log.reports()).front()->reader, acr1251());
    monitor.deleteObserver(&log);
}

// Releasing the connection of a card that has left, once another card has been
// laid on its reader, powers the new card down: the service then lists that
// card present, without an ATR, until it has powered it up again (slowly here).
// It is one card, reported once with its ATR.
TEST_F(Winscard, CardListedBeforeItsAtrIsKnownIsReportedOnceWithIt) {
    CardLog log;
    service_->card_monitor().addObserver(&log);
    acr122_card_.place();
    ASSERT_TRUE(log.wait([](const auto& r) { return CardLog::present(r).size() == 1; }));
    // Kept open across the removal so that releasing it, after the next card is placed, powers
    // that new card down.
    auto left = service_->create_connection(*CardLog::present(log.reports()).front());
    ASSERT_TRUE(left);
    left->connect();
    acr122_card_.take_away();
    ASSERT_TRUE(log.wait([](const auto& r) { return CardLog::present(r).empty(); }));
    const std::size_t before = log.reports().size();

    acr122_card_.set_power_up_delay(400ms);
    acr122_card_.place();
    // The new card must have connected to the virtual reader before the old connection is
    // released, or the power-down would not hit it.
    ASSERT_TRUE(acr122_card_.wait_connected(kBound));
    left.reset();
    ASSERT_TRUE(log.wait([](const auto& r) { return CardLog::present(r).size() == 1; }));
    // Samples come every 50 ms: a record replaced once the ATR came would show by now.
    std::this_thread::sleep_for(600ms);
    const auto reports = log.reports();
    // Exactly one report after the removal: the new card appears once, already with its ATR, and
    // is never withdrawn and re-added.
    ASSERT_EQ(reports.size(), before + 1);
    const auto& [added, removed] = reports.back();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added.front()->atr, sim::type2_tag_atr());
    EXPECT_TRUE(removed.empty());
    service_->card_monitor().deleteObserver(&log);
}

TEST_F(Winscard, CardObserverRegisteredLateGetsThePresentCardsAtOnce) {
    acr1251_card_.place();
    CardLog watcher;
    service_->card_monitor().addObserver(&watcher);
    ASSERT_TRUE(watcher.wait([](const auto& r) { return CardLog::present(r).size() == 1; }));

    CardLog late;
    service_->card_monitor().addObserver(&late);
    // No wait is needed: the late observer's report is delivered inside `addObserver`, on this
    // thread.
    const auto late_reports = late.reports();
    ASSERT_FALSE(late_reports.empty());
    const auto& [added, removed] = late_reports.front();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added.front()->reader, acr1251());
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(late.threads().front(), std::this_thread::get_id());

    service_->card_monitor().deleteObserver(&late);
    acr1251_card_.take_away();
    ASSERT_TRUE(watcher.wait([](const auto& r) { return CardLog::present(r).empty(); }));
    // Still one report, so the removal reached only the observer that stayed registered.
    EXPECT_EQ(late.reports().size(), 1u) << "a deleted observer hears no more";
    service_->card_monitor().deleteObserver(&watcher);
}

TEST_F(Winscard, CardsAreReportedGoneWhenPcscdStopsAndBackWhenItReturns) {
    acr122_card_.place();
    CardLog log;
    service_->card_monitor().addObserver(&log);
    ASSERT_TRUE(log.wait([](const auto& r) { return CardLog::present(r).size() == 1; }));
    harness_.stop();
    ASSERT_TRUE(log.wait([](const auto& r) { return CardLog::present(r).empty(); }));
    harness_.start();
    ASSERT_TRUE(log.wait([](const auto& r) { return CardLog::present(r).size() == 1; }));
    service_->card_monitor().deleteObserver(&log);
}

TEST_F(Winscard, ConnectionTransmitsAndAnswersStatusWords) {
    acr122_card_.place();
    CardLog log;
    service_->card_monitor().addObserver(&log);
    ASSERT_TRUE(log.wait([](const auto& r) { return CardLog::present(r).size() == 1; }));
    const CardPtr card = CardLog::present(log.reports()).front();

    auto connection = service_->create_connection(*card);
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->reader_name(), acr122());
    // Transmitting before `connect` must throw.
    EXPECT_THROW(connection->transmit({0xFF, 0xB0, 0x00, 0xEC, 0x04}), nfc::pcsc::PcscError) << "not open yet";
    connection->connect();
    const Bytes registers = connection->transmit({0xFF, 0xB0, 0x00, 0xEC, 0x04});
    // Four register bytes plus the two status words.
    ASSERT_EQ(registers.size(), 6u);
    EXPECT_TRUE(registers[0] & sim::kPthruOnOff);
    EXPECT_EQ(Bytes(registers.end() - 2, registers.end()), (Bytes{0x90, 0x00}));
    // Status words other than 90 00 come back as they are, not as an error.
    EXPECT_EQ(connection->transmit({0xFF, 0xFE, 0x00, 0x00, 0x03, 0x3A, 0xF0, 0xFF}), (Bytes{0x6D, 0x00}));

    acr122_card_.take_away();
    ASSERT_TRUE(log.wait([](const auto& r) { return CardLog::present(r).empty(); }));
    // Once the card is gone, transmit on the old connection throws instead of answering status
    // words.
    EXPECT_THROW(connection->transmit({0xFF, 0xB0, 0x00, 0xEC, 0x04}), nfc::pcsc::PcscError);
    service_->card_monitor().deleteObserver(&log);
}

// What the link's release order rests on: a connection opened after another
// was released powers the card up again, while releasing one unpowers the card
// under any other open at that moment.
TEST_F(Winscard, ReleasingAConnectionUnpowersTheCardUnderTheOthersButNotUnderALaterOne) {
    acr122_card_.place();
    CardLog log;
    service_->card_monitor().addObserver(&log);
    ASSERT_TRUE(log.wait([](const auto& r) { return CardLog::present(r).size() == 1; }));
    const CardPtr card = CardLog::present(log.reports()).front();
    const Bytes read_registers{0xFF, 0xB0, 0x00, 0xEC, 0x04};

    // First is opened and released and is unusable afterwards. Later opens after that release and
    // works. Releasing first again changes nothing. Then `other` is opened and released while
    // later is still open, and that release unpowers the card under later.
    auto first = service_->create_connection(*card);
    first->connect();
    first->disconnect();
    EXPECT_THROW(first->transmit(read_registers), nfc::pcsc::PcscError);
    auto later = service_->create_connection(*card);
    later->connect();
    EXPECT_EQ(later->transmit(read_registers).size(), 6u);
    first->disconnect();  // again: nothing happens
    EXPECT_EQ(later->transmit(read_registers).size(), 6u);

    auto other = service_->create_connection(*card);
    other->connect();
    other->disconnect();
    EXPECT_THROW(later->transmit(read_registers), nfc::pcsc::PcscError);
    service_->card_monitor().deleteObserver(&log);
}

TEST_F(Winscard, ConnectionTransmitsFromAnotherThreadThanTheConnect) {
    acr1251_card_.place();
    CardLog log;
    service_->card_monitor().addObserver(&log);
    ASSERT_TRUE(log.wait([](const auto& r) { return CardLog::present(r).size() == 1; }));
    auto connection = service_->create_connection(*CardLog::present(log.reports()).front());
    ASSERT_TRUE(connection);
    connection->connect();
    Bytes reply;
    // The thread is joined at once, so `reply` is fully written before it is read, and only the
    // thread differs from the connect.
    std::thread([&] { reply = connection->transmit({0xFF, 0xB0, 0x00, 0xED, 0x04}); }).join();
    EXPECT_EQ(reply.size(), 6u);
    service_->card_monitor().deleteObserver(&log);
}

TEST_F(Winscard, ConnectionFailures) {
    // No such reader listed: no connection.
    EXPECT_EQ(service_->create_connection(nfc::pcsc::Card{"ACS ACR122 07 00", {}, nullptr}), nullptr);
    // A listed reader without a card: opening fails.
    auto empty = service_->create_connection(nfc::pcsc::Card{acr1251(), {}, nullptr});
    ASSERT_TRUE(empty);
    EXPECT_THROW(empty->connect(), nfc::pcsc::PcscError);
    // The service gone: no reader is listed.
    harness_.stop();
    // With pcscd stopped no reader is listed, so creation fails the same way as for an unknown
    // reader.
    EXPECT_EQ(service_->create_connection(nfc::pcsc::Card{acr122(), {}, nullptr}), nullptr);
}

TEST_F(Winscard, ReadersAppearWhenPcscdStartsAfterTheService) {
    harness_.stop();
    // The service is built while pcscd is down, so its first listings find no readers.
    service_ = std::make_unique<nfc::pcsc::WinscardService>(nfc::pcsc::WinscardTiming{100ms, 50ms});
    ReaderLog log;
    service_->reader_monitor().addObserver(&log);
    acr122_card_.place();
    CardLog cards;
    service_->card_monitor().addObserver(&cards);
    // The card was placed before pcscd started, so the immediate report is empty. The card is
    // expected to appear only once the readers do.
    EXPECT_TRUE(cards.reports().front().first.empty());
    harness_.start();
    ASSERT_TRUE(log.wait([](const auto& r) { return ReaderLog::present(r).size() == 4; }));
    ASSERT_TRUE(cards.wait([](const auto& r) { return CardLog::present(r).size() == 1; }));
    service_->reader_monitor().deleteObserver(&log);
    service_->card_monitor().deleteObserver(&cards);
}

TEST_F(Winscard, ServiceStopsItsThreadsWhileObserversAreRegistered) {
    ReaderLog readers;
    CardLog cards;
    service_->reader_monitor().addObserver(&readers);
    service_->card_monitor().addObserver(&cards);
    ASSERT_TRUE(readers.wait([](const auto& r) { return !r.empty(); }));
    const auto start = std::chrono::steady_clock::now();
    // The observers stay registered and alive while the service is destroyed, so shutdown must not
    // depend on their removal first.
    service_.reset();
    // A wait that nothing interrupts never ends; a loaded machine only stretches the stop.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the monitors' waits are interruptible";
}

}  // namespace

namespace {

TEST(PcscdHarness, ListsEveryReaderOnItsOwnPortsAndLeavesNothingBehind) {
    const std::vector<std::string> names{sim::kCloud3700Name, sim::kUtrust3700Name, sim::kAcr1251Name};
    std::string socket;
    {
        // The harness is scoped so the checks after the block see what its destructor left behind.
        sim::PcscdHarness harness(names);
        try {
            harness.start();
        } catch (const sim::HarnessUnavailable& e) {
            GTEST_SKIP() << e.what();
        }
        // Saved inside the scope so the socket's absence can be checked once the harness is gone.
        socket = sim::PcscdHarness::socket_path();
        const auto listed = sim::PcscdHarness::listed_readers();
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_TRUE(holds(listed, harness.reader_name(i, 0))) << harness.reader_name(i, 0);
            EXPECT_TRUE(holds(listed, harness.reader_name(i, 1))) << harness.reader_name(i, 1);
            // Each pair of readers is compared once. Ports at least two apart keep P and P+1 of
            // one reader clear of another's.
            for (size_t j = 0; j < i; ++j)
                EXPECT_GE(std::abs(harness.port(i) - harness.port(j)), 2) << "each reader takes P and P+1";
        }
        EXPECT_EQ(harness.reader_name(0), "Identiv CLOUD 3700 F Contactless Reader 00 00");
        EXPECT_EQ(harness.reader_name(1, 1), "Identiv uTrust 3700 F CL Reader 00 01");
    }
    EXPECT_TRUE(sim::PcscdHarness::listed_readers().empty()) << "pcscd stopped with the harness";
    EXPECT_NE(::access(socket.c_str(), F_OK), 0) << socket;
}

TEST(PcscdHarness, RefusesReadersOfOneName) {
    // A repeated reader name is refused when the harness is built, before anything is started.
    EXPECT_THROW(sim::PcscdHarness({sim::kAcr122Name, sim::kAcr1251Name, sim::kAcr122Name}), sim::HarnessError);
}

}  // namespace
