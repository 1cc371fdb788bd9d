#pragma once
// Writes the parameters edited in the window to the node shown, one request
// per parameter, then has everything read back.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "NFC/diag_messages.hpp"
#include "app/ParameterTypes.hpp"
#include "app/ParameterValidation.hpp"
#include "app/Task.hpp"

namespace app {

class App;

// A change record once checked: the id and its encoded value bytes.
struct EncodedParameter {
    nfc::DiagParameter parameter;
    Bytes value;
    bool operator==(const EncodedParameter&) const = default;
};

// "Incorrect device scanned. Please try again and scan node: XX:...:XX".
std::string incorrect_device_text(const Bytes& mac);

class ParametersWriteManager {
public:
    static constexpr int MAX_RETRY = 5;

    explicit ParametersWriteManager(App& app);

    // Main thread. Checks the whole batch first; a refused record is shown and
    // nothing of the batch is kept or queued.
    void start_parameters_write(const std::vector<ParameterChange>& modified_parameters, TaskPosition priority,
                                std::optional<Bytes> device_to_update);
    void start_parameters_write_task();
    void write_next_parameter();
    void recv_diag_msg(const nfc::MsgBody& msg);
    void end_parameters_write_task();
    void end_parameters_write();

    std::vector<EncodedParameter> parameters_to_write() const;
    int retries() const;

    App& app;
    Task parameters_write_task;

private:
    bool count_retry();
    void fail(const char* error);

    mutable std::mutex mutex_;
    std::deque<EncodedParameter> parameters_to_write_;
    int retries_ = 0;
    std::optional<Bytes> device_to_update_;
    bool identify_asked_ = false;  // a MAC read queued for a node on the reader not yet identified
};

}  // namespace app
