#pragma once
// Reader and node presence: keeps both flags, refreshes the status frame, and
// turns a node's arrival and departure into tasks.

#include <atomic>

#include "NFC/diag_messages.hpp"
#include "app/Task.hpp"

namespace app {

class App;

class StatusManager {
public:
    explicit StatusManager(App& app);

    void update_NFC_state(const nfc::MsgBody& msg);
    void update_state(const nfc::MsgBody& msg);
    bool is_node_connected() const { return _node_connected.load(); }
    void wait_for_device();

    void start_wait_for_device_task();
    void end_wait_for_device_task();
    void rx_diagnostic_message(const nfc::MsgBody& msg);

    App& app;
    Task wait_for_device_task;

private:
    void _show_dialog();
    void _close_dialog() {}

    std::atomic<bool> _reader_connected{false};
    std::atomic<bool> _node_connected{false};
};

}  // namespace app
