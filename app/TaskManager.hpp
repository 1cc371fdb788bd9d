#pragma once
// The task queue and its thread ("TaskManagerThread"): only the head runs;
// the thread starts an idle head and removes a finished one, starting the
// record behind it. No lock of the queue is held while a start step, an end
// step or the wait-dialog close runs: those wait for the window's thread,
// which itself queues and ends tasks.
//
// Every path that changes the queue, and what it does to a record:
// - add_task_queue: IDLE under a new ticket, moved to the head or the tail;
//   a new entry and a new request.
// - queue_for_next_cycle: the same with the same request (a run started
//   again after a failure is still the request it was).
// - the node's departure (interrupt_if_head): the record put in front is
//   queued as add_task_queue(FIRST) queues it: a new entry and a new request.
//   The interrupted head is IDLE under a new ticket and keeps its place,
//   entry and request.
// - the thread: removes a FINISHED head, also while its end step runs.
// - end_task, end_task_index, end_all_tasks: the end step runs unlocked; the
//   record is then removed only if it is still the entry that it was when
//   the end began, so never one put in again meanwhile by any path above.
// Holds (the thread does not start a held record):
// - an end step under way holds its record until that end step returns, so
//   that a record's start step never overlaps its own end step;
// - end_all_tasks holds each record it listed while the record's request is
//   the one listed (the record it will end), until it has done with that
//   record; a record asked for again since, or put in front by a departure,
//   is neither held nor ended by it.
// No hold outlives its owner's work on its record.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/Task.hpp"

namespace app {

class TaskManager {
public:
    static constexpr std::chrono::milliseconds CYCLE{100};

    // `hide_wait_dialog` closes the window's wait dialog. A start step that
    // throws leaves its task FINISHED and is reported to `start_failed`. With
    // `start_thread` false no thread runs and a test drives the queue with
    // run_cycle(). `cycle` is the thread's look interval.
    explicit TaskManager(std::function<void()> hide_wait_dialog, std::function<void(Task&)> start_failed = {},
                         bool start_thread = true, std::chrono::milliseconds cycle = CYCLE);
    // Stops and joins the thread.
    ~TaskManager();
    TaskManager(const TaskManager&) = delete;
    TaskManager& operator=(const TaskManager&) = delete;

    // Stops the thread and waits for it; a start step under way finishes first.
    void stop();

    std::chrono::milliseconds cycle() const { return cycle_; }

    // The head while it is ACTIVE; null otherwise.
    Task* active_task() const;
    // Makes the task IDLE, takes it out if queued, and puts it at the head or
    // the tail. Any other position throws std::invalid_argument.
    void add_task_queue(Task& task, TaskPosition index);
    // The same, but the thread takes it up at its next cycle rather than at
    // once: a task started again after a failure goes at most once a cycle.
    void queue_for_next_cycle(Task& task, TaskPosition index);
    // Runs the end step of a queued record, then removes that record (unless
    // the thread removed it meanwhile). Failures are swallowed; a record
    // whose end step throws stays queued.
    void end_task(Task& task);
    void end_task_index(std::size_t index);
    // Ends the records queued now, head first, each unless it has been asked
    // for again since, then closes the wait dialog. A record queued meanwhile
    // (the read of a node laid at that moment, the wait put in front by a
    // departure) is left to run.
    void end_all_tasks();
    // The node's departure, decided on the head as it stands when it acts:
    // a head other than `in_front` that is neither FINISHED nor WAITING is
    // made IDLE for a new run with `in_front` queued before it. A head with an
    // interrupt step of its own decides under its own lock.
    void interrupt_head(Task& in_front);
    // One step under the queue's lock, for `task` only while it is the head.
    HeadInterrupt interrupt_if_head(Task& task, Task& in_front);

    // Moments at which a test can act as another thread would act then.
    enum class Point {
        departure_looked,  // the departure has seen the head and not yet acted on it
        run_activated,     // a start step has made its run ACTIVE and not yet sent its request
        cancel_listed,     // ending every task has taken its records and not yet ended one
    };
    // Called on the thread at work, with no lock held; empty: nothing.
    void set_point(std::function<void(Point)> at);
    void point(Point where) const;

    // One pass of the task thread: at most one start step, at most one removal.
    void run_cycle();

    bool empty() const;
    std::size_t size() const;
    Task* head() const;
    std::vector<Task*> task_list() const;

private:
    void task_monitor();
    void start_task(Task& task, std::uint64_t ticket);
    void hide_dialog();
    // Queues the record; `asked`: a new request, which the thread takes up at once.
    void queue(Task& task, TaskPosition index, bool asked);
    // The one way into the queue, under its lock: a new entry; `asked` also a new request.
    void put_locked(Task& task, TaskPosition index, bool asked);
    // Ends a queued record, unless it has been asked for again since `request`.
    // The thread does not start it while its end step runs, but removes it
    // once FINISHED: an end step may wait on the user for as long as the user
    // takes while the queue goes on. Afterwards the record is removed only
    // if it is still in the place it had. False when the end step failed;
    // the record then stays queued.
    bool end_record(Task& task, std::optional<std::uint64_t> request);
    // A record the thread must not start now: its end step is under way, or
    // Cancel has listed it to be ended and it has not been asked for since.
    bool held_locked(const Task& task) const;
    // Drops one hold: an end step's (no request) or Cancel's listing of `request`.
    void release_locked(const Task& task, std::optional<std::uint64_t> request);

    std::function<void()> hide_wait_dialog_;
    std::function<void(Task&)> start_failed_;
    const std::chrono::milliseconds cycle_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Task*> task_list_;
    struct Hold {
        const Task* task;
        std::optional<std::uint64_t> request;  // Cancel's listing: while the record's request is this one
    };
    std::vector<Hold> held_;  // one per end step under way and per record that a Cancel has still to end
    mutable std::mutex point_mutex_;
    std::function<void(Point)> point_;
    bool stopping_ = false;
    bool woken_ = false;
    std::thread thread_;
};

}  // namespace app
