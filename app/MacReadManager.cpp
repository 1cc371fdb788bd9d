/*
 * Reads the node's MAC address as a single READ_PARAMETER request and derives the platform from
 * it. On success the address and platform become the active device. Communication errors re-send
 * the request up to MAX_RETRIES times in a row, and any other reply resets that count.
 */
#include "app/MacReadManager.hpp"

#include "NFC/swallowed.hpp"
#include "app/App.hpp"
#include "app/Parameters.hpp"
#include "app/replies.hpp"

namespace app {

using nfc::DiagParameter;

MacReadManager::MacReadManager(App& app_)
    : app(app_),
      mac_read_task(
          "mac_read_task", [this] { start_mac_read_task(); }, [this](const nfc::MsgBody& msg) { recv_diag_msg(msg); },
          [this] { end_mac_read_task(); }, "Reading Mac Address. Hold NFC reader in place") {}

void MacReadManager::start_mac_read(TaskPosition priority) { app.add_task_queue(mac_read_task, priority); }

void MacReadManager::_show_dialog() {
    if (auto message = mac_read_task.message()) app.show_wait_dialog(*message);
}

int MacReadManager::retries() const {
    std::lock_guard lock(mutex_);
    return retries_;
}

// The retry count is reset and the dialog shown before activate() is tried.
void MacReadManager::start_mac_read_task() {
    {
        std::lock_guard lock(mutex_);
        retries_ = 0;
    }
    _show_dialog();
    if (!mac_read_task.activate()) return;
    {
        std::lock_guard lock(mutex_);
        parameter_to_read_ = {DiagParameter::MAC_ADDR};
    }
    req_next_parameter();
}

void MacReadManager::req_next_parameter() {
    std::optional<DiagParameter> next;
    {
        std::lock_guard lock(mutex_);
        // The front parameter stays in the list until a matching reply erases it, so a mismatched
        // reply makes this request it again. An empty list ends the task.
        if (!parameter_to_read_.empty()) {
            requested_parameter_ = parameter_to_read_.front();
            next = requested_parameter_;
        }
    }
    if (next) {
        app.send_diag_msg(nfc::DiagCmd::READ_PARAMETER, {static_cast<uint8_t>(nfc::to_int(*next))});
    } else {
        end_mac_read_task();
    }
}

void MacReadManager::fail(const char* error) {
    end_mac_read_task();
    app.show_error(error);
}

void MacReadManager::recv_diag_msg(const nfc::MsgBody& msg) {
    try {
        if (is_coms_error(msg)) {
            bool retry = false;
            {
                std::lock_guard lock(mutex_);
                if (retries_ < MAX_RETRIES) {
                    ++retries_;
                    retry = true;
                }
            }
            if (!retry) return fail("Device Disconnected. Please try again");
            return req_next_parameter();
        }
        const Bytes* payload = payload_bytes(msg);
        DiagParameter requested;
        {
            std::lock_guard lock(mutex_);
            retries_ = 0;
            requested = requested_parameter_;
        }
        if (payload_byte(payload, 0) == nfc::to_int(requested)) {
            // The whole address must be there: a shorter one would name another node.
            if (payload->size() < 9) throw MalformedReply{};
            Bytes mac(payload->begin() + 1, payload->begin() + 9);
            if (auto platform = platform_of_mac(mac)) {
                app.set_active_device(std::move(mac), platform);
            } else {
                app.show_error("Incompatible device scanned. Please scan a comaptible device");
                end_mac_read_task();
            }
            std::lock_guard lock(mutex_);
            std::erase(parameter_to_read_, requested);
        }
        // After a match the list is empty, so this ends the task.
        req_next_parameter();
    } catch (...) {
        // A short reply (MalformedReply) or any other exception fails the task with a generic
        // error.
        nfc::report_swallowed("MAC read reply");
        fail("Unexpected error. Please try again");
    }
}

void MacReadManager::end_mac_read_task() {
    _close_dialog();
    mac_read_task.finish();
}

}  // namespace app
