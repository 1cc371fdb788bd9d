/*
 * Tests NFC_Diagnostics_Interface, which queues diagnostic requests, runs them one at a time over
 * a NodeLink made by a factory on its own thread, and sends each reply, link error or node status
 * change to the application callback. Requests are framed as the command, a zero byte and the
 * arguments. A reply's payload is what follows its first two bytes. Requests sent from inside the
 * callback go to the end of the queue. Thrown exceptions are logged and end only their own
 * request. The last tests check the thread's name, that teardown waits for a running exchange, and
 * that the session can be destroyed from its own callback.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "diag_test_support.hpp"
#include "swallowed_log.hpp"

namespace nfc {
namespace {

using diag_test::MessageLog;
using diag_test::ScriptedLink;
using namespace std::chrono_literals;

// A one-shot gate that a scripted link waits on, with a bound.
class Gate {
public:
    // A promise can be set only once, so each Gate is opened at most once.
    void open() { promise_.set_value(); }
    // Waits at most five seconds and gives false on a timeout, so a stuck thread fails the test
    // rather than hanging it. The shared future lets more than one thread wait.
    bool wait() { return future_.wait_for(5s) == std::future_status::ready; }

private:
    std::promise<void> promise_;
    std::shared_future<void> future_{promise_.get_future().share()};
};

// Events from several threads, in the order they happened.
class EventLog {
public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Returns a copy taken under the lock, so callers never read the vector while another thread
    // appends.
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// The status callback passed to the factory is ignored, and each link answers commands with the
// given responder.
LinkFactory factory_of(ScriptedLink::Responder responder) {
    return [responder](NodeStatusCallback) { return std::make_unique<ScriptedLink>(responder); };
}

TEST(SessionRequests, AreTheCommandAZeroByteAndTheArguments) {
    struct Case {
        uint8_t cmd;
        Bytes args;
        Bytes expected;
    };
    // A login answer of 21 bytes: command 19, the zero byte, three bytes of arguments and sixteen
    // more bytes. Its arguments are everything after the first two bytes.
    Bytes login_answer{19, 0, 2, 2, 1};
    for (uint8_t i = 0; i < 16; ++i) login_answer.push_back(static_cast<uint8_t>(0xA0 + i));
    Bytes login_args(login_answer.begin() + 2, login_answer.end());
    const std::vector<Case> cases = {
        {16, {32}, {16, 0, 32}},
        {1, {}, {1, 0}},
        {19, {1, 0}, {19, 0, 1, 0}},
        {19, {2, NFC_Diagnostics_Interface::LOGIN_REQ_NONCE}, {19, 0, 2, 1}},
        {19, login_args, login_answer},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NFC_Diagnostics_Interface::_createDiagMsg(c.cmd, c.args), c.expected);
    }
    EXPECT_EQ(login_answer.size(), 21u);
}

TEST(SessionQueue, RunsRequestsInOrderWithOneMessageEach) {
    MessageLog log;
    ScriptedLink* link = nullptr;
    NFC_Diagnostics_Interface session([&](InterfaceMsgType t, const MsgBody& b) { log.add(t, b); },
                                      [&](NodeStatusCallback) {
                                          auto l = std::make_unique<ScriptedLink>();
                                          link = l.get();
                                          return l;
                                      });
    session.start();
    // READ_PARAMETER is sent as command 16. Its reply appears in the callback under the same
    // number.
    for (uint8_t i = 0; i < 10; ++i) session.send_diag_message(DiagCmd::READ_PARAMETER, {i});
    ASSERT_TRUE(log.wait_for(10));
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 10u);
    for (uint8_t i = 0; i < 10; ++i) {
        EXPECT_EQ(entries[i].type, InterfaceMsgType::DIAGNOSTICS);
        // The scripted link's default reply gives a payload equal to the argument, so the payload
        // shows which request each reply belongs to.
        EXPECT_EQ(entries[i].body, MsgBody(CommandReplyBody{16, {i}})) << "message " << int(i);
        EXPECT_EQ(link->commands()[i], (Bytes{16, 0, i}));
    }
}

TEST(SessionQueue, LinkErrorsReachTheApplicationAsTheirCode) {
    MessageLog log;
    NFC_Diagnostics_Interface session([&](InterfaceMsgType t, const MsgBody& b) { log.add(t, b); },
                                      factory_of([](const Bytes& cmd) {
                                          // The third byte of each command is the READ_PARAMETER
                                          // argument.
                                          return cmd[2] == 1 ? LinkResult::fail(NFCCommsError::error_timeout)
                                                             : LinkResult::ok({});
                                      }));
    session.start();
    session.send_diag_message(DiagCmd::READ_PARAMETER, {1});
    session.send_diag_message(DiagCmd::READ_PARAMETER, {2});
    ASSERT_TRUE(log.wait_for(2));
    const auto entries = log.entries();
    EXPECT_EQ(entries[0].body, MsgBody(ComsErrorBody{NFCCommsError::error_timeout}));
    // A link that answers with no bytes is reported as a communication error without a code.
    EXPECT_EQ(entries[1].body, MsgBody(ComsErrorBody{std::nullopt}));
}

TEST(SessionQueue, RequestSentFromTheCallbackRunsAfterTheCurrentOneAndAfterThoseQueuedBefore) {
    EventLog events;
    MessageLog log;
    Gate first_request_may_finish;
    NFC_Diagnostics_Interface* self = nullptr;
    NFC_Diagnostics_Interface session(
        [&](InterfaceMsgType t, const MsgBody& b) {
            const auto& reply = std::get<CommandReplyBody>(b);
            const std::string tag = std::to_string(reply.payload.at(0));
            events.add("handle " + tag);
            if (tag == "1") {
                // Sent while request 1 is still being handled, so the queue already holds request
                // 2 ahead of it.
                self->send_diag_message(DiagCmd::READ_PARAMETER, {3});
                events.add("sent 3 from handler of 1");
            }
            events.add("handled " + tag);
            log.add(t, b);
        },
        factory_of([&](const Bytes& cmd) {
            events.add("run " + std::to_string(cmd[2]));
            if (cmd[2] == 1) {
                // Holds request 1 on the link until both requests are queued.
                EXPECT_TRUE(first_request_may_finish.wait());
            }
            // The first two reply bytes are taken off, leaving the tag as the payload.
            return LinkResult::ok({0x90, 0x00, cmd[2]});
        }));
    self = &session;
    session.start();
    session.send_diag_message(DiagCmd::READ_PARAMETER, {1});
    session.send_diag_message(DiagCmd::READ_PARAMETER, {2});
    first_request_may_finish.open();
    ASSERT_TRUE(log.wait_for(3));
    const std::vector<std::string> expected = {
        "run 1", "handle 1", "sent 3 from handler of 1", "handled 1", "run 2", "handle 2", "handled 2",
        "run 3", "handle 3",  "handled 3",
    };
    EXPECT_EQ(events.events(), expected);
}

TEST(SessionQueue, AFailingCallbackOrLinkEndsOnlyItsOwnRequestAndIsReported) {
    SwallowedLog swallowed;
    MessageLog log;
    NFC_Diagnostics_Interface session(
        [&](InterfaceMsgType t, const MsgBody& b) {
            if (std::get<CommandReplyBody>(b).payload.at(0) == 2) throw std::runtime_error("handler failed");
            log.add(t, b);
        },
        factory_of([](const Bytes& cmd) -> LinkResult {
            if (cmd[2] == 1) throw std::runtime_error("link failed");
            return LinkResult::ok({0x90, 0x00, cmd[2]});
        }));
    session.start();
    for (uint8_t i = 1; i <= 3; ++i) session.send_diag_message(DiagCmd::READ_PARAMETER, {i});
    ASSERT_TRUE(log.wait_for(1));
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].body, MsgBody(CommandReplyBody{16, {3}}));
    // Request 1 fails in the link and request 2 fails in the callback. Each is logged with the
    // same prefix, and request 3 still runs and reaches the callback.
    EXPECT_EQ(swallowed.lines(),
              (std::vector<std::string>{"diagnostics request: link failed", "diagnostics request: handler failed"}));
}

TEST(SessionStart, PresenceReportsDuringLinkCreationQueueRequestsThatRunOnceTheLinkExists) {
    MessageLog log;
    NFC_Diagnostics_Interface* self = nullptr;
    ScriptedLink* link = nullptr;
    NFC_Diagnostics_Interface session(
        [&](InterfaceMsgType t, const MsgBody& b) {
            log.add(t, b);
            // The card report, sent before the link exists, triggers a request from inside the
            // callback.
            if (b == MsgBody(CardStatusBody{true})) self->send_diag_message(DiagCmd::READ_PARAMETER, {32});
        },
        [&](NodeStatusCallback report) {
            auto l = std::make_unique<ScriptedLink>([](const Bytes&) {
                return LinkResult::ok({0x90, 0x00, 0x20, 1, 2, 3, 4, 0xA8, 5, 6, 7});
            });
            link = l.get();
            // A node already on the reader is reported before the link is in place.
            report(NodeStatus{std::nullopt, true});
            report(NodeStatus{true, std::nullopt});
            return l;
        });
    self = &session;
    session.start();
    ASSERT_TRUE(log.wait_for(3));
    const auto entries = log.entries();
    EXPECT_EQ(entries[0].type, InterfaceMsgType::NFC_STAT_UPDATE);
    EXPECT_EQ(entries[0].body, MsgBody(CardStatusBody{true}));
    EXPECT_EQ(entries[1].body, MsgBody(ReaderStatusBody{true}));
    EXPECT_EQ(entries[2].type, InterfaceMsgType::DIAGNOSTICS);
    EXPECT_EQ(entries[2].body, MsgBody(CommandReplyBody{16, {0x20, 1, 2, 3, 4, 0xA8, 5, 6, 7}}));
    // The request queued while the link was being made runs exactly once, after the link is in
    // place.
    EXPECT_EQ(link->commands(), (std::vector<Bytes>{{16, 0, 32}}));
}

TEST(SessionStatus, NodeStatusGivesOneMessagePerValueReaderFirst) {
    MessageLog log;
    NFC_Diagnostics_Interface session([&](InterfaceMsgType t, const MsgBody& b) { log.add(t, b); },
                                      factory_of({}));
    // With both values set, the reader message comes first. An empty NodeStatus sends nothing.
    // These calls need no started session.
    session.node_status_callback(NodeStatus{false, false});
    session.node_status_callback(NodeStatus{});
    session.node_status_callback(NodeStatus{std::nullopt, true});
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].body, MsgBody(ReaderStatusBody{false}));
    EXPECT_EQ(entries[1].body, MsgBody(CardStatusBody{false}));
    EXPECT_EQ(entries[2].body, MsgBody(CardStatusBody{true}));
    for (const auto& e : entries) EXPECT_EQ(e.type, InterfaceMsgType::NFC_STAT_UPDATE);
}

TEST(SessionThread, RequestsRunOnTheNamedCommunicationThread) {
    MessageLog log;
    std::string thread_name;
    NFC_Diagnostics_Interface session([&](InterfaceMsgType t, const MsgBody& b) { log.add(t, b); },
                                      factory_of([&](const Bytes&) {
                                          char buf[32] = {};
                                          // Reads the name of the thread that runs the exchange.
                                          pthread_getname_np(pthread_self(), buf, sizeof buf);
                                          thread_name = buf;
                                          return LinkResult::ok({0x81, 0x00});
                                      }));
    session.start();
    session.send_diag_message(DiagCmd::NETWORK_RESET);
    ASSERT_TRUE(log.wait_for(1));
    EXPECT_EQ(thread_name, "NfcComsThread");
}

// Records whether it is torn down while an exchange is still running on it.
class WatchedLink : public NodeLink {
public:
    WatchedLink(Gate& entered, Gate& release, std::atomic<bool>& torn_down_mid_call)
        : entered_(entered), release_(release), torn_down_mid_call_(torn_down_mid_call) {}
    ~WatchedLink() override { torn_down_mid_call_ = in_call_.load(); }
    LinkResult run_command(const Bytes&) override {
        in_call_ = true;
        // Only the first exchange blocks, between opening entered and the release gate, so the
        // other queued requests run straight through.
        if (!signalled_) {
            signalled_ = true;
            entered_.open();
            release_.wait();
        }
        in_call_ = false;
        return LinkResult::ok({0x81, 0x00});
    }

private:
    Gate& entered_;
    Gate& release_;
    std::atomic<bool>& torn_down_mid_call_;
    std::atomic<bool> in_call_{false};
    bool signalled_ = false;
};

TEST(SessionThread, TeardownWaitsForTheRunningExchangeBeforeReleasingTheLink) {
    Gate entered, release;
    // Starts as true, so the test also fails if the link is never destroyed.
    std::atomic<bool> torn_down_mid_call{true};
    auto session = std::make_unique<NFC_Diagnostics_Interface>(
        [](InterfaceMsgType, const MsgBody&) {},
        [&](NodeStatusCallback) { return std::make_unique<WatchedLink>(entered, release, torn_down_mid_call); });
    session->start();
    for (int i = 0; i < 3; ++i) session->send_diag_message(DiagCmd::NETWORK_RESET);
    ASSERT_TRUE(entered.wait());
    // Teardown runs on another thread while the first exchange is blocked, then the exchange is
    // released. If teardown freed the link first, the destructor would see in_call_ set.
    auto teardown = std::async(std::launch::async, [&] { session.reset(); });
    release.open();
    ASSERT_EQ(teardown.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(torn_down_mid_call.load());
}

TEST(SessionThread, SessionDestroyedFromItsOwnCallbackEndsCleanly) {
    // Kept alive by the callback's copies as long as the session's thread
    // holds one, so that nothing it touches ends with the test.
    struct Shared {
        std::unique_ptr<NFC_Diagnostics_Interface> session;
        std::atomic<int> calls{0};
        Gate queued, destroyed;
    };
    auto shared = std::make_shared<Shared>();
    shared->session = std::make_unique<NFC_Diagnostics_Interface>(
        [shared](InterfaceMsgType, const MsgBody&) {
            ++shared->calls;
            shared->session.reset();
            shared->destroyed.open();
        },
        factory_of([queued = &shared->queued](const Bytes&) {
            queued->wait();
            return LinkResult::ok({0x81, 0x00});
        }));
    shared->session->start();
    // Both requests are queued before the first reply can end the session.
    shared->session->send_diag_message(DiagCmd::NETWORK_RESET);
    shared->session->send_diag_message(DiagCmd::NETWORK_RESET);
    shared->queued.open();
    ASSERT_TRUE(shared->destroyed.wait());
    // The second queued request never reaches a callback once its session has been destroyed.
    EXPECT_EQ(shared->calls.load(), 1);
}

}  // namespace
}  // namespace nfc
