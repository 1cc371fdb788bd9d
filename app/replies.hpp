#pragma once
// Small readers of a reply's application message body, shared by the managers.

#include <variant>

#include "NFC/diag_messages.hpp"
#include "app/ParameterTypes.hpp"

namespace app {

inline bool is_coms_error(const nfc::MsgBody& msg) { return std::holds_alternative<nfc::ComsErrorBody>(msg); }

// The byte payload of a plain reply or of an error reply; null for the other bodies.
inline const Bytes* payload_bytes(const nfc::MsgBody& msg) {
    if (const auto* reply = std::get_if<nfc::CommandReplyBody>(&msg)) return &reply->payload;
    if (const auto* error = std::get_if<nfc::DiagErrorBody>(&msg)) return &error->payload;
    return nullptr;
}

// A reply handler meets a body it cannot read.
struct MalformedReply : std::exception {
    const char* what() const noexcept override { return "malformed reply"; }
};

// Byte `index` of a payload; throws MalformedReply when absent.
inline uint8_t payload_byte(const Bytes* payload, std::size_t index) {
    if (!payload || payload->size() <= index) throw MalformedReply{};
    return (*payload)[index];
}

}  // namespace app
