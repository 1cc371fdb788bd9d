/*
 * Keeps the user's login role and hexadecimal key text and uses them to answer a node's login
 * challenge. The login task asks for a key through a dialog when none is set. Otherwise it
 * requests a nonce, encrypts the first 16 nonce bytes as one AES-128-ECB block, and sends the
 * answer with the role's access level. The node's verdict ends the task, and a rejection also
 * drops the key so the next login asks again. Key text and key bytes are overwritten with
 * OPENSSL_cleanse after use.
 */
#include "app/LoginManager.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "NFC/NFC_Diagnostics.hpp"
#include "NFC/swallowed.hpp"
#include "app/App.hpp"
#include "app/replies.hpp"

namespace app {

namespace {

constexpr const char* kUnlockFailed = "Node Unlock Failed. Please try again";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the pairs into `out` when given; the number of bytes, or nothing on a bad text.
std::optional<std::size_t> read_key_text(std::string_view text, uint8_t* out, std::size_t capacity) {
    std::size_t count = 0;
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && is_space(text[i])) ++i;
        if (i == text.size()) return count;
        if (i + 1 >= text.size()) return std::nullopt;
        const int high = hex_digit(text[i]);
        const int low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Example: 'B','7' gives 11 << 4 | 7 = 0xB7.
        if (out && count < capacity) out[count] = static_cast<uint8_t>(high << 4 | low);
        ++count;
        i += 2;
    }
}

// The characters are overwritten in place before the string is released.
void wipe(std::optional<std::string>& text) {
    if (text && !text->empty()) OPENSSL_cleanse(text->data(), text->size());
    text.reset();
}

}  // namespace

LoginManager::LoginManager(App& app_)
    : app(app_),
      login_task(
          "login_task", [this] { start_login_task(); }, [this](const nfc::MsgBody& msg) { recv_diag_msg(msg); },
          [this] { end_login_task(); }, std::nullopt) {}

LoginManager::~LoginManager() { clear_key(); }

bool LoginManager::check_valid_key(std::string_view key) {
    // Passing a null output makes this a counting pass only.
    const auto count = read_key_text(key, nullptr, 0);
    return count && *count == 16;
}

std::optional<AesKey> LoginManager::key_bytes(std::string_view key) {
    AesKey bytes{};
    const auto count = read_key_text(key, bytes.data(), bytes.size());
    if (!count || *count != 16) {
        // The bytes are cleansed on rejection because some of them may already have been written.
        OPENSSL_cleanse(bytes.data(), bytes.size());
        return std::nullopt;
    }
    return bytes;
}

bool LoginManager::set_active_key(const std::string& role, const std::string& key) {
    // Both checks run before the lock, and a rejected call leaves the stored key untouched.
    if (!check_valid_key(key) || !nfc::access_level_of(role)) return false;
    std::lock_guard lock(mutex_);
    // The old key text is overwritten before the new one replaces it.
    wipe(active_key_.key);
    active_key_.role = role;
    active_key_.key = key;
    return true;
}

bool LoginManager::has_active_key() const {
    std::lock_guard lock(mutex_);
    return active_key_.role && active_key_.key;
}

ActiveKey LoginManager::active_key() const {
    std::lock_guard lock(mutex_);
    return active_key_;
}

void LoginManager::clear_key() {
    std::lock_guard lock(mutex_);
    active_key_.role.reset();
    wipe(active_key_.key);
}

void LoginManager::start_login_task() {
    if (!has_active_key()) {
        // The task stays IDLE: the task thread calls this again, with a key by then.
        app.show_login_dialog([this] { cancel_login(); });
        return;
    }
    // If activate() refuses, no nonce request is sent.
    if (!login_task.activate()) return;
    login_nfc_req_nonce();
}

void LoginManager::login_nfc_req_nonce() {
    app.send_diag_msg(nfc::DiagCmd::RUN_ROUTINE,
                      {static_cast<uint8_t>(nfc::to_int(nfc::DiagRoutines::LOGIN)),
                       nfc::NFC_Diagnostics_Interface::LOGIN_REQ_NONCE});
}

AesKey LoginManager::login_encrypt_nonce(const AesKey& key, std::span<const uint8_t> node_nonce) {
    if (node_nonce.size() < 16) throw std::invalid_argument("nonce shorter than one block");
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) throw std::runtime_error("cipher unavailable");
    AesKey answer{};
    int written = 0;
    // Padding is off and exactly 16 bytes are encrypted, so nonce bytes past the first block are
    // ignored.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_EncryptUpdate(ctx.get(), answer.data(), &written, node_nonce.data(), 16) != 1 || written != 16) {
        throw std::runtime_error("cipher failed");
    }
    return answer;
}

void LoginManager::login_nfc_send_encr_nonce(std::span<const uint8_t> nonce) {
    const ActiveKey active = active_key();
    // The key is parsed from its text for each answer. A missing key or a role without an access
    // level fails the login.
    std::optional<AesKey> key = active.key ? key_bytes(*active.key) : std::nullopt;
    const auto level = active.role ? nfc::access_level_of(*active.role) : std::nullopt;
    if (!key || !level) return failed_login();
    AesKey answer = login_encrypt_nonce(*key, nonce);
    OPENSSL_cleanse(key->data(), key->size());

    // Routine, step and level, then the answer: sized once, filled in place.
    Bytes request(3 + answer.size());
    request[0] = static_cast<uint8_t>(nfc::to_int(nfc::DiagRoutines::LOGIN));
    request[1] = nfc::NFC_Diagnostics_Interface::LOGIN_SEND_ENCR_NONCE;
    request[2] = static_cast<uint8_t>(nfc::to_int(*level));
    std::copy(answer.begin(), answer.end(), request.begin() + 3);
    OPENSSL_cleanse(answer.data(), answer.size());
    app.send_diag_msg(nfc::DiagCmd::RUN_ROUTINE, request);
}

void LoginManager::failed_login() {
    app.show_error(kUnlockFailed);
    end_login_task();
}

void LoginManager::recv_diag_msg(const nfc::MsgBody& msg) {
    try {
        if (is_coms_error(msg)) return failed_login();
        const auto* reply = std::get_if<nfc::RoutineReplyBody>(&msg);
        // Replies to other commands or routines are ignored and the task keeps waiting.
        if (!reply || reply->cmd != nfc::to_int(nfc::DiagCmd::RUN_ROUTINE)) return;
        const nfc::RoutineRecord& routine = reply->payload;
        if (routine.routine != nfc::to_int(nfc::DiagRoutines::LOGIN)) return;
        // A flagged or truncated login reply is a failed login, not a silent wait.
        if (routine.routine_error || routine.payload.empty()) return failed_login();
        const uint8_t step = routine.payload[0];
        if (step == nfc::to_int(nfc::LoginStep::REQUEST_NONCE)) {
            // payload[0] is the step, so a usable nonce reply carries at least 17 bytes.
            const auto nonce = std::span(routine.payload).subspan(1);
            if (nonce.size() < 16) return failed_login();
            return login_nfc_send_encr_nonce(nonce);
        }
        if (step == nfc::to_int(nfc::LoginStep::SEND_HASHED_NONCE)) {
            if (routine.payload.size() < 2) return failed_login();
            const uint8_t verdict = routine.payload[1];
            // Verdict 1 accepts the login, and 0 rejects the key.
            if (verdict == 1) return end_login_task();
            if (verdict == 0) {
                app.show_error(kUnlockFailed);
                end_login_task();
                // With the key gone, the next start_login_task shows the login dialog again.
                return clear_key();
            }
        }
    } catch (...) {
        // A cipher failure lands here, among others, and ends as a failed login.
        nfc::report_swallowed("login reply");
        failed_login();
    }
}

void LoginManager::end_login_task() { login_task.finish(); }

// Cancelling the login dialog ends every queued task, including the one that needed the login.
void LoginManager::cancel_login() { app.end_all_tasks(); }

}  // namespace app
