// The parameter write: checks on the window's thread, one request per
// parameter with retries, the device check, and the read-back.

#include <gtest/gtest.h>

#include "app/Parameters.hpp"
#include "app/ParametersReadManager.hpp"
#include "app/ParametersWriteManager.hpp"
#include "app/StatusManager.hpp"
#include "app_fakes.hpp"

namespace app_test {
namespace {

using app::ParameterChange;
using app::RepRateOffset;
using app::TaskState;
using P = nfc::DiagParameter;
using sim::NodePlatform;

// The write requests the link saw.
std::vector<Bytes> writes(const std::vector<Bytes>& requests) {
    // Keeps only the requests whose first byte is 0x11, so counts and contents below ignore every
    // other request the link saw, such as those of the read-back.
    std::vector<Bytes> out;
    for (const Bytes& r : requests) {
        // The empty check comes first so that indexing r[0] never touches an empty request.
        if (!r.empty() && r[0] == 0x11) out.push_back(r);
    }
    return out;
}

const std::string kIncorrectKorrivan =
    "Incorrect device scanned. Please try again and scan node: 70:B3:D5:7E:A0:00:12:34";

// Each test starts from a node already read and shown, so that the device check and the format
// rules of that platform apply.
class WriteTest : public ::testing::Test {
protected:
    // A Korrivan node read and shown, its read task removed.
    void SetUp() override {
        // Places the node, runs one cycle to queue the read, and waits for the read task to
        // finish; the second cycle removes it, so each test finds an empty task list and a cleared
        // link and window, and sees only its own traffic.
        rig.place();
        rig.cycle();
        ASSERT_TRUE(rig.wait_head(&read_task(), TaskState::FINISHED));
        rig.cycle();
        ASSERT_TRUE(rig.tasks().empty());
        rig.link->clear();
        rig.window.clear();
    }
    app::Task& read_task() { return rig.app->parameters_read_manager().parameters_read_task; }
    app::Task& write_task() { return rig.app->parameters_write_manager().parameters_write_task; }
    // Runs the queued write and the read-back it may queue.
    void run() { ASSERT_TRUE(rig.drain()); }

    // Every test of this fixture runs against a simulated Korrivan node.
    AppRig rig{NodePlatform::Korrivan};
};

TEST_F(WriteTest, AcceptedRecordsAreWrittenInOrderThenEverythingIsReadBack) {
    rig.app->write_parameters({ParameterChange{P::NET_ID_1, "0A1B"}, ParameterChange{P::REPRATE_OFFSET, RepRateOffset{"3600", "600"}},
                               ParameterChange{P::NET_KEY, "00112233445566778899AABBCCDDEEFF"}});
    EXPECT_EQ(rig.head(), &write_task());
    run();
    const auto sent = writes(rig.link->requests());
    ASSERT_EQ(sent.size(), 3u);
    // The text "0A1B" becomes the two bytes 0x0A 0x1B after the three-byte head, which ends in the
    // parameter id.
    EXPECT_EQ(sent[0], (Bytes{0x11, 0, 17, 0x0A, 0x1B}));
    // The two fields of the rep rate offset go out as two big-endian 16-bit values: 3600 gives
    // 0x0E 0x10 and 600 gives 0x02 0x58.
    EXPECT_EQ(sent[1], (Bytes{0x11, 0, 65, 0x0E, 0x10, 0x02, 0x58}));
    // A 32-character hex key gives 16 bytes after the same three-byte head.
    EXPECT_EQ(sent[2].size(), 3u + 16u);
    EXPECT_TRUE(rig.window.texts("show_error").empty());
    EXPECT_EQ(rig.window.texts("show_wait_dialog").front(), "Updating Parameters. Keep tapping the Node");
    // Read back: the window shows what the node now holds.
    EXPECT_EQ(*rig.app->parameters().parameter_variables_kr.bytes(P::NET_ID_1), (Bytes{0x0A, 0x1B}));
    EXPECT_EQ(rig.window.texts("update_parameters"), (std::vector<std::string>{"KORRIVAN"}));
}

// The first two entries are NET_ID_0, which is valid, and NET_ID_1 as "A1B", three characters;
// only the Net_Id_1 error is shown, "zzzz" is never reported, and the valid entry is not kept
// either.
TEST_F(WriteTest, RefusedBatchShowsItsFirstErrorAndKeepsNothing) {
    rig.app->write_parameters({ParameterChange{P::NET_ID_0, "0001"}, ParameterChange{P::NET_ID_1, "A1B"},
                               ParameterChange{P::NET_ID_3, "zzzz"}});
    EXPECT_EQ(rig.window.texts("show_error"),
              (std::vector<std::string>{
                  "Incorrect format! Enter a valid 4-character hexadecimal value for Net_Id_1 to continue."}));
    EXPECT_TRUE(rig.tasks().empty());
    EXPECT_TRUE(rig.app->parameters_write_manager().parameters_to_write().empty());
    // The refusal happens before any task is queued, so no request reaches the link.
    EXPECT_EQ(rig.link->count(), 0u);
}

TEST_F(WriteTest, ShownKorrivanNodeMakesAOneCharacterNetId2AnError) {
    rig.app->write_parameters({ParameterChange{P::NET_ID_2, "7"}});
    EXPECT_EQ(rig.window.texts("show_error"),
              (std::vector<std::string>{
                  "Incorrect format! Enter a valid 4-character hexadecimal value for Net_Id_2 to continue."}));
    EXPECT_TRUE(rig.tasks().empty());
}

// An empty batch still queues the write task, which sends no write but still ends in one
// read-back.
TEST_F(WriteTest, EmptyBatchWritesNothingAndReadsBack) {
    rig.app->write_parameters({});
    run();
    EXPECT_TRUE(writes(rig.link->requests()).empty());
    EXPECT_EQ(rig.window.texts("update_parameters").size(), 1u);
}

// One case of the parameterized write: how to arrange failures, the write requests the link should
// see, the error boxes in order, and whether a read-back updates the window.
struct Outcome {
    const char* label;
    std::function<void(AppRig&)> arrange;
    std::size_t write_requests;
    std::vector<std::string> errors;
    bool read_back;
};

void PrintTo(const Outcome& c, std::ostream* os) { *os << c.label; }

// The write below has two parameters. The counts show that one parameter is tried at most six
// times, and that busy replies and link failures share those six tries: three busy replies plus
// three link errors also make six requests.
const Outcome kOutcomes[] = {
    {"six_busy", [](AppRig& r) { r.node.inject_failure(0x11, 9, 6); }, 6, {"Device Busy. Please try again"}, false},
    {"three_busy_three_link_errors",
     [](AppRig& r) {
         r.node.inject_failure(0x11, 9, 3);
         r.link->on_request([&r](const Bytes& req) {
             // The hook runs as each request is recorded; at the fourth write it makes that
             // exchange and the next two fail on the link.
             if (req[0] == 0x11 && writes(r.link->requests()).size() == 4) r.link->fail_next(3);
         });
     },
     6, {"Device Disconnected. Please try again"}, false},
    {"busy_then_accepted_then_five_busy",
     [](AppRig& r) {
         r.node.inject_failure(0x11, 9, 1);
         r.link->on_request([&r](const Bytes& req) {
             // The first parameter takes two requests, busy then accepted; from the third write
             // on, five busy replies leave the sixth try of the second parameter accepted, so 2 +
             // 6 requests go out with no error.
             if (req[0] == 0x11 && writes(r.link->requests()).size() == 3) r.node.inject_failure(0x11, 9, 5);
         });
     },
     2 + 6, {}, true},
    {"failure_code_255", [](AppRig& r) { r.node.inject_failure(0x11, 255, 1); }, 1,
     {"Error writting parameters. PLease try again"}, true},
    {"invalid_parameter_goes_on_with_the_next", [](AppRig& r) { r.node.inject_failure(0x11, 0, 1); }, 2, {}, true},
    {"error_reply_without_payload",
     [](AppRig& r) { r.link->script({nfc::LinkResult::ok({0xD1, 0x00})}); }, 1,
     {"Unexpected error. Please try again"}, false},
};

class WriteOutcome : public WriteTest, public ::testing::WithParamInterface<Outcome> {};

TEST_P(WriteOutcome, RequestsMessagesAndReadBack) {
    GetParam().arrange(rig);
    rig.app->write_parameters({ParameterChange{P::NET_ID_0, "0001"}, ParameterChange{P::NET_ID_3, "0004"}});
    run();
    // Removes the hook, whose lambda refers to the rig, so that no later request runs it again.
    rig.link->on_request({});
    EXPECT_EQ(writes(rig.link->requests()).size(), GetParam().write_requests);
    // A failed write's box comes after the task has finished, on the communication thread.
    ASSERT_TRUE(rig.window.wait_for("show_error", GetParam().errors.size()));
    EXPECT_EQ(rig.window.texts("show_error"), GetParam().errors);
    EXPECT_EQ(rig.window.texts("update_parameters").size(), GetParam().read_back ? 1u : 0u);
    // The task reaches FINISHED in every case, so a failure ends the write without leaving the
    // task queued.
    EXPECT_EQ(write_task().state(), TaskState::FINISHED);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(WriteTest, AnotherNodeOnTheReaderIsRefusedWithTheShownAddress) {
    // The active device is set to another address, so the write is refused with the address of the
    // node shown, and this happens before any exchange, not even a MAC read.
    rig.app->set_active_device(Bytes{1, 2, 3, 4, 0xA0, 6, 7, 8}, app::Platform::KORRIVAN);
    rig.app->write_parameters({ParameterChange{P::NET_ID_0, "0001"}});
    run();
    EXPECT_EQ(rig.window.texts("show_error"), (std::vector<std::string>{kIncorrectKorrivan}));
    EXPECT_EQ(rig.link->count(), 0u);
}

// A MAC read that failed leaves the device unknown with a node present: the
// node is read again before the check decides.
struct Unidentified {
    const char* label;
    std::optional<sim::MacAddress> node;  // the node on the reader, when not the one shown
    unsigned failing_exchanges;           // of the MAC reads
    std::vector<std::string> errors;
    bool written;
};

void PrintTo(const Unidentified& c, std::ostream* os) { *os << c.label; }

// A failing exchange count of 6 leaves the MAC unread, and two disconnected boxes appear with
// nothing written; with another MAC the device check refuses the write.
const Unidentified kUnidentified[] = {
    {"the_node_shown", std::nullopt, 0, {}, true},
    {"another_node", sim::MacAddress{0x70, 0xB3, 0xD5, 0x7E, 0xA0, 0x00, 0x00, 0x01}, 0, {kIncorrectKorrivan}, false},
    {"never_identified", std::nullopt, 6, {"Device Disconnected. Please try again", "Device Disconnected. Please try again"},
     false},
};

class UnidentifiedNodeTest : public WriteTest, public ::testing::WithParamInterface<Unidentified> {};

TEST_P(UnidentifiedNodeTest, IsReadAgainBeforeTheDeviceCheck) {
    // Clears the shown device, so that the write must read the node's MAC before it decides.
    rig.app->set_active_device(std::nullopt, std::nullopt);
    if (GetParam().node) rig.node.set_mac(*GetParam().node);
    rig.link->fail_next(GetParam().failing_exchanges);
    rig.app->write_parameters({ParameterChange{P::NET_ID_0, "0001"}});
    run();
    // A failed MAC read's box comes after the read has finished, on the communication thread.
    ASSERT_TRUE(rig.window.wait_for("show_error", GetParam().errors.size()));
    EXPECT_EQ(rig.window.texts("show_error"), GetParam().errors);
    EXPECT_EQ(writes(rig.link->requests()).size(), GetParam().written ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Nodes, UnidentifiedNodeTest, ::testing::ValuesIn(kUnidentified),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(WriteTest, WriteAskedWithTheNodeGoneWaitsForItThenWrites) {
    rig.card(false);
    rig.app->write_parameters({ParameterChange{P::NET_ID_0, "0001"}});
    // With no card present, the cycle puts the status manager's wait task in front of the queued
    // write, and the write waits behind it.
    rig.cycle();  // no node: the wait goes in front
    auto& wait = rig.app->status_manager().wait_for_device_task;
    EXPECT_EQ(rig.tasks().task_list(), (std::vector<app::Task*>{&wait, &write_task()}));
    rig.cycle();
    rig.card(true);
    run();
    // Once the card is back, exactly one write goes out, with "0001" sent as 0x00 0x01.
    EXPECT_EQ(writes(rig.link->requests()), (std::vector<Bytes>{{0x11, 0, 16, 0x00, 0x01}}));
    EXPECT_TRUE(rig.window.texts("show_error").empty());
}

// A fresh rig has never placed or read a node, so the write is refused at once and no task is
// queued.
TEST(WriteBeforeAnyNode, IsRefusedOnTheCallingThread) {
    AppRig rig(NodePlatform::Korrivan);
    rig.app->write_parameters({ParameterChange{P::NET_ID_0, "0001"}});
    EXPECT_EQ(rig.window.texts("show_error"),
              (std::vector<std::string>{"No node has been read yet. Please scan a node and try again"}));
    EXPECT_TRUE(rig.tasks().empty());
}

}  // namespace
}  // namespace app_test
