// The login lock, the nonce and its AES answer, and the node's own crypto helpers.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "sim/node/aes_block.hpp"
#include "sim/node/node_model.hpp"
#include "sim/node/test_bytes.hpp"
#include "sim/node/x25_crc.hpp"

namespace sim {
namespace {

using test::hex;

// Access level 1 key, set on every LockedNode.
constexpr AesKey kCustomerKey{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                              0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
// Access level 2 key, different from level 1's so a cross-level answer can be refused.
constexpr AesKey kDistributorKey{0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87,
                                 0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};

// The tool's side of the answer, computed here with OpenSSL on its own.
Bytes encrypt_nonce(const AesKey& key, const Bytes& nonce) {
  // ECB with padding off turns the 16 nonce bytes into exactly one 16-byte block; the nonce must
  // hold at least 16 bytes.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  // Room for two blocks; resized below to the bytes actually written, 16 for one block with
  // padding off.
  Bytes out(32);
  int written = 0;
  EVP_EncryptUpdate(ctx, out.data(), &written, nonce.data(), 16);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Builds the answer step: run-routine command, login routine, step 02, access level at byte 4,
// then the answer bytes; byte 1 stays 0.
Bytes answer_request(uint8_t level, const Bytes& answer) {
  Bytes request(5 + answer.size());
  request[0] = 0x13;
  request[2] = 0x02;
  request[3] = 0x02;
  request[4] = level;
  std::copy(answer.begin(), answer.end(), request.begin() + 5);
  return request;
}

class LockedNode : public testing::Test {
 protected:
  // Korrivan node with keys for levels 1 and 2, a fixed nonce seed so runs repeat, and login
  // required so it starts locked.
  LockedNode() : node(NodePlatform::Korrivan) {
    node.set_login_key(1, kCustomerKey);
    node.set_login_key(2, kDistributorKey);
    node.seed_nonces(1234);
    node.set_login_required(true);
  }

  // Login step 1; the nonce from the reply.
  Bytes request_nonce() {
    const auto reply = node.handle(hex("13 00 02 01"));
    EXPECT_TRUE(reply.has_value());
    // The reply must be 4 header bytes plus the 16-byte nonce; on any other reply the failure is
    // recorded and 16 zero bytes let the test go on.
    if (!reply || reply->size() != 20) {
      ADD_FAILURE() << "nonce reply of the wrong length";
      return Bytes(16, 0);
    }
    EXPECT_EQ(Bytes(reply->begin(), reply->begin() + 4), hex("93 00 82 01"));
    return Bytes(reply->begin() + 4, reply->end());
  }

  NodeModel node;
};

struct LockedRequest {
  const char* name;
  const char* request;
  const char* reply;
};

// Each non-login request with the two-byte NOT_LOGGED reply it must get; even an unimplemented
// command is locked out, since the lock is checked first.
const LockedRequest kLockedRequests[] = {
    {"Read", "10 00 20", "90 01"},
    {"Write", "11 00 11 0A 1B", "91 01"},
    {"NetworkReset", "01 00", "81 01"},
    {"TriggerSample", "13 00 01 00", "93 01"},
    {"StartDownload", "13 00 20 00 00 00 00 00", "93 01"},
    {"SamplesMessage", "13 00 21 00 00 00", "93 01"},
    {"NotImplementedCommand", "00 00", "80 01"},
};

class LockedNodeRefuses : public LockedNode, public testing::WithParamInterface<LockedRequest> {};

TEST_P(LockedNodeRefuses, EveryCommandButTheLogin) {
  EXPECT_EQ(node.handle(hex(GetParam().request)), hex(GetParam().reply));
  // Counters and the parameter that the write targets stay untouched, so no refused command took
  // effect.
  EXPECT_EQ(node.network_resets(), 0U);
  EXPECT_EQ(node.samples_triggered(), 0U);
  EXPECT_EQ(node.parameter(0x11), hex("00 01"));
}

// Names each case after its row, so the names must stay unique identifiers.
INSTANTIATE_TEST_SUITE_P(Table, LockedNodeRefuses, testing::ValuesIn(kLockedRequests),
                         [](const testing::TestParamInfo<LockedRequest>& info) { return std::string(info.param.name); });

TEST_F(LockedNode, RightAnswerUnlocks) {
  const Bytes nonce = request_nonce();
  EXPECT_EQ(node.handle(answer_request(1, encrypt_nonce(kCustomerKey, nonce))), hex("93 00 82 02 01"));
  EXPECT_TRUE(node.logged_in());
  // Reading id 0 now works and returns 01 04 02, the Korrivan firmware version row.
  EXPECT_EQ(node.handle(hex("10 00 00")), hex("90 00 00 01 04 02"));
}

TEST_F(LockedNode, EachLevelHasItsKey) {
  const Bytes nonce = request_nonce();
  EXPECT_EQ(node.handle(answer_request(2, encrypt_nonce(kDistributorKey, nonce))), hex("93 00 82 02 01"));
  EXPECT_TRUE(node.logged_in());
}

struct WrongAnswer {
  const char* name;
  uint8_t level;
  AesKey key;
  bool flip_bit;
};

// Each row is one refused answer: level 3 has no key, and level 2 is answered with the level 1
// key.
const WrongAnswer kWrongAnswers[] = {
    {"WrongKey", 1, AesKey{}, false},
    {"OneBitOff", 1, kCustomerKey, true},
    {"KeyOfAnotherLevel", 2, kCustomerKey, false},
    {"LevelWithoutKey", 3, kCustomerKey, false},
};

class LockedNodeRefusesAnswer : public LockedNode, public testing::WithParamInterface<WrongAnswer> {};

TEST_P(LockedNodeRefusesAnswer, VerdictZeroAndStaysLocked) {
  const WrongAnswer& w = GetParam();
  const Bytes nonce = request_nonce();
  Bytes answer = encrypt_nonce(w.key, nonce);
  // Flips the lowest bit of the last answer byte.
  if (w.flip_bit) answer[15] ^= 0x01;
  EXPECT_EQ(node.handle(answer_request(w.level, answer)), hex("93 00 82 02 00"));
  EXPECT_FALSE(node.logged_in());
  // The node stays locked: a read still gets NOT_LOGGED.
  EXPECT_EQ(node.handle(hex("10 00 20")), hex("90 01"));
}

INSTANTIATE_TEST_SUITE_P(Table, LockedNodeRefusesAnswer, testing::ValuesIn(kWrongAnswers),
                         [](const testing::TestParamInfo<WrongAnswer>& info) { return std::string(info.param.name); });

TEST_F(LockedNode, AnswerWithoutNonceIsRefused) {
  // Well-formed answer with no nonce requested: no pending nonce, so verdict 0.
  EXPECT_EQ(node.handle(answer_request(1, Bytes(16, 0))), hex("93 00 82 02 00"));
  EXPECT_FALSE(node.logged_in());
}

TEST_F(LockedNode, NonceServesOneAnswerOnly) {
  const Bytes nonce = request_nonce();
  const Bytes right = encrypt_nonce(kCustomerKey, nonce);
  Bytes wrong = right;
  wrong[0] ^= 0xFF;
  EXPECT_EQ(node.handle(answer_request(1, wrong)), hex("93 00 82 02 00"));
  // Replaying the right answer for a used nonce does not unlock.
  EXPECT_EQ(node.handle(answer_request(1, right)), hex("93 00 82 02 00"));
  EXPECT_FALSE(node.logged_in());
}

TEST_F(LockedNode, AnswerToAnOlderNonceIsRefused) {
  const Bytes first = request_nonce();
  const Bytes second = request_nonce();
  // The second nonce request replaces the first, so an answer to the first is refused.
  ASSERT_NE(first, second);
  EXPECT_EQ(node.handle(answer_request(1, encrypt_nonce(kCustomerKey, first))), hex("93 00 82 02 00"));
}

TEST_F(LockedNode, RequiringLoginAgainLocks) {
  const Bytes nonce = request_nonce();
  ASSERT_EQ(node.handle(answer_request(1, encrypt_nonce(kCustomerKey, nonce))), hex("93 00 82 02 01"));
  // Setting the requirement again clears logged_in_.
  node.set_login_required(true);
  EXPECT_EQ(node.handle(hex("10 00 20")), hex("90 01"));
}

TEST_F(LockedNode, MalformedLoginRequests) {
  // Too short for a login step, login step 01 with an extra byte, and a 15-byte answer all give
  // INCORRECT_LENGTH (D3 00 02); unknown step 03 gives code 00.
  EXPECT_EQ(node.handle(hex("13 00 02")), hex("D3 00 02"));
  EXPECT_EQ(node.handle(hex("13 00 02 01 00")), hex("D3 00 02"));
  EXPECT_EQ(node.handle(answer_request(1, Bytes(15, 0))), hex("D3 00 02"));
  EXPECT_EQ(node.handle(hex("13 00 02 03")), hex("D3 00 00"));
  EXPECT_FALSE(node.logged_in());
}

TEST(NodeNonce, SeedFixesTheNonces) {
  NodeModel a(NodePlatform::Tesqua);
  NodeModel b(NodePlatform::Tesqua);
  a.seed_nonces(42);
  b.seed_nonces(42);
  // Same seed, same first nonce on both nodes; the next draw on a differs, and reseeding b with 43
  // differs from seed 42.
  const auto first_a = a.handle(hex("13 00 02 01"));
  EXPECT_EQ(first_a, b.handle(hex("13 00 02 01")));
  EXPECT_NE(first_a, a.handle(hex("13 00 02 01")));
  b.seed_nonces(43);
  EXPECT_NE(first_a, b.handle(hex("13 00 02 01")));
}

TEST(NodeNonce, LoginWorksOnAnUnlockedNode) {
  NodeModel node(NodePlatform::Tesqua);
  node.set_login_key(1, kCustomerKey);
  const auto reply = node.handle(hex("13 00 02 01"));
  // Login is not required here, yet the login routine still answers and checks as on a locked
  // node.
  ASSERT_TRUE(reply && reply->size() == 20);
  const Bytes nonce(reply->begin() + 4, reply->end());
  EXPECT_EQ(node.handle(answer_request(1, encrypt_nonce(kCustomerKey, nonce))), hex("93 00 82 02 01"));
}

TEST(NodeCrypto, AesMatchesTheStandardVector) {
  // FIPS-197 appendix C.1.
  const AesBlock plain{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                       0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  // The node's own AES, separate from the OpenSSL path that encrypt_nonce uses.
  const AesBlock cipher = aes128_encrypt_block(kCustomerKey, plain);
  EXPECT_EQ(Bytes(cipher.begin(), cipher.end()), hex("69 C4 E0 D8 6A 7B 04 30 D8 CD B7 80 70 B4 C5 5A"));
}

TEST(NodeCrypto, CrcMatchesTheCheckValue) {
  const char* check = "123456789";
  // A null pointer with zero length is accepted and gives 0x0000.
  EXPECT_EQ(crc16_x25(reinterpret_cast<const uint8_t*>(check), std::strlen(check)), 0x906E);
  EXPECT_EQ(crc16_x25(nullptr, 0), 0x0000);
}

}  // namespace
}  // namespace sim
