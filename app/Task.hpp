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

// What the node's departure did to a record it meant to interrupt.
enum class HeadInterrupt {
    not_head,     // another record stood at the head by then: look again
    left,         // the head, left as it was (FINISHED, WAITING, or the wait for a node itself)
    interrupted,  // the head, made IDLE for a new run behind the wait for a node
};

// A task's state goes with a ticket that changes whenever the task is queued
// again, interrupted or given up. A step acting for one run changes the state
// only while the ticket is that run's, so it never overwrites what a
// concurrent re-queue, end or Close has set.
class Task {
public:
    using Step = std::function<void()>;
    using ReplyHandler = std::function<void(const nfc::MsgBody& msg)>;
    // The node's departure for a task whose state another lock owns: it takes
    // that lock, then has the queue decide (TaskManager::interrupt_if_head).
    using Interrupt = std::function<HeadInterrupt(Task& in_front)>;

    // Without `interrupt` the departure makes the task IDLE for a new run in
    // one step of the queue; its end step is only for an end.
    Task(std::string name, Step start, ReplyHandler rx_callback, Step end, std::optional<std::string> message,
         Interrupt interrupt = {});

    // Records are told apart by identity only.
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    const std::string name;
    const Step start;
    const ReplyHandler rx_callback;
    const Step end;
    const Interrupt interrupt;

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

    // Counts the times the task has been asked for (queued by add_task_queue,
    // or put in front by a departure); an interrupted task started again, or a
    // task started again after a failure, is the same request.
    std::uint64_t request() const { return request_.load(); }
    void new_request() { request_.fetch_add(1); }
    // Counts the times the record has been put in the queue, for whatever
    // reason: tells a record still in its place from one queued again.
    std::uint64_t entry() const { return entry_.load(); }
    void new_entry() { entry_.fetch_add(1); }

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
    std::atomic<std::uint64_t> request_{0};
    std::atomic<std::uint64_t> entry_{0};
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
