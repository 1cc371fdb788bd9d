// The node login: key texts, the AES answer, and whole logins against the
// simulated node's lock.

#include <gtest/gtest.h>

#include "app/LoginManager.hpp"
#include "app/ParametersReadManager.hpp"
#include "app_fakes.hpp"

namespace app_test {
namespace {

using app::LoginManager;
using app::TaskState;
using sim::NodePlatform;

// The same sixteen bytes as kNodeKey, written as hex text, so a login made with this key matches
// the key the fixtures give the simulated node.
const char* const kKey = "000102030405060708090a0b0c0d0e0f";
const sim::AesKey kNodeKey{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                           0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

// Mixed case is accepted, and so are blanks, tabs or newlines between pairs or around the whole
// text. A blank that splits a pair is refused, as is any digit count other than 32, a non-hex
// character, a non-ASCII byte pair, or an empty text.
TEST(KeyText, AcceptsSixteenPairsWithWhiteSpaceOnlyBetweenPairs) {
    struct Row {
        std::string text;
        bool valid;
    };
    const Row rows[] = {
        {"000102030405060708090A0B0C0D0E0F", true},
        {"000102030405060708090a0b0C0d0E0f", true},
        {"00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f", true},
        {"\t00\t01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n", true},
        {"0 001 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f", false},  // blank inside a pair
        {"000102030405060708090a0b0c0d0e0", false},                  // 31 digits
        {"000102030405060708090a0b0c0d0e", false},                   // 15 bytes
        {"000102030405060708090a0b0c0d0e0f10", false},               // 17 bytes
        {"000102030405060708090a0b0c0d0e0g", false},
        {"000102030405060708090a0b0c0d0e\xC3\xA9", false},
        {"", false},
    };
    // The text is streamed with each failure, so the report names the row that broke.
    for (const Row& row : rows) EXPECT_EQ(LoginManager::check_valid_key(row.text), row.valid) << row.text;
}

// Only the first sixteen nonce bytes are enciphered with the key. A seventeenth byte leaves the
// answer unchanged, and fewer than sixteen bytes throw invalid_argument instead of reading past
// the nonce.
TEST(LoginCipher, AnswerIsTheFips197BlockOfTheFirstSixteenNonceBytes) {
    const app::AesKey key{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                          0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    Bytes nonce{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    const app::AesKey expected{0x69, 0xC4, 0xE0, 0xD8, 0x6A, 0x7B, 0x04, 0x30,
                               0xD8, 0xCD, 0xB7, 0x80, 0x70, 0xB4, 0xC5, 0x5A};
    EXPECT_EQ(LoginManager::login_encrypt_nonce(key, nonce), expected);
    nonce.push_back(0x42);  // bytes after the 16th play no part
    EXPECT_EQ(LoginManager::login_encrypt_nonce(key, nonce), expected);
    EXPECT_THROW(LoginManager::login_encrypt_nonce(key, Bytes(15, 0)), std::invalid_argument);
}

// A Korrivan node that demands a login and holds kNodeKey, with the reader present. No node is
// laid until a test calls lay_and_refuse.
class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.node.set_login_key(1, kNodeKey);
        rig.node.set_login_required(true);
        rig.reader(true);
    }
    app::Task& login() { return rig.app->login_manager().login_task; }
    app::Task& read() { return rig.app->parameters_read_manager().parameters_read_task; }
    // Lays the node; the read it queues meets NOT_LOGGED and the login goes in front.
    void lay_and_refuse() {
        rig.card(true);
        rig.cycle();
        ASSERT_TRUE(wait_until([&] { return rig.head() == &login(); }));
        // After the refusal the login sits in front of the read it interrupted, so the read runs
        // again once the login ends.
        EXPECT_EQ(rig.tasks().task_list(), (std::vector<app::Task*>{&login(), &read()}));
    }
    AppRig rig{NodePlatform::Korrivan};
};

// No key is set, so the login opens the key manager, and login_action sets the matching key from
// inside it. The login then runs as two requests and unlocks the node.
TEST_F(LoginTest, KeyAskedForThenNodeUnlockedThenTheReadRunsAgain) {
    rig.window.login_action = [this](std::function<void()>) {
        EXPECT_TRUE(rig.app->set_login_active_key("Customer", kKey));
    };
    lay_and_refuse();
    rig.cycle();  // no key: the key manager, the task stays idle
    EXPECT_EQ(rig.window.texts("show_login_dialog").size(), 1u);
    EXPECT_EQ(login().state(), TaskState::IDLE);
    // Clearing the link's record here leaves only the login's requests and whatever follows them.
    rig.link->clear();
    ASSERT_TRUE(rig.drain());

    const auto requests = rig.link->requests();
    ASSERT_GE(requests.size(), 2u);
    // Step one asks for the nonce: routine bytes 19, 0, 2 and then step byte 1.
    EXPECT_EQ(requests[0], (Bytes{19, 0, 2, 1}));
    // Step two is 21 bytes: the five header bytes 19, 0, 2, 2, 1 followed by the sixteen-byte
    // answer.
    ASSERT_EQ(requests[1].size(), 21u);
    EXPECT_EQ(Bytes(requests[1].begin(), requests[1].begin() + 5), (Bytes{19, 0, 2, 2, 1}));
    EXPECT_TRUE(rig.node.logged_in());
    EXPECT_EQ(rig.window.texts("update_parameters"), (std::vector<std::string>{"KORRIVAN"}));
    EXPECT_TRUE(rig.window.texts("show_error").empty());
    // A login that succeeds keeps its key for later logins.
    EXPECT_TRUE(rig.app->login_manager().has_active_key());
}

// The stored key is all 0xFF and differs from the node's, so the node refuses the answer. The key
// is then dropped and one error is shown.
TEST_F(LoginTest, WrongKeyIsRefusedForgottenAndAskedForAgain) {
    ASSERT_TRUE(rig.app->set_login_active_key("Customer", "ffffffffffffffffffffffffffffffff"));
    int asked = 0;
    rig.window.login_action = [&](std::function<void()> cancel) {
        if (++asked == 1) cancel();  // gives up at the second login
    };
    lay_and_refuse();
    rig.cycle();  // the login with the key set
    ASSERT_TRUE(rig.window.wait_for("show_error"));
    EXPECT_EQ(rig.window.texts("show_error"), (std::vector<std::string>{"Node Unlock Failed. Please try again"}));
    // The failed login forgets the key, which is why the next refusal opens the key manager.
    EXPECT_TRUE(wait_until([&] { return !rig.app->login_manager().has_active_key(); }));
    EXPECT_FALSE(rig.node.logged_in());
    // The read starts again, is refused again, and the key manager opens; its cancel ends everything.
    ASSERT_TRUE(wait_until([&] {
        // Cycling inside the wait drives the repeated read and its login until the key manager has
        // been opened once.
        rig.cycle();
        return asked == 1;
    }));
    EXPECT_TRUE(rig.tasks().empty());
}

// A nonce reply the login cannot use. An empty reply stands for a link failure rather than a
// reply.
struct BadReply {
    const char* label;
    Bytes reply;
};

void PrintTo(const BadReply& c, std::ostream* os) { *os << c.label; }

// Each reply starts with 0x93, the routine byte 0x13 with 0x80 set. short_nonce has fifteen bytes
// after the four-byte header. routine_error_flag has the full sixteen, but its third byte is 0x42
// where the good reply has 0x02. no_step_byte stops after three bytes.
const BadReply kBadNonces[] = {
    {"short_nonce", {0x93, 0x00, 0x02, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {"routine_error_flag", {0x93, 0x00, 0x42, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    {"no_step_byte", {0x93, 0x00, 0x02}},
    {"link_error", {}},
};

class LoginFailure : public LoginTest, public ::testing::WithParamInterface<BadReply> {};

// A bad nonce reply ends the login as FINISHED and shows the unlock error. Unlike a refused
// answer, it keeps the key.
TEST_P(LoginFailure, IsAFailedLoginThatKeepsTheKey) {
    ASSERT_TRUE(rig.app->set_login_active_key("Distributor", kKey));
    lay_and_refuse();
    if (GetParam().reply.empty()) {
        rig.link->fail_next(1);
    } else {
        rig.link->script({nfc::LinkResult::ok(GetParam().reply)});
    }
    rig.link->clear();
    rig.cycle();
    ASSERT_TRUE(rig.window.wait_for("show_error"));
    EXPECT_EQ(rig.window.texts("show_error"), (std::vector<std::string>{"Node Unlock Failed. Please try again"}));
    // Only step one went out: no answer is built from a bad nonce.
    EXPECT_EQ(rig.link->requests(), (std::vector<Bytes>{{19, 0, 2, 1}}));  // no answer sent
    EXPECT_TRUE(wait_until([&] { return login().state() == TaskState::FINISHED; }));
    EXPECT_TRUE(rig.app->login_manager().has_active_key());
}

INSTANTIATE_TEST_SUITE_P(Replies, LoginFailure, ::testing::ValuesIn(kBadNonces),
                         [](const auto& info) { return std::string(info.param.label); });

// Replies the tool drops: the task that asked stays active, nothing more is
// sent and nothing is shown, until the user cancels or the node leaves.
struct DroppedReply {
    // Each row names the request to answer, the reply it gets, how many requests are sent in all,
    // and which task must stay at the head.
    const char* label;
    // Whether the simulated node demands a login before the read.
    bool login_required;
    std::function<bool(const Bytes&)> at;  // the request the node answers with `reply`
    Bytes reply;
    std::size_t requests;                  // sent in all
    // Picks, from the test's own App, the task expected to stay ACTIVE at the head.
    app::Task& (*task)(app::App&);
};

void PrintTo(const DroppedReply& c, std::ostream* os) { *os << c.label; }

// These are free functions, so the table can name a task before any App exists; each test applies
// them to its own rig.
app::Task& read_task(app::App& a) { return a.parameters_read_manager().parameters_read_task; }
app::Task& login_task(app::App& a) { return a.login_manager().login_task; }

// The first row answers the read's first request (0x10) with 0x90, 0x02, leaving one request sent.
// The second answers the 21-byte login answer with verdict byte 2. That comes after three
// requests: the refused read, the nonce request and the answer.
const DroppedReply kDroppedReplies[] = {
    {"insufficient_permission", false, [](const Bytes& r) { return r[0] == 0x10; }, {0x90, 0x02}, 1,
     read_task},
    {"login_verdict_neither_0_nor_1", true, [](const Bytes& r) { return r.size() == 21 && r[3] == 2; },
     {0x93, 0x00, 0x02, 0x02, 0x02}, 3, login_task},
};

class DroppedReplyTest : public ::testing::TestWithParam<DroppedReply> {};

TEST_P(DroppedReplyTest, LeavesTheTaskActiveAndSendsNothingMore) {
    AppRig rig(NodePlatform::Korrivan);
    rig.node.set_login_key(1, kNodeKey);
    rig.node.set_login_required(GetParam().login_required);
    ASSERT_TRUE(rig.app->set_login_active_key("Customer", kKey));
    // Only the chosen request gets the scripted reply; every other request reaches the simulated
    // node.
    rig.link->on_request([&](const Bytes& request) {
        if (GetParam().at(request)) rig.link->script({nfc::LinkResult::ok(GetParam().reply)});
    });
    rig.place();
    app::Task& task = GetParam().task(*rig.app);
    // The read's first request, or the refused read then the login in front of it.
    ASSERT_TRUE(wait_until([&] {
        rig.cycle();
        return rig.link->count() >= GetParam().requests && rig.head() == &task;
    }));
    std::this_thread::sleep_for(100ms);  // the reply has been handed over
    // One more cycle gives the task thread a chance to act on the dropped reply. The count, the
    // head and the state must not move.
    rig.cycle();
    EXPECT_EQ(rig.link->count(), GetParam().requests);
    EXPECT_EQ(rig.head(), &task);
    EXPECT_EQ(task.state(), TaskState::ACTIVE);
    EXPECT_TRUE(rig.window.texts("show_error").empty());
    EXPECT_TRUE(rig.app->login_manager().has_active_key());
}

INSTANTIATE_TEST_SUITE_P(Replies, DroppedReplyTest, ::testing::ValuesIn(kDroppedReplies),
                         [](const auto& info) { return std::string(info.param.label); });

// "Admin" is refused and so is a 28-digit text, and both leave the earlier Customer key in place.
// That key is stored as the text it was given, blanks included.
TEST(LoginKey, RoleOutsideTheAccessLevelsAndBadTextsKeepThePreviousKey) {
    AppRig rig;
    EXPECT_TRUE(rig.app->set_login_active_key("Customer", "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"));
    EXPECT_FALSE(rig.app->set_login_active_key("Admin", kKey));
    EXPECT_FALSE(rig.app->set_login_active_key("Distributor", "000102030405060708090a0b0c0d"));
    const auto key = rig.app->login_manager().active_key();
    EXPECT_EQ(key.role, "Customer");
    EXPECT_EQ(key.key, "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f");
}

// Cancel in the key manager empties the queue and hides the wait dialog as its last window call.
// Nothing is sent on the cleared link.
TEST_F(LoginTest, CancelInTheKeyManagerEndsEveryTaskAndSendsNothing) {
    rig.window.login_action = [](std::function<void()> cancel) { cancel(); };
    lay_and_refuse();
    rig.link->clear();
    rig.cycle();
    EXPECT_TRUE(rig.tasks().empty());
    EXPECT_EQ(rig.window.ops().back(), "hide_wait_dialog");
    EXPECT_EQ(rig.link->count(), 0u);
}

}  // namespace
}  // namespace app_test
