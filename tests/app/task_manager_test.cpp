// The task queue driven cycle by cycle, and its thread in a few cases.

#include <gtest/gtest.h>

#include <stdexcept>

#include "app_fakes.hpp"
#include "app/TaskManager.hpp"
#include "swallowed_log.hpp"

namespace app_test {
namespace {

using app::Task;
using app::TaskManager;
using app::TaskPosition;
using app::TaskState;

// A task whose steps write into a shared log; its start sets ACTIVE unless told otherwise.
struct ScriptedTask {
    explicit ScriptedTask(std::string name, std::vector<std::string>& log)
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
              },
              std::nullopt) {}
    TaskState start_state = TaskState::ACTIVE;
    bool throw_on_start = false;
    bool throw_on_end = false;
    Task task;
};

class TaskQueue : public ::testing::Test {
protected:
    std::vector<std::string> log;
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
    std::vector<std::string> log;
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
    TaskManager tasks([] {});
    Task* a_ptr = nullptr;
    Task a("a", [&] { a_ptr->set_state(TaskState::ACTIVE); }, [](const nfc::MsgBody&) {},
           [&] { a_ptr->set_state(TaskState::FINISHED); }, std::nullopt);
    a_ptr = &a;
    Task* b_ptr = nullptr;
    Task b("b", [&] { b_ptr->set_state(TaskState::WAITING); }, [](const nfc::MsgBody&) {},
           [&] { b_ptr->set_state(TaskState::FINISHED); }, std::nullopt);
    b_ptr = &b;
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

}  // namespace
}  // namespace app_test
