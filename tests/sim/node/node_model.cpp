/*
 * Simulates a node's firmware for diagnostics requests, answering each from an editable parameter
 * table, a login lock and a list of stored samples. handle() takes the mutex, records the request
 * and applies dropped replies, then dispatch() checks the length, the login lock and any injected
 * command failure before routing to read, write, network reset or run_routine(). run_routine()
 * applies injected routine errors, then runs the trigger, login or, on Tesqua only, the two sample
 * download routines. Login runs in two steps: a nonce request stores a pending nonce, and the next
 * answer must equal that nonce AES-encrypted under the key of the named level. The test-facing
 * setters and counters take the same mutex, so a test can change them while requests are being
 * handled.
 */
#include "sim/node/node_model.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <stdexcept>

#include "sim/node/node_protocol.hpp"
#include "sim/node/x25_crc.hpp"

namespace sim {
namespace {

// A parameter value of the factory table.
struct DefaultParameter {
  // Factory parameter id.
  uint8_t id;
  // How many leading bytes of value the parameter really has; the rest of the 16 are ignored.
  std::size_t length;
  std::array<uint8_t, 16> value;
  // Whether a write request may change it; read-only rows refuse writes with INVALID_PARAMETER.
  bool writable;
};

// What a fresh Korrivan node holds; the MAC is added from kKorrivanMac.
constexpr DefaultParameter kKorrivanDefaults[] = {
    {fw::param::kFwVersion, 3, {1, 4, 2}, false},
    {fw::param::kNetId0, 2, {0x12, 0x34}, true},
    {fw::param::kNetId1, 2, {0x00, 0x01}, true},
    {fw::param::kNetId2, 2, {0xAB, 0xCD}, true},
    {fw::param::kNetId3, 2, {0x00, 0x00}, true},
    {fw::param::kNetKey, 16,
     {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6, 0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C}, true},
    {fw::param::kReportRateOffset, 4, {0x0E, 0x10, 0x02, 0x58}, true},  // 3600 s, 600 s
    {fw::param::kStockMode, 1, {0}, true},
    {fw::param::kJoinState, 1, {24}, false},  // ready
    {fw::param::kActiveNet, 2, {0x12, 0x34}, false},
};

// What a fresh Tesqua node holds; the MAC is added from kTesquaMac.
constexpr DefaultParameter kTesquaDefaults[] = {
    {fw::param::kFwVersion, 3, {2, 1, 0}, false},
    {fw::param::kReportRateOffset, 4, {0x01, 0x2C, 0x00, 0x00}, true},  // 300 s, 0 s
    {fw::param::kPreset, 1, {1}, true},
    {fw::param::kSampleStorage, 1, {1}, true},
};

// Longest value a read reply can carry: the reply spends 3 bytes on command, login error and id
// before the value.
constexpr std::size_t kMaxParameterValue = fw::kMaxReply - 3;
// A samples message: command, login error, routine, CRC (2), then records.
constexpr std::size_t kSamplesHeader = 5;

// Three bytes: the command with reply and error flags set, no login error, then the failure code;
// 0x13 with incorrect length gives D3 00 02 in the tests.
Bytes failure_reply(uint8_t command, uint8_t code) {
  return {static_cast<uint8_t>(command | fw::kReplyFlag | fw::kErrorFlag), fw::login_error::kNone, code};
}

// The run-routine reply header: command and routine both with the reply flag, so the login routine
// gives 93 00 82.
Bytes routine_reply(uint8_t routine) {
  return {fw::cmd::kRunRoutine | fw::kReplyFlag, fw::login_error::kNone, static_cast<uint8_t>(routine | fw::kReplyFlag)};
}

// Like routine_reply, but the routine byte also carries the error flag and the routine's error
// code follows.
Bytes routine_error_reply(uint8_t routine, uint8_t code) {
  return {fw::cmd::kRunRoutine | fw::kReplyFlag, fw::login_error::kNone,
          static_cast<uint8_t>(routine | fw::kReplyFlag | fw::kErrorFlag), code};
}

// Big-endian read of width bytes starting at offset; callers check that the request holds them,
// e.g. a 5-byte time 00 00 01 00 00 reads as 65536.
uint64_t read_be(const Bytes& bytes, std::size_t offset, std::size_t width) {
  uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[offset + i];
  return value;
}

// Appends the low width bytes of value, most significant first; higher bits are dropped, e.g.
// 0x012345 with width 3 gives 01 23 45.
void append_be(Bytes& out, uint64_t value, std::size_t width) {
  for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

// Record layout: 3-byte report number, 5-byte time, sensor type, one byte packing port in bits 7-6
// and channel in bits 5-2, data length, then the data. Port 2, channel 5 packs to 0x94.
Bytes StoredSample::encode() const {
  Bytes record;
  record.reserve(fw::kSampleHeaderLength + data.size());
  append_be(record, report_no, 3);
  append_be(record, time_ms, 5);
  record.push_back(sensor_type);
  record.push_back(static_cast<uint8_t>(((port & 0x03U) << 6) | ((channel & 0x0FU) << 2)));
  record.push_back(static_cast<uint8_t>(data.size()));
  record.insert(record.end(), data.begin(), data.end());
  return record;
}

// Seeded from random_device, so nonces differ between runs unless seed_nonces() is called.
NodeModel::NodeModel(NodePlatform platform) : platform_(platform), nonce_generator_(std::random_device{}()) {
  load_defaults(platform);
}

// Wipes the login keys and any pending nonce so they are not left behind in freed memory.
NodeModel::~NodeModel() {
  for (auto& [level, key] : login_keys_) OPENSSL_cleanse(key.data(), key.size());
  if (pending_nonce_) OPENSSL_cleanse(pending_nonce_->data(), pending_nonce_->size());
}

// Every call goes through handle(), so it shares the lock, the request log and the fault modes.
Responder NodeModel::responder() {
  return [this](const Bytes& request) { return handle(request); };
}

// Every request is logged, even one whose reply is dropped; a dropped reply is counted before the
// empty check, so an empty request also uses one up. An exception from dispatch becomes a
// NOT_IMPLEMENTED failure.
std::optional<Bytes> NodeModel::handle(const Bytes& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  if (drop_replies_ > 0) {
    --drop_replies_;
    return std::nullopt;
  }
  if (request.empty()) return std::nullopt;  // nothing to answer
  try {
    return dispatch(request);
  } catch (const std::exception&) {
    // The tag's socket thread must survive whatever goes wrong in here.
    return failure_reply(request[0], fw::failure::kNotImplemented);
  }
}

// Order matters: length, then login lock, then injected failures, then the command. A locked node
// therefore answers NOT_LOGGED without using up an injected failure, even for commands it does not
// implement.
Bytes NodeModel::dispatch(const Bytes& request) {
  const uint8_t command = request[0];
  if (request.size() < 2) return failure_reply(command, fw::failure::kIncorrectLength);

  // A request counts as a login by command and routine byte alone, so a malformed login still gets
  // past the lock and fails on its length instead.
  const bool is_login =
      command == fw::cmd::kRunRoutine && request.size() >= 3 && request[2] == fw::routine::kLogin;
  if (login_required_ && !logged_in_ && !is_login) {
    // Only two bytes: the command with the reply flag and NOT_LOGGED, with no code byte.
    return {static_cast<uint8_t>(command | fw::kReplyFlag), fw::login_error::kNotLogged};
  }

  uint8_t code = 0;
  if (take(command_failures_, command, code)) return failure_reply(command, code);

  switch (command) {
    case fw::cmd::kReadParameter:
      return read_parameter(request);
    case fw::cmd::kWriteParameter:
      return write_parameter(request);
    case fw::cmd::kNetworkReset:
      ++network_resets_;
      return {fw::cmd::kNetworkReset | fw::kReplyFlag, fw::login_error::kNone};
    case fw::cmd::kRunRoutine:
      return run_routine(request);
    default:
      return failure_reply(command, fw::failure::kNotImplemented);
  }
}

// Request is exactly command, login error and id; the reply echoes the id and appends the stored
// value as it is.
Bytes NodeModel::read_parameter(const Bytes& request) const {
  if (request.size() != 3) return failure_reply(fw::cmd::kReadParameter, fw::failure::kIncorrectLength);
  const uint8_t id = request[2];
  const auto found = parameters_.find(id);
  if (found == parameters_.end()) return failure_reply(fw::cmd::kReadParameter, fw::failure::kInvalidParameter);
  Bytes reply{fw::cmd::kReadParameter | fw::kReplyFlag, fw::login_error::kNone, id};
  reply.insert(reply.end(), found->second.value.begin(), found->second.value.end());
  return reply;
}

// A write of a missing or read-only id is refused before its length is checked.
Bytes NodeModel::write_parameter(const Bytes& request) {
  if (request.size() < 3) return failure_reply(fw::cmd::kWriteParameter, fw::failure::kIncorrectLength);
  const uint8_t id = request[2];
  const auto found = parameters_.find(id);
  if (found == parameters_.end() || !found->second.writable) {
    return failure_reply(fw::cmd::kWriteParameter, fw::failure::kInvalidParameter);
  }
  // A value is always written whole, in the width the node stores it in.
  if (request.size() - 3 != found->second.value.size()) {
    return failure_reply(fw::cmd::kWriteParameter, fw::failure::kIncorrectLength);
  }
  found->second.value.assign(request.begin() + 3, request.end());
  return {fw::cmd::kWriteParameter | fw::kReplyFlag, fw::login_error::kNone, id};
}

// An injected routine error is taken before the routine is looked at, so it also hits the login
// and routines the platform lacks.
Bytes NodeModel::run_routine(const Bytes& request) {
  if (request.size() < 3) return failure_reply(fw::cmd::kRunRoutine, fw::failure::kIncorrectLength);
  const uint8_t routine = request[2];
  uint8_t code = 0;
  if (take(routine_errors_, routine, code)) return routine_error_reply(routine, code);

  switch (routine) {
    case fw::routine::kTriggerSample:
      ++samples_triggered_;
      return routine_reply(routine);
    case fw::routine::kLogin:
      return login(request);
    case fw::routine::kStartSampleDownload:
      // On Korrivan both download routines fall through to NOT_IMPLEMENTED.
      if (platform_ != NodePlatform::Tesqua) break;
      return start_sample_download(request);
    case fw::routine::kSamplesMessage:
      if (platform_ != NodePlatform::Tesqua) break;
      return samples_message(request);
    default:
      break;
  }
  return failure_reply(fw::cmd::kRunRoutine, fw::failure::kNotImplemented);
}

// Byte 3 picks the step: a nonce request or an answer; any other step gives INVALID_PARAMETER.
Bytes NodeModel::login(const Bytes& request) {
  if (request.size() < 4) return failure_reply(fw::cmd::kRunRoutine, fw::failure::kIncorrectLength);
  const uint8_t step = request[3];
  if (step == fw::login_step::kRequestNonce) {
    if (request.size() != 4) return failure_reply(fw::cmd::kRunRoutine, fw::failure::kIncorrectLength);
    AesBlock nonce{};
    // 16 bytes from two 64-bit draws, each laid out lowest byte first; a new nonce replaces any
    // pending one, so only the latest can be answered.
    for (std::size_t i = 0; i < nonce.size(); i += 8) {
      const uint64_t draw = nonce_generator_();
      for (std::size_t j = 0; j < 8; ++j) nonce[i + j] = static_cast<uint8_t>(draw >> (8 * j));
    }
    pending_nonce_ = nonce;
    // The reply is 20 bytes: 93 00 82, the step byte, then the nonce.
    Bytes reply = routine_reply(fw::routine::kLogin);
    reply.push_back(fw::login_step::kRequestNonce);
    reply.insert(reply.end(), nonce.begin(), nonce.end());
    return reply;
  }
  if (step == fw::login_step::kSendHashedNonce) {
    // Answer layout: 5 header bytes with the access level at byte 4, then exactly the AES block.
    if (request.size() != 5 + fw::kNonceLength) {
      return failure_reply(fw::cmd::kRunRoutine, fw::failure::kIncorrectLength);
    }
    bool accepted = false;
    const auto key = login_keys_.find(request[4]);
    // A nonce is good for one answer only, right or wrong.
    if (pending_nonce_ && key != login_keys_.end()) {
      AesBlock expected = aes128_encrypt_block(key->second, *pending_nonce_);
      // CRYPTO_memcmp takes the same time wherever the bytes differ; the expected block is wiped
      // straight after.
      accepted = CRYPTO_memcmp(expected.data(), request.data() + 5, expected.size()) == 0;
      OPENSSL_cleanse(expected.data(), expected.size());
    }
    // The nonce is used up whatever the verdict, even for a level without a key.
    if (pending_nonce_) OPENSSL_cleanse(pending_nonce_->data(), pending_nonce_->size());
    pending_nonce_.reset();
    // A refused answer also logs out a node that was already logged in.
    logged_in_ = accepted;
    Bytes reply = routine_reply(fw::routine::kLogin);
    reply.push_back(fw::login_step::kSendHashedNonce);
    reply.push_back(accepted ? 1 : 0);
    return reply;
  }
  return failure_reply(fw::cmd::kRunRoutine, fw::failure::kInvalidParameter);
}

// Storage readiness is checked before length, so a not-ready node reports that even for a
// malformed request.
Bytes NodeModel::start_sample_download(const Bytes& request) const {
  const uint8_t routine = fw::routine::kStartSampleDownload;
  if (!storage_ready_) return routine_error_reply(routine, fw::download_error::kStorageNotReady);
  if (request.size() != 3 + 5) return routine_error_reply(routine, fw::download_error::kIncorrectLength);
  const uint64_t start = read_be(request, 3, 5);
  // Scans in stored order, which is report order, for the first sample at or after the start time;
  // the reply gives its report number in 3 bytes.
  const auto first = std::find_if(samples_.begin(), samples_.end(),
                                  [start](const StoredSample& s) { return s.time_ms >= start; });
  if (first == samples_.end()) return routine_error_reply(routine, fw::download_error::kNoSampleFound);
  Bytes reply = routine_reply(routine);
  append_be(reply, first->report_no, 3);
  return reply;
}

// Request carries a 3-byte report number; the message starts at the first stored sample with that
// number or the next higher one.
Bytes NodeModel::samples_message(const Bytes& request) {
  const uint8_t routine = fw::routine::kSamplesMessage;
  if (!storage_ready_) return routine_error_reply(routine, fw::download_error::kStorageNotReady);
  if (request.size() != 3 + 3) return routine_error_reply(routine, fw::download_error::kIncorrectLength);
  const auto number = static_cast<uint32_t>(read_be(request, 3, 3));
  // Binary search relies on the rising report numbers that set_samples() enforces.
  auto next = std::lower_bound(samples_.begin(), samples_.end(), number,
                               [](const StoredSample& s, uint32_t n) { return s.report_no < n; });
  if (next == samples_.end()) return routine_error_reply(routine, fw::download_error::kNoSampleFound);

  Bytes reply = routine_reply(routine);
  reply.reserve(fw::kMaxReply);
  reply.push_back(0);  // CRC, filled in below
  reply.push_back(0);
  // Whole records only, as many as fit the mailbox.
  for (; next != samples_.end(); ++next) {
    // Stops at the first record that would overflow the reply; e.g. with 5 header bytes a record
    // with 4 data bytes needs 15 more.
    if (reply.size() + fw::kSampleHeaderLength + next->data.size() > fw::kMaxReply) break;
    const Bytes record = next->encode();
    reply.insert(reply.end(), record.begin(), record.end());
  }
  // The CRC covers only the records, not the 5 header bytes.
  uint16_t crc = crc16_x25(reply.data() + kSamplesHeader, reply.size() - kSamplesHeader);
  ++samples_messages_sent_;
  // corrupt_samples_crc(1) inverts the next message's CRC, 2 the one after; the countdown then
  // stays at 0, so it happens once.
  if (corrupt_countdown_ > 0 && --corrupt_countdown_ == 0) crc = static_cast<uint16_t>(crc ^ 0xFFFF);
  // CRC goes into the two placeholder bytes, high byte first.
  reply[3] = static_cast<uint8_t>(crc >> 8);
  reply[4] = static_cast<uint8_t>(crc & 0xFF);
  return reply;
}

// Uses up one occurrence of an injection for key and hands back its code; the entry is erased when
// its count runs out.
bool NodeModel::take(std::map<uint8_t, Injection>& injections, uint8_t key, uint8_t& code) {
  const auto found = injections.find(key);
  if (found == injections.end() || found->second.times == 0) return false;
  code = found->second.code;
  if (--found->second.times == 0) injections.erase(found);
  return true;
}

// Only the parameter table is replaced; the MAC row is added after the platform rows, read-only.
void NodeModel::load_defaults(NodePlatform platform) {
  std::lock_guard lock(mutex_);
  platform_ = platform;
  parameters_.clear();
  const bool korrivan = platform == NodePlatform::Korrivan;
  const auto add = [this](const auto& table) {
    for (const DefaultParameter& row : table) {
      // Copies only the row's first length bytes of its 16-byte value.
      parameters_[row.id] = Parameter{Bytes(row.value.begin(), row.value.begin() + row.length), row.writable};
    }
  };
  if (korrivan) {
    add(kKorrivanDefaults);
  } else {
    add(kTesquaDefaults);
  }
  const MacAddress& mac = korrivan ? kKorrivanMac : kTesquaMac;
  parameters_[fw::param::kMacAddress] = Parameter{Bytes(mac.begin(), mac.end()), false};
}

NodePlatform NodeModel::platform() const {
  std::lock_guard lock(mutex_);
  return platform_;
}

// Missing MAC gives all zeros; a shorter value is zero-padded and a longer one cut to 8 bytes.
MacAddress NodeModel::mac() const {
  std::lock_guard lock(mutex_);
  MacAddress mac{};
  const auto found = parameters_.find(fw::param::kMacAddress);
  if (found != parameters_.end()) {
    std::copy_n(found->second.value.begin(), std::min(mac.size(), found->second.value.size()), mac.begin());
  }
  return mac;
}

// Goes through set_parameter, so the MAC keeps its writable flag and its length limit.
void NodeModel::set_mac(const MacAddress& mac) { set_parameter(fw::param::kMacAddress, Bytes(mac.begin(), mac.end())); }

std::optional<Bytes> NodeModel::parameter(uint8_t id) const {
  std::lock_guard lock(mutex_);
  const auto found = parameters_.find(id);
  if (found == parameters_.end()) return std::nullopt;
  return found->second.value;
}

// Checked before locking; a new id is created by operator[] with writable false, while an existing
// id keeps its flag.
void NodeModel::set_parameter(uint8_t id, Bytes value) {
  if (value.size() > kMaxParameterValue) throw std::invalid_argument("parameter value longer than a reply holds");
  std::lock_guard lock(mutex_);
  parameters_[id].value = std::move(value);
}

void NodeModel::set_writable(uint8_t id, bool writable) {
  std::lock_guard lock(mutex_);
  const auto found = parameters_.find(id);
  if (found == parameters_.end()) throw std::invalid_argument("no such parameter");
  found->second.writable = writable;
}

void NodeModel::remove_parameter(uint8_t id) {
  std::lock_guard lock(mutex_);
  parameters_.erase(id);
}

unsigned NodeModel::network_resets() const {
  std::lock_guard lock(mutex_);
  return network_resets_;
}

unsigned NodeModel::samples_triggered() const {
  std::lock_guard lock(mutex_);
  return samples_triggered_;
}

std::vector<Bytes> NodeModel::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void NodeModel::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void NodeModel::set_login_key(uint8_t access_level, const AesKey& key) {
  std::lock_guard lock(mutex_);
  login_keys_[access_level] = key;
}

// Clearing the requirement leaves logged_in_ as it is.
void NodeModel::set_login_required(bool required) {
  std::lock_guard lock(mutex_);
  login_required_ = required;
  if (required) logged_in_ = false;
}

bool NodeModel::logged_in() const {
  std::lock_guard lock(mutex_);
  return logged_in_;
}

void NodeModel::seed_nonces(uint64_t seed) {
  std::lock_guard lock(mutex_);
  nonce_generator_.seed(seed);
}

// Everything is validated before the lock, so a rejected list leaves the stored samples untouched.
void NodeModel::set_samples(std::vector<StoredSample> samples) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const StoredSample& s = samples[i];
    if (s.report_no > fw::kMaxReportNumber || s.time_ms > fw::kMaxSampleTime || s.port > 3 || s.channel > 15 ||
        s.data.size() > kMaxSampleData) {
      throw std::invalid_argument("stored sample field out of range");
    }
    if (i > 0 && s.report_no <= samples[i - 1].report_no) {
      throw std::invalid_argument("stored samples must have rising report numbers");
    }
  }
  std::lock_guard lock(mutex_);
  samples_ = std::move(samples);
}

void NodeModel::set_storage_ready(bool ready) {
  std::lock_guard lock(mutex_);
  storage_ready_ = ready;
}

// 0 turns corruption off.
void NodeModel::corrupt_samples_crc(unsigned nth) {
  std::lock_guard lock(mutex_);
  corrupt_countdown_ = nth;
}

unsigned NodeModel::samples_messages_sent() const {
  std::lock_guard lock(mutex_);
  return samples_messages_sent_;
}

// Replaces any injection already set for this command; times 0 removes it.
void NodeModel::inject_failure(uint8_t command, uint8_t code, unsigned times) {
  std::lock_guard lock(mutex_);
  if (times == 0) {
    command_failures_.erase(command);
  } else {
    command_failures_[command] = Injection{code, times};
  }
}

void NodeModel::inject_routine_error(uint8_t routine, uint8_t code, unsigned times) {
  std::lock_guard lock(mutex_);
  if (times == 0) {
    routine_errors_.erase(routine);
  } else {
    routine_errors_[routine] = Injection{code, times};
  }
}

// Sets the count, not adds to it; 0 stops dropping.
void NodeModel::drop_replies(unsigned times) {
  std::lock_guard lock(mutex_);
  drop_replies_ = times;
}

}  // namespace sim
