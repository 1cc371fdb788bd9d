#pragma once
// One AES-128 block encryption, as the node checks a login answer.

#include <array>
#include <cstdint>

namespace sim {

using AesKey = std::array<uint8_t, 16>;
using AesBlock = std::array<uint8_t, 16>;

// Throws std::runtime_error when the cipher cannot be set up.
AesBlock aes128_encrypt_block(const AesKey& key, const AesBlock& block);

}  // namespace sim
