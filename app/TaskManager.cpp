#include "app/TaskManager.hpp"

#include <pthread.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "NFC/swallowed.hpp"

namespace app {

TaskManager::TaskManager(std::function<void()> hide_wait_dialog, std::function<void(Task&)> start_failed,
                         bool start_thread, std::chrono::milliseconds cycle)
    : hide_wait_dialog_(std::move(hide_wait_dialog)), start_failed_(std::move(start_failed)), cycle_(cycle) {
    if (start_thread) {
        thread_ = std::thread([this] {
            // Linux keeps 15 characters of a thread name.
            pthread_setname_np(pthread_self(), "TaskManagerThre");
            task_monitor();
        });
    }
}

TaskManager::~TaskManager() { stop(); }

void TaskManager::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

Task* TaskManager::active_task() const {
    std::lock_guard lock(mutex_);
    if (task_list_.empty()) return nullptr;
    Task* head = task_list_.front();
    return head->state() == TaskState::ACTIVE ? head : nullptr;
}

void TaskManager::add_task_queue(Task& task, TaskPosition index) { queue(task, index, true); }

void TaskManager::queue_for_next_cycle(Task& task, TaskPosition index) { queue(task, index, false); }

void TaskManager::queue(Task& task, TaskPosition index, bool asked) {
    {
        std::lock_guard lock(mutex_);
        put_locked(task, index, asked);
        // Started again after a failure: the same request, at the next look.
        if (!asked) return;
        woken_ = true;
    }
    // A task queued on an idle queue starts at once rather than at the next look.
    wake_.notify_all();
}

void TaskManager::put_locked(Task& task, TaskPosition index, bool asked) {
    if (index != TaskPosition::FIRST && index != TaskPosition::LAST) {
        task.renew();
        std::erase(task_list_, &task);
        throw std::invalid_argument("");
    }
    task.renew();
    task.new_entry();
    if (asked) task.new_request();
    std::erase(task_list_, &task);
    task_list_.insert(index == TaskPosition::FIRST ? task_list_.begin() : task_list_.end(), &task);
}

bool TaskManager::end_record(Task& task, std::optional<std::uint64_t> request) {
    std::uint64_t entry = 0;
    {
        std::lock_guard lock(mutex_);
        const bool queued = std::find(task_list_.begin(), task_list_.end(), &task) != task_list_.end();
        if (!queued || (request && task.request() != *request)) return true;
        entry = task.entry();
        held_.push_back({&task, std::nullopt});
    }
    bool ended = true;
    try {
        if (task.end) task.end();
    } catch (...) {
        nfc::report_swallowed("task end step");
        ended = false;
    }
    {
        std::lock_guard lock(mutex_);
        release_locked(task, std::nullopt);
        // Removed by the thread meanwhile, or put in again while its end step
        // ran (queued, or put in front by a departure): either way the record
        // in the queue now is not the one ended.
        if (ended && task.entry() == entry) std::erase(task_list_, &task);
        woken_ = true;
    }
    // A record put in again meanwhile starts now rather than at the next look.
    wake_.notify_all();
    return ended;
}

void TaskManager::release_locked(const Task& task, std::optional<std::uint64_t> request) {
    const auto hold = std::find_if(held_.begin(), held_.end(),
                                   [&](const Hold& h) { return h.task == &task && h.request == request; });
    if (hold != held_.end()) held_.erase(hold);
}

bool TaskManager::held_locked(const Task& task) const {
    return std::any_of(held_.begin(), held_.end(), [&](const Hold& hold) {
        return hold.task == &task && (!hold.request || *hold.request == task.request());
    });
}

void TaskManager::end_task(Task& task) { end_record(task, std::nullopt); }

void TaskManager::end_task_index(std::size_t index) {
    Task* task = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (index >= task_list_.size()) return;
        task = task_list_[index];
    }
    end_record(*task, std::nullopt);
}

void TaskManager::end_all_tasks() {
    std::vector<std::pair<Task*, std::uint64_t>> listed;
    {
        std::lock_guard lock(mutex_);
        for (Task* task : task_list_) {
            listed.emplace_back(task, task->request());
            // Not started before this Cancel has ended it.
            held_.push_back({task, task->request()});
        }
    }
    point(Point::cancel_listed);
    // As many ends as records listed; one whose end step fails is tried
    // again, and those behind it wait. Each record's hold ends once this
    // Cancel has done with it.
    std::size_t next = 0;
    for (std::size_t round = 0; round < listed.size(); ++round) {
        const auto& [task, request] = listed[next];
        if (!end_record(*task, request)) continue;
        {
            std::lock_guard lock(mutex_);
            release_locked(*task, request);
            woken_ = true;
        }
        wake_.notify_all();
        ++next;
    }
    {
        std::lock_guard lock(mutex_);
        for (; next < listed.size(); ++next) release_locked(*listed[next].first, listed[next].second);
        woken_ = true;
    }
    wake_.notify_all();
    hide_dialog();
}

HeadInterrupt TaskManager::interrupt_if_head(Task& task, Task& in_front) {
    {
        std::lock_guard lock(mutex_);
        if (task_list_.empty() || task_list_.front() != &task) return HeadInterrupt::not_head;
        const TaskState state = task.state();
        if (&task == &in_front || state == TaskState::FINISHED || state == TaskState::WAITING) {
            return HeadInterrupt::left;
        }
        // Whichever run is current now is the one started again; nothing of it
        // can act on the new ticket. The interrupted record keeps its place,
        // entry and request; the one in front is queued as a new ask.
        task.renew();
        put_locked(in_front, TaskPosition::FIRST, true);
        woken_ = true;
    }
    wake_.notify_all();
    return HeadInterrupt::interrupted;
}

void TaskManager::interrupt_head(Task& in_front) {
    for (bool looked = false;;) {
        Task* head = this->head();
        if (!std::exchange(looked, true)) point(Point::departure_looked);
        if (!head) return;
        const HeadInterrupt done = head->interrupt ? head->interrupt(in_front) : interrupt_if_head(*head, in_front);
        if (done != HeadInterrupt::not_head) return;
    }
}

void TaskManager::set_point(std::function<void(Point)> at) {
    std::lock_guard lock(point_mutex_);
    point_ = std::move(at);
}

void TaskManager::point(Point where) const {
    std::function<void(Point)> at;
    {
        std::lock_guard lock(point_mutex_);
        at = point_;
    }
    if (at) at(where);
}

void TaskManager::hide_dialog() {
    try {
        if (hide_wait_dialog_) hide_wait_dialog_();
    } catch (...) {
        nfc::report_swallowed("hide wait dialog");
    }
}

void TaskManager::start_task(Task& task, std::uint64_t ticket) {
    task.mark_started(ticket);
    try {
        if (task.start) task.start();
        return;
    } catch (...) {
        nfc::report_swallowed("task start step");
    }
    // A start step that fails would otherwise be called again in every cycle;
    // a re-queue that came meanwhile stands.
    task.set_state_for(ticket, TaskState::FINISHED);
    try {
        if (start_failed_) start_failed_(task);
    } catch (...) {
        nfc::report_swallowed("task start failure");
    }
}

void TaskManager::run_cycle() {
    Task* to_start = nullptr;
    std::uint64_t ticket = 0;
    bool queue_emptied = false;
    {
        std::lock_guard lock(mutex_);
        if (task_list_.empty()) return;
        Task* head = task_list_.front();
        switch (head->state()) {
            case TaskState::IDLE:
                if (!held_locked(*head)) to_start = head;
                break;
            case TaskState::FINISHED:
                // Also while the end step that finished it still runs.
                task_list_.erase(task_list_.begin());
                if (task_list_.empty()) {
                    queue_emptied = true;
                } else if (task_list_.front()->state() != TaskState::FINISHED && !held_locked(*task_list_.front())) {
                    to_start = task_list_.front();
                }
                break;
            case TaskState::ACTIVE:
            case TaskState::WAITING:
                break;
        }
        // The run being started: its start step acts for this ticket only.
        if (to_start) ticket = to_start->ticket();
    }
    if (to_start) start_task(*to_start, ticket);
    if (queue_emptied) hide_dialog();
}

void TaskManager::task_monitor() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        run_cycle();
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, cycle_, [this] { return stopping_ || woken_; });
        woken_ = false;
        if (stopping_) return;
    }
}

bool TaskManager::empty() const {
    std::lock_guard lock(mutex_);
    return task_list_.empty();
}

std::size_t TaskManager::size() const {
    std::lock_guard lock(mutex_);
    return task_list_.size();
}

Task* TaskManager::head() const {
    std::lock_guard lock(mutex_);
    return task_list_.empty() ? nullptr : task_list_.front();
}

std::vector<Task*> TaskManager::task_list() const {
    std::lock_guard lock(mutex_);
    return task_list_;
}

}  // namespace app
