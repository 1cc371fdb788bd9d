#pragma once
// The task queue and its thread ("TaskManagerThread"): only the head runs;
// the thread starts an idle head and removes a finished one, starting the
// record behind it. No lock of the queue is held while a start step, an end
// step or the wait-dialog close runs: those wait for the window's thread,
// which itself queues and ends tasks.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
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
    // Ends the head as many times as records were queued, then closes the wait dialog.
    void end_all_tasks();
    // The node's departure: runs `step` for a queued record, which the thread
    // neither starts nor removes meanwhile; then, if `ticket` is still its
    // ticket, makes it IDLE for a new run and queues `in_front` at the head.
    // False, changing nothing more, when a re-queue, an end or a Close came first.
    bool interrupt(Task& task, std::uint64_t ticket, const Task::Step& step, Task& in_front);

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
    // Queues the record; with `wake` the thread looks at once.
    void queue(Task& task, TaskPosition index, bool wake);
    // Takes the record out if it is still queued.
    void remove(const Task& task);

    std::function<void()> hide_wait_dialog_;
    std::function<void(Task&)> start_failed_;
    const std::chrono::milliseconds cycle_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Task*> task_list_;
    std::vector<const Task*> held_;  // records under interruption, once per departure
    bool stopping_ = false;
    bool woken_ = false;
    std::thread thread_;
};

}  // namespace app
