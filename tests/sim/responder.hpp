#pragma once
// What the simulated tag hands a request to: the node's firmware. It gets the
// request as written (cut to the frame's length byte, or the whole 64-byte
// frame for a TRANSFER_CHUNK) and answers the reply bytes to put in the SRAM,
// or nothing to leave the SRAM without a reply.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;
using Responder = std::function<std::optional<Bytes>(const Bytes& request)>;

// Answers every request with itself.
inline std::optional<Bytes> echo_responder(const Bytes& request) { return request; }

}  // namespace sim
