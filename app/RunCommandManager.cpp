/*
 * Runs the node commands named in a fixed table. `run_command` copies the chosen entry's command
 * byte, payload and retry count under `mutex_`, then queues `run_command_task` last. When the task
 * starts, it shows the entry's dialog and sends the request. `recv_diag_msg` resends after a
 * communication error while retries remain, and ignores replies to other commands. On a matching
 * success it runs the entry's follow-up callback, then ends the task unless the run was
 * persistent.
 */
#include "app/RunCommandManager.hpp"

#include "NFC/swallowed.hpp"
#include "app/App.hpp"
#include "app/replies.hpp"

namespace app {

using nfc::DiagCmd;
using nfc::DiagParameter;
using nfc::DiagRoutines;

namespace {

// Turns an nfc constant into its integer with `nfc::to_int` and narrows it to the one byte a
// request carries.
uint8_t byte_of(auto constant) { return static_cast<uint8_t>(nfc::to_int(constant)); }

// A write payload is the parameter id followed by its value, 1 or 0. The sample routine takes the
// routine id followed by 0, and a network reset sends no payload.
std::map<std::string, Command> command_table() {
    return {
        {"stock_mode_on",
         {byte_of(DiagCmd::WRITE_PARAMETER), {byte_of(DiagParameter::STOCK_MODE), 1},
          &RunCommandManager::stock_mode_command_callback, "Sleeping Node. Hold NFC reader in place"}},
        {"stock_mode_off",
         {byte_of(DiagCmd::WRITE_PARAMETER), {byte_of(DiagParameter::STOCK_MODE), 0},
          &RunCommandManager::stock_mode_command_callback, "Wake UP Node. Hold NFC reader in place"}},
        {"req_sample",
         {byte_of(DiagCmd::RUN_ROUTINE), {byte_of(DiagRoutines::TRIGGER_SAMPLE), 0},
          &RunCommandManager::request_sample_callback, "Requesting Sample. Hold NFC reader in place"}},
        {"network_reset",
         {byte_of(DiagCmd::NETWORK_RESET), {}, &RunCommandManager::network_reset_callback,
          "Performing network reset. Hold NFC reader in place"}},
    };
}

}  // namespace

// `commands` is const and filled once here, so the `Command` that `active_command_` points to
// keeps its address for the manager's lifetime.
RunCommandManager::RunCommandManager(App& app_)
    : app(app_),
      run_command_task(
          "run_command_task", [this] { start_run_command_task(); },
          [this](const nfc::MsgBody& msg) { recv_diag_msg(msg); }, [this] { end_run_command_task(); }, std::nullopt),
      commands(command_table()) {}

int RunCommandManager::retry() const {
    std::lock_guard lock(mutex_);
    return retry_;
}

bool RunCommandManager::run_command(const std::string& command, bool persistent) {
    const auto it = commands.find(command);
    if (it == commands.end()) return false;
    {
        std::lock_guard lock(mutex_);
        persistent_ = persistent;
        command_ = it->second.cmd;
        payload_ = it->second.payload;
        // `RETRIES` is 3, so a command is sent at most four times: the first send plus three
        // resends.
        retry_ = RETRIES;
        active_command_ = &it->second;
    }
    run_command_task.set_message(it->second.dialog_message);
    app.add_task_queue(run_command_task, TaskPosition::LAST);
    return true;
}

void RunCommandManager::_show_dialog() {
    if (auto message = run_command_task.message()) app.show_wait_dialog(*message);
}

void RunCommandManager::start_run_command_task() {
    // The dialog is shown before activation is checked. If `activate` refuses, no request is sent.
    _show_dialog();
    if (!run_command_task.activate()) return;
    uint8_t command;
    Bytes payload;
    {
        // The command is copied out so that the send happens without holding `mutex_`.
        std::lock_guard lock(mutex_);
        command = command_;
        payload = payload_;
    }
    app.send_diag_msg(static_cast<DiagCmd>(command), payload);
}

void RunCommandManager::recv_diag_msg(const nfc::MsgBody& msg) {
    try {
        uint8_t command;
        Bytes payload;
        const Command* active;
        bool resend = false;
        {
            std::lock_guard lock(mutex_);
            command = command_;
            payload = payload_;
            active = active_command_;
            // Example: with `retry_` at 3, the first three communication errors each trigger a
            // resend, and the fourth ends the task.
            if (is_coms_error(msg) && retry_ > 0) {
                --retry_;
                resend = true;
            }
        }
        if (is_coms_error(msg)) {
            if (resend) return app.send_diag_msg(static_cast<DiagCmd>(command), payload);
            // No resend left: tell the user rather than wait for the time-out.
            end_run_command(true);
            return app.show_error("Device Disconnected. Please try again");
        }
        const auto cmd = nfc::msg_cmd(msg);
        // A reply with no command, or with a different command byte, leaves the task waiting for
        // the right one.
        if (!cmd || *cmd != command) return;
        if (std::holds_alternative<nfc::DiagErrorBody>(msg)) {
            return app.show_error("Error Running Command. Please try again");
        }
        // The callback runs on the thread that delivered the reply and blocks it until the
        // callback returns.
        if (active && active->callback) (this->*(active->callback))();
        end_run_command(false);
    } catch (...) {
        nfc::report_swallowed("command reply");
        end_run_command(true);
        app.show_error("Unexpected error. Please try again");
    }
}

void RunCommandManager::end_run_command(bool force) {
    bool persistent;
    {
        std::lock_guard lock(mutex_);
        persistent = persistent_;
    }
    // A forced end stops the task even for a persistent command. A success stops it only when the
    // command is not persistent.
    if (force || !persistent) end_run_command_task();
}

void RunCommandManager::end_run_command_task() {
    _kill_dialog();
    run_command_task.finish();
}

void RunCommandManager::stock_mode_command_callback() {
    // Two hundred 1 ms delays, about 200 ms, before the parameters are read again.
    for (int delay_counter = 0; delay_counter < 200; ++delay_counter) app.delay_ms(1);
    app.read_parameters();
}

void RunCommandManager::wait_for_removal(const std::string& text) {
    // The task is marked WAITING only for the ticket it was started under, so a newer queuing of
    // the task is not changed.
    run_command_task.set_state_for(run_command_task.started_ticket(), TaskState::WAITING);
    app.show_wait_dialog(text, false);
    // The departure handling clears the active device; shutdown ends the wait too.
    while (app.get_active_device().device && !app.stopping()) app.delay_ms(1);
}

void RunCommandManager::request_sample_callback() {
    wait_for_removal("New sample now requested. Please remove NFC reader from the node.");
}

void RunCommandManager::network_reset_callback() {
    wait_for_removal(
        "Network Reset process started.\nPlease remove NFC reader from the node and wait a few moments.");
}

}  // namespace app
