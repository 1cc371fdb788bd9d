#pragma once
// The simulated node's firmware: answers the diagnostics requests that the
// simulated tag hands it, from an editable parameter table, a login lock and
// a store of samples, with knobs that make it fail the way real nodes do.
//
// Every public member is thread-safe: the tag calls the responder from its
// socket thread while a test turns the knobs. The responder refers to this
// object, which must outlive the tag that uses it.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "sim/node/aes_block.hpp"
#include "sim/responder.hpp"

namespace sim {

enum class NodePlatform { Korrivan, Tesqua };

using MacAddress = std::array<uint8_t, 8>;

// One stored sample, as the node keeps it.
struct StoredSample {
  uint32_t report_no = 0;   // 24 bits
  uint64_t time_ms = 0;     // network time (ms since 2013-01-01 UTC), 40 bits
  uint8_t sensor_type = 0;
  uint8_t port = 0;         // 0-3
  uint8_t channel = 0;      // 0-15
  Bytes data;               // the value, big-endian

  // The 11 + L byte record of a samples message.
  Bytes encode() const;
};

class NodeModel {
 public:
  // Default MAC addresses: byte 4 names the platform.
  static constexpr MacAddress kKorrivanMac{0x70, 0xB3, 0xD5, 0x7E, 0xA0, 0x00, 0x12, 0x34};
  static constexpr MacAddress kTesquaMac{0x70, 0xB3, 0xD5, 0x7E, 0xA8, 0x00, 0x56, 0x78};
  // Longest sample data that still fits a samples message on its own.
  static constexpr std::size_t kMaxSampleData = 47;

  explicit NodeModel(NodePlatform platform);
  ~NodeModel();
  NodeModel(const NodeModel&) = delete;
  NodeModel& operator=(const NodeModel&) = delete;

  // The firmware entry point, for the simulated tag.
  Responder responder();
  // One request as written into the mailbox; the reply, or nothing.
  std::optional<Bytes> handle(const Bytes& request);

  // --- Platform and parameters -------------------------------------------
  // Replaces the parameter table with the platform's defaults (Korrivan: 11
  // parameters, Tesqua: 5). Login, samples and fault modes are kept.
  void load_defaults(NodePlatform platform);
  NodePlatform platform() const;
  MacAddress mac() const;
  void set_mac(const MacAddress& mac);
  std::optional<Bytes> parameter(uint8_t id) const;
  // Sets a value; an id the table lacks is added read-only. At most 60 bytes.
  void set_parameter(uint8_t id, Bytes value);
  void set_writable(uint8_t id, bool writable);
  void remove_parameter(uint8_t id);

  // --- What the node was asked to do --------------------------------------
  unsigned network_resets() const;
  unsigned samples_triggered() const;
  std::vector<Bytes> requests() const;  // every request received, in order
  void clear_requests();

  // --- Login ----------------------------------------------------------------
  // The key the node expects for an access level (1 customer, 2 distributor,
  // 3 manufacturer). A level without a key is always refused.
  void set_login_key(uint8_t access_level, const AesKey& key);
  // Required: every command but the login answers NOT_LOGGED until a login
  // succeeds. Setting it (again) locks the node.
  void set_login_required(bool required);
  bool logged_in() const;
  // Fixes the nonce generator, so that tests see the same nonces every run.
  void seed_nonces(uint64_t seed);

  // --- Stored samples -------------------------------------------------------
  // Report numbers must rise strictly; throws std::invalid_argument otherwise,
  // or for a field out of its range or data longer than kMaxSampleData.
  void set_samples(std::vector<StoredSample> samples);
  // Not ready: both download routines fail with SAMPLE_STORAGE_NOT_READY.
  void set_storage_ready(bool ready);
  // The nth samples message from now on (1 = the next) carries a wrong CRC; once.
  void corrupt_samples_crc(unsigned nth);
  unsigned samples_messages_sent() const;

  // --- Fault modes ----------------------------------------------------------
  // The next `times` requests of command `command` fail with `code` (BUSY ...).
  void inject_failure(uint8_t command, uint8_t code, unsigned times = 1);
  // The next `times` runs of `routine` fail with the routine error `code`.
  void inject_routine_error(uint8_t routine, uint8_t code, unsigned times = 1);
  // The next `times` requests get no reply at all.
  void drop_replies(unsigned times);

 private:
  struct Parameter {
    Bytes value;
    bool writable = false;
  };
  struct Injection {
    uint8_t code = 0;
    unsigned times = 0;
  };

  Bytes dispatch(const Bytes& request);
  Bytes read_parameter(const Bytes& request) const;
  Bytes write_parameter(const Bytes& request);
  Bytes run_routine(const Bytes& request);
  Bytes login(const Bytes& request);
  Bytes start_sample_download(const Bytes& request) const;
  Bytes samples_message(const Bytes& request);
  static bool take(std::map<uint8_t, Injection>& injections, uint8_t key, uint8_t& code);

  mutable std::mutex mutex_;
  NodePlatform platform_;
  std::map<uint8_t, Parameter> parameters_;
  unsigned network_resets_ = 0;
  unsigned samples_triggered_ = 0;
  std::vector<Bytes> requests_;

  std::map<uint8_t, AesKey> login_keys_;
  bool login_required_ = false;
  bool logged_in_ = false;
  std::optional<AesBlock> pending_nonce_;
  std::mt19937_64 nonce_generator_;

  std::vector<StoredSample> samples_;
  bool storage_ready_ = true;
  unsigned corrupt_countdown_ = 0;
  unsigned samples_messages_sent_ = 0;

  std::map<uint8_t, Injection> command_failures_;
  std::map<uint8_t, Injection> routine_errors_;
  unsigned drop_replies_ = 0;
};

}  // namespace sim
