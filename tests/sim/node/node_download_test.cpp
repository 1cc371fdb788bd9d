// Stored samples: the start of a download, samples messages and their faults.

#include <gtest/gtest.h>

#include <string>

#include "sim/node/node_model.hpp"
#include "sim/node/test_bytes.hpp"
#include "sim/node/x25_crc.hpp"

namespace sim {
namespace {

using test::hex;

// Builds routine 0x20 with a 40-bit big-endian time. The shifts 32, 24, 16, 8 and 0 give five
// bytes, so 5'020'000 becomes 00 00 4C 99 60 and higher bits are dropped.
Bytes start_request(uint64_t time_ms) {
  Bytes request{0x13, 0x00, 0x20};
  for (int shift = 32; shift >= 0; shift -= 8) request.push_back(static_cast<uint8_t>(time_ms >> shift));
  return request;
}

// Builds routine 0x21 with a 24-bit big-endian report number, so 100 becomes 00 00 64.
Bytes samples_request(uint32_t number) {
  return {0x13, 0x00, 0x21, static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 8),
          static_cast<uint8_t>(number)};
}

// No bounds check: callers must make sure b holds at least at + 3 bytes.
uint32_t be24(const Bytes& b, std::size_t at) {
  return (uint32_t{b[at]} << 16) | (uint32_t{b[at + 1]} << 8) | b[at + 2];
}

// A samples reply taken apart the way the tool reads it.
struct SamplesMessage {
  bool crc_ok = false;
  std::vector<Bytes> records;
};

// A reply is the header 93 00 A1, a big-endian CRC in bytes 3 and 4, then records back to back.
// Each record has an 11-byte header whose last byte is the data length. Example: the one-sample
// reply is 5 + 11 + 2 = 18 bytes.
SamplesMessage parse_samples_reply(const Bytes& reply) {
  SamplesMessage message;
  EXPECT_GE(reply.size(), 5U);
  EXPECT_LE(reply.size(), 63U);
  // Stops here so reply[3] and reply[4] are never read past the end.
  if (reply.size() < 5) return message;
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 3), hex("93 00 A1"));
  const uint16_t crc = static_cast<uint16_t>((reply[3] << 8) | reply[4]);
  message.crc_ok = crc == crc16_x25(reply.data() + 5, reply.size() - 5);
  std::size_t offset = 5;
  while (offset < reply.size()) {
    // The 11 header bytes are the 3-byte number, the 5-byte time, the sensor type, the port and
    // channel byte, and the data length.
    if (offset + 11 > reply.size()) {
      ADD_FAILURE() << "record header cut short";
      break;
    }
    // Example: data length 02 gives a 13-byte record.
    const std::size_t length = 11 + reply[offset + 10];
    if (offset + length > reply.size()) {
      ADD_FAILURE() << "record data cut short";
      break;
    }
    message.records.emplace_back(reply.begin() + static_cast<std::ptrdiff_t>(offset),
                                 reply.begin() + static_cast<std::ptrdiff_t>(offset + length));
    offset += length;
  }
  return message;
}

// Report numbers 100, 101, 102, 104, ... with a gap at 103; a sample every 10 s.
std::vector<StoredSample> sample_store() {
  std::vector<StoredSample> samples;
  uint32_t number = 100;
  for (int i = 0; i < 14; ++i, ++number) {
    if (number == 103) ++number;
    StoredSample s;
    s.report_no = number;
    s.time_ms = 5'000'000 + 10'000ULL * static_cast<uint64_t>(i);
    s.sensor_type = static_cast<uint8_t>(7 + i % 3);
    s.port = static_cast<uint8_t>(i % 4);
    s.channel = static_cast<uint8_t>(i % 16);
    s.data = Bytes(static_cast<std::size_t>(i % 5), static_cast<uint8_t>(0x10 + i));
    samples.push_back(s);
  }
  return samples;
}

class DownloadNode : public testing::Test {
 protected:
  DownloadNode() : node(NodePlatform::Tesqua) { node.set_samples(store); }

  std::vector<StoredSample> store = sample_store();
  NodeModel node;
};

// The port and channel byte holds the port in the top two bits and the channel in the next four.
// Port 1, channel 1 gives 0x44; port 3, channel 15 gives 0xFC.
TEST(StoredSampleRecord, EncodesFieldsBigEndian) {
  StoredSample s{42, 1500, 7, 1, 1, {0x01, 0x02}};
  EXPECT_EQ(s.encode(), hex("00 00 2A 00 00 00 05 DC 07 44 02 01 02"));
  StoredSample wide{0xABCDEF, 0xFF'FFFF'FFFF, 0x11, 3, 15, {}};
  EXPECT_EQ(wide.encode(), hex("AB CD EF FF FF FF FF FF 11 FC 00"));
}

// Number 0 lies below 42, so the message starts at the first stored sample. The CRC 65 88 comes
// before the record it covers.
TEST(StoredSampleRecord, OneSampleMessageCarriesItsCrcInFront) {
  NodeModel node(NodePlatform::Tesqua);
  node.set_samples({StoredSample{42, 1500, 7, 1, 1, {0x01, 0x02}}});
  EXPECT_EQ(node.handle(samples_request(0)), hex("93 00 A1 65 88 00 00 2A 00 00 00 05 DC 07 44 02 01 02"));
}

struct StartCase {
  const char* name;
  uint64_t start_ms;
  const char* reply;
};

// A success gives a 24-bit number: 0x64 = 100, 0x66 = 102 at time 5'020'000, and 0x72 = 114, the
// last sample. Past the last time the reply is routine error 01.
const StartCase kStartCases[] = {
    {"BeforeFirstSample", 0, "93 00 A0 00 00 64"},
    {"AtASampleTime", 5'020'000, "93 00 A0 00 00 66"},
    {"JustAfterASample", 5'020'001, "93 00 A0 00 00 68"},  // 103 is missing
    {"AtLastSample", 5'130'000, "93 00 A0 00 00 72"},
    {"AfterLastSample", 5'130'001, "93 00 E0 01"},
};

class StartDownload : public DownloadNode, public testing::WithParamInterface<StartCase> {};

TEST_P(StartDownload, NamesFirstSampleAtOrAfterTheStart) {
  EXPECT_EQ(node.handle(start_request(GetParam().start_ms)), hex(GetParam().reply));
}

INSTANTIATE_TEST_SUITE_P(Table, StartDownload, testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// From 100 the records hold 0, 1, 2 and 3 data bytes, so the reply is 5 + 11 + 12 + 13 + 14 = 55
// bytes. The next record would add 15 and reach 70, over 63, so it waits for the next message.
TEST_F(DownloadNode, MessagesArePackedWholeAndFull) {
  const auto reply = node.handle(samples_request(100));
  ASSERT_TRUE(reply);
  const SamplesMessage message = parse_samples_reply(*reply);
  EXPECT_TRUE(message.crc_ok);
  ASSERT_FALSE(message.records.empty());
  std::size_t next = 0;
  for (const Bytes& record : message.records) EXPECT_EQ(record, store[next++].encode());
  // The node stops only where the next record would not fit.
  ASSERT_LT(next, store.size());
  EXPECT_GT(reply->size() + 11 + store[next].data.size(), 63U);
}

// Time 5'010'000 names sample 101, the second one. Each request asks for the last received number
// + 1, and the walk ends on E1 01 after 114. guard caps the loop if that reply never comes.
TEST_F(DownloadNode, WalkingTheStoreGivesEverySampleOnceThenNoSampleFound) {
  const auto start = node.handle(start_request(5'010'000));
  ASSERT_TRUE(start && start->size() == 6);
  uint32_t number = be24(*start, 3);
  std::vector<Bytes> received;
  for (int guard = 0; guard < 20; ++guard) {
    const auto reply = node.handle(samples_request(number));
    ASSERT_TRUE(reply);
    if (*reply == hex("93 00 E1 01")) break;
    const SamplesMessage message = parse_samples_reply(*reply);
    ASSERT_TRUE(message.crc_ok);
    ASSERT_FALSE(message.records.empty());
    received.insert(received.end(), message.records.begin(), message.records.end());
    number = be24(message.records.back(), 0) + 1;
  }
  std::vector<Bytes> expected;
  for (std::size_t i = 1; i < store.size(); ++i) expected.push_back(store[i].encode());
  EXPECT_EQ(received, expected);
}

// Asking for the missing 103 gets a message that starts at 104, which is store[3].
TEST_F(DownloadNode, MissingNumberStartsAtTheNextStoredSample) {
  const auto reply = node.handle(samples_request(103));
  ASSERT_TRUE(reply);
  const SamplesMessage message = parse_samples_reply(*reply);
  ASSERT_FALSE(message.records.empty());
  EXPECT_EQ(message.records.front(), store[3].encode());
}

// The test expects 5 + 11 + kMaxSampleData = 63, so one largest record fills a message. The
// 11-byte second record no longer fits and is left for the next message.
TEST_F(DownloadNode, LargestSampleFillsAMessageAlone) {
  std::vector<StoredSample> big{StoredSample{1, 10, 1, 0, 0, Bytes(NodeModel::kMaxSampleData, 0xAB)},
                                StoredSample{2, 20, 1, 0, 0, {}}};
  node.set_samples(big);
  const auto reply = node.handle(samples_request(1));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->size(), 63U);
  const SamplesMessage message = parse_samples_reply(*reply);
  EXPECT_TRUE(message.crc_ok);
  EXPECT_EQ(message.records, std::vector<Bytes>{big[0].encode()});
}

// Only the second samples message gets a bad CRC. Repeating that request gives the same records
// with a good CRC, and the corrupted message still counts as sent.
TEST_F(DownloadNode, CorruptsTheNthMessageOnce) {
  node.corrupt_samples_crc(2);
  const auto first = node.handle(samples_request(100));
  const auto second = node.handle(samples_request(104));
  const auto again = node.handle(samples_request(104));
  ASSERT_TRUE(first && second && again);
  EXPECT_TRUE(parse_samples_reply(*first).crc_ok);
  const SamplesMessage bad = parse_samples_reply(*second);
  const SamplesMessage good = parse_samples_reply(*again);
  EXPECT_FALSE(bad.crc_ok);
  EXPECT_TRUE(good.crc_ok);
  EXPECT_EQ(bad.records, good.records);  // only the CRC is wrong
  EXPECT_EQ(node.samples_messages_sent(), 3U);
}

// routine is 0x20 or 0x21 and code is the byte that the next reply for that routine carries.
struct RoutineFault {
  const char* name;
  uint8_t routine;
  uint8_t code;
  const char* reply;
};

// A routine error keeps 93 00 but sets 0xC0 on the routine byte (20 gives E0) and adds the code.
const RoutineFault kRoutineFaults[] = {
    {"StartIncorrectLength", 0x20, 0, "93 00 E0 00"},
    {"StartNoSampleFound", 0x20, 1, "93 00 E0 01"},
    {"StartStorageNotReady", 0x20, 2, "93 00 E0 02"},
    {"SamplesNoSampleFound", 0x21, 1, "93 00 E1 01"},
    {"SamplesStorageNotReady", 0x21, 2, "93 00 E1 02"},
    {"SamplesCrcError", 0x21, 3, "93 00 E1 03"},
};

class InjectedRoutineError : public DownloadNode, public testing::WithParamInterface<RoutineFault> {};

TEST_P(InjectedRoutineError, FailsOnceThenServes) {
  const RoutineFault& f = GetParam();
  node.inject_routine_error(f.routine, f.code);
  // Both requests hit stored samples, so once the injected error is spent a normal reply follows,
  // with the routine byte ORed with 0x80 (A0 or A1).
  const Bytes request = f.routine == 0x20 ? start_request(0) : samples_request(100);
  EXPECT_EQ(node.handle(request), hex(f.reply));
  const auto reply = node.handle(request);
  ASSERT_TRUE(reply && reply->size() >= 3);
  EXPECT_EQ((*reply)[2], f.routine | 0x80);
}

INSTANTIATE_TEST_SUITE_P(Table, InjectedRoutineError, testing::ValuesIn(kRoutineFaults),
                         [](const testing::TestParamInfo<RoutineFault>& info) { return std::string(info.param.name); });

// Storage that is not ready gives code 02 for both routines until it is set ready again.
TEST_F(DownloadNode, StorageNotReadyUntilReady) {
  node.set_storage_ready(false);
  EXPECT_EQ(node.handle(start_request(0)), hex("93 00 E0 02"));
  EXPECT_EQ(node.handle(samples_request(100)), hex("93 00 E1 02"));
  node.set_storage_ready(true);
  EXPECT_EQ(node.handle(start_request(0)), hex("93 00 A0 00 00 64"));
}

// Start needs exactly five time bytes (four here) and samples exactly three number bytes (two and
// four here). Any other length gives code 00.
TEST_F(DownloadNode, WrongRequestLengthsAreRoutineErrors) {
  EXPECT_EQ(node.handle(hex("13 00 20 00 00 00 00")), hex("93 00 E0 00"));
  EXPECT_EQ(node.handle(hex("13 00 21 00 64")), hex("93 00 E1 00"));
  EXPECT_EQ(node.handle(hex("13 00 21 00 00 64 00")), hex("93 00 E1 00"));
}

// With no stored samples, both routines answer code 01 whatever the time or number asked for.
TEST(DownloadEmptyStore, NoSampleFound) {
  NodeModel node(NodePlatform::Tesqua);
  EXPECT_EQ(node.handle(start_request(0)), hex("93 00 E0 01"));
  EXPECT_EQ(node.handle(samples_request(0)), hex("93 00 E1 01"));
}

struct BadStore {
  const char* name;
  std::vector<StoredSample> samples;
};

class RejectedStore : public testing::TestWithParam<BadStore> {};

TEST_P(RejectedStore, Throws) {
  NodeModel node(NodePlatform::Tesqua);
  EXPECT_THROW(node.set_samples(GetParam().samples), std::invalid_argument);
}

// set_samples refuses any store that breaks the record format: numbers must strictly rise and fit
// 24 bits, times must fit 40 bits, port must be below 4, channel below 16, and data at most
// kMaxSampleData bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectedStore,
    testing::Values(BadStore{"NumbersNotRising", {{5, 0, 1, 0, 0, {}}, {5, 1, 1, 0, 0, {}}}},
                    BadStore{"NumberTooWide", {{0x1000000, 0, 1, 0, 0, {}}}},
                    BadStore{"TimeTooWide", {{1, uint64_t{1} << 40, 1, 0, 0, {}}}},
                    BadStore{"PortTooHigh", {{1, 0, 1, 4, 0, {}}}},
                    BadStore{"ChannelTooHigh", {{1, 0, 1, 0, 16, {}}}},
                    BadStore{"DataTooLong", {{1, 0, 1, 0, 0, Bytes(NodeModel::kMaxSampleData + 1, 0)}}}),
    [](const testing::TestParamInfo<BadStore>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sim
