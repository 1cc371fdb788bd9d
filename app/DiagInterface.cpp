#include "app/DiagInterface.hpp"

#include "NFC/NFC_Diagnostics.hpp"
#include "app/App.hpp"

namespace app {

DiagInterface::DiagInterface(App& app_, nfc::LinkFactory link_factory) : app(app_) {
    diag_interface = std::make_unique<nfc::NFC_Diagnostics_Interface>(
        [this](nfc::InterfaceMsgType msg_type, const nfc::MsgBody& msg_body) { diagnostics_callback(msg_type, msg_body); },
        std::move(link_factory));
    session_.store(diag_interface.get());
}

DiagInterface::~DiagInterface() { stop(); }

void DiagInterface::start() {
    std::lock_guard lock(mutex_);
    if (diag_interface) diag_interface->start();
}

void DiagInterface::send_diag_msg(nfc::DiagCmd command, const nfc::Bytes& payload) {
    // The session's queue is safe from any thread. At shutdown only the
    // session's own threads may still send, and it joins them before it goes.
    if (auto* session = session_.load()) session->send_diag_message(command, payload);
}

void DiagInterface::diagnostics_callback(nfc::InterfaceMsgType msg_type, const nfc::MsgBody& msg_body) {
    switch (msg_type) {
        case nfc::InterfaceMsgType::DIAGNOSTICS:
            app.receive_diag_msg(msg_body);
            break;
        case nfc::InterfaceMsgType::NFC_STAT_UPDATE:
            app.receive_nfc_state(msg_body);
            break;
    }
}

void DiagInterface::stop() {
    std::unique_ptr<nfc::NFC_Diagnostics_Interface> session;
    {
        std::lock_guard lock(mutex_);
        session_.store(nullptr);
        session = std::move(diag_interface);
    }
    // Joins the communication thread and the link's monitors.
    session.reset();
}

}  // namespace app
