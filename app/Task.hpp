#pragma once
// One unit of work of the task queue: a start step, a reply handler and an
// end step, with a state that several threads read and write.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "NFC/diag_constants.hpp"
#include "NFC/diag_messages.hpp"

namespace app {

enum class TaskState : int { IDLE = 0, ACTIVE = 1, WAITING = 2, FINISHED = 3 };
enum class TaskPosition : int { FIRST = 0, LAST = 1 };

// A task's state goes with a ticket that changes whenever the task is queued
// again, interrupted or given up. A step acting for one run changes the state
// only while the ticket is that run's, so it never overwrites what a
// concurrent re-queue, end or Close has set.
class Task {
public:
    using Step = std::function<void()>;
    using ReplyHandler = std::function<void(const nfc::MsgBody& msg)>;

    // `interrupt`: what the node's departure runs in place of `end` before the
    // task starts again; empty: `end`.
    Task(std::string name, Step start, ReplyHandler rx_callback, Step end, std::optional<std::string> message,
         Step interrupt = {});

    // Records are told apart by identity only.
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    const std::string name;
    const Step start;
    const ReplyHandler rx_callback;
    const Step end;
    const Step interrupt;

    TaskState state() const { return state_of(word_.load()); }
    std::uint64_t ticket() const { return ticket_of(word_.load()); }
    // Both from one reading.
    std::pair<std::uint64_t, TaskState> ticket_and_state() const;
    // Whatever the ticket.
    void set_state(TaskState state);
    // For the run of `ticket` only: false, changing nothing, once the task has
    // been queued again, interrupted or given up, or has finished in that run.
    bool set_state_for(std::uint64_t ticket, TaskState state);
    // IDLE under a new ticket: queued again. Answers the new ticket.
    std::uint64_t renew();
    // IDLE under a new ticket when `ticket` is still current, finished or not:
    // the run that the node's departure interrupted starts again.
    bool reopen(std::uint64_t ticket);
    // FINISHED under a new ticket: nothing of the run before can start it again.
    void retire();

    // The ticket under which the task thread last called the start step.
    std::uint64_t started_ticket() const { return started_.load(); }
    void mark_started(std::uint64_t ticket) { started_.store(ticket); }
    // ACTIVE for the run being started: false when the task has been queued
    // again, interrupted or ended since the task thread picked it; the start
    // step then sends nothing.
    bool activate() { return set_state_for(started_ticket(), TaskState::ACTIVE); }
    // FINISHED for the run last started: a task queued again since, or never
    // started since it was queued, keeps its IDLE.
    bool finish() { return set_state_for(started_ticket(), TaskState::FINISHED); }

    std::optional<std::string> message() const;
    void set_message(std::optional<std::string> message);

private:
    static TaskState state_of(std::uint64_t word) { return static_cast<TaskState>(word & 3); }
    static std::uint64_t ticket_of(std::uint64_t word) { return word >> 2; }
    static std::uint64_t word_of(std::uint64_t ticket, TaskState state) {
        return ticket << 2 | static_cast<std::uint64_t>(state);
    }

    std::atomic<std::uint64_t> word_{0};  // ticket, then the state in the low two bits
    std::atomic<std::uint64_t> started_{0};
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
