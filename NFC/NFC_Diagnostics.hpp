#pragma once
// The node diagnostics session: a queue of requests run one at a time on the
// NFC link from the communication thread, each reply and each presence change
// handed to the application as one application message (NFC/diag_messages.hpp).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "NFC/diag_constants.hpp"
#include "NFC/diag_messages.hpp"
#include "NFC/link.hpp"

namespace nfc {

// What the communication thread makes of one link result.
struct ExchangeRecord {
    std::optional<NFCCommsError> error;
    std::optional<Bytes> payload;
};

// The application message body of one exchange. A reply too short for the
// bytes its case reads is reported as the link's `error_reponse`.
MsgBody decode_reply(const ExchangeRecord& response);

class NFC_Diagnostics_Interface {
public:
    // Step values behind the LOGIN routine id in the two login requests.
    static constexpr uint8_t LOGIN_REQ_NONCE = 1;
    static constexpr uint8_t LOGIN_SEND_ENCR_NONCE = 2;

    NFC_Diagnostics_Interface(ResponseCallback response_callback, LinkFactory link_factory);
    // Stops and joins the communication thread; requests still queued are
    // dropped. From inside its own callback the thread is left to end by itself.
    ~NFC_Diagnostics_Interface();

    NFC_Diagnostics_Interface(const NFC_Diagnostics_Interface&) = delete;
    NFC_Diagnostics_Interface& operator=(const NFC_Diagnostics_Interface&) = delete;

    // Creates the link, then starts the communication thread. Later calls do nothing.
    void start();

    // Queues [request_type, 0, request_payload...]; never waits. Safe from any
    // thread, the application callback included.
    void send_diag_message(uint8_t request_type, const Bytes& request_payload = {});
    void send_diag_message(DiagCmd request_type, const Bytes& request_payload = {});

    // The node-status callback handed to the link: reader first, then card.
    void node_status_callback(const NodeStatus& status);

    // Sends exactly one DIAGNOSTICS message for one exchange.
    void processNFCResponse(const ExchangeRecord& response);

    static Bytes _createDiagMsg(uint8_t msg_type, const Bytes& msg_arguments);

    // The link, once started.
    NodeLink* node() const { return node_.get(); }

private:
    // The request queue, the session's only synchronised structure, with
    // what the communication thread needs of the session. The thread keeps it
    // alive: a session destroyed from its own callback frees nothing the
    // thread still waits on.
    struct Shared {
        std::mutex queue_mutex;
        std::condition_variable queue_cv;
        std::deque<Bytes> nfc_queue;
        bool stopping = false;
        ResponseCallback resp_callback;
    };

    void start_NFC_interface_thread();
    // Touches the session only until the callback runs, and not at all once stopping.
    static void send_nfc_message_thread(const std::shared_ptr<Shared>& shared, NFC_Diagnostics_Interface* session);

    ResponseCallback resp_callback_;
    LinkFactory link_factory_;
    std::shared_ptr<Shared> shared_;

    std::unique_ptr<NodeLink> node_;
    std::thread send_message_thread_;
    bool started_ = false;
};

}  // namespace nfc
