// The task queue driven cycle by cycle, and its thread in a few cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app_fakes.hpp"
#include "app/TaskManager.hpp"
#include "swallowed_log.hpp"

namespace app_test {
namespace {

using app::Task;
using app::TaskManager;
using app::TaskPosition;
using app::TaskState;

// The steps' log, written by whichever thread runs them.
class StepLog {
public:
    void push_back(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }
    std::size_t size() const { return entries().size(); }
    bool empty() const { return entries().empty(); }
    std::size_t count(const std::string& entry) const {
        const auto all = entries();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), entry));
    }
    bool operator==(const std::vector<std::string>& other) const { return entries() == other; }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

void PrintTo(const StepLog& log, std::ostream* os) { *os << ::testing::PrintToString(log.entries()); }

// A task whose steps write into a shared log; its start sets ACTIVE unless
// told otherwise, its end FINISHED, then runs `after_end`.
struct ScriptedTask {
    explicit ScriptedTask(std::string name, StepLog& log)
        : task(
              name,
              [this, name, &log] {
                  log.push_back("start " + name);
                  if (throw_on_start) throw std::runtime_error("start failed");
                  task.set_state(start_state);
              },
              [](const nfc::MsgBody&) {},
              [this, name, &log] {
                  log.push_back("end " + name);
                  if (throw_on_end) throw std::runtime_error("end failed");
                  task.set_state(TaskState::FINISHED);
                  if (after_end) after_end();
              },
              std::nullopt) {}
    TaskState start_state = TaskState::ACTIVE;
    std::function<void()> after_end;
    bool throw_on_start = false;
    bool throw_on_end = false;
    Task task;
};

class TaskQueue : public ::testing::Test {
protected:
    StepLog log;
    int hides = 0;
    int start_failures = 0;
    TaskManager tasks{[this] {
                          ++hides;
                          log.push_back("hide");
                      },
                      [this](Task&) { ++start_failures; }, false};
    ScriptedTask a{"a", log}, b{"b", log}, c{"c", log};
};

TEST_F(TaskQueue, IdleHeadStartsAndOnlyActiveHeadIsTheActiveTask) {
    EXPECT_EQ(tasks.active_task(), nullptr);
    tasks.run_cycle();  // empty: nothing at all
    EXPECT_TRUE(log.empty());

    tasks.add_task_queue(a.task, TaskPosition::LAST);
    tasks.add_task_queue(b.task, TaskPosition::LAST);
    EXPECT_EQ(tasks.active_task(), nullptr);  // idle head
    tasks.run_cycle();
    EXPECT_EQ(log, (std::vector<std::string>{"start a"}));
    EXPECT_EQ(tasks.active_task(), &a.task);

    a.task.set_state(TaskState::WAITING);
    EXPECT_EQ(tasks.active_task(), nullptr);
    tasks.run_cycle();  // a waiting head is left alone
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(TaskQueue, TwoFinishedHeadsTakeTwoCyclesAndTheSecondIsNotStarted) {
    tasks.add_task_queue(a.task, TaskPosition::LAST);
    tasks.add_task_queue(b.task, TaskPosition::LAST);
    a.task.set_state(TaskState::FINISHED);
    b.task.set_state(TaskState::FINISHED);

    tasks.run_cycle();
    EXPECT_EQ(tasks.task_list(), (std::vector<Task*>{&b.task}));
    EXPECT_TRUE(log.empty());
    tasks.run_cycle();
    EXPECT_TRUE(tasks.empty());
    EXPECT_EQ(log, (std::vector<std::string>{"hide"}));
}

TEST_F(TaskQueue, InterruptedActiveTaskStartsAgainWhenTheTaskInFrontFinishes) {
    tasks.add_task_queue(a.task, TaskPosition::LAST);
    tasks.run_cycle();  // a active
    tasks.add_task_queue(b.task, TaskPosition::FIRST);
    EXPECT_EQ(tasks.active_task(), nullptr);  // b idle at the head until started
    tasks.run_cycle();
    EXPECT_EQ(tasks.active_task(), &b.task);
    EXPECT_EQ(a.task.state(), TaskState::ACTIVE);

    b.task.set_state(TaskState::FINISHED);
    tasks.run_cycle();  // removes b and starts a again, still ACTIVE
    EXPECT_EQ(log, (std::vector<std::string>{"start a", "start b", "start a"}));
    EXPECT_EQ(tasks.task_list(), (std::vector<Task*>{&a.task}));
}

TEST_F(TaskQueue, QueuingTheActiveHeadAgainMakesItIdleAndRestartsIt) {
    tasks.add_task_queue(a.task, TaskPosition::LAST);
    tasks.add_task_queue(b.task, TaskPosition::LAST);
    tasks.run_cycle();
    tasks.add_task_queue(a.task, TaskPosition::FIRST);
    EXPECT_EQ(a.task.state(), TaskState::IDLE);
    EXPECT_EQ(tasks.task_list(), (std::vector<Task*>{&a.task, &b.task}));
    tasks.run_cycle();
    EXPECT_EQ(log, (std::vector<std::string>{"start a", "start a"}));

    // Queued at the tail it moves rather than appearing twice.
    tasks.add_task_queue(a.task, TaskPosition::LAST);
    EXPECT_EQ(tasks.task_list(), (std::vector<Task*>{&b.task, &a.task}));
}

TEST_F(TaskQueue, EndAllTasksEndsHeadFirstEachRemovedBeforeTheNextThenHides) {
    tasks.add_task_queue(a.task, TaskPosition::LAST);
    tasks.add_task_queue(b.task, TaskPosition::LAST);
    tasks.add_task_queue(c.task, TaskPosition::LAST);
    tasks.end_all_tasks();
    EXPECT_EQ(log, (std::vector<std::string>{"end a", "end b", "end c", "hide"}));
    EXPECT_TRUE(tasks.empty());

    log.clear();
    tasks.end_all_tasks();  // empty: no end step, the dialog still closes
    EXPECT_EQ(log, (std::vector<std::string>{"hide"}));
}

TEST_F(TaskQueue, EndStepThatThrowsKeepsItsRecordAndEndAllRetriesTheHead) {
    SwallowedLog swallowed;
    a.throw_on_end = true;
    tasks.add_task_queue(a.task, TaskPosition::LAST);
    tasks.add_task_queue(b.task, TaskPosition::LAST);
    tasks.end_all_tasks();
    EXPECT_EQ(log, (std::vector<std::string>{"end a", "end a", "hide"}));
    EXPECT_EQ(tasks.task_list(), (std::vector<Task*>{&a.task, &b.task}));
    EXPECT_EQ(swallowed.lines(), (std::vector<std::string>{"task end step: end failed", "task end step: end failed"}));

    log.clear();
    tasks.end_task(c.task);  // not queued: nothing
    tasks.end_task_index(5);
    EXPECT_TRUE(log.empty());
}

TEST_F(TaskQueue, InvalidPositionThrowsWithTheTaskIdleAndOutOfTheQueue) {
    tasks.add_task_queue(a.task, TaskPosition::LAST);
    tasks.run_cycle();
    EXPECT_THROW(tasks.add_task_queue(a.task, static_cast<TaskPosition>(2)), std::invalid_argument);
    EXPECT_EQ(a.task.state(), TaskState::IDLE);
    EXPECT_TRUE(tasks.empty());
}

TEST_F(TaskQueue, StartStepThatThrowsEndsItsTaskOnceInsteadOfRestartingForEver) {
    SwallowedLog swallowed;
    a.throw_on_start = true;
    tasks.add_task_queue(a.task, TaskPosition::LAST);
    tasks.add_task_queue(b.task, TaskPosition::LAST);
    tasks.run_cycle();
    EXPECT_EQ(a.task.state(), TaskState::FINISHED);
    EXPECT_EQ(start_failures, 1);
    EXPECT_EQ(swallowed.lines(), std::vector<std::string>{"task start step: start failed"});
    tasks.run_cycle();  // removes a, starts b
    EXPECT_EQ(log, (std::vector<std::string>{"start a", "start b"}));
}

TEST_F(TaskQueue, StartStepThatLeavesItsTaskIdleRunsEveryCycle) {
    a.start_state = TaskState::IDLE;  // the login waiting for a key
    tasks.add_task_queue(a.task, TaskPosition::LAST);
    tasks.run_cycle();
    tasks.run_cycle();
    EXPECT_EQ(log, (std::vector<std::string>{"start a", "start a"}));
}

TEST(TaskThread, RunsQueuedTasksAndRemovesThemThenClosesTheDialog) {
    StepLog log;
    std::atomic<int> hides{0};
    TaskManager tasks([&] { ++hides; });
    ScriptedTask a{"a", log};
    a.start_state = TaskState::FINISHED;  // ends at once
    tasks.add_task_queue(a.task, TaskPosition::LAST);
    EXPECT_TRUE(wait_until([&] { return hides.load() == 1; }));
    EXPECT_TRUE(tasks.empty());
    EXPECT_EQ(log, (std::vector<std::string>{"start a"}));
}

TEST(TaskThread, EndingAFinishedRecordNeverRemovesTheOneBehindIt) {
    // The end step finishes a; the thread may remove it before end_task
    // does: b, now at the head, must stay queued.
    Task* a_ptr = nullptr;
    Task a("a", [&] { a_ptr->set_state(TaskState::ACTIVE); }, [](const nfc::MsgBody&) {},
           [&] { a_ptr->set_state(TaskState::FINISHED); }, std::nullopt);
    a_ptr = &a;
    Task* b_ptr = nullptr;
    Task b("b", [&] { b_ptr->set_state(TaskState::WAITING); }, [](const nfc::MsgBody&) {},
           [&] { b_ptr->set_state(TaskState::FINISHED); }, std::nullopt);
    b_ptr = &b;
    TaskManager tasks([] {});  // its thread ends before the records go
    for (int round = 0; round < 50; ++round) {
        tasks.add_task_queue(a, TaskPosition::LAST);
        tasks.add_task_queue(b, TaskPosition::LAST);
        ASSERT_TRUE(wait_until([&] { return a.state() == TaskState::ACTIVE; }));
        tasks.end_task(a);
        ASSERT_TRUE(wait_until([&] { return tasks.head() == &b; }));
        EXPECT_EQ(tasks.task_list(), (std::vector<Task*>{&b}));
        tasks.end_task(b);
        ASSERT_TRUE(wait_until([&] { return tasks.empty(); }));
    }
}

// ---- An end step that waits on the user ------------------------------------------------

// The wait dialog's Cancel or time-out on the window's thread, whose first end
// step finishes its task and then shows a message box that the user leaves open.
class EndStepWaitingOnTheUser : public ::testing::Test {
protected:
    void SetUp() override { a.after_end = [this] { box.hold(); }; }
    void TearDown() override {
        box.open();
        if (cancel.joinable()) cancel.join();
    }
    void queue_a_running() {
        tasks.add_task_queue(a.task, TaskPosition::LAST);
        ASSERT_TRUE(wait_until([&] { return a.task.state() == TaskState::ACTIVE; }));
    }
    void cancel_with_box_up() {
        cancel = std::thread([this] {
            tasks.end_all_tasks();
            cancel_returned = true;
        });
        ASSERT_TRUE(box.wait_held());
    }
    void close_box() {
        box.open();
        cancel.join();
    }

    StepLog log;
    std::atomic<int> hides{0};
    ScriptedTask a{"a", log}, b{"b", log}, c{"c", log};
    Gate box;
    TaskManager tasks{[this] {
                          log.push_back("hide");
                          ++hides;
                      },
                      {}, true, 1ms};
    std::thread cancel;
    std::atomic<bool> cancel_returned{false};  // also when the box gave up waiting
};

TEST_F(EndStepWaitingOnTheUser, TheQueueGoesOnMeanwhile) {
    queue_a_running();
    cancel_with_box_up();
    // The finished record is removed and the emptied queue closes the wait dialog.
    ASSERT_TRUE(wait_until([&] { return tasks.empty() && hides.load() == 1; })) << ::testing::PrintToString(log);
    // A node laid meanwhile is read.
    c.start_state = TaskState::FINISHED;
    tasks.add_task_queue(c.task, TaskPosition::FIRST);
    ASSERT_TRUE(wait_until([&] { return tasks.empty() && hides.load() == 2; })) << ::testing::PrintToString(log);
    close_box();
    EXPECT_EQ(log, (std::vector<std::string>{"start a", "end a", "hide", "start c", "hide", "hide"}));
}

TEST_F(EndStepWaitingOnTheUser, WhatCancelListedBehindItIsNotStartedMeanwhile) {
    queue_a_running();
    tasks.add_task_queue(b.task, TaskPosition::LAST);
    cancel_with_box_up();
    ASSERT_TRUE(wait_until([&] { return tasks.head() == &b.task; })) << ::testing::PrintToString(log);
    std::this_thread::sleep_for(30ms);  // many looks of the thread
    EXPECT_EQ(b.task.state(), TaskState::IDLE);
    close_box();
    EXPECT_EQ(log, (std::vector<std::string>{"start a", "end a", "end b", "hide"}));
    EXPECT_TRUE(tasks.empty());
}

TEST_F(EndStepWaitingOnTheUser, ARecordAskedForAgainDuringItsEndStepStandsAndStartsAfterIt) {
    queue_a_running();
    cancel_with_box_up();
    ASSERT_TRUE(wait_until([&] { return tasks.empty(); }));
    tasks.add_task_queue(a.task, TaskPosition::LAST);
    std::this_thread::sleep_for(30ms);
    // Not started while its own end step still runs.
    EXPECT_EQ(log, (std::vector<std::string>{"start a", "end a", "hide"}));
    close_box();
    ASSERT_TRUE(wait_until([&] { return a.task.state() == TaskState::ACTIVE; }));
    EXPECT_EQ(log.count("start a"), 2u);
    EXPECT_EQ(tasks.task_list(), (std::vector<Task*>{&a.task}));
}

// The node leaves during the read of a node laid while the box is up: the
// departure puts the wait for a node (c), which this Cancel has ended
// already, in front of the read (b) again. That is a new entry: the wait
// starts, and the read after it.
TEST_F(EndStepWaitingOnTheUser, AWaitEndedBeforeTheBoxAndPutBackByADepartureStarts) {
    c.after_end = {};
    tasks.add_task_queue(a.task, TaskPosition::LAST);
    tasks.add_task_queue(c.task, TaskPosition::FIRST);
    ASSERT_TRUE(wait_until([&] { return c.task.state() == TaskState::ACTIVE; }));
    cancel_with_box_up();  // ends c, then a, whose box stays up
    ASSERT_TRUE(wait_until([&] { return tasks.empty(); })) << ::testing::PrintToString(log);

    tasks.add_task_queue(b.task, TaskPosition::FIRST);
    ASSERT_TRUE(wait_until([&] { return b.task.state() == TaskState::ACTIVE; }));
    tasks.interrupt_head(c.task);
    ASSERT_TRUE(wait_until([&] { return c.task.state() == TaskState::ACTIVE; }))
        << "the wait put back is never started: " << ::testing::PrintToString(log);
    EXPECT_FALSE(cancel_returned) << "started only once the box had closed";
    EXPECT_EQ(tasks.task_list(), (std::vector<Task*>{&c.task, &b.task}));

    // The node laid again: the wait ends and the read starts again.
    c.task.set_state(TaskState::FINISHED);
    ASSERT_TRUE(wait_until([&] { return log.count("start b") == 2; })) << ::testing::PrintToString(log);
    close_box();
    EXPECT_EQ(tasks.task_list(), (std::vector<Task*>{&b.task}));
}

// The end step of the wait (a) finishes it and then waits; the thread removes
// it meanwhile, and a departure puts it in front of the read (b) again before
// the end step returns. The removal after the end step removes nothing: the
// wait stays queued and starts.
TEST_F(EndStepWaitingOnTheUser, TheRemovalAfterAnEndStepLeavesTheRecordPutBackByADeparture) {
    for (const bool cancel_all : {true, false}) {
        SCOPED_TRACE(cancel_all ? "end_all_tasks" : "end_task");
        queue_a_running();
        Gate end_box;
        a.after_end = [&end_box] { end_box.hold(); };
        std::thread ending([&] { cancel_all ? tasks.end_all_tasks() : tasks.end_task(a.task); });
        // Whatever fails below, the end step returns and its thread ends first.
        struct Join {
            Gate& box;
            std::thread& thread;
            ~Join() {
                box.open();
                if (thread.joinable()) thread.join();
            }
        } join{end_box, ending};
        ASSERT_TRUE(end_box.wait_held());
        ASSERT_TRUE(wait_until([&] { return tasks.empty(); })) << ::testing::PrintToString(log);

        tasks.add_task_queue(b.task, TaskPosition::FIRST);
        ASSERT_TRUE(wait_until([&] { return b.task.state() == TaskState::ACTIVE; }));
        tasks.interrupt_head(a.task);
        EXPECT_EQ(tasks.task_list(), (std::vector<Task*>{&a.task, &b.task}));
        end_box.open();
        ending.join();

        EXPECT_TRUE(wait_until([&] { return a.task.state() == TaskState::ACTIVE; }))
            << ::testing::PrintToString(log);
        EXPECT_EQ(tasks.task_list(), (std::vector<Task*>{&a.task, &b.task}));
        // Back to an empty queue for the next round.
        a.after_end = {};
        tasks.end_all_tasks();
        ASSERT_TRUE(wait_until([&] { return tasks.empty(); }));
        log.clear();
    }
}

}  // namespace
}  // namespace app_test
