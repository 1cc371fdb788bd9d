#pragma once
// Runs a pcscd of the tests' own: `pcscd -f -c DIR` with a reader.conf that
// loads vsmartcard's vpcd driver once per virtual reader (each from its own
// copy of the driver, each listening on TCP ports P and P+1 for its two
// slots). As root the daemon runs in a private mount namespace with /run
// bound to a directory of this process, so its socket is private and a
// system pcscd may run beside it; the process's PC/SC clients reach it
// through PCSCLITE_CSOCK_NAME, which libpcsclite reads once per process.
// Without namespaces the harness falls back to the system socket path and
// starts pcscd only when no other runs there; one such harness at a time
// holds the socket, across processes, from its first start to its end.
//
// Start a harness before anything in the process calls PC/SC.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sim {

class HarnessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A system pcscd holds the only socket there is: the tests cannot run theirs.
class HarnessUnavailable : public HarnessError {
public:
    using HarnessError::HarnessError;
};

// Polls `condition` every `step` until it holds or `bound` has passed.
bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds bound,
              std::chrono::milliseconds step = std::chrono::milliseconds(10));

// The friendly names under which the supported reader models are simulated.
inline constexpr const char* kAcr122Name = "ACS ACR122";
inline constexpr const char* kCloud3700Name = "Identiv CLOUD 3700 F Contactless Reader";
inline constexpr const char* kUtrust3700Name = "Identiv uTrust 3700 F CL Reader";
inline constexpr const char* kAcr1251Name = "ACS ACR1251 CL Reader PICC";

class PcscdHarness {
public:
    // One virtual reader per friendly name (at most 8, all different: pcscd
    // would list equal names twice under one PC/SC name), with free ports.
    explicit PcscdHarness(std::vector<std::string> friendly_names);
    // Stops pcscd if it runs and removes the harness's files.
    ~PcscdHarness();
    PcscdHarness(const PcscdHarness&) = delete;
    PcscdHarness& operator=(const PcscdHarness&) = delete;

    // Starts pcscd and waits until it lists every reader. Throws
    // HarnessUnavailable (no private socket and a system pcscd runs) or
    // HarnessError (pcscd did not come up; the message holds its log).
    void start(std::chrono::milliseconds bound = std::chrono::seconds(15));
    // Stops pcscd and waits until it has exited.
    void stop();
    bool running() const { return pid_ > 0; }

    size_t readers() const { return names_.size(); }
    // The TCP port of slot 0 of reader `index`; slot 1 is the next port.
    uint16_t port(size_t index) const { return ports_.at(index); }
    const std::string& friendly_name(size_t index) const { return names_.at(index); }
    // The PC/SC name pcscd gives a slot of reader `index`: "<friendly name> 00 0<slot>".
    std::string reader_name(size_t index, int slot = 0) const;
    // The readers pcscd lists now (empty when it is not reachable).
    static std::vector<std::string> listed_readers();
    // The socket the process's PC/SC clients use.
    static std::string socket_path();
    // pcscd's output so far.
    std::string log() const;

private:
    void write_config();
    pid_t spawn(bool private_namespace, int& setup_errno);

    std::vector<std::string> names_;
    std::vector<uint16_t> ports_;
    std::string dir_;
    pid_t pid_ = -1;
    int lock_fd_ = -1;  // held from the first start on the system socket to the end
};

}  // namespace sim
