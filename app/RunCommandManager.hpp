#pragma once
// The node commands of the window's menu: one request each, then a follow-up
// (a parameter read after sleep and wake, a wait for the reader to be taken
// off after a sample request or a network reset).

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "NFC/diag_messages.hpp"
#include "app/ParameterTypes.hpp"
#include "app/Task.hpp"

namespace app {

class App;
class RunCommandManager;

struct Command {
    uint8_t cmd = 0;
    Bytes payload;
    void (RunCommandManager::*callback)() = nullptr;
    std::string dialog_message;
};

class RunCommandManager {
public:
    static constexpr int RETRIES = 3;

    explicit RunCommandManager(App& app);

    // False, queuing nothing, for a name outside the table.
    bool run_command(const std::string& command, bool persistent);
    void start_run_command_task();
    void recv_diag_msg(const nfc::MsgBody& msg);
    void end_run_command(bool force);
    void end_run_command_task();

    void stock_mode_command_callback();
    void request_sample_callback();
    void network_reset_callback();

    int retry() const;

    App& app;
    Task run_command_task;
    const std::map<std::string, Command> commands;

private:
    void _show_dialog();
    void _kill_dialog() {}
    void wait_for_removal(const std::string& text);

    mutable std::mutex mutex_;
    const Command* active_command_ = nullptr;
    uint8_t command_ = 0;
    Bytes payload_;
    int retry_ = 0;
    bool persistent_ = false;
};

}  // namespace app
