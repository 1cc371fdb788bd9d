#pragma once
// The application messages of the diagnostics session: what the session hands
// to the application for each reply and each presence change.

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

#include "NFC/diag_constants.hpp"
#include "NFC/link.hpp"

namespace nfc {

// Node-status message bodies: exactly one key each.
struct ReaderStatusBody {
    bool reader_status = false;
    bool operator==(const ReaderStatusBody&) const = default;
};
struct CardStatusBody {
    bool card_status = false;
    bool operator==(const CardStatusBody&) const = default;
};

// The exchange failed: a link error code, or none for an empty reply.
struct ComsErrorBody {
    std::optional<NFCCommsError> coms_error;
    bool operator==(const ComsErrorBody&) const = default;
};

// The node refused the command for want of a login or of permission; `cmd`
// is reply byte 0 as received, flags included.
struct LoginErrorBody {
    uint8_t cmd = 0;
    uint8_t login_error = 0;
    bool operator==(const LoginErrorBody&) const = default;
};

// The node failed the command; the payload's first byte is the DiagFailure code.
struct DiagErrorBody {
    static constexpr bool diag_error = true;
    uint8_t cmd = 0;
    Bytes payload;
    bool operator==(const DiagErrorBody&) const = default;
};

// The routine record of a RUN_ROUTINE reply. `routine_error` is only ever
// set, never carried as false, so a plain flag keeps the same meaning.
struct RoutineRecord {
    uint8_t routine = 0;
    bool routine_error = false;
    Bytes payload;
    bool operator==(const RoutineRecord&) const = default;
};
struct RoutineReplyBody {
    uint8_t cmd = 0;
    RoutineRecord payload;
    bool operator==(const RoutineReplyBody&) const = default;
};

// Any other reply: the command id and the payload from reply byte 2.
struct CommandReplyBody {
    uint8_t cmd = 0;
    Bytes payload;
    bool operator==(const CommandReplyBody&) const = default;
};

// The body of an application message; the alternative held is its case.
using MsgBody = std::variant<ReaderStatusBody, CardStatusBody, ComsErrorBody, LoginErrorBody, DiagErrorBody,
                             RoutineReplyBody, CommandReplyBody>;

// The `cmd` of a diagnostics body, or nothing for bodies without one.
std::optional<uint8_t> msg_cmd(const MsgBody& body);

using ResponseCallback = std::function<void(InterfaceMsgType msg_type, const MsgBody& msg_body)>;

}  // namespace nfc
