// The diagnostics session through the real NFC link, pcscd and the virtual
// reader, against the simulated node's firmware: parameter reads of each
// platform, writes and commands, the login, and a stored-sample download to
// CSV driven step by step as the application's download manager drives it.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "NFC/NFC_Diagnostics.hpp"
#include "NFC/SampleDownloader.hpp"
#include "korrivan/krv3_binary.hpp"
#include "korrivan/krv3_events.hpp"
#include "e2e_bed.hpp"
#include "sim/node/node_model.hpp"
#include "sim/node/node_protocol.hpp"

namespace e2e {
namespace {

using nfc::Bytes;
using sim::NodeModel;
using sim::NodePlatform;
namespace fw = sim::fw;

// Turns a diagnostics enum into the single byte that requests and expected replies carry, going
// through nfc::to_int; the cast keeps only the low 8 bits of that integer.
template <nfc::DiagConstant E>
uint8_t u8(E value) {
    return static_cast<uint8_t>(nfc::to_int(value));
}

// The session's application messages, diagnostics ones taken in order.
class MessageLog {
public:
    // Diagnostics bodies are queued in arrival order for next_diagnostics to take one by one,
    // while card and reader status bodies only overwrite the latest known state. Any other body is
    // dropped, but waiters are still woken, so each waiter re-checks its own condition.
    void record(nfc::InterfaceMsgType type, const nfc::MsgBody& body) {
        std::lock_guard lock(mutex_);
        if (type == nfc::InterfaceMsgType::DIAGNOSTICS) {
            diagnostics_.push_back(body);
        } else if (const auto* card = std::get_if<nfc::CardStatusBody>(&body)) {
            card_ = card->card_status;
        } else if (const auto* reader = std::get_if<nfc::ReaderStatusBody>(&body)) {
            reader_ = reader->reader_status;
        }
        changed_.notify_all();
    }

    // The predicate is checked before sleeping, so a message that arrived before the call is
    // returned at once and spurious wakeups are ignored. On timeout the result is nullopt.
    // Otherwise the oldest message is removed, so each message is handed out exactly once.
    std::optional<nfc::MsgBody> next_diagnostics(std::chrono::milliseconds bound = kBound) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, bound, [&] { return !diagnostics_.empty(); })) return std::nullopt;
        nfc::MsgBody body = std::move(diagnostics_.front());
        diagnostics_.pop_front();
        return body;
    }

    // reader_ stays empty until the first reader status arrives, and an empty optional never
    // compares equal to a bool. The wait therefore lasts until a report with the wanted value
    // arrives, or returns false after kBound.
    bool wait_reader(bool present) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return reader_ == present; });
    }

    bool wait_card(bool present) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return card_ == present; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<nfc::MsgBody> diagnostics_;
    // Empty means no status of this kind has been reported yet; distinct from a reported false.
    std::optional<bool> reader_;
    std::optional<bool> card_;
};

// The node's firmware behind a tag on a virtual reader, and a started
// session whose link watches that reader. Throws sim::HarnessUnavailable.
class Rig {
public:
    // node_ is declared before bed_, so it is built first and its responder is ready when the bed
    // attaches it to the tag.
    Rig(NodePlatform platform, const ReaderModel& reader) : node_(platform), bed_(reader, node_.responder()) {}

    ~Rig() {
        // The session owns the link, which uses the bed's PC/SC service.
        session_.reset();
    }

    // Starts the session and lays the node on the reader.
    bool start() {
        // Both callbacks capture this, so the Rig must stay in place while the session lives; the
        // fixture builds it in place inside an optional. The second callback is the factory the
        // session calls to build its link around the status callback it supplies.
        session_ = std::make_unique<nfc::NFC_Diagnostics_Interface>(
            [this](nfc::InterfaceMsgType type, const nfc::MsgBody& body) { log_.record(type, body); },
            [this](nfc::NodeStatusCallback callback) -> std::unique_ptr<nfc::NodeLink> {
                return std::make_unique<nfc::NFCInterface>(std::move(callback), bed_.service(), bed_.clock());
            });
        session_->start();
        // The node is laid on the reader only after the session has reported the reader, and start
        // fails if either report does not arrive within the bound.
        if (!log_.wait_reader(true)) return false;
        bed_.card().place();
        return log_.wait_card(true);
    }

    // One request through the session; the diagnostics message it gave.
    std::optional<nfc::MsgBody> exchange(uint8_t command, const Bytes& arguments = {}) {
        // Pairs the request with the next queued diagnostics message, so this relies on one
        // message per request; an extra unclaimed message would be taken by the following
        // exchange.
        session_->send_diag_message(command, arguments);
        return log_.next_diagnostics();
    }
    std::optional<nfc::MsgBody> exchange(nfc::DiagCmd command, const Bytes& arguments = {}) {
        return exchange(u8(command), arguments);
    }

    NodeModel& node() { return node_; }

private:
    NodeModel node_;  // outlives the tag that calls it
    TestBed bed_;
    MessageLog log_;
    std::unique_ptr<nfc::NFC_Diagnostics_Interface> session_;
};

class DiagE2e : public ::testing::Test {
protected:
    // GTEST_SKIP and ASSERT_TRUE only return from this helper, so every caller must check
    // IsSkipped and HasFatalFailure before using rig_. A missing PC/SC harness turns into a
    // skipped test rather than a failure.
    void start(NodePlatform platform, const ReaderModel& reader = kReaderModels[0]) {
        try {
            rig_.emplace(platform, reader);
        } catch (const sim::HarnessUnavailable& e) {
            GTEST_SKIP() << e.what();
        }
        ASSERT_TRUE(rig_->start()) << "node not reported on the reader";
    }

    std::optional<Rig> rig_;
};

// Prepends the head bytes to a copy of tail, for example {0x05} and {0xAA, 0xBB} give {0x05, 0xAA,
// 0xBB}.
Bytes concat(std::initializer_list<uint8_t> head, const Bytes& tail) {
    Bytes out(head);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// ---- Parameter reads --------------------------------------------------------

// A value the node holds under its own id, read under the tool's id.
struct ParameterRow {
    // Sent as the request argument and expected as the first payload byte of the reply.
    nfc::DiagParameter tool_id;
    // Key under which the value is seeded straight into the node model, bypassing the session.
    uint8_t node_id;
    Bytes value;
};

struct PlatformCase {
    const char* label;
    NodePlatform platform;
    ReaderModel reader;
    std::vector<ParameterRow> rows;
};

// GoogleTest prints the parameter through this in failure messages, showing the label instead of a
// raw byte dump.
void PrintTo(const PlatformCase& c, std::ostream* os) { *os << c.label; }

using P = nfc::DiagParameter;

// Each platform is paired with the reader model it sits on and with the values seeded before
// reading; the Tesqua list covers fewer parameters than the Korrivan one.
const PlatformCase kPlatforms[] = {
    {"Korrivan",
     NodePlatform::Korrivan,
     kReaderModels[0],
     {
         {P::MAC_ADDR, fw::param::kMacAddress, {0x00, 0x11, 0x22, 0x33, 0xA0, 0x55, 0x66, 0x77}},
         {P::NET_ID_0, fw::param::kNetId0, {0x10, 0x01}},
         {P::NET_ID_1, fw::param::kNetId1, {0x10, 0x02}},
         {P::NET_ID_2, fw::param::kNetId2, {0x10, 0x03}},
         {P::NET_ID_3, fw::param::kNetId3, {0x10, 0x04}},
         {P::NET_KEY, fw::param::kNetKey,
          {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87, 0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F}},
         {P::REPRATE_OFFSET, fw::param::kReportRateOffset, {0x0E, 0x10, 0x01, 0x2C}},
         {P::FW_VER, fw::param::kFwVersion, {3, 2, 1}},
         {P::STOCK_MODE, fw::param::kStockMode, {1}},
         {P::JOIN_STATE, fw::param::kJoinState, {11}},
         {P::ACTIVE_NET, fw::param::kActiveNet, {0xFF, 0xFF}},
     }},
    {"Tesqua",
     NodePlatform::Tesqua,
     kReaderModels[3],
     {
         {P::MAC_ADDR, fw::param::kMacAddress, {0x00, 0x11, 0x22, 0x33, 0xA8, 0x55, 0x66, 0x77}},
         {P::FW_VER, fw::param::kFwVersion, {2, 0, 9}},
         {P::REPRATE_OFFSET, fw::param::kReportRateOffset, {0x00, 0x3C, 0x00, 0x1E}},
         {P::PRESET, fw::param::kPreset, {3}},
         {P::SAMPLE_STORAGE, fw::param::kSampleStorage, {0}},
     }},
};

class ParameterReadE2e : public DiagE2e, public ::testing::WithParamInterface<PlatformCase> {};

// All values are seeded before the first read, so each read must return its own row's value. The
// expected reply echoes the READ_PARAMETER code and carries the tool id followed by the value; for
// the NET_ID_0 row that is the id, 0x10, 0x01.
TEST_P(ParameterReadE2e, EveryParameterOfThePlatformReadsBack) {
    const PlatformCase& c = GetParam();
    start(c.platform, c.reader);
    if (IsSkipped() || HasFatalFailure()) return;
    for (const ParameterRow& row : c.rows) rig_->node().set_parameter(row.node_id, row.value);

    for (const ParameterRow& row : c.rows) {
        // Names the row in any failure reported inside this iteration.
        SCOPED_TRACE(std::string(nfc::name(row.tool_id)));
        const auto body = rig_->exchange(nfc::DiagCmd::READ_PARAMETER, {u8(row.tool_id)});
        // A missing reply stops the test, since any later reply could then be paired with the
        // wrong request.
        ASSERT_TRUE(body) << "no reply";
        EXPECT_EQ(*body, nfc::MsgBody(nfc::CommandReplyBody{u8(nfc::DiagCmd::READ_PARAMETER),
                                                            concat({u8(row.tool_id)}, row.value)}));
    }
}

// The label becomes the test name suffix, for example
// Platforms/ParameterReadE2e.EveryParameterOfThePlatformReadsBack/Korrivan.
INSTANTIATE_TEST_SUITE_P(Platforms, ParameterReadE2e, ::testing::ValuesIn(kPlatforms),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Writes and commands ----------------------------------------------------

struct CommandRow {
    const char* label;
    nfc::DiagCmd command;
    Bytes arguments;
    nfc::MsgBody reply;
};

struct CommandCase {
    const char* label;
    NodePlatform platform;
    std::vector<CommandRow> rows;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.label; }

// Expected in the first field of every reply or error to the WRITE_PARAMETER rows below.
constexpr uint8_t kWrite = 17;
// Expected in the first field of the RUN_ROUTINE reply below.
constexpr uint8_t kRoutine = 19;

// The rows of a case run in order on one session, so each request meets the node state the earlier
// rows left. Error rows expect a DiagErrorBody carrying the failure code, such as a width mismatch
// answered INCORRECT_LENGTH and a write of the MAC answered INVALID_PARAMETER.
const CommandCase kCommandCases[] = {
    {"Korrivan",
     NodePlatform::Korrivan,
     {
         {"WriteNetId1", nfc::DiagCmd::WRITE_PARAMETER, {u8(P::NET_ID_1), 0x0A, 0x1B},
          nfc::CommandReplyBody{kWrite, {u8(P::NET_ID_1)}}},
         {"WriteReportRate", nfc::DiagCmd::WRITE_PARAMETER, {u8(P::REPRATE_OFFSET), 0xA8, 0xC0, 0x02, 0x58},
          nfc::CommandReplyBody{kWrite, {u8(P::REPRATE_OFFSET)}}},
         {"Sleep", nfc::DiagCmd::WRITE_PARAMETER, {u8(P::STOCK_MODE), 1},
          nfc::CommandReplyBody{kWrite, {u8(P::STOCK_MODE)}}},
         {"WriteOfWrongWidth", nfc::DiagCmd::WRITE_PARAMETER, {u8(P::NET_ID_0), 0x0A},
          nfc::DiagErrorBody{kWrite, {u8(nfc::DiagFailure::INCORRECT_LENGTH)}}},
         {"WriteOfReadOnlyMac", nfc::DiagCmd::WRITE_PARAMETER, {u8(P::MAC_ADDR), 1, 2, 3, 4, 5, 6, 7, 8},
          nfc::DiagErrorBody{kWrite, {u8(nfc::DiagFailure::INVALID_PARAMETER)}}},
         {"NetworkReset", nfc::DiagCmd::NETWORK_RESET, {}, nfc::CommandReplyBody{1, {}}},
         {"TriggerSample", nfc::DiagCmd::RUN_ROUTINE, {u8(nfc::DiagRoutines::TRIGGER_SAMPLE), 0},
          nfc::RoutineReplyBody{kRoutine, {u8(nfc::DiagRoutines::TRIGGER_SAMPLE), false, {}}}},
         {"HardResetNotImplemented", nfc::DiagCmd::HARD_RESET, {},
          nfc::DiagErrorBody{0, {u8(nfc::DiagFailure::NOT_IMPLEMENTED)}}},
     }},
    {"Tesqua",
     NodePlatform::Tesqua,
     {
         {"WritePreset", nfc::DiagCmd::WRITE_PARAMETER, {u8(P::PRESET), 2},
          nfc::CommandReplyBody{kWrite, {u8(P::PRESET)}}},
         {"WriteSampleStorage", nfc::DiagCmd::WRITE_PARAMETER, {u8(P::SAMPLE_STORAGE), 0},
          nfc::CommandReplyBody{kWrite, {u8(P::SAMPLE_STORAGE)}}},
         {"NetworkIdIsNoPreset", nfc::DiagCmd::WRITE_PARAMETER, {u8(P::NET_ID_2), 0x0A, 0x1B},
          nfc::DiagErrorBody{kWrite, {u8(nfc::DiagFailure::INCORRECT_LENGTH)}}},
         {"NoNetKey", nfc::DiagCmd::WRITE_PARAMETER, concat({u8(P::NET_KEY)}, Bytes(16, 0x55)),
          nfc::DiagErrorBody{kWrite, {u8(nfc::DiagFailure::INVALID_PARAMETER)}}},
     }},
};

class CommandE2e : public DiagE2e, public ::testing::WithParamInterface<CommandCase> {};

// Only the platform is taken from the case, so every case here runs on the default reader model.
TEST_P(CommandE2e, NodeAnswersEachRequest) {
    start(GetParam().platform);
    if (IsSkipped() || HasFatalFailure()) return;
    for (const CommandRow& row : GetParam().rows) {
        SCOPED_TRACE(row.label);
        const auto body = rig_->exchange(row.command, row.arguments);
        ASSERT_TRUE(body) << "no reply";
        EXPECT_EQ(*body, row.reply);
    }
}

INSTANTIATE_TEST_SUITE_P(Platforms, CommandE2e, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(DiagE2e, WrittenValueReachesTheNodeAndReadsBack) {
    start(NodePlatform::Korrivan);
    if (IsSkipped() || HasFatalFailure()) return;
    // The write must be answered before the node model is inspected, since the model is read
    // directly and not through the session.
    ASSERT_TRUE(rig_->exchange(nfc::DiagCmd::WRITE_PARAMETER, {u8(P::NET_ID_3), 0xBE, 0xEF}));
    EXPECT_EQ(rig_->node().parameter(fw::param::kNetId3), (Bytes{0xBE, 0xEF}));
    // The read reply's command field is 16 here, and the payload is the id followed by the written
    // bytes.
    EXPECT_EQ(rig_->exchange(nfc::DiagCmd::READ_PARAMETER, {u8(P::NET_ID_3)}),
              nfc::MsgBody(nfc::CommandReplyBody{16, {u8(P::NET_ID_3), 0xBE, 0xEF}}));
}

TEST_F(DiagE2e, BusyNodeThenAcceptsTheSameWrite) {
    start(NodePlatform::Korrivan);
    if (IsSkipped() || HasFatalFailure()) return;
    // The injected busy failure affects only the first write; the identical second write below is
    // accepted.
    rig_->node().inject_failure(fw::cmd::kWriteParameter, fw::failure::kBusy);
    const Bytes write{u8(P::NET_ID_0), 0x0C, 0x0D};
    EXPECT_EQ(rig_->exchange(nfc::DiagCmd::WRITE_PARAMETER, write),
              nfc::MsgBody(nfc::DiagErrorBody{kWrite, {u8(nfc::DiagFailure::BUSY)}}));
    // A refused write leaves the parameter untouched; {0x12, 0x34} is the value the model holds
    // before any write in this test.
    EXPECT_EQ(rig_->node().parameter(fw::param::kNetId0), (Bytes{0x12, 0x34}));
    EXPECT_EQ(rig_->exchange(nfc::DiagCmd::WRITE_PARAMETER, write),
              nfc::MsgBody(nfc::CommandReplyBody{kWrite, {u8(P::NET_ID_0)}}));
    EXPECT_EQ(rig_->node().parameter(fw::param::kNetId0), (Bytes{0x0C, 0x0D}));
}

TEST_F(DiagE2e, NodeThatDoesNotAnswerIsACommsError) {
    start(NodePlatform::Korrivan);
    if (IsSkipped() || HasFatalFailure()) return;
    // The node stays silent for one request. The session must still produce a message, a
    // ComsErrorBody, rather than none, and the following read shows the link keeps working
    // afterwards.
    rig_->node().drop_replies(1);
    const auto body = rig_->exchange(nfc::DiagCmd::READ_PARAMETER, {u8(P::MAC_ADDR)});
    ASSERT_TRUE(body);
    EXPECT_TRUE(std::holds_alternative<nfc::ComsErrorBody>(*body));
    const auto again = rig_->exchange(nfc::DiagCmd::READ_PARAMETER, {u8(P::MAC_ADDR)});
    ASSERT_TRUE(again);
    EXPECT_TRUE(std::holds_alternative<nfc::CommandReplyBody>(*again));
}

// ---- Login --------------------------------------------------------------------

constexpr sim::AesKey kKey{0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                           0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};

// The tool's answer to a nonce: one AES-128 block under the key.
Bytes encrypt_nonce(const sim::AesKey& key, const Bytes& nonce) {
    // ECB on one block with padding off turns a 16-byte nonce into a 16-byte answer. Exactly 16
    // bytes of the nonce are read, so the nonce must hold at least that many.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // Sized above one block since EVP_EncryptUpdate may write up to the input length plus a block
    // minus one; shrunk below to the count actually written.
    Bytes out(32);
    int written = 0;
    EVP_EncryptUpdate(ctx, out.data(), &written, nonce.data(), 16);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(written));
    return out;
}

class LoginE2e : public DiagE2e {
protected:
    // When start skips or fails, GoogleTest does not run the test body, so the login tests need no
    // checks of their own. The customer key is installed before login is required.
    void SetUp() override {
        start(NodePlatform::Korrivan);
        if (IsSkipped() || HasFatalFailure()) return;
        rig_->node().set_login_key(u8(nfc::AccessLevels::CUSTOMER), kKey);
        rig_->node().seed_nonces(7);
        rig_->node().set_login_required(true);
    }

    // Step 1: the nonce from the routine payload after its step byte.
    std::optional<Bytes> request_nonce() {
        // The request carries the LOGIN routine id and the nonce-request step.
        const auto body = rig_->exchange(nfc::DiagCmd::RUN_ROUTINE,
                                         {u8(nfc::DiagRoutines::LOGIN), nfc::NFC_Diagnostics_Interface::LOGIN_REQ_NONCE});
        const auto* reply = body ? std::get_if<nfc::RoutineReplyBody>(&*body) : nullptr;
        // A valid reply carries 17 payload bytes, the REQUEST_NONCE step byte and then the 16-byte
        // nonce; anything else counts as no nonce.
        if (reply == nullptr || reply->payload.routine != u8(nfc::DiagRoutines::LOGIN) ||
            reply->payload.payload.size() != 17 ||
            reply->payload.payload[0] != u8(nfc::LoginStep::REQUEST_NONCE)) {
            return std::nullopt;
        }
        return Bytes(reply->payload.payload.begin() + 1, reply->payload.payload.end());
    }

    // Step 2: the verdict byte, or nothing.
    std::optional<uint8_t> send_answer(const Bytes& answer) {
        // The arguments are the LOGIN routine id, the send-answer step, the customer access level
        // and then the encrypted block.
        Bytes arguments{u8(nfc::DiagRoutines::LOGIN), nfc::NFC_Diagnostics_Interface::LOGIN_SEND_ENCR_NONCE,
                        u8(nfc::AccessLevels::CUSTOMER)};
        arguments.insert(arguments.end(), answer.begin(), answer.end());
        const auto body = rig_->exchange(nfc::DiagCmd::RUN_ROUTINE, arguments);
        const auto* reply = body ? std::get_if<nfc::RoutineReplyBody>(&*body) : nullptr;
        // The reply payload is the SEND_HASHED_NONCE step byte followed by one verdict byte; the
        // tests expect 1 for a right answer and 0 for a wrong one.
        if (reply == nullptr || reply->payload.payload.size() != 2 ||
            reply->payload.payload[0] != u8(nfc::LoginStep::SEND_HASHED_NONCE)) {
            return std::nullopt;
        }
        return reply->payload.payload[1];
    }

    void expect_not_logged() {
        // While locked, the node answers a plain parameter read with a LoginErrorBody of
        // NOT_LOGGED instead of the value.
        EXPECT_EQ(rig_->exchange(nfc::DiagCmd::READ_PARAMETER, {u8(P::MAC_ADDR)}),
                  nfc::MsgBody(nfc::LoginErrorBody{0x90, u8(nfc::LoginError::NOT_LOGGED)}));
    }
};

TEST_F(LoginE2e, RightAnswerUnlocksTheNode) {
    expect_not_logged();
    const auto nonce = request_nonce();
    ASSERT_TRUE(nonce) << "no nonce reply";
    // The answer is the nonce encrypted under the same key the node was given in SetUp, so the
    // verdict must be 1 and reads then succeed.
    EXPECT_EQ(send_answer(encrypt_nonce(kKey, *nonce)), 1);
    const auto body = rig_->exchange(nfc::DiagCmd::READ_PARAMETER, {u8(P::MAC_ADDR)});
    ASSERT_TRUE(body);
    EXPECT_TRUE(std::holds_alternative<nfc::CommandReplyBody>(*body));
}

TEST_F(LoginE2e, WrongKeyLeavesTheNodeLocked) {
    const auto nonce = request_nonce();
    ASSERT_TRUE(nonce) << "no nonce reply";
    // Encrypting under a key other than the one installed in SetUp gives a wrong answer; the
    // verdict is 0 and reads stay refused.
    EXPECT_EQ(send_answer(encrypt_nonce(sim::AesKey{}, *nonce)), 0);
    expect_not_logged();
}

// ---- Sample download ------------------------------------------------------------

constexpr int64_t kEpochSeconds = 1356998400;        // 2013-01-01 00:00:00 UTC
constexpr int64_t kStoreStartMs = 347'068'800'000;   // 2024-01-01 00:00:00 UTC
// One minute between consecutive stored samples.
constexpr int64_t kSampleStepMs = 60'000;
constexpr int kStoredSamples = 24;
constexpr uint32_t kFirstReport = 500;

// Builds a store whose fields vary with the index, so any dropped, duplicated or reordered sample
// changes the output. For i = 5: report 505, time start + 300 000 + 250 ms, sensor type 6, port 1,
// channel 9, and five data bytes 85, 88, 91, 94, 97. Sample 0 has no data bytes.
std::vector<sim::StoredSample> sample_store() {
    std::vector<sim::StoredSample> store;
    for (int i = 0; i < kStoredSamples; ++i) {
        sim::StoredSample s;
        s.report_no = kFirstReport + static_cast<uint32_t>(i);
        // The extra 0 to 750 ms makes some times fall between whole seconds, which tests that the
        // outputs drop the milliseconds.
        s.time_ms = static_cast<uint64_t>(kStoreStartMs + kSampleStepMs * i + 250 * (i % 4));
        s.sensor_type = static_cast<uint8_t>(1 + i % 6);
        s.port = static_cast<uint8_t>(i % 4);
        s.channel = static_cast<uint8_t>((i * 5) % 16);
        for (int b = 0; b < i % 7; ++b) s.data.push_back(static_cast<uint8_t>(i * 17 + b * 3));
        store.push_back(s);
    }
    return store;
}

// Node times count milliseconds from the epoch in kEpochSeconds; this shifts them onto the
// downloader's UTC clock in microseconds. A time of 0 ms becomes kEpochSeconds times one million
// microseconds.
nfc::UtcTime network_instant(int64_t ms) {
    return nfc::UtcTime(std::chrono::microseconds((ms + kEpochSeconds * 1000) * 1000));
}

// The CSV line of a stored sample, worked out from the sample itself; its
// time is UTC whatever the local zone.
std::string csv_line(const sim::StoredSample& s) {
    // Integer division drops the milliseconds before the epoch offset is added.
    const std::time_t at = static_cast<std::time_t>(static_cast<int64_t>(s.time_ms) / 1000 + kEpochSeconds);
    uint64_t value = 0;
    // Folds the data bytes big-endian; at most six bytes occur, so the value fits. {0x01, 0x0A}
    // gives 0x10A, and empty data gives 0.
    for (const uint8_t b : s.data) value = (value << 8) | b;
    // fmt::gmtime formats in UTC, so the zone set by the download fixture must not change the
    // line; the value is printed in uppercase hex without leading zeros.
    return fmt::format("{:%Y-%m-%d %H:%M:%S},{},{},{},{},{:X}", fmt::gmtime(at), s.report_no, s.sensor_type, s.port,
                       s.channel, value);
}

struct DownloadOutcome {
    nfc::ClosingResponse closing;
    std::vector<uint32_t> crc_failures;  // the sample asked for when a message failed its check
};

// Reads a three-byte big-endian number, for example {0x00, 0x01, 0xF4} gives 500; the caller
// checks there are three bytes.
uint32_t be24(const Bytes& b) { return (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2]; }

// Runs one download as the application's download manager does: every reply
// leads to the downloader's step for it and the request that step answers.
std::optional<DownloadOutcome> run_download(Rig& rig, nfc::SampleDownloader& downloader, nfc::UtcTime start,
                                            nfc::UtcTime end, const std::filesystem::path& output,
                                            nfc::OutputFileType file_types = {1, 0}) {
    // The downloader is given the node's MAC as bytes along with the time window, the output path
    // and the file types.
    const sim::MacAddress node_mac = rig.node().mac();
    const Bytes mac(node_mac.begin(), node_mac.end());
    const auto first = downloader.start_sample_download(start, end, output, file_types, mac);
    if (first.error || !first.request()) {
        ADD_FAILURE() << "start step refused";
        return std::nullopt;
    }
    DownloadOutcome outcome;
    uint32_t asked = 0;
    std::optional<nfc::MsgBody> body =
        rig.exchange(nfc::DiagCmd::RUN_ROUTINE, concat({u8(nfc::DiagRoutines::START_SAMPLE_DOWNLOAD)}, *first.request()));
    // Records the requested sample number in asked before sending, so a later check failure can be
    // logged against it. A step that yields no three-byte request gives an empty reply, which ends
    // the loop on its next turn.
    const auto send_samples_request = [&](const Bytes* number) {
        if (number == nullptr || number->size() != 3) {
            ADD_FAILURE() << "step answered no sample request";
            return std::optional<nfc::MsgBody>{};
        }
        asked = be24(*number);
        return rig.exchange(nfc::DiagCmd::RUN_ROUTINE, concat({u8(nfc::DiagRoutines::SAMPLES_MESSAGE)}, *number));
    };
    const auto ask = [&](const nfc::DownloadStepResult& step) { return send_samples_request(step.request()); };
    double last_progress = 0.0;
    // Bounds the number of replies handled, so a download that never finishes fails instead of
    // hanging; 24 samples with a few retries stay well below it.
    for (int guard = 0; guard < 200; ++guard) {
        if (!body) {
            ADD_FAILURE() << "no reply";
            return std::nullopt;
        }
        const auto* reply = std::get_if<nfc::RoutineReplyBody>(&*body);
        if (reply == nullptr) {
            ADD_FAILURE() << "not a routine reply: " << ::testing::PrintToString(*body);
            return std::nullopt;
        }
        const nfc::RoutineRecord& routine = reply->payload;
        if (routine.routine == u8(nfc::DiagRoutines::START_SAMPLE_DOWNLOAD)) {
            if (routine.routine_error) {
                ADD_FAILURE() << "start refused by the node";
                return std::nullopt;
            }
            // The downloader turns the node's start reply into the first samples request.
            body = ask(downloader.recv_start_sample_download_resp(routine.payload));
            continue;
        }
        if (routine.routine != u8(nfc::DiagRoutines::SAMPLES_MESSAGE)) {
            ADD_FAILURE() << "reply of routine " << int{routine.routine};
            return std::nullopt;
        }
        if (routine.routine_error) {
            // An error with an empty payload gets code -1, which matches neither case below and so
            // leads to a re-request.
            const int code = routine.payload.empty() ? -1 : routine.payload[0];
            // Running out of samples is the normal end when the window reaches past the store; the
            // downloader then closes and reports its totals.
            if (code == nfc::to_int(nfc::SampleDownloadErr::NO_SAMPLE_FOUND)) {
                const auto closing = downloader.end_sample_download();
                if (!closing.finished || !closing.closing()) return std::nullopt;
                outcome.closing = *closing.closing();
                return outcome;
            }
            // A CRC error reported by the node moves on to the next sample, while any other code,
            // such as storage not ready, asks for the same sample again.
            if (code == nfc::to_int(nfc::SampleDownloadErr::SAMPLE_CRC_ERROR)) {
                body = ask(downloader.request_next_sample());
            } else {
                body = ask(downloader.re_request_sample());
            }
            continue;
        }
        const auto step = downloader.recv_sample_download_msg(routine.payload);
        // The downloader itself ends the download when a message reaches the end of the window.
        if (step.finished) {
            if (!step.closing()) return std::nullopt;
            outcome.closing = *step.closing();
            return outcome;
        }
        // An empty response marks a message that failed its check. The sample is recorded and
        // asked for again, so it is still written once.
        if (std::holds_alternative<std::monostate>(step.response)) {
            outcome.crc_failures.push_back(asked);
            body = ask(downloader.re_request_sample());
            continue;
        }
        const auto* progress = step.progress();
        if (step.error || progress == nullptr) {
            ADD_FAILURE() << "unexpected step result";
            return std::nullopt;
        }
        // Progress must never go backwards or past 100.
        EXPECT_GE(progress->progress_bar, last_progress);
        EXPECT_LE(progress->progress_bar, 100.0);
        last_progress = progress->progress_bar;
        body = send_samples_request(&progress->next_sample);
    }
    ADD_FAILURE() << "download did not end";
    return std::nullopt;
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
    // Opened in binary mode so a CRLF ending survives getline and is stripped here, making the
    // comparison independent of the file's line ending. A missing file yields no lines.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

struct DownloadCase {
    const char* label;
    int first_in_window;       // index of the first stored sample inside the window
    std::optional<int> end_at;  // index of the sample the window ends at; none: past the store
    unsigned corrupt_message;   // which samples message arrives with a wrong CRC
    bool storage_hiccup;        // one samples request answered SAMPLE_STORAGE_NOT_READY
};

void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.label; }

// The first case ends its window at sample 17's time, so samples 3 to 16 are expected. The second
// reaches past the store, so the node runs out of samples, and one samples request also meets a
// storage error.
const DownloadCase kDownloads[] = {
    {"WindowEndsAtAStoredSample", 3, 17, 2, false},
    {"NodeRunsOutOfSamples", 0, std::nullopt, 3, true},
};

class DownloadE2e : public DiagE2e, public ::testing::WithParamInterface<DownloadCase> {
protected:
    // The zone is set before the session starts, so everything in the test runs under it.
    void SetUp() override {
        // A zone far from UTC, so that local time slipping into the file shows.
        ::setenv("TZ", "<+1345>-13:45", 1);
        ::tzset();
        start(NodePlatform::Tesqua, kReaderModels[1]);
        if (IsSkipped() || HasFatalFailure()) return;
        // The pid and case label keep concurrent runs and cases apart. dir_ stays empty when start
        // skips, so TearDown removes nothing then.
        dir_ = std::filesystem::temp_directory_path() /
               fmt::format("diag_e2e_{}_{}", ::getpid(), GetParam().label);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

TEST_P(DownloadE2e, CsvHoldsTheWholeWindowDespiteACorruptedMessage) {
    const DownloadCase& c = GetParam();
    const auto store = sample_store();
    rig_->node().set_samples(store);
    rig_->node().corrupt_samples_crc(c.corrupt_message);
    // The storage error path does not add to crc_failures, so exactly one check failure is still
    // expected with it.
    if (c.storage_hiccup) rig_->node().inject_routine_error(fw::routine::kSamplesMessage, fw::download_error::kStorageNotReady);

    // The window opens half a step before its first sample.
    const int64_t start_ms = static_cast<int64_t>(store[static_cast<size_t>(c.first_in_window)].time_ms) - kSampleStepMs / 2;
    const int64_t end_ms = c.end_at ? static_cast<int64_t>(store[static_cast<size_t>(*c.end_at)].time_ms)
                                    : kStoreStartMs + kSampleStepMs * (kStoredSamples + 10);
    nfc::SampleDownloader downloader;
    const auto output = dir_ / "20240101000000_0011223344556677";
    const auto outcome = run_download(*rig_, downloader, network_instant(start_ms), network_instant(end_ms), output);
    ASSERT_TRUE(outcome);

    // One message failed its check; its sample was asked for again and kept.
    ASSERT_EQ(outcome->crc_failures.size(), 1U);
    std::vector<std::string> expected;
    const int last = c.end_at ? *c.end_at : kStoredSamples;  // exclusive
    for (int i = c.first_in_window; i < last; ++i) expected.push_back(csv_line(store[static_cast<size_t>(i)]));

    // The closing count must match the lines expected, so a retried sample is counted once.
    EXPECT_EQ(outcome->closing.downloaded_samples, expected.size());
    EXPECT_FALSE(outcome->closing.output_error.has_value());
    EXPECT_EQ(read_lines(output.string() + ".csv"), expected);
    // File types {1, 0} ask for no .kvx file, and none may be written.
    EXPECT_FALSE(std::filesystem::exists(output.string() + ".kvx"));
}

TEST_P(DownloadE2e, KvxFileReadsBackIntoTheSameSamples) {
    const DownloadCase& c = GetParam();
    const auto store = sample_store();
    rig_->node().set_samples(store);
    rig_->node().corrupt_samples_crc(c.corrupt_message);
    const int64_t start_ms = static_cast<int64_t>(store[static_cast<size_t>(c.first_in_window)].time_ms) - kSampleStepMs / 2;
    const int64_t end_ms = c.end_at ? static_cast<int64_t>(store[static_cast<size_t>(*c.end_at)].time_ms)
                                    : kStoreStartMs + kSampleStepMs * (kStoredSamples + 10);
    nfc::SampleDownloader downloader;
    const auto output = dir_ / "20240101000000_0011223344556677";
    const auto outcome =
        run_download(*rig_, downloader, network_instant(start_ms), network_instant(end_ms), output, {1, 1});
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->closing.output_error.has_value()) << *outcome->closing.output_error;
    const int last = c.end_at ? *c.end_at : kStoredSamples;  // exclusive

    // The header names the all-ones gateway and the first event id 1.
    std::ifstream raw(output.string() + ".kvx", std::ios::binary);
    std::vector<char> header(16);
    // The raw header is compared byte for byte before the file is parsed, so the on-disk layout is
    // fixed independently of the reader class.
    raw.read(header.data(), 16);
    EXPECT_EQ(Bytes(header.begin(), header.end()),
              (Bytes{0xC5, 0x2A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0}));

    korrivan::KRv3GatewayFile file;
    file.open(output.string() + ".kvx");
    EXPECT_EQ(file.gateway_id, 0xFFFFFFFFFFFFFFFFULL);
    EXPECT_EQ(file.first_event_id, 1U);
    // The first read asks for up to 2^20 events, far more than the store holds; the second must
    // find nothing left.
    const auto events = file.read(1 << 20);
    EXPECT_TRUE(file.read(1 << 20).empty());
    const sim::MacAddress node_mac = rig_->node().mac();
    uint64_t node_id = 0;
    // The node id is the MAC folded big-endian into one integer.
    for (uint8_t b : node_mac) node_id = (node_id << 8) | b;
    ASSERT_EQ(events.size(), static_cast<size_t>(last - c.first_in_window));
    for (size_t k = 0; k < events.size(); ++k) {
        const sim::StoredSample& s = store[static_cast<size_t>(c.first_in_window) + k];
        SCOPED_TRACE(s.report_no);
        const auto* sample = dynamic_cast<const korrivan::RawDataSample*>(events[k].get());
        ASSERT_NE(sample, nullptr) << events[k]->class_name();
        // Event ids count up from 1 in window order, matching first_event_id in the header.
        EXPECT_EQ(sample->event_id, korrivan::Int(k + 1));
        EXPECT_EQ(sample->node_id(), korrivan::Int(node_id));
        // The time to the second, in UTC: the milliseconds are dropped.
        const int64_t seconds = static_cast<int64_t>(s.time_ms) / 1000 + kEpochSeconds;
        EXPECT_EQ(sample->time, korrivan::DateTime(std::chrono::seconds(seconds)));
        EXPECT_EQ(sample->sample_number, korrivan::Int(s.report_no));
        EXPECT_EQ(sample->sensor_type, korrivan::Int(s.sensor_type));
        EXPECT_EQ(sample->port_id, korrivan::Int(s.port));
        EXPECT_EQ(sample->channel_id, korrivan::Int(s.channel));
        korrivan::Int value = 0;
        // The raw data is folded big-endian as in csv_line, so both outputs carry the same value.
        for (const uint8_t b : s.data) value = (value << 8) | b;
        EXPECT_EQ(sample->raw_data_sample(), value);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, DownloadE2e, ::testing::ValuesIn(kDownloads),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace e2e
