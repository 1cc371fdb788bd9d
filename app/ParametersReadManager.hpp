#pragma once
// The full parameter read: the MAC address first, which decides the
// platform, then every parameter of that platform into its table; the table
// then goes to the window.

#include <mutex>
#include <vector>

#include "NFC/diag_messages.hpp"
#include "app/ParameterTypes.hpp"
#include "app/Task.hpp"

namespace app {

class App;

class ParametersReadManager {
public:
    static constexpr int MAX_RETRIES = 5;

    explicit ParametersReadManager(App& app);

    void start_parameters_read(TaskPosition priority);
    void start_parameters_read_task();
    void recv_diag_msg(const nfc::MsgBody& msg);
    void end_parameters_read_task();
    void req_next_parameter();
    // Stores an accepted reply's value in the active platform's table.
    void update_parameters(const Bytes& msg);

    int retries() const;

    App& app;
    Task parameters_read_task;

private:
    void _show_dialog();
    void _close_dialog() {}
    void fail(const char* error);
    // Counts one failed exchange; false once the retries are spent.
    bool count_retry();

    mutable std::mutex mutex_;
    std::vector<nfc::DiagParameter> parameters_to_read_;
    nfc::DiagParameter requested_parameter_ = nfc::DiagParameter::MAC_ADDR;
    bool reading_parameters_ = false;
    int retries_ = 0;
};

}  // namespace app
