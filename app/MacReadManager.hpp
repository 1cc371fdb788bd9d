#pragma once
// Identifies the node just laid on the reader while tasks wait: reads its
// MAC address, decides its platform and records both as the active device.

#include <mutex>
#include <vector>

#include "NFC/diag_messages.hpp"
#include "app/ParameterTypes.hpp"
#include "app/Task.hpp"

namespace app {

class App;

class MacReadManager {
public:
    static constexpr int MAX_RETRIES = 5;

    explicit MacReadManager(App& app);

    void start_mac_read(TaskPosition priority);
    void start_mac_read_task();
    void req_next_parameter();
    void recv_diag_msg(const nfc::MsgBody& msg);
    void end_mac_read_task();

    int retries() const;

    App& app;
    Task mac_read_task;

private:
    void _show_dialog();
    void _close_dialog() {}
    void fail(const char* error);

    mutable std::mutex mutex_;
    int retries_ = 0;
    std::vector<nfc::DiagParameter> parameter_to_read_;
    nfc::DiagParameter requested_parameter_ = nfc::DiagParameter::MAC_ADDR;
};

}  // namespace app
