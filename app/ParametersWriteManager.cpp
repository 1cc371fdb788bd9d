/*
 * Writes a batch of parameter edits to the node as a queued task. start_parameters_write checks
 * and encodes every edit up front, then keeps the encoded queue and the expected MAC. When the
 * task starts, it checks that the node on the reader is that device, asking for a MAC read first
 * if the node is unknown. Each reply pops the head of the queue and write_next_parameter sends the
 * next edit. An empty queue ends the task and starts a parameter read, so the window shows what
 * the node now holds.
 */
#include "app/ParametersWriteManager.hpp"

#include <fmt/format.h>

#include "NFC/swallowed.hpp"
#include "app/App.hpp"
#include "app/MacReadManager.hpp"
#include "app/Parameters.hpp"
#include "app/StatusManager.hpp"
#include "app/replies.hpp"

namespace app {

using nfc::DiagFailure;

std::string incorrect_device_text(const Bytes& mac) {
    uint8_t b[8]{};
    // Missing bytes stay zero, so a six-byte MAC prints with two trailing 00 groups.
    for (std::size_t i = 0; i < 8 && i < mac.size(); ++i) b[i] = mac[i];
    return fmt::format(
        "Incorrect device scanned. Please try again and scan node: "
        "{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}",
        b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
}

ParametersWriteManager::ParametersWriteManager(App& app_)
    : app(app_),
      parameters_write_task(
          "parameters_write_task", [this] { start_parameters_write_task(); },
          [this](const nfc::MsgBody& msg) { recv_diag_msg(msg); }, [this] { end_parameters_write_task(); },
          "Updating Parameters. Keep tapping the Node") {}

std::vector<EncodedParameter> ParametersWriteManager::parameters_to_write() const {
    std::lock_guard lock(mutex_);
    return {parameters_to_write_.begin(), parameters_to_write_.end()};
}

int ParametersWriteManager::retries() const {
    std::lock_guard lock(mutex_);
    return retries_;
}

void ParametersWriteManager::start_parameters_write(const std::vector<ParameterChange>& modified_parameters,
                                                    TaskPosition priority, std::optional<Bytes> device_to_update) {
    // The platform of the node shown tells NET_ID_2 from PRESET.
    const auto platform = device_to_update ? platform_of_mac(*device_to_update) : std::nullopt;
    std::deque<EncodedParameter> accepted;
    // All or nothing: the first refused edit shows its message, and nothing is queued or changed.
    // encode_parameter cannot throw here, because the same record and platform have just passed.
    for (const ParameterChange& record : modified_parameters) {
        const ValidationResult result = valid_parameter(record, platform);
        if (!result.valid) {
            app.show_error(result.error.value_or(""));
            return;
        }
        accepted.push_back({record.parameter, encode_parameter(record, platform)});
    }
    {
        std::lock_guard lock(mutex_);
        retries_ = 0;
        identify_asked_ = false;
        parameters_to_write_ = std::move(accepted);
        device_to_update_ = std::move(device_to_update);
    }
    app.add_task_queue(parameters_write_task, priority);
}

void ParametersWriteManager::start_parameters_write_task() {
    const ActiveDevice active = app.get_active_device();
    const bool present = app.status_manager().is_node_connected();
    std::optional<Bytes> expected;
    bool identify = false;
    bool unidentified = false;
    {
        std::lock_guard lock(mutex_);
        expected = device_to_update_;
        // A node on the reader whose MAC read failed: identified again before
        // the check decides, once; the write waits behind the read.
        if (!active.device && present) {
            // identify_asked_ makes two starts differ. The first start asks for a MAC read placed
            // ahead of this task and returns. A later start that still finds no active device
            // fails. Any other outcome clears the flag.
            identify = !identify_asked_;
            unidentified = identify_asked_;
        }
        identify_asked_ = identify;
    }
    if (identify) return app.mac_read_manager().start_mac_read(TaskPosition::FIRST);
    if (unidentified) return fail("Device Disconnected. Please try again");
    // Comparing the optionals also refuses an active node when no expected MAC was given. The
    // message names the displayed device if there is one, and otherwise the expected MAC.
    if (active.device && active.device != expected) {
        end_parameters_write_task();
        const auto shown = app.get_displayed_device();
        app.show_error(incorrect_device_text(shown ? *shown : expected.value_or(Bytes{})));
        return;
    }
    if (auto message = parameters_write_task.message()) app.show_wait_dialog(*message);
    if (!parameters_write_task.activate()) return;
    write_next_parameter();
}

void ParametersWriteManager::write_next_parameter() {
    std::optional<Bytes> request;
    {
        std::lock_guard lock(mutex_);
        if (!parameters_to_write_.empty()) {
            const EncodedParameter& head = parameters_to_write_.front();
            // The request is the id byte followed by the encoded value; for a network id that
            // makes three bytes.
            Bytes args{static_cast<uint8_t>(nfc::to_int(head.parameter))};
            args.insert(args.end(), head.value.begin(), head.value.end());
            request = std::move(args);
        }
    }
    if (request) {
        app.send_diag_msg(nfc::DiagCmd::WRITE_PARAMETER, *request);
    } else {
        end_parameters_write();
    }
}

bool ParametersWriteManager::count_retry() {
    std::lock_guard lock(mutex_);
    if (retries_ >= MAX_RETRY) return false;
    ++retries_;
    return true;
}

void ParametersWriteManager::fail(const char* error) {
    end_parameters_write_task();
    app.show_error(error);
}

void ParametersWriteManager::recv_diag_msg(const nfc::MsgBody& msg) {
    try {
        if (is_coms_error(msg)) {
            if (!count_retry()) return fail("Device Disconnected. Please try again");
            return write_next_parameter();
        }
        if (const auto* error = std::get_if<nfc::DiagErrorBody>(&msg)) {
            const uint8_t code = payload_byte(&error->payload, 0);
            // The node refused this parameter itself, so it is dropped without a retry and the
            // remaining edits are still written.
            if (code == nfc::to_int(DiagFailure::INVALID_PARAMETER) || code == nfc::to_int(DiagFailure::INCORRECT_LENGTH)) {
                {
                    std::lock_guard lock(mutex_);
                    if (!parameters_to_write_.empty()) parameters_to_write_.pop_front();
                }
                return write_next_parameter();
            }
            if (code == nfc::to_int(DiagFailure::BUSY)) {
                if (!count_retry()) return fail("Device Busy. Please try again");
                return write_next_parameter();
            }
            // Any other failure code stops the batch, but end_parameters_write still rereads the
            // parameters.
            app.show_error("Error writting parameters. PLease try again");
            return end_parameters_write();
        }
        const Bytes* payload = payload_bytes(msg);
        if (!payload) throw MalformedReply{};
        {
            std::lock_guard lock(mutex_);
            retries_ = 0;
            if (!parameters_to_write_.empty()) {
                if (payload->empty()) throw MalformedReply{};
                // If the reply's first byte is not the head's id, the head stays queued and is
                // sent again without counting a retry.
                if ((*payload)[0] == nfc::to_int(parameters_to_write_.front().parameter)) parameters_to_write_.pop_front();
            }
        }
        write_next_parameter();
    } catch (...) {
        nfc::report_swallowed("parameter write reply");
        fail("Unexpected error. Please try again");
    }
}

void ParametersWriteManager::end_parameters_write_task() { parameters_write_task.finish(); }

void ParametersWriteManager::end_parameters_write() {
    end_parameters_write_task();
    app.read_parameters();
}

}  // namespace app
