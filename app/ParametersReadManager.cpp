/*
 * Runs the parameter read as a queued task. It asks for the MAC address first; the first matching
 * MAC reply fixes the platform, records the active device, and replaces the to-read list with that
 * platform's table. Each reply is checked against the requested id, stored by update_parameters
 * and removed from the list, and then the next head is requested until the list is empty.
 * Communication errors and wrong ids repeat the same request. retries_ counts consecutive
 * failures, and every accepted reply resets it.
 */
#include "app/ParametersReadManager.hpp"

#include <algorithm>

#include "NFC/swallowed.hpp"
#include "app/App.hpp"
#include "app/Parameters.hpp"
#include "app/replies.hpp"

namespace app {

using nfc::DiagParameter;

ParametersReadManager::ParametersReadManager(App& app_)
    : app(app_),
      parameters_read_task(
          "parameters_read_task", [this] { start_parameters_read_task(); },
          [this](const nfc::MsgBody& msg) { recv_diag_msg(msg); }, [this] { end_parameters_read_task(); },
          "Reading Parameters. Hold NFC reader in place") {}

void ParametersReadManager::start_parameters_read(TaskPosition priority) {
    app.add_task_queue(parameters_read_task, priority);
}

void ParametersReadManager::_show_dialog() {
    if (auto message = parameters_read_task.message()) app.show_wait_dialog(*message);
}

int ParametersReadManager::retries() const {
    std::lock_guard lock(mutex_);
    return retries_;
}

void ParametersReadManager::start_parameters_read_task() {
    _show_dialog();
    if (!parameters_read_task.activate()) return;
    {
        std::lock_guard lock(mutex_);
        parameters_to_read_ = {DiagParameter::MAC_ADDR};
        // Cleared so that the next MAC reply decides the platform again for this run.
        reading_parameters_ = false;
        retries_ = 0;
    }
    req_next_parameter();
}

void ParametersReadManager::req_next_parameter() {
    std::optional<DiagParameter> next;
    {
        std::lock_guard lock(mutex_);
        if (!parameters_to_read_.empty()) {
            requested_parameter_ = parameters_to_read_.front();
            next = requested_parameter_;
        }
    }
    if (next) {
        app.send_diag_msg(nfc::DiagCmd::READ_PARAMETER, {static_cast<uint8_t>(nfc::to_int(*next))});
        return;
    }
    // Reached when the list is empty: the window switches to the active platform before the task
    // ends.
    app.update_platform_gui(app.get_active_device().device_type);
    end_parameters_read_task();
}

void ParametersReadManager::fail(const char* error) {
    end_parameters_read_task();
    app.show_error(error);
}

bool ParametersReadManager::count_retry() {
    std::lock_guard lock(mutex_);
    // With MAX_RETRIES at 5, five failures are retried and the sixth ends the task.
    if (retries_ >= MAX_RETRIES) return false;
    ++retries_;
    return true;
}

void ParametersReadManager::update_parameters(const Bytes& msg) {
    const auto platform = app.get_active_device().device_type;
    if (!platform) return;  // the node left meanwhile
    const auto id = static_cast<DiagParameter>(payload_byte(&msg, 0));
    ParameterValue* entry = app.parameters().table(*platform).find(id);
    if (!entry) return;
    if (Parameters::single_number(id, *platform)) {
        *entry = static_cast<int>(payload_byte(&msg, 1));
        return;
    }
    // List values are clipped to the id's width. A six-byte FW_VER reply keeps bytes 1 to 3, and a
    // one-byte reply stores an empty list.
    const std::size_t end = std::min(msg.size(), 1 + Parameters::value_width(id));
    *entry = Bytes(msg.begin() + 1, msg.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(end, 1)));
}

void ParametersReadManager::recv_diag_msg(const nfc::MsgBody& msg) {
    try {
        if (is_coms_error(msg)) {
            if (!count_retry()) return fail("Device Disconnected. Please try again");
            // The head was not removed, so the same parameter is asked for again.
            return req_next_parameter();
        }
        const Bytes* payload = payload_bytes(msg);
        const uint8_t id = payload_byte(payload, 0);
        DiagParameter requested;
        bool decide_platform = false;
        {
            std::lock_guard lock(mutex_);
            requested = requested_parameter_;
        }
        if (id != nfc::to_int(requested)) {
            if (!count_retry()) return fail("Error reading parameters. Please try again");
            return req_next_parameter();
        }
        {
            std::lock_guard lock(mutex_);
            retries_ = 0;
            decide_platform = requested == DiagParameter::MAC_ADDR && !reading_parameters_;
            if (decide_platform) reading_parameters_ = true;
        }
        if (decide_platform) {
            // Byte 0 of the payload is the id, so the MAC spans bytes 1 to 8 and byte 5 is the
            // MAC's fifth byte, the one platform_of_mac reads.
            const uint8_t fifth = payload_byte(payload, 5);
            if (fifth != 0xA0 && fifth != 0xA8) {
                return fail("Incompatible device scanned. Please scan a comaptible device");
            }
            // The whole address must be there: a shorter one would name another node.
            if (payload->size() < 9) throw MalformedReply{};
            const Platform platform = fifth == 0xA0 ? Platform::KORRIVAN : Platform::TESQUA;
            app.set_active_device(Bytes(payload->begin() + 1, payload->begin() + 9), platform);
            std::vector<DiagParameter> ids;
            // The new list holds MAC_ADDR again; it is erased just below, so the MAC is not read
            // twice.
            for (const auto& entry : app.parameters().table(platform)) ids.push_back(entry.parameter);
            std::lock_guard lock(mutex_);
            parameters_to_read_ = std::move(ids);
        }
        update_parameters(*payload);
        {
            std::lock_guard lock(mutex_);
            std::erase(parameters_to_read_, requested);
        }
        req_next_parameter();
    } catch (...) {
        nfc::report_swallowed("parameter read reply");
        fail("Unexpected error. Please try again");
    }
}

void ParametersReadManager::end_parameters_read_task() {
    _close_dialog();
    parameters_read_task.finish();
}

}  // namespace app
