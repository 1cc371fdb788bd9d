/*
 * Decodes diagnostic replies into application message bodies and runs a request session over the
 * node link. `send_diag_message` frames each request as [type, 0, args...] and pushes it onto a
 * queue in the `Shared` block under its mutex. One communication thread pops requests in order,
 * runs each through the link that `start()` creates, decodes the result and hands it to the
 * response callback. Presence reports from the link go straight to the callback on the link's own
 * thread. The session and the thread both hold `Shared` through a shared_ptr, so the thread can
 * outlive a session destroyed from its callback.
 */
#include "NFC/NFC_Diagnostics.hpp"

#include <pthread.h>

#include <utility>

#include "NFC/swallowed.hpp"

namespace nfc {

namespace {

// Masking a reply byte with ~kFlags leaves the command or routine number with neither flag bit
// set.
constexpr uint8_t kFlags = DiagnosticsMsg::DIAG_RESPONSE_FLAG | DiagnosticsMsg::DIAG_ERROR_FLAG;

// Returns the bytes from `index` to the end, or an empty vector when the reply has no byte at
// `index`, so a reply exactly `index` bytes long gives an empty payload instead of an out-of-range
// iterator.
Bytes tail_from(const Bytes& reply, std::size_t index) {
    if (reply.size() <= index) return {};
    return Bytes(reply.begin() + static_cast<std::ptrdiff_t>(index), reply.end());
}

}  // namespace

// The requires-expression is resolved at compile time for each alternative: bodies with a `cmd`
// member give it, any other alternative gives nullopt.
std::optional<uint8_t> msg_cmd(const MsgBody& body) {
    return std::visit(
        [](const auto& b) -> std::optional<uint8_t> {
            if constexpr (requires { b.cmd; }) {
                return b.cmd;
            } else {
                return std::nullopt;
            }
        },
        body);
}

// The checks run in a fixed order: link error, then missing or empty payload (reported with no
// error value), then length, then the login error byte, then the error flag, then the routine
// case.
MsgBody decode_reply(const ExchangeRecord& response) {
    if (response.error) return ComsErrorBody{response.error};
    if (!response.payload || response.payload->empty()) return ComsErrorBody{std::nullopt};

    const Bytes& reply = *response.payload;
    // Every case below reads the login error byte.
    if (reply.size() <= DiagnosticsMsg::LOGIN_ERR) return ComsErrorBody{NFCCommsError::error_reponse};

    const uint8_t byte0 = reply[DiagnosticsMsg::CMD_IDENT];
    const uint8_t login_err = reply[DiagnosticsMsg::LOGIN_ERR];
    // A nonzero login error wins over every other case, and the command byte is passed on raw,
    // flags included.
    if (login_err != 0) return LoginErrorBody{byte0, login_err};

    const auto cmd = static_cast<uint8_t>(byte0 & ~kFlags);
    // An error-flagged reply keeps the stripped command and whatever follows PAYLOAD_INDEX as its
    // error data.
    if (byte0 & DiagnosticsMsg::DIAG_ERROR_FLAG) return DiagErrorBody{cmd, tail_from(reply, DiagnosticsMsg::PAYLOAD_INDEX)};

    // A routine reply carries a second identifier byte, split the same way: its number with the
    // flags masked off, and its own error flag as a bool.
    if (cmd == DiagCmd::RUN_ROUTINE) {
        if (reply.size() <= DiagnosticsMsg::ROUTINE_IDENT) return ComsErrorBody{NFCCommsError::error_reponse};
        const uint8_t routine_byte = reply[DiagnosticsMsg::ROUTINE_IDENT];
        RoutineRecord record{static_cast<uint8_t>(routine_byte & ~kFlags),
                             (routine_byte & DiagnosticsMsg::DIAG_ERROR_FLAG) != 0,
                             tail_from(reply, DiagnosticsMsg::ROUTINE_PAY_INDEX)};
        return RoutineReplyBody{cmd, std::move(record)};
    }
    // Any other successful command hands back its payload from PAYLOAD_INDEX, possibly empty.
    return CommandReplyBody{cmd, tail_from(reply, DiagnosticsMsg::PAYLOAD_INDEX)};
}

NFC_Diagnostics_Interface::NFC_Diagnostics_Interface(ResponseCallback response_callback, LinkFactory link_factory)
    : resp_callback_(std::move(response_callback)),
      link_factory_(std::move(link_factory)),
      shared_(std::make_shared<Shared>()) {
    // The thread reads only this copy in `Shared`, never the member, so it still has a callback
    // after the session is gone.
    shared_->resp_callback = resp_callback_;
}

NFC_Diagnostics_Interface::~NFC_Diagnostics_Interface() {
    {
        std::lock_guard lock(shared_->queue_mutex);
        // Set under the mutex so a thread between its predicate check and its wait cannot miss it.
        shared_->stopping = true;
    }
    shared_->queue_cv.notify_all();
    if (send_message_thread_.joinable()) {
        if (send_message_thread_.get_id() == std::this_thread::get_id()) {
            // Destroyed from the callback: the thread returns to its loop,
            // finds the stop, and ends without touching this object.
            send_message_thread_.detach();
        } else {
            send_message_thread_.join();
        }
    }
    // The link's monitors may still report presence; they call into this
    // object, so the link goes before anything else does.
    node_.reset();
}

// `started_` makes repeat calls no-ops; the link is created before the thread so the first queued
// request already finds `node_` set.
void NFC_Diagnostics_Interface::start() {
    if (started_) return;
    started_ = true;
    // The queue exists from construction, so requests sent in answer to the
    // first presence reports wait there until the thread runs.
    node_ = link_factory_([this](const NodeStatus& status) { node_status_callback(status); });
    start_NFC_interface_thread();
}

void NFC_Diagnostics_Interface::start_NFC_interface_thread() {
    // `shared` is captured by value, which keeps the queue and the callback alive for the thread's
    // whole life, whatever happens to `this`.
    send_message_thread_ = std::thread([shared = shared_, this] {
        pthread_setname_np(pthread_self(), "NfcComsThread");
        send_nfc_message_thread(shared, this);
    });
}

void NFC_Diagnostics_Interface::send_nfc_message_thread(const std::shared_ptr<Shared>& shared,
                                                        NFC_Diagnostics_Interface* session) {
    for (;;) {
        Bytes request;
        {
            std::unique_lock lock(shared->queue_mutex);
            // The predicate covers spurious wakeups, and `stopping` is tested before the queue, so
            // requests still queued at shutdown are never run.
            shared->queue_cv.wait(lock, [&] { return shared->stopping || !shared->nfc_queue.empty(); });
            if (shared->stopping) return;
            request = std::move(shared->nfc_queue.front());
            shared->nfc_queue.pop_front();
        }
        // A failure in the exchange or in the application's handling ends
        // this request only.
        try {
            // Before the link exists the request fails as not connected rather than waiting.
            LinkResult result = session->node_ ? session->node_->run_command(request)
                                               : LinkResult::fail(NFCCommsError::error_not_connected);
            const MsgBody body = decode_reply(ExchangeRecord{result.error, std::move(result.reply)});
            // A copy, alive through the call even if the callback destroys the session.
            const ResponseCallback callback = shared->resp_callback;
            callback(InterfaceMsgType::DIAGNOSTICS, body);
        } catch (...) {
            report_swallowed("diagnostics request");
        }
    }
}

// For example, type 0x22 with arguments {0x01, 0x02} gives {0x22, 0x00, 0x01, 0x02}; empty
// arguments give the two-byte header alone.
Bytes NFC_Diagnostics_Interface::_createDiagMsg(uint8_t msg_type, const Bytes& msg_arguments) {
    Bytes request;
    request.reserve(2 + msg_arguments.size());
    request.push_back(msg_type);
    request.push_back(0);
    request.insert(request.end(), msg_arguments.begin(), msg_arguments.end());
    return request;
}

void NFC_Diagnostics_Interface::send_diag_message(uint8_t request_type, const Bytes& request_payload) {
    Bytes request = _createDiagMsg(request_type, request_payload);
    {
        std::lock_guard lock(shared_->queue_mutex);
        // The request is built outside the lock, so only the push holds the mutex.
        shared_->nfc_queue.push_back(std::move(request));
    }
    // Notifying after the lock is released lets the woken thread take the mutex at once.
    shared_->queue_cv.notify_one();
}

void NFC_Diagnostics_Interface::send_diag_message(DiagCmd request_type, const Bytes& request_payload) {
    send_diag_message(static_cast<uint8_t>(to_int(request_type)), request_payload);
}

// Each field that is set gives its own message, so a status carrying both fields produces two
// NFC_STAT_UPDATE messages.
void NFC_Diagnostics_Interface::node_status_callback(const NodeStatus& status) {
    // Failures of the application's handling go back to the link's monitor thread.
    if (status.reader_status) resp_callback_(InterfaceMsgType::NFC_STAT_UPDATE, ReaderStatusBody{*status.reader_status});
    if (status.card_status) resp_callback_(InterfaceMsgType::NFC_STAT_UPDATE, CardStatusBody{*status.card_status});
}

// Decodes and reports on the caller's thread; the queue and the communication thread are not
// involved.
void NFC_Diagnostics_Interface::processNFCResponse(const ExchangeRecord& response) {
    const MsgBody body = decode_reply(response);
    resp_callback_(InterfaceMsgType::DIAGNOSTICS, body);
}

}  // namespace nfc
