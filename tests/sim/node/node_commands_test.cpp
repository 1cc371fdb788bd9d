// Parameter reads and writes, commands and their error replies.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "sim/node/node_model.hpp"
#include "sim/node/test_bytes.hpp"

namespace sim {
namespace {

using test::hex;

// One table row: a request sent to a freshly built node of the given platform, and the exact reply
// expected. Both are hex text turned into bytes by hex.
struct Exchange {
  const char* name;
  NodePlatform platform;
  const char* request;
  const char* reply;  // nullptr: no reply
};

// In these rows a success reply sets the top bit of the request's first byte (10 gives 90) and
// echoes the next bytes. An error sets 0xC0 (10 gives D0) and ends in one code byte. Code 00 goes
// with unknown, absent or read-only ids, 02 with wrong lengths, and FF with commands or routines
// the node does not serve.
const Exchange kExchanges[] = {
    // Korrivan reads: the id again, then the value.
    {"KorrivanMac", NodePlatform::Korrivan, "10 00 20", "90 00 20 70 B3 D5 7E A0 00 12 34"},
    {"KorrivanFirmware", NodePlatform::Korrivan, "10 00 00", "90 00 00 01 04 02"},
    {"KorrivanNetId0", NodePlatform::Korrivan, "10 00 10", "90 00 10 12 34"},
    {"KorrivanNetId2IsTwoBytes", NodePlatform::Korrivan, "10 00 12", "90 00 12 AB CD"},
    {"KorrivanNetKey", NodePlatform::Korrivan, "10 00 21",
     "90 00 21 2B 7E 15 16 28 AE D2 A6 AB F7 15 88 09 CF 4F 3C"},
    {"KorrivanReportRate", NodePlatform::Korrivan, "10 00 41", "90 00 41 0E 10 02 58"},
    {"KorrivanStockMode", NodePlatform::Korrivan, "10 00 32", "90 00 32 00"},
    {"KorrivanJoinState", NodePlatform::Korrivan, "10 00 1C", "90 00 1C 18"},
    {"KorrivanActiveNet", NodePlatform::Korrivan, "10 00 19", "90 00 19 12 34"},
    {"KorrivanHasNoSampleStorage", NodePlatform::Korrivan, "10 00 30", "D0 00 00"},
    {"UnknownIdIsInvalid", NodePlatform::Korrivan, "10 00 7F", "D0 00 00"},
    {"ReadWithoutId", NodePlatform::Korrivan, "10 00", "D0 00 02"},
    {"ReadWithExtraByte", NodePlatform::Korrivan, "10 00 20 00", "D0 00 02"},
    // Korrivan writes.
    {"WriteNetId1", NodePlatform::Korrivan, "11 00 11 0A 1B", "91 00 11"},
    {"WriteNetKey", NodePlatform::Korrivan, "11 00 21 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF",
     "91 00 21"},
    {"WriteStockModeOn", NodePlatform::Korrivan, "11 00 32 01", "91 00 32"},
    {"WriteStockModeOff", NodePlatform::Korrivan, "11 00 32 00", "91 00 32"},
    {"WriteValueTooShort", NodePlatform::Korrivan, "11 00 11 0A", "D1 00 02"},
    {"WriteValueTooLong", NodePlatform::Korrivan, "11 00 41 00 3C 00 00 00", "D1 00 02"},
    {"WriteWithoutId", NodePlatform::Korrivan, "11 00", "D1 00 02"},
    {"WriteReadOnlyMac", NodePlatform::Korrivan, "11 00 20 00 11 22 33 A0 55 66 77", "D1 00 00"},
    {"WriteReadOnlyFirmware", NodePlatform::Korrivan, "11 00 00 09 09 09", "D1 00 00"},
    {"WriteUnknownId", NodePlatform::Korrivan, "11 00 7F 01", "D1 00 00"},
    // Commands and routines.
    {"NetworkReset", NodePlatform::Korrivan, "01 00", "81 00"},
    {"TriggerSample", NodePlatform::Korrivan, "13 00 01 00", "93 00 81"},
    {"TesquaTriggerSample", NodePlatform::Tesqua, "13 00 01 00", "93 00 81"},
    {"KorrivanStoresNoSamples", NodePlatform::Korrivan, "13 00 20 00 00 00 00 00", "D3 00 FF"},
    {"KorrivanSendsNoSamples", NodePlatform::Korrivan, "13 00 21 00 00 00", "D3 00 FF"},
    {"RadioTestNotImplemented", NodePlatform::Korrivan, "13 00 03", "D3 00 FF"},
    {"RoutineWithoutId", NodePlatform::Korrivan, "13 00", "D3 00 02"},
    {"HardResetNotImplemented", NodePlatform::Korrivan, "00 00", "C0 00 FF"},
    {"ReadMemoryNotImplemented", NodePlatform::Korrivan, "20 00 00 00", "E0 00 FF"},
    {"TransferChunkNotImplemented", NodePlatform::Tesqua,
     "33 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF "
     "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF",
     "F3 00 FF"},
    {"OneByteRequest", NodePlatform::Korrivan, "10", "D0 00 02"},
    {"EmptyRequestGetsNoReply", NodePlatform::Korrivan, "", nullptr},
    // Tesqua: the same ids mean other things.
    {"TesquaMac", NodePlatform::Tesqua, "10 00 20", "90 00 20 70 B3 D5 7E A8 00 56 78"},
    {"TesquaFirmware", NodePlatform::Tesqua, "10 00 00", "90 00 00 02 01 00"},
    {"TesquaReportRate", NodePlatform::Tesqua, "10 00 41", "90 00 41 01 2C 00 00"},
    {"TesquaPresetIsOneByte", NodePlatform::Tesqua, "10 00 12", "90 00 12 01"},
    {"TesquaSampleStorage", NodePlatform::Tesqua, "10 00 30", "90 00 30 01"},
    {"TesquaHasNoNetKey", NodePlatform::Tesqua, "10 00 21", "D0 00 00"},
    {"TesquaHasNoStockMode", NodePlatform::Tesqua, "10 00 32", "D0 00 00"},
    {"TesquaWritePreset", NodePlatform::Tesqua, "11 00 12 02", "91 00 12"},
    {"TesquaWriteNetIdIntoPreset", NodePlatform::Tesqua, "11 00 12 0A 1B", "D1 00 02"},
    {"TesquaWriteSampleStorage", NodePlatform::Tesqua, "11 00 30 00", "91 00 30"},
    {"TesquaWriteReportRate", NodePlatform::Tesqua, "11 00 41 A8 C0 A8 C0", "91 00 41"},
};

class NodeExchange : public testing::TestWithParam<Exchange> {};

// Each row gets its own node, so writes and counters from one row never reach another.
TEST_P(NodeExchange, AnswersAsTheFirmwareDoes) {
  const Exchange& e = GetParam();
  NodeModel node(e.platform);
  const std::optional<Bytes> reply = node.handle(hex(e.request));
  // A null reply pattern means handle must return an empty optional. The empty request is the only
  // such row.
  if (e.reply == nullptr) {
    EXPECT_FALSE(reply.has_value());
  } else {
    // ASSERT rather than EXPECT, so the test stops before dereferencing an empty optional.
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, hex(e.reply));
  }
}

// Each row's name becomes its test name, so names must stay unique and hold only letters, digits
// and underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Table, NodeExchange, testing::ValuesIn(kExchanges),
                         [](const testing::TestParamInfo<Exchange>& info) { return std::string(info.param.name); });

// Every id that reads back, per platform: the tool reads exactly these.
TEST(NodeParameters, EachPlatformHoldsItsOwnTable) {
  // Sends a read request for every id 0 to 255 and keeps the ids whose reply starts with 0x90.
  // Error replies start with 0xD0 and are left out.
  const auto readable = [](NodePlatform platform) {
    NodeModel node(platform);
    std::vector<int> ids;
    for (int id = 0; id < 256; ++id) {
      const auto reply = node.handle({0x10, 0x00, static_cast<uint8_t>(id)});
      if (reply && !reply->empty() && (*reply)[0] == 0x90) ids.push_back(id);
    }
    return ids;
  };
  // Korrivan also reads 0x11 and 0x13, which have no row in the table. Tesqua's list includes 0x30
  // and lacks 0x10, 0x21 and 0x32.
  EXPECT_EQ(readable(NodePlatform::Korrivan),
            (std::vector<int>{0x00, 0x10, 0x11, 0x12, 0x13, 0x19, 0x1C, 0x20, 0x21, 0x32, 0x41}));
  EXPECT_EQ(readable(NodePlatform::Tesqua), (std::vector<int>{0x00, 0x12, 0x20, 0x30, 0x41}));
}

// The four written bytes match the length of the default value for 0x41. The table's
// WriteValueTooLong row shows that five bytes are refused with code 02.
TEST(NodeParameters, WrittenValueReadsBack) {
  NodeModel node(NodePlatform::Korrivan);
  ASSERT_EQ(node.handle(hex("11 00 41 00 3C 00 0A")), hex("91 00 41"));
  EXPECT_EQ(node.handle(hex("10 00 41")), hex("90 00 41 00 3C 00 0A"));
  EXPECT_EQ(node.parameter(0x41), hex("00 3C 00 0A"));
}

// One byte sent to the two-byte id 0x10 is refused with code 02. parameter() then still returns
// the default 12 34, which the KorrivanNetId0 row also reads.
TEST(NodeParameters, RefusedWriteKeepsTheOldValue) {
  NodeModel node(NodePlatform::Korrivan);
  ASSERT_EQ(node.handle(hex("11 00 10 0A")), hex("D1 00 02"));
  EXPECT_EQ(node.parameter(0x10), hex("12 34"));
}

// The MAC set with set_mac is what id 0x20 reads back. set_writable(false) turns a write into code
// 00, and after remove_parameter a read also gets code 00.
TEST(NodeParameters, TablesAreEditable) {
  NodeModel node(NodePlatform::Tesqua);
  node.set_mac({0x00, 0x11, 0x22, 0x33, 0xA8, 0x55, 0x66, 0x77});
  node.set_parameter(0x00, hex("03 00 07"));
  EXPECT_EQ(node.handle(hex("10 00 20")), hex("90 00 20 00 11 22 33 A8 55 66 77"));
  EXPECT_EQ(node.handle(hex("10 00 00")), hex("90 00 00 03 00 07"));

  node.set_writable(0x12, false);
  EXPECT_EQ(node.handle(hex("11 00 12 03")), hex("D1 00 00"));

  node.remove_parameter(0x30);
  EXPECT_EQ(node.handle(hex("10 00 30")), hex("D0 00 00"));

  // An id that set_parameter adds is readable but not writable until set_writable allows it.
  node.set_parameter(0x50, hex("AA"));  // a new id reads, but is read-only
  EXPECT_EQ(node.handle(hex("10 00 50")), hex("90 00 50 AA"));
  EXPECT_EQ(node.handle(hex("11 00 50 BB")), hex("D1 00 00"));

  // A 61-byte value throws instead of being stored, and the table is left unchanged for that id.
  EXPECT_THROW(node.set_parameter(0x51, Bytes(61, 0)), std::invalid_argument);
}

// load_defaults replaces the platform, the MAC and the whole table. Afterwards the Korrivan-only
// id 0x21 fails and 0x12 reads Tesqua's one-byte value.
TEST(NodeParameters, LoadDefaultsSwitchesPlatform) {
  NodeModel node(NodePlatform::Korrivan);
  node.load_defaults(NodePlatform::Tesqua);
  EXPECT_EQ(node.platform(), NodePlatform::Tesqua);
  EXPECT_EQ(node.mac(), NodeModel::kTesquaMac);
  EXPECT_EQ(node.handle(hex("10 00 21")), hex("D0 00 00"));
  EXPECT_EQ(node.handle(hex("10 00 12")), hex("90 00 12 01"));
}

// Only the 01 00 reset and the 13 00 01 routine change these counters. The counts are unsigned,
// hence 1U and 2U.
TEST(NodeCommands, ResetsAndSamplesAreCounted) {
  NodeModel node(NodePlatform::Korrivan);
  node.handle(hex("01 00"));
  node.handle(hex("13 00 01 00"));
  node.handle(hex("13 00 01 00"));
  EXPECT_EQ(node.network_resets(), 1U);
  EXPECT_EQ(node.samples_triggered(), 2U);
}

// The injected failure is keyed on command byte 0x11, so the 0x10 read still succeeds. Both failed
// writes leave the value at 00 01, and the third write lands because the count of 2 is used up.
TEST(NodeFaults, InjectedFailureHitsOnlyItsCommandAndRunsOut) {
  NodeModel node(NodePlatform::Korrivan);
  node.inject_failure(0x11, 9, 2);  // BUSY twice
  EXPECT_EQ(node.handle(hex("10 00 11")), hex("90 00 11 00 01"));
  EXPECT_EQ(node.handle(hex("11 00 11 0A 1B")), hex("D1 00 09"));
  EXPECT_EQ(node.handle(hex("11 00 11 0A 1B")), hex("D1 00 09"));
  EXPECT_EQ(node.parameter(0x11), hex("00 01"));
  EXPECT_EQ(node.handle(hex("11 00 11 0A 1B")), hex("91 00 11"));
  EXPECT_EQ(node.parameter(0x11), hex("0A 1B"));
}

TEST(NodeFaults, InjectedFailureOnRoutineCommand) {
  NodeModel node(NodePlatform::Korrivan);
  // Called without a count, the failure hits only the next 0x13 request. The failed request does
  // not count as a triggered sample.
  node.inject_failure(0x13, 0xFF);
  EXPECT_EQ(node.handle(hex("13 00 01 00")), hex("D3 00 FF"));
  EXPECT_EQ(node.samples_triggered(), 0U);
  EXPECT_EQ(node.handle(hex("13 00 01 00")), hex("93 00 81"));
}

TEST(NodeFaults, DroppedRepliesThenAnswers) {
  NodeModel node(NodePlatform::Korrivan);
  node.drop_replies(2);
  EXPECT_FALSE(node.handle(hex("01 00")).has_value());
  EXPECT_FALSE(node.handle(hex("01 00")).has_value());
  EXPECT_EQ(node.handle(hex("01 00")), hex("81 00"));
}

// The request sent while replies were dropped is still recorded, so the log holds every request in
// arrival order, answered or not.
TEST(NodeRequests, RecordsEveryRequestInOrder) {
  NodeModel node(NodePlatform::Korrivan);
  // Calls made through the Responder reach this node, because they show up in requests().
  Responder respond = node.responder();
  respond(hex("10 00 20"));
  node.drop_replies(1);
  respond(hex("01 00"));
  EXPECT_EQ(node.requests(), (std::vector<Bytes>{hex("10 00 20"), hex("01 00")}));
  node.clear_requests();
  EXPECT_TRUE(node.requests().empty());
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// The tag's socket thread answers while the test turns knobs.
TEST(NodeThreads, RespondsWhileKnobsChange) {
  NodeModel node(NodePlatform::Tesqua);
  Responder respond = node.responder();
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  // The lambda takes everything by reference. stop is atomic so the loop sees the store made by
  // the main thread.
  std::thread tag([&] {
    while (!stop.load()) {
      const auto reply = respond(test::hex("10 00 12"));
      // An injected failure gives the three-byte reply D0 00 09, which passes. Only a missing
      // reply or one shorter than three bytes counts as bad.
      if (!reply || reply->size() < 3) ++bad;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    // i & 0x03 cycles through 0 to 3, so 0x12 always holds one byte.
    node.set_parameter(0x12, Bytes{static_cast<uint8_t>(i & 0x03)});
    node.inject_failure(0x10, 9, 1);
    node.set_login_required(false);
  }
  stop = true;
  // Joining before reading bad makes sure every increment from the tag thread is counted.
  tag.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace sim
