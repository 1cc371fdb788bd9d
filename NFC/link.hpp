#pragma once
// What the diagnostics session sees of the NFC link: the error codes, the link
// result of one exchange, the node-status report, the link itself and the
// factory that start-up hands down to build it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nfc {

using Bytes = std::vector<uint8_t>;

// The link's error codes; returned in link results, never thrown.
enum class NFCCommsError : int {
    error_writting_sram = 1,
    error_sram_checking_response = 2,
    error_empty_response = 3,
    error_reponse = 4,
    error_timeout = 5,
    error_not_connected = 6,
};

// (error, reply): no error and the reply bytes on success, else a code and no reply.
struct [[nodiscard]] LinkResult {
    std::optional<NFCCommsError> error;
    std::optional<Bytes> reply;

    static LinkResult ok(Bytes bytes) { return {std::nullopt, std::move(bytes)}; }
    static LinkResult fail(NFCCommsError code) { return {code, std::nullopt}; }
    bool operator==(const LinkResult&) const = default;
};

// The link calls its node-status callback with exactly one of the two set.
struct NodeStatus {
    std::optional<bool> reader_status;
    std::optional<bool> card_status;
    bool operator==(const NodeStatus&) const = default;
};
using NodeStatusCallback = std::function<void(const NodeStatus&)>;

// One diagnostics request in, the link result out. Never throws.
class NodeLink {
public:
    virtual ~NodeLink() = default;
    virtual LinkResult run_command(const Bytes& command) = 0;
};

// Builds the NFC link given the session's node-status callback. The link may
// call that callback before the factory returns.
using LinkFactory = std::function<std::unique_ptr<NodeLink>(NodeStatusCallback)>;

}  // namespace nfc
