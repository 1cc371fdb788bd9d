#pragma once
// Between App and the diagnostics session: creates the session, starts it,
// passes requests on and hands every application message to App.

#include <atomic>
#include <memory>
#include <mutex>

#include "NFC/diag_constants.hpp"
#include "NFC/diag_messages.hpp"
#include "NFC/link.hpp"

namespace nfc {
class NFC_Diagnostics_Interface;
}

namespace app {

class App;

class DiagInterface {
public:
    DiagInterface(App& app, nfc::LinkFactory link_factory);
    ~DiagInterface();

    void start();
    void send_diag_msg(nfc::DiagCmd command, const nfc::Bytes& payload);
    void diagnostics_callback(nfc::InterfaceMsgType msg_type, const nfc::MsgBody& msg_body);
    // Destroys the session, joining its threads. Never call it from one of them.
    void stop();

private:
    App& app;
    std::mutex mutex_;
    std::unique_ptr<nfc::NFC_Diagnostics_Interface> diag_interface;
    // What senders use: cleared before the session goes.
    std::atomic<nfc::NFC_Diagnostics_Interface*> session_{nullptr};
};

}  // namespace app
