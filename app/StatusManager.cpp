/*
 * Tracks from status messages whether a reader and a node are present, refreshes the status frame
 * after each message, and turns a card status into the app's node-arrived or node-left callback.
 * The wait-for-device task is queued at the head; its start step shows the wait dialog and makes
 * the run ACTIVE, its end step finishes the run last started, and it ignores replies.
 */
#include "app/StatusManager.hpp"

#include "app/App.hpp"

namespace app {

StatusManager::StatusManager(App& app_)
    : app(app_),
      wait_for_device_task(
          "wait_for_device", [this] { start_wait_for_device_task(); },
          [this](const nfc::MsgBody& msg) { rx_diagnostic_message(msg); }, [this] { end_wait_for_device_task(); },
          "Place and hold your NFC reader onto the node") {}

void StatusManager::update_state(const nfc::MsgBody& msg) {
    // A message of neither kind leaves both flags as they were.
    if (const auto* reader = std::get_if<nfc::ReaderStatusBody>(&msg)) _reader_connected.store(reader->reader_status);
    if (const auto* card = std::get_if<nfc::CardStatusBody>(&msg)) _node_connected.store(card->card_status);
}

void StatusManager::update_NFC_state(const nfc::MsgBody& msg) {
    // The flags are updated first, so the frame shows this message's values.
    update_state(msg);
    app.refresh_status_frame(_reader_connected.load(), _node_connected.load());
    if (const auto* card = std::get_if<nfc::CardStatusBody>(&msg)) {
        if (card->card_status) {
            app.delay_ms(100);
            app.node_connected_callback();
        } else {
            app.node_disconnected_callback();
        }
    }
}

// Put at the head as a new request, IDLE under a new ticket.
void StatusManager::wait_for_device() { app.add_task_queue(wait_for_device_task, TaskPosition::FIRST); }

void StatusManager::_show_dialog() { app.show_wait_dialog("Place and hold the NFC reader onto the node"); }

void StatusManager::start_wait_for_device_task() {
    _show_dialog();
    // False when the task was queued again or ended after the task thread picked it.
    if (!wait_for_device_task.activate()) return;
}

void StatusManager::end_wait_for_device_task() {
    _close_dialog();
    wait_for_device_task.finish();
}

// Replies are ignored while waiting for a node.
void StatusManager::rx_diagnostic_message(const nfc::MsgBody&) {}

}  // namespace app
