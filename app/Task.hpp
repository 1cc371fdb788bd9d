#pragma once
// One unit of work of the task queue: a start step, a reply handler and an
// end step, with a state that several threads read and write.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "NFC/diag_constants.hpp"
#include "NFC/diag_messages.hpp"

namespace app {

enum class TaskState : int { IDLE = 0, ACTIVE = 1, WAITING = 2, FINISHED = 3 };
enum class TaskPosition : int { FIRST = 0, LAST = 1 };

class Task {
public:
    using Step = std::function<void()>;
    using ReplyHandler = std::function<void(const nfc::MsgBody& msg)>;

    Task(std::string name, Step start, ReplyHandler rx_callback, Step end, std::optional<std::string> message);

    // Records are told apart by identity only.
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    const std::string name;
    const Step start;
    const ReplyHandler rx_callback;
    const Step end;

    TaskState state() const { return state_.load(); }
    void set_state(TaskState state) { state_.store(state); }

    std::optional<std::string> message() const;
    void set_message(std::optional<std::string> message);

private:
    std::atomic<TaskState> state_{TaskState::IDLE};
    mutable std::mutex message_mutex_;
    std::optional<std::string> message_;
};

}  // namespace app

namespace nfc {

template <>
struct ConstantSet<app::TaskState> {
    static constexpr std::array<std::pair<std::string_view, app::TaskState>, 4> members{{
        {"IDLE", app::TaskState::IDLE},
        {"ACTIVE", app::TaskState::ACTIVE},
        {"WAITING", app::TaskState::WAITING},
        {"FINISHED", app::TaskState::FINISHED},
    }};
};

template <>
struct ConstantSet<app::TaskPosition> {
    static constexpr std::array<std::pair<std::string_view, app::TaskPosition>, 2> members{{
        {"FIRST", app::TaskPosition::FIRST},
        {"LAST", app::TaskPosition::LAST},
    }};
};

}  // namespace nfc
