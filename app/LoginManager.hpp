#pragma once
// Logs in to a node that refused a request: asks the user for an access level
// and a key when none is set, answers the node's nonce with its AES-128
// encryption under the key. The key lives in memory only and is never
// logged or shown.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "NFC/diag_messages.hpp"
#include "app/Task.hpp"

namespace app {

class App;

using AesKey = std::array<uint8_t, 16>;

struct ActiveKey {
    std::optional<std::string> role;
    std::optional<std::string> key;  // the key text as typed
};

class LoginManager {
public:
    explicit LoginManager(App& app);
    ~LoginManager();

    // True for exactly 16 bytes of hexadecimal: two digits a byte, ASCII
    // white space allowed before any pair and at the end, not inside a pair.
    static bool check_valid_key(std::string_view key);
    // The key bytes of a text check_valid_key accepts.
    static std::optional<AesKey> key_bytes(std::string_view key);
    // Keeps role and key when the key is valid and the role one of ACCESS_LEVELS_DICT.
    bool set_active_key(const std::string& role, const std::string& key);
    bool has_active_key() const;
    ActiveKey active_key() const;

    void start_login_task();
    void recv_diag_msg(const nfc::MsgBody& msg);
    void end_login_task();
    void cancel_login();
    void login_nfc_req_nonce();
    void login_nfc_send_encr_nonce(std::span<const uint8_t> nonce);
    // AES-128 of the first 16 nonce bytes as one block; throws on fewer.
    static AesKey login_encrypt_nonce(const AesKey& key, std::span<const uint8_t> node_nonce);

    App& app;
    Task login_task;

private:
    void failed_login();
    void clear_key();

    mutable std::mutex mutex_;
    ActiveKey active_key_;
};

}  // namespace app
