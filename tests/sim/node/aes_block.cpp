/*
 * Encrypts one 16-byte block with AES-128 in ECB mode through OpenSSL's EVP interface, and throws
 * std::runtime_error if the context, the key setup or the update fails.
 */
#include "sim/node/aes_block.hpp"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace sim {

AesBlock aes128_encrypt_block(const AesKey& key, const AesBlock& block) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    throw std::runtime_error("AES-128 cipher unavailable");
  }
  AesBlock out{};
  int written = 0;
  // Padding is off, so the one update must write the whole block; written is checked against 16,
  // and EVP_EncryptFinal_ex is never called.
  if (EVP_EncryptUpdate(ctx.get(), out.data(), &written, block.data(), static_cast<int>(block.size())) != 1 ||
      written != static_cast<int>(out.size())) {
    throw std::runtime_error("AES-128 block encryption failed");
  }
  return out;
}

}  // namespace sim
