/*
 * Starts and stops a pcscd of the tests' own and decides how this process reaches it. The
 * constructor checks the names, picks free TCP port pairs, makes a temporary directory and writes
 * reader.conf. On the first start, start() picks a private mount namespace or the system socket
 * and records the choice in the mutex-guarded ProcessSocket record. It then forks pcscd through
 * spawn() and polls the PC/SC layer until every reader is listed. stop() terminates and reaps the
 * child, and the destructor releases the cross-process lock and removes the directories. Only one
 * harness per process may have its pcscd running at a time.
 */
#include "sim/pcscd_harness.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

#include "NFC/pcsc/winscard_context.hpp"

#include <fmt/format.h>

namespace sim {

namespace fs = std::filesystem;

namespace {

// Used as the socket only once the process has fallen back to shared mode, and probed there to
// detect a system pcscd.
constexpr const char* kSystemSocket = "/run/pcscd/pcscd.comm";
// Every harness in shared mode takes this file with flock, across test binaries.
constexpr const char* kSharedLock = "/tmp/valtrone-pcscd.lock";
// How long stop() waits after SIGTERM before it sends SIGKILL.
constexpr auto kStopBound = std::chrono::seconds(5);
// How long start() waits for another process to release the shared lock.
constexpr auto kSharedLockBound = std::chrono::seconds(90);
// How long the destructor keeps retrying the removal of the private run directory.
constexpr auto kRunDirBound = std::chrono::seconds(2);

// How this process reaches its pcscd. libpcsclite reads the socket path once
// per process, so the choice is made once, at the first start.
struct ProcessSocket {
    // Stays undecided until the first start. It then becomes private_namespace or shared, and only
    // the undecided state can change, so the mode holds for the rest of the process.
    enum class Mode { undecided, private_namespace, shared };
    std::mutex mutex;
    Mode mode = Mode::undecided;
    // The pid in the name lets remove_stale_dirs tell when the owning process is gone.
    std::string run_dir = fmt::format("/tmp/valtrone-pcscd.{}", ::getpid());  // bound onto /run
    // The harness whose pcscd runs now, or null. It is read and written only with mutex held.
    const PcscdHarness* running = nullptr;
};

// A function-local static, so the record is built on first use and shared by every harness in the
// process.
ProcessSocket& process_socket() {
    static ProcessSocket socket;
    return socket;
}

// Answers the first executable found, looking in the usual sbin and bin directories first and then
// in each non-empty PATH entry. Throws HarnessError when none is found.
std::string find_program(const char* name) {
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/local/sbin", "/usr/bin"}) {
        const fs::path path = fs::path(dir) / name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            const fs::path candidate = fs::path(dir) / name;
            if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
    }
    throw HarnessError(fmt::format("{} not found", name));
}

// Answers the first readable driver among the usual library paths, or throws HarnessError.
std::string find_vpcd_driver() {
    for (const char* path : {"/usr/lib/pcsc/drivers/serial/libifdvpcd.so", "/usr/lib64/pcsc/drivers/serial/libifdvpcd.so",
                             "/usr/local/lib/pcsc/drivers/serial/libifdvpcd.so"}) {
        if (::access(path, R_OK) == 0) return path;
    }
    throw HarnessError("vsmartcard's libifdvpcd.so not found");
}

// A port counts as free when a TCP socket can bind it on all addresses, and counts as not free
// when no socket can be made. The socket is closed at once, so the check only holds for that
// moment.
bool port_free(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// Ports below the ephemeral range, spread by process id so that test
// binaries running side by side start apart, and checked free.
std::vector<uint16_t> pick_ports(size_t count) {
    // Shared by every call in the process, so two harnesses of one test binary start from
    // different offsets.
    static std::atomic<unsigned> next{0};
    constexpr unsigned kFirst = 10000, kSpan = 22000;
    std::vector<uint16_t> ports;
    // Example: pid 4321 gives 4321 % 1300 = 421 and 421 * 16 = 6736. On a first call with count 2,
    // next adds 0 and becomes 4, so the first candidate is 10000 + 6736 = 16736.
    unsigned offset = (static_cast<unsigned>(::getpid()) % 1300u) * 16u + next.fetch_add(static_cast<unsigned>(count) * 2u);
    // Steps by two because each reader needs P and P+1. It gives up after kSpan / 2 tries, which
    // is one pass over the span, with offset % kSpan wrapping back to 10000.
    for (unsigned tries = 0; ports.size() < count && tries < kSpan / 2; ++tries, offset += 2) {
        // Every offset is even and so is kFirst, so each candidate is even and one reader's P+1
        // never equals another reader's P.
        const auto port = static_cast<uint16_t>(kFirst + offset % kSpan);
        if (std::find(ports.begin(), ports.end(), port) != ports.end()) continue;
        if (port_free(port) && port_free(static_cast<uint16_t>(port + 1))) ports.push_back(port);
    }
    if (ports.size() < count) throw HarnessError("no free TCP ports for the virtual readers");
    return ports;
}

// Removes the tree while ignoring errors, then answers whether it is really gone. The destructor
// relies on that answer to retry until pcscd's namespace lets go.
bool remove_run_dir(const std::string& run_dir) {
    std::error_code ignored;
    fs::remove_all(run_dir, ignored);
    return !fs::exists(run_dir, ignored);
}

// The directories of test processes that are gone (killed before their
// harness could remove them): "valtrone-pcscd.<pid>" and "valtrone-harness.<pid>.<random>".
void remove_stale_dirs() {
    std::error_code error;
    // If the temp directory cannot be opened, error is set and the loop runs zero times.
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), error)) {
        const std::string name = entry.path().filename().string();
        size_t digits_at = 0;
        for (const std::string_view prefix : {"valtrone-pcscd.", "valtrone-harness."})
            if (name.compare(0, prefix.size(), prefix) == 0) digits_at = prefix.size();
        if (digits_at == 0) continue;
        const size_t digits_end = name.find_first_not_of("0123456789", digits_at);
        // Needs at least one digit right after the prefix. strtol stops at the first non-digit, so
        // the harness directory's random suffix does not matter.
        if (digits_end == digits_at) continue;
        const long pid = std::strtol(name.c_str() + digits_at, nullptr, 10);
        // kill with signal 0 only probes for the process, and ESRCH means no such process, so only
        // then is the directory removed. A live process, or one this process may not signal, keeps
        // its directory.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) remove_run_dir(entry.path());
    }
}

// Answers whether anything accepts a connection on the Unix socket path. The path is cut to fit
// sun_path and stays NUL-terminated.
bool socket_answers(const char* path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

// Reads the whole file. A missing or unreadable file gives an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The condition is checked before the clock, so it runs at least once even with a zero bound.
// False comes only from a failed check made at or after the deadline.
bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds bound, std::chrono::milliseconds step) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
}

// Each name is compared with the names after it, so every pair is checked once.
PcscdHarness::PcscdHarness(std::vector<std::string> friendly_names) : names_(std::move(friendly_names)) {
    if (names_.empty() || names_.size() > 8) throw HarnessError("a harness runs 1 to 8 virtual readers");
    // pcscd would list two serial readers of one name under the same PC/SC name.
    for (size_t i = 0; i < names_.size(); ++i)
        if (std::find(names_.begin() + static_cast<long>(i) + 1, names_.end(), names_[i]) != names_.end())
            throw HarnessError(fmt::format("two virtual readers named \"{}\"", names_[i]));
    // Ports are picked before the directory exists, so when no ports are free nothing has been
    // created yet.
    ports_ = pick_ports(names_.size());
    // mkdtemp replaces XXXXXX in place, which is why it needs the writable buffer of a
    // std::string. The pid in the name lets remove_stale_dirs clear the directory after a crash.
    std::string pattern = (fs::temp_directory_path() / fmt::format("valtrone-harness.{}.XXXXXX", ::getpid())).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw HarnessError(fmt::format("mkdtemp: {}", std::strerror(errno)));
    dir_ = pattern;
    write_config();
}

PcscdHarness::~PcscdHarness() {
    try {
        // Wrapped because an exception must not leave the destructor.
        stop();
    } catch (...) {
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the system socket to other tests
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    auto& process = process_socket();
    std::lock_guard lock(process.mutex);
    // Only when no harness of the process runs is the private run directory removed. In shared
    // mode it was already removed at the first start.
    if (process.mode == ProcessSocket::Mode::private_namespace && process.running == nullptr) {
        // The directory stays busy until the kernel has torn down pcscd's
        // namespace, a moment after pcscd has exited.
        wait_for([&] { return remove_run_dir(process.run_dir); }, kRunDirBound);
    }
}

// Copies the driver once per reader into the harness directory and writes one stanza per reader.
// DEVICENAME and CHANNELID both carry the reader's slot-0 port in hex, so port 16736 appears as
// 0x4160.
void PcscdHarness::write_config() {
    const std::string driver = find_vpcd_driver();
    fs::create_directories(fs::path(dir_) / "conf");
    std::ofstream conf(fs::path(dir_) / "conf" / "reader.conf");
    for (size_t i = 0; i < names_.size(); ++i) {
        // The same LIBPATH twice would be one device: each reader loads its own copy.
        const fs::path copy = fs::path(dir_) / fmt::format("libifdvpcd{}.so", i);
        fs::copy_file(driver, copy, fs::copy_options::overwrite_existing);
        conf << fmt::format("FRIENDLYNAME \"{}\"\nDEVICENAME /dev/null:0x{:04X}\nLIBPATH {}\nCHANNELID 0x{:04X}\n\n",
                            names_[i], ports_[i], copy.string(), ports_[i]);
    }
    // The stream is checked once, after all writes, so a failed open shows here as well as a
    // failed write. copy_file reports its own errors by throwing.
    if (!conf) throw HarnessError("cannot write reader.conf");
}

// Example: reader 0 named "R" with slot 1 gives "R 00 01".
std::string PcscdHarness::reader_name(size_t index, int slot) const {
    return fmt::format("{} 00 {:02X}", names_.at(index), slot);
}

// The mode is read under the mutex. Before the first start it is undecided, and the private path
// is answered.
std::string PcscdHarness::socket_path() {
    auto& process = process_socket();
    std::lock_guard lock(process.mutex);
    return process.mode == ProcessSocket::Mode::shared ? kSystemSocket : process.run_dir + "/pcscd/pcscd.comm";
}

std::string PcscdHarness::log() const { return read_file(fs::path(dir_) / "pcscd.log"); }

std::vector<std::string> PcscdHarness::listed_readers() {
    // Through the PC/SC layer, whose monitors may be listing at the same time.
    nfc::pcsc::WinscardContext context;
    return context.list_readers();
}

// Forks pcscd; in a private mount namespace with /run bound to the process's
// run directory when asked. Answers -1 with `setup_errno` set when the
// namespace or the exec failed.
pid_t PcscdHarness::spawn(bool private_namespace, int& setup_errno) {
    // All strings and argv are built before fork, so the child needs no allocation.
    const std::string program = find_program("pcscd");
    const std::string conf_dir = (fs::path(dir_) / "conf").string();
    const std::string run_dir = process_socket().run_dir;
    const std::string log_path = (fs::path(dir_) / "pcscd.log").string();
    // -f keeps pcscd in the foreground, so the forked pid is pcscd itself and waitpid can reap it.
    const char* argv[] = {"pcscd", "-f", "-c", conf_dir.c_str(), nullptr};

    // These descriptors carry O_CLOEXEC, but dup2 makes copies without that flag. As a result only
    // stdin, stdout and stderr survive exec.
    const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // On failure the child writes its errno into this pipe. After a successful exec the write end
    // closes through O_CLOEXEC, and the parent reads end-of-file.
    int report[2];
    if (log_fd < 0 || null_fd < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        setup_errno = errno;
        if (log_fd >= 0) ::close(log_fd);
        if (null_fd >= 0) ::close(null_fd);
        return -1;
    }
    // Taken before fork so the child can tell whether its parent died before PR_SET_PDEATHSIG took
    // effect.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only system calls from here to exec: the parent has threads.
        ::close(report[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // no pcscd outlives a crashed test
        int error = 0;
        // A parent that is already gone can never send the death signal, so the child leaves at
        // once.
        if (::getppid() != parent) ::_exit(127);
        if (private_namespace) {
            // Making / recursively private first keeps the bind mount over /run from propagating
            // back to the host's mount namespace.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(run_dir.c_str(), "/run", nullptr, MS_BIND, nullptr) != 0) {
                error = errno;
                [[maybe_unused]] auto written = ::write(report[1], &error, sizeof error);
                ::_exit(127);
            }
        }
        ::dup2(null_fd, STDIN_FILENO);
        ::dup2(log_fd, STDOUT_FILENO);
        ::dup2(log_fd, STDERR_FILENO);
        ::execv(program.c_str(), const_cast<char* const*>(argv));
        // Reached only when execv has failed.
        error = errno;
        [[maybe_unused]] auto written = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    ::close(log_fd);
    ::close(null_fd);
    // fork failed, so there is no child to reap.
    if (pid < 0) {
        setup_errno = errno;
        ::close(report[0]);
        return -1;
    }
    // n is 0 on end-of-file, meaning the exec succeeded, and positive when the child wrote an
    // errno. The read is retried when a signal interrupts it.
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n > 0) {  // the child said why it could not exec
        ::waitpid(pid, nullptr, 0);
        setup_errno = error;
        return -1;
    }
    return pid;
}

void PcscdHarness::start(std::chrono::milliseconds bound) {
    if (running()) return;
    auto& process = process_socket();
    {
        std::lock_guard lock(process.mutex);
        if (process.running != nullptr && process.running != this)
            throw HarnessError("another harness of this process runs its pcscd");
        using Mode = ProcessSocket::Mode;
        int error = 0;
        // Stale directories of dead processes are cleared only at the first start of the process.
        if (process.mode == Mode::undecided) remove_stale_dirs();
        // Private mode is tried at the first start, and at every later start once it has worked.
        if (process.mode != Mode::shared) {
            fs::create_directories(process.run_dir);
            if (process.mode == Mode::undecided)
                ::setenv("PCSCLITE_CSOCK_NAME", (process.run_dir + "/pcscd/pcscd.comm").c_str(), 1);
            std::error_code ignored;  // left by a pcscd that was killed
            fs::remove(fs::path(process.run_dir) / "pcscd" / "pcscd.comm", ignored);
            fs::remove(fs::path(process.run_dir) / "pcscd" / "pcscd.pid", ignored);
            pid_ = spawn(true, error);
            // After a failure, shared mode is chosen only at the first start and only for EPERM,
            // EINVAL or ENOSYS from the namespace setup. Any other error, or any failure after
            // private mode has once worked, throws.
            if (pid_ > 0) {
                process.mode = Mode::private_namespace;
            } else if (process.mode == Mode::undecided && (error == EPERM || error == EINVAL || error == ENOSYS)) {
                process.mode = Mode::shared;
                ::setenv("PCSCLITE_CSOCK_NAME", kSystemSocket, 1);
                remove_run_dir(process.run_dir);
            } else {
                throw HarnessError(fmt::format("cannot start pcscd: {}", std::strerror(error)));
            }
        }
        if (process.mode == Mode::shared) {
            // One harness on the system socket at a time, across test binaries;
            // it keeps the socket from its first start to its end, so that no
            // other test's pcscd takes it while this one is stopped.
            if (lock_fd_ < 0) {
                const int fd = ::open(kSharedLock, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
                // flock is retried without blocking every 10 ms until kSharedLockBound has passed.
                // A failed open also throws the same timeout error.
                if (fd < 0 || !wait_for([fd] { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }, kSharedLockBound)) {
                    if (fd >= 0) ::close(fd);
                    throw HarnessError("timed out waiting for another test's pcscd");
                }
                // With the lock held, no other harness can run a pcscd here, so one that answers
                // is the system's. The lock is given back before throwing.
                if (socket_answers(kSystemSocket)) {
                    ::close(fd);
                    throw HarnessUnavailable("a system pcscd runs and no private socket can be made");
                }
                lock_fd_ = fd;
            }
            // In shared mode pcscd is spawned on every start, outside any namespace.
            pid_ = spawn(false, error);
            if (pid_ <= 0) throw HarnessError(fmt::format("cannot start pcscd: {}", std::strerror(error)));
        }
        // Set before the readers are awaited, so the stop() of a failed wait clears it again.
        process.running = this;
    }
    // Only slot 0 of each reader is awaited.
    std::vector<std::string> expected;
    for (size_t i = 0; i < names_.size(); ++i) expected.push_back(reader_name(i));
    const bool listed = wait_for(
        [&] {
            const auto names = listed_readers();
            return std::all_of(expected.begin(), expected.end(), [&](const std::string& name) {
                return std::find(names.begin(), names.end(), name) != names.end();
            });
        },
        bound, std::chrono::milliseconds(20));
    // The log is read first and pcscd stopped after, so no pcscd is left running when start()
    // throws.
    if (!listed) {
        const std::string output = log();
        stop();
        throw HarnessError(fmt::format("pcscd did not list its readers in time; its log:\n{}", output));
    }
}

// Sends SIGTERM, then polls waitpid with WNOHANG for up to kStopBound. ECHILD counts as done
// because the child has already been reaped. After the bound, SIGKILL is sent and a blocking
// waitpid follows.
void PcscdHarness::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const pid_t pid = pid_;
        if (!wait_for([pid] { 
                const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
                return done == pid || (done < 0 && errno == ECHILD);
            }, kStopBound)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid_ = -1;
    }
    auto& process = process_socket();
    std::lock_guard lock(process.mutex);
    // Runs even when no pcscd was running, so that this harness no longer blocks other harnesses
    // of the process.
    if (process.running == this) process.running = nullptr;
}

}  // namespace sim
