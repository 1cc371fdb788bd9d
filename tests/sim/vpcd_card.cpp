/*
 * Runs a simulated card as a TCP client of a reader on the loopback port. place() starts a worker
 * thread that keeps trying to connect. Once connected, serve() reads length-prefixed messages: it
 * answers one-byte controls itself and hands longer ones to the tag as APDUs. mutex_ and changed_
 * guard stopping_, running_ and fd_, which the caller and the worker share. take_away() sets
 * stopping_, shuts the socket down to wake a blocked read, then joins. After each connection the
 * tag is power-cycled and the loop reconnects, unless the tag dropped the card.
 */
#include "sim/vpcd_card.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace sim {

namespace {

// The wait between failed connect attempts runs on changed_, so take_away() can cut it short.
constexpr auto kReconnectStep = std::chrono::milliseconds(10);

// Reads exactly length bytes or returns false. A peer that closes mid-message (recv returns 0)
// counts as a lost connection, the same as an error.
bool read_all(int fd, uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::recv(fd, data, length, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // vpcd writes a message's length and its bytes separately: an ACK held
        // back by the delayed-ACK timer would stall the second write (Nagle).
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// The header is the size big-endian, so a 300-byte reply is sent as 0x01 0x2C and then its bytes.
// MSG_NOSIGNAL makes a vanished reader give an error return instead of SIGPIPE.
bool send_message(int fd, const Bytes& message) {
    Bytes framed;
    framed.reserve(message.size() + 2);
    framed.push_back(static_cast<uint8_t>(message.size() >> 8));
    framed.push_back(static_cast<uint8_t>(message.size() & 0xFF));
    framed.insert(framed.end(), message.begin(), message.end());
    const uint8_t* data = framed.data();
    size_t length = framed.size();
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Returns an open socket that the caller must close, or -1 when nothing listens yet. TCP_NODELAY
// sends each small framed reply at once.
int connect_to(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

VpcdCard::VpcdCard(TagModel& tag, uint16_t port, Bytes atr) : tag_(tag), port_(port), atr_(std::move(atr)) {}

// Stops and joins the worker before the members it uses are destroyed.
VpcdCard::~VpcdCard() { take_away(); }

void VpcdCard::place() {
    std::unique_lock lock(mutex_);
    if (running_) return;
    // The worker may have ended by itself while thread_ is still joinable. Assigning a new
    // std::thread over a joinable one would call std::terminate, so it is joined first, with the
    // lock released.
    if (thread_.joinable()) {  // a card dropped by the knob: its thread has ended
        lock.unlock();
        thread_.join();
        lock.lock();
    }
    stopping_ = false;
    running_ = true;
    thread_ = std::thread(&VpcdCard::run, this);
}

// When the card was never placed, thread_ is not joinable and only stopping_ is set; place()
// clears it again.
void VpcdCard::take_away() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // shutdown rather than close, because run() still owns the descriptor and closes it
        // itself.
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);  // wakes the blocked read
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool VpcdCard::placed() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool VpcdCard::wait_connected(std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    // changed_ is notified on every connect and disconnect, so the predicate is checked each time
    // connected_ may have changed.
    return changed_.wait_for(lock, bound, [this] { return connected_.load(); });
}

void VpcdCard::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        const int fd = connect_to(port_);
        lock.lock();
        if (fd < 0) {
            // Waits 10 ms, or less when take_away() sets stopping_, then tries again.
            changed_.wait_for(lock, kReconnectStep, [this] { return stopping_; });
            continue;
        }
        // take_away() may have run during connect_to, when fd_ was still -1 and there was nothing
        // to shut down, so the new connection is closed here.
        if (stopping_) {
            ::close(fd);
            break;
        }
        // fd_ is published under the lock so that take_away() can shut this connection down.
        fd_ = fd;
        connected_ = true;
        ++connections_;
        changed_.notify_all();
        // The lock is released for the whole exchange, so take_away() can take it and interrupt
        // the blocked read.
        lock.unlock();
        const bool stays = serve(fd);
        lock.lock();
        fd_ = -1;
        ::close(fd);
        connected_ = false;
        // Every disconnect power-cycles the tag, whether the reader went away or the card was
        // dropped or taken away.
        tag_.power_cycle();
        changed_.notify_all();
        // A drop ends the loop with no reconnect. Any other loss goes round again and connects
        // anew.
        if (!stays) break;
    }
    // running_ is what placed() reports; setting it false is what lets place() start the card
    // again.
    running_ = false;
    changed_.notify_all();
}

// Returns true on any read or write failure, meaning the reader went away and the card should
// reconnect. It returns false only when the tag returns no reply.
bool VpcdCard::serve(int fd) {
    Bytes message;
    for (;;) {
        uint8_t header[2];
        if (!read_all(fd, header, sizeof header)) return true;
        // For example, header 0x00 0x05 announces a five-byte APDU. A zero-length message is not a
        // control and goes on to handle_apdu.
        message.resize(static_cast<size_t>(header[0] << 8 | header[1]));
        if (!read_all(fd, message.data(), message.size())) return true;
        if (message.size() == 1) {
            switch (message[0]) {
                case 0:  // power off
                case 1:  // power on
                case 2:  // reset
                    tag_.power_cycle();
                    // Only power-on (1) and reset (2) sleep. The delay is loaded afresh each time,
                    // so set_power_up_delay takes effect from the next control.
                    if (message[0] != 0) std::this_thread::sleep_for(power_up_delay_.load());
                    break;
                case 4:
                    if (!send_message(fd, atr_)) return true;
                    break;
                // Unknown one-byte controls get no answer and are ignored.
                default:
                    break;
            }
            continue;
        }
        std::optional<Bytes> reply = tag_.handle_apdu(message);
        // Returning without sending leaves the reader's request unanswered while the connection
        // closes.
        if (!reply) return false;  // taken away mid-exchange
        if (!send_message(fd, *reply)) return true;
    }
}

}  // namespace sim
