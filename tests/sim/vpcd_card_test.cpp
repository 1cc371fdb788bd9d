// The card's side of vpcd's framing, against a fake reader on a local socket.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "sim/pcscd_harness.hpp"
#include "sim/vpcd_card.hpp"

namespace sim {
namespace {

using namespace std::chrono_literals;

// The reader's end: listens on a free port and speaks vpcd's framing.
class FakeReader {
public:
    // sin_port stays 0, so bind takes a free port chosen by the kernel, and getsockname reads it
    // back. The backlog of 1 is enough for the single card.
    FakeReader() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("fake reader socket");
        port_ = ntohs(address.sin_port);
    }
    ~FakeReader() {
        hang_up();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }

    // Waits up to the bound for the card to connect, then accepts it. Returns false on timeout.
    bool accept_card(std::chrono::milliseconds bound) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(bound.count())) != 1) return false;
        card_ = ::accept(listener_, nullptr, nullptr);
        return card_ >= 0;
    }
    void hang_up() {
        if (card_ >= 0) ::close(card_);
        card_ = -1;
    }
    void send(const Bytes& message) {
        Bytes framed{static_cast<uint8_t>(message.size() >> 8), static_cast<uint8_t>(message.size())};
        framed.insert(framed.end(), message.begin(), message.end());
        // ASSERT_EQ inside a void helper fails the test and returns from send only, not from the
        // test body.
        ASSERT_EQ(::send(card_, framed.data(), framed.size(), MSG_NOSIGNAL), static_cast<ssize_t>(framed.size()));
    }
    // The card's next message, or nothing when it closed or went quiet.
    std::optional<Bytes> receive(std::chrono::milliseconds bound = 5s) {
        uint8_t header[2];
        if (!read_exact(header, 2, bound)) return std::nullopt;
        Bytes message(static_cast<size_t>(header[0] << 8 | header[1]));
        if (!read_exact(message.data(), message.size(), bound)) return std::nullopt;
        return message;
    }

private:
    // Each recv gets its own full bound, so a message arriving in pieces can take longer than the
    // bound in total. A closed peer makes poll return ready and recv return 0, which yields false.
    bool read_exact(uint8_t* data, size_t length, std::chrono::milliseconds bound) {
        while (length > 0) {
            pollfd p{card_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(bound.count())) != 1) return false;
            const ssize_t n = ::recv(card_, data, length, 0);
            if (n <= 0) return false;
            data += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }

    int listener_ = -1;
    int card_ = -1;
    uint16_t port_ = 0;
};

// Three messages are sent but only the ATR request and the APDU are answered, which the receive
// calls and apdu_count check.
TEST(VpcdCard, AnswersControlsAndApdus) {
    FakeReader reader;
    TagModel tag(Dialect::identiv);
    VpcdCard card(tag, reader.port());
    card.place();
    ASSERT_TRUE(reader.accept_card(5s));
    ASSERT_TRUE(card.wait_connected(5s));

    reader.send({0x04});
    EXPECT_EQ(reader.receive(), type2_tag_atr());
    reader.send({0x01});  // power on: no answer
    reader.send({0xFF, 0xB0, 0x00, 0xEC, 0x04});
    const auto registers = reader.receive();
    ASSERT_TRUE(registers);
    // Four data bytes plus the two-byte status word 0x90 0x00.
    ASSERT_EQ(registers->size(), 6u);
    EXPECT_TRUE((*registers)[0] & kPthruOnOff);
    EXPECT_EQ(Bytes(registers->end() - 2, registers->end()), (Bytes{0x90, 0x00}));
    EXPECT_EQ(tag.apdu_count(), 1) << "controls are no APDUs";
}

TEST(VpcdCard, StaysPlacedWhenTheReaderGoesAndComesBack) {
    FakeReader reader;
    TagModel tag(Dialect::acr122);
    VpcdCard card(tag, reader.port());
    card.place();
    ASSERT_TRUE(reader.accept_card(5s));
    ASSERT_TRUE(card.wait_connected(5s));
    // Closing the socket makes the card's read see end of stream. serve() returns true, the tag is
    // power-cycled and run() connects again on the same port.
    reader.hang_up();  // pcscd stopped; the card connects again at once
    ASSERT_TRUE(reader.accept_card(5s));
    // The second connection is counted only after run() retakes the lock, so the test polls the
    // counter instead of trusting the accept.
    ASSERT_TRUE(wait_for([&] { return card.connections() == 2; }, 5s));
    EXPECT_TRUE(card.placed());
    reader.send({0x04});
    EXPECT_EQ(reader.receive(), type2_tag_atr());
}

TEST(VpcdCard, DropKnobTakesTheCardAwayWithoutAnAnswer) {
    FakeReader reader;
    TagModel tag(Dialect::acr122);
    VpcdCard card(tag, reader.port());
    card.place();
    ASSERT_TRUE(reader.accept_card(5s));
    // From here the test shows the first APDU answered and the second left unanswered, with the
    // connection closed.
    tag.drop_after_apdus(1);
    reader.send({0xFF, 0xB0, 0x00, 0xEC, 0x04});
    EXPECT_TRUE(reader.receive());
    reader.send({0xFF, 0xB0, 0x00, 0xED, 0x04});
    EXPECT_FALSE(reader.receive()) << "closed, not answered";
    ASSERT_TRUE(wait_for([&] { return !card.placed(); }, 5s));
    // One connection: after a drop, run() breaks out instead of reconnecting.
    EXPECT_EQ(card.connections(), 1);

    // The worker has ended but thread_ is still joinable; place() joins it and starts a fresh one.
    card.place();  // presented again
    ASSERT_TRUE(reader.accept_card(5s));
    ASSERT_TRUE(card.wait_connected(5s));
}

TEST(VpcdCard, TakeAwayClosesTheConnection) {
    FakeReader reader;
    TagModel tag(Dialect::acr1251);
    VpcdCard card(tag, reader.port());
    card.place();
    ASSERT_TRUE(reader.accept_card(5s));
    ASSERT_TRUE(card.wait_connected(5s));
    // take_away() joins the worker, so connected() is already false when it returns and the reader
    // sees the socket closed.
    card.take_away();
    EXPECT_FALSE(card.connected());
    EXPECT_FALSE(reader.receive(1s));
}

TEST(VpcdCard, TakeAwayWhileNoReaderListens) {
    TagModel tag(Dialect::acr122);
    // connect_to fails every time, so run() cycles through its 10 ms waits. take_away() must wake
    // that wait and join.
    VpcdCard card(tag, 1);  // nothing listens on port 1
    card.place();
    EXPECT_FALSE(card.wait_connected(50ms));
    card.take_away();
    EXPECT_FALSE(card.placed());
}

}  // namespace
}  // namespace sim
