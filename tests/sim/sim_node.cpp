// Runs the simulated node on a vpcd reader slot until SIGINT or SIGTERM:
//   sim_node --port P [--reader acr122|identiv|acr1251] [--node korrivan|tesqua]
//            [--pthru-after N|never] [--reply-after N|never] [--length-byte V]
//            [--status-register V] [--drop-after N]
// Without --node the tag echoes every request.

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "sim/tag_model.hpp"
#include "sim/vpcd_card.hpp"
#include "sim/node/node_model.hpp"

namespace {

// Thrown by any bad argument. main catches it, prints the usage text and exits with 2.
struct Usage {};

// Parses decimal, or hex after a 0x or 0X prefix, and throws Usage unless the whole text is a
// number from low to high. "0x3F" gives 63. "0x" alone is too short for the prefix, so it is read
// as decimal and fails at the x.
int to_int(std::string_view text, int low, int high) {
    int value = 0;
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) throw Usage{};
    return value;
}

// "never" gives no count. Any other text must be a number from 0 to 1,000,000.
std::optional<int> count_or_never(std::string_view text) {
    if (text == "never") return std::nullopt;
    return to_int(text, 0, 1'000'000);
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<uint16_t> port;
    sim::Dialect dialect = sim::Dialect::acr122;
    std::string node;
    // The pass-through and reply delays default to 0, while dropping defaults to off.
    std::optional<int> pthru_after = 0, reply_after = 0, drop_after;
    std::optional<uint8_t> length_byte, status_register;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string_view option = argv[i];
            // Every option takes a value, so an option left as the last argument is a usage error.
            if (i + 1 >= argc) throw Usage{};
            const std::string_view value = argv[++i];
            if (option == "--port") port = static_cast<uint16_t>(to_int(value, 1, 65535));
            else if (option == "--reader") {
                const auto parsed = sim::dialect_from_name(value);
                if (!parsed) throw Usage{};
                dialect = *parsed;
            } else if (option == "--node") node = value;
            else if (option == "--pthru-after") pthru_after = count_or_never(value);
            else if (option == "--reply-after") reply_after = count_or_never(value);
            else if (option == "--length-byte") length_byte = static_cast<uint8_t>(to_int(value, 0, 255));
            else if (option == "--status-register") status_register = static_cast<uint8_t>(to_int(value, 0, 255));
            else if (option == "--drop-after") drop_after = to_int(value, 0, 1'000'000);
            else throw Usage{};
        }
        // --port is the only required option.
        if (!port) throw Usage{};
    } catch (const Usage&) {
        std::fputs(
            "usage: sim_node --port P [--reader acr122|identiv|acr1251] [--node korrivan|tesqua]\n"
            "                [--pthru-after N|never] [--reply-after N|never] [--length-byte V]\n"
            "                [--status-register V] [--drop-after N]\n",
            stderr);
        return 2;
    }

    sim::TagModel tag(dialect);
    std::unique_ptr<sim::NodeModel> firmware;
    // An empty --node keeps the tag's own responder, and any value other than these two is
    // rejected. firmware lives until main returns, after the card is taken away.
    if (node == "korrivan" || node == "tesqua") {
        firmware = std::make_unique<sim::NodeModel>(node == "korrivan" ? sim::NodePlatform::Korrivan
                                                                       : sim::NodePlatform::Tesqua);
        tag.set_responder(firmware->responder());
    } else if (!node.empty()) {
        std::fputs("sim_node: --node takes korrivan or tesqua\n", stderr);
        return 2;
    }
    // Every knob is passed on, unset ones included, so the tag sees exactly the options given.
    tag.set_pthru_after(pthru_after);
    tag.set_reply_after(reply_after);
    tag.set_length_byte(length_byte);
    tag.set_status_register(status_register);
    tag.drop_after_apdus(drop_after);

    // Block the stop signals before any thread starts, then wait for one.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Threads started later inherit this mask. A stop signal therefore stays pending until sigwait
    // takes it, instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    sim::VpcdCard card(tag, *port);
    card.place();
    // Flushed so that a parent reading stdout through a pipe sees the ready line at once.
    std::fputs(fmt::format("sim_node: {} tag on 127.0.0.1:{}\n", sim::dialect_name(dialect), *port).c_str(), stdout);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop_signals, &signal);
    card.take_away();
    // The counts are read after the card is taken away, so they include every APDU the tag
    // handled.
    std::fputs(fmt::format("sim_node: {} APDUs, {} exchanges\n", tag.apdu_count(), tag.exchanges()).c_str(), stdout);
    return 0;
}
