// Node commands: request bytes, resends, the follow-ups.

#include <gtest/gtest.h>

#include "app/ParametersReadManager.hpp"
#include "app/LoginManager.hpp"
#include "app/Parameters.hpp"
#include "app/RunCommandManager.hpp"
#include "app_fakes.hpp"

namespace app_test {
namespace {

using app::TaskState;
using sim::NodePlatform;

// Every test starts with the reader and node present, the queue drained and both the link's
// requests and the window's calls cleared, so each test sees only the traffic it causes.
class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.place();
        // drain cycles the queue until it is empty and gives up after kBound, failing SetUp if the
        // tasks queued on connection never end.
        ASSERT_TRUE(rig.drain());
        rig.link->clear();
        rig.window.clear();
    }
    // The one task run_command queues; tests compare the queue head and its state with it.
    app::Task& task() { return rig.app->run_command_manager().run_command_task; }
    AppRig rig{NodePlatform::Korrivan};
};

// The name given to run_command, the exact bytes the link must receive and the first wait-dialog
// text shown for it.
struct CommandCase {
    const char* name;
    Bytes request;
    std::string wait_text;
};

// Makes gtest print the case's name instead of its bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

const CommandCase kCommands[] = {
    {"stock_mode_on", {0x11, 0x00, 0x32, 0x01}, "Sleeping Node. Hold NFC reader in place"},
    {"stock_mode_off", {0x11, 0x00, 0x32, 0x00}, "Wake UP Node. Hold NFC reader in place"},
    {"req_sample", {0x13, 0x00, 0x01, 0x00}, "Requesting Sample. Hold NFC reader in place"},
    {"network_reset", {0x01, 0x00}, "Performing network reset. Hold NFC reader in place"},
};

class CommandBytes : public CommandTest, public ::testing::WithParamInterface<CommandCase> {};

// fail_next(4) answers the next four exchanges with timeouts without reaching the node, so the
// link logs the same request four times before the error box.
TEST_P(CommandBytes, SendsItsRequestUnderItsWaitText) {
    EXPECT_TRUE(rig.app->run_command(GetParam().name, false));
    EXPECT_EQ(rig.head(), &task());
    rig.link->fail_next(4);  // keep it from going further: four link errors
    rig.cycle();
    ASSERT_TRUE(rig.window.wait_for("show_error"));
    EXPECT_EQ(rig.link->requests(), std::vector<Bytes>(4, GetParam().request));
    EXPECT_EQ(rig.window.texts("show_wait_dialog").front(), GetParam().wait_text);
    // No resend left: the task ends and the user is told.
    EXPECT_EQ(rig.window.texts("show_error"), (std::vector<std::string>{"Device Disconnected. Please try again"}));
    EXPECT_EQ(task().state(), TaskState::FINISHED);
}

// Each instantiated test is named after its case, such as Commands/CommandBytes.stock_mode_on.
INSTANTIATE_TEST_SUITE_P(Commands, CommandBytes, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

// at_next_wait runs the second run_command inside the first command's clock wait on the waiting
// thread, and the node must still receive the request twice.
TEST_F(CommandTest, CommandPressedAgainWhileTheLastOneEndsRunsAgain) {
    ASSERT_TRUE(rig.app->run_command("stock_mode_on", false));
    // Pressed again while the reply handler waits before the read-back, just before it ends the command.
    rig.clock.at_next_wait([this] { rig.app->run_command("stock_mode_on", false); });
    ASSERT_TRUE(rig.drain());
    const auto requests = rig.link->requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), Bytes{0x11, 0x00, 0x32, 0x01}), 2);
}

// An unrecognised name returns false and leaves the queue empty.
TEST_F(CommandTest, UnknownNameQueuesNothing) {
    EXPECT_FALSE(rig.app->run_command("reboot", false));
    EXPECT_TRUE(rig.tasks().empty());
}

// The fake clock only adds up waits, so the 200 ms is the sum of waits during the command. The
// read task is then queued ahead of the finished command, and after draining, STOCK_MODE reads
// back as 1.
TEST_F(CommandTest, SleepReadsTheParametersAgainAfterTwoHundredMilliseconds) {
    const long long before = rig.clock.total_ms();
    rig.app->run_command("stock_mode_on", false);
    rig.cycle();
    auto& read = rig.app->parameters_read_manager().parameters_read_task;
    ASSERT_TRUE(wait_until([&] { return task().state() == TaskState::FINISHED; }));
    EXPECT_EQ(rig.clock.total_ms() - before, 200);
    EXPECT_EQ(rig.tasks().task_list(), (std::vector<app::Task*>{&read, &task()}));
    ASSERT_TRUE(rig.drain());
    EXPECT_EQ(rig.app->parameters().parameter_variables_kr.number(nfc::DiagParameter::STOCK_MODE), 1);
}

// The removal prompt has no animation and a timeout of 20. The task stays WAITING with no active
// task until the card leaves, then finishes with no error box.
TEST_F(CommandTest, SampleRequestWaitsForTheNodeToGoThenEnds) {
    rig.app->run_command("req_sample", false);
    rig.cycle();
    const std::string text = "New sample now requested. Please remove NFC reader from the node.";
    ASSERT_TRUE(rig.window.wait_for_text("show_wait_dialog", text));
    EXPECT_FALSE(rig.window.calls().back().show_gif);
    EXPECT_EQ(rig.window.calls().back().timeout, 20);
    EXPECT_EQ(task().state(), TaskState::WAITING);
    EXPECT_EQ(rig.app->task_manager().active_task(), nullptr);
    EXPECT_EQ(rig.node.samples_triggered(), 1u);

    rig.card(false);  // a waiting head is not interrupted
    EXPECT_TRUE(wait_until([&] { return task().state() == TaskState::FINISHED; }));
    ASSERT_TRUE(rig.drain());
    EXPECT_TRUE(rig.window.texts("show_error").empty());
}

// After an error reply the task stays ACTIVE and shows an error, and only end_all_tasks empties
// the queue.
TEST_F(CommandTest, ErrorReplyIsShownAndTheTaskWaitsForCancel) {
    rig.node.inject_routine_error(0x01, 1, 1);  // a routine error is a done command
    rig.node.inject_failure(0x13, 255, 1);      // an error reply is not
    rig.app->run_command("req_sample", false);
    rig.cycle();
    ASSERT_TRUE(rig.window.wait_for("show_error"));
    EXPECT_EQ(rig.window.texts("show_error"), (std::vector<std::string>{"Error Running Command. Please try again"}));
    EXPECT_EQ(task().state(), TaskState::ACTIVE);
    rig.app->end_all_tasks();
    EXPECT_TRUE(rig.tasks().empty());
}

// The two scripted failures use two resends, and the count read once the login task is at the head
// is 1.
TEST_F(CommandTest, ResendsLeftOverAreKeptAcrossALogin) {
    rig.app->run_command("network_reset", false);
    rig.link->fail_next(2);
    rig.node.set_login_required(true);
    rig.cycle();
    // Two errors used two resends; NOT_LOGGED put the login in front.
    auto& login = rig.app->login_manager().login_task;
    ASSERT_TRUE(wait_until([&] { return rig.head() == &login; }));
    EXPECT_EQ(rig.app->run_command_manager().retry(), 1);
}

}  // namespace
}  // namespace app_test
